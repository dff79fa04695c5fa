// Where the saver draws, by XScreenSaver's rules: -window-id wins; -root
// means $XSCREENSAVER_WINDOW when that is set and the root window when not;
// otherwise a window of its own. Pure: no X11, so the rules can be tested.
#pragma once

#include <string>

struct DrawTarget {
    enum Kind { ownWindow, rootWindow, givenWindow, invalid } kind = ownWindow;
    unsigned long windowId = 0;  // for givenWindow
    std::string error;           // for invalid: one line saying why
};

// `xscreensaverWindow`: the environment variable's value, or null.
DrawTarget chooseDrawTarget(bool root, const std::string* windowIdOption, const char* xscreensaverWindow);
