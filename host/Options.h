// The saver's command line: XScreenSaver's hack options (single or double
// dashes) and our own, and where the saver draws by XScreenSaver's rules.
// Parsing only, no window system: the saver's run and its forms
// (host/saver/SaverRun.h) act on the result and main decides the exit
// status.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Where its own window goes: X's "+X+Y" geometry, where "-X" counts from
// the right edge of the screen and "-Y" from the bottom.
struct WindowPlacement {
    bool given = false;
    int x = 0;
    int y = 0;
    bool fromRight = false;
    bool fromBottom = false;
};

struct Options {
    // Where it draws: its own window unless root or windowId says otherwise.
    bool root = false;
    std::optional<unsigned long> windowId;  // -window-id
    std::string displayName;               // empty: $DISPLAY
    int windowWidth = 1600;
    int windowHeight = 900;
    WindowPlacement placement;  // none: the window manager places it
    // On a Wayland compositor (-root there): the layer the views go in, and
    // the one output to draw on (empty: every output).
    bool overlayLayer = false;  // --layer overlay: above every window, ends at input
    std::string outputName;     // -output NAME

    // Pacing: wait this long between frames; unset: the display's refresh.
    std::optional<long> delayMicros;
    bool showFps = false;
    bool doubleBuffer = false;
    bool fullRedraw = false;  // never only the damage (draw/DamageRedraw.h)
    // Draw at the display's full rate on battery and in the power-saver
    // profile too (by default half of it there).
    bool fullRateOnBattery = false;

    std::optional<unsigned> seed;
    std::optional<long> frames;  // exit after this many frames
    std::string screenshotPath;  // empty: none
    bool stats = false;
    bool syslog = false;

    bool help = false;
    bool version = false;
};

struct ParseResult {
    bool ok = false;  // not ok: a usage error (exit status 2)
    Options options;
    std::string error;  // why not ok: for the line above the usage text
};

ParseResult parseOptions(const std::vector<std::string>& args);  // args without argv[0]
std::string usageText(const char* programName);

// An X window id: "0x..." hex or decimal, above 0 and within 32 bits.
std::optional<unsigned long> parseWindowId(const std::string& text);

// Where the saver draws, by XScreenSaver's rules: -window-id wins; -root
// means $XSCREENSAVER_WINDOW when that is set and the root window when not;
// otherwise a window of its own.
struct DrawTarget {
    enum Kind { ownWindow, rootWindow, givenWindow, invalid } kind = ownWindow;
    unsigned long windowId = 0;  // for givenWindow
    bool perMonitor = false;     // -root: a view on each monitor the window covers
    std::string error;           // for invalid: one line saying why
};

// `xscreensaverWindow`: the environment variable's value, or null.
DrawTarget chooseDrawTarget(const Options& options, const char* xscreensaverWindow);
