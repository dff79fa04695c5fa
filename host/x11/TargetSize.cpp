// The X11 form's draw target measured before anything is drawn.
#include "host/x11/TargetSize.h"

unsigned long measuredWindow(const DrawTarget& target, unsigned long rootWindow) {
    return target.kind == DrawTarget::givenWindow ? target.windowId : rootWindow;
}

DrawingSize drawingSize(const DrawTarget& target, const Options& options, std::optional<DrawingSize> measured) {
    if (target.kind == DrawTarget::ownWindow || !measured) return {options.windowWidth, options.windowHeight};
    return *measured;
}
