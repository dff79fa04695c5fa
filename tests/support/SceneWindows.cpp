/*
 * Puts plain black windows on an X server and supplies the two checks, map state and timed
 * polling, with which a caller can wait for them to show.
 */
#include "support/SceneWindows.h"

#include <thread>

Window blackWindow(Display* display, Window parent, int x, int y, int width, int height, bool overrideRedirect) {
    XSetWindowAttributes wa = {};
    wa.background_pixel = BlackPixel(display, DefaultScreen(display));
    wa.override_redirect = overrideRedirect ? True : False;
    const Window window =
        XCreateWindow(display, parent, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &wa);
    XMapRaised(display, window);
    // The round trip ends once the server has handled the requests; without override-redirect, a
    // window manager may still be holding back the map.
    XSync(display, False);
    return window;
}

bool viewable(Display* display, Window window) {
    XWindowAttributes wa;
    // wa is filled only on success, so the status is tested first.
    return XGetWindowAttributes(display, window, &wa) && wa.map_state == IsViewable;
}

bool pollUntil(const std::function<bool()>& done, double seconds, std::chrono::microseconds step) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        // Checked after done(), so even zero seconds asks once, and a condition met during the
        // last sleep still counts.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}
