// The screen-saver view base class. Depends on View.h and HostWindow.h.
#include "host/ScreenSaverView.h"

bool ScreenSaverView::initWithFrame(Rect frame, bool isPreview) {
    HostWindow* host = window();
    if (host == nullptr || !host->usable()) return false;
    View::initWithFrame(frame);
    isPreview_ = isPreview;
    return true;
}
