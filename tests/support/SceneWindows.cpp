#include "support/SceneWindows.h"

Window blackWindow(Display* display, Window parent, int x, int y, int width, int height, bool overrideRedirect) {
    XSetWindowAttributes wa = {};
    wa.background_pixel = BlackPixel(display, DefaultScreen(display));
    wa.override_redirect = overrideRedirect ? True : False;
    const Window window =
        XCreateWindow(display, parent, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &wa);
    XMapRaised(display, window);
    XSync(display, False);
    return window;
}

bool viewable(Display* display, Window window) {
    XWindowAttributes wa;
    return XGetWindowAttributes(display, window, &wa) && wa.map_state == IsViewable;
}
