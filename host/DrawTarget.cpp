// The choice of draw target. Depends on Options.h for window id parsing.
#include "host/DrawTarget.h"

#include "host/Options.h"

// Settles on the first source that applies, and an id there that does not parse gives an invalid
// target with its error, never a fall to the next source.
DrawTarget chooseDrawTarget(bool root, const std::string* windowIdOption, const char* xscreensaverWindow) {
    DrawTarget target;
    if (windowIdOption != nullptr) {
        if (auto id = parseWindowId(*windowIdOption)) {
            target.kind = DrawTarget::givenWindow;
            target.windowId = *id;
        } else {
            target.kind = DrawTarget::invalid;
            target.error = "bad window id \"" + *windowIdOption + "\": expected 0x... hex or decimal";
        }
        return target;
    }
    // The kind is still ownWindow here, so xscreensaverWindow without root changes nothing.
    if (!root) return target;
    // An empty value counts as unset and leads to the root window, not an error.
    if (xscreensaverWindow != nullptr && *xscreensaverWindow != '\0') {
        if (auto id = parseWindowId(xscreensaverWindow)) {
            target.kind = DrawTarget::givenWindow;
            target.windowId = *id;
        } else {
            target.kind = DrawTarget::invalid;
            target.error = std::string("bad XSCREENSAVER_WINDOW \"") + xscreensaverWindow +
                           "\": expected 0x... hex or decimal";
        }
        return target;
    }
    // windowId stays 0: runEngine finds the root window once the display is open.
    target.kind = DrawTarget::rootWindow;
    return target;
}
