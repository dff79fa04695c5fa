// Where views go over the monitors of a screen: which monitors count (none
// of no size, none enclosed by another, none overlapping one kept before
// it), and which of them a window covers, each clipped to the window.
// Pure arithmetic on rectangles, no X11, so the rules can be tested alone.
#pragma once

#include <vector>

// A rectangle in pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenRect& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

// What overlaps of both, or a rectangle of no size when they do not meet.
ScreenRect intersect(const ScreenRect& a, const ScreenRect& b);

struct Monitor {
    ScreenRect rect;   // on the screen
    double refreshHz;  // of its mode; 0 unknown
};

// The monitors that count, in their order. One of no size is dropped; so
// is one that lies wholly inside another (of two alike, the later: a mirror
// shows the same picture), and one that overlaps a monitor kept before it.
std::vector<Monitor> keptMonitors(const std::vector<Monitor>& monitors);

// One view's place in a window.
struct ViewPlace {
    ScreenRect rect;     // in the window's own coordinates
    double refreshHz;    // of the monitor it is on; 0 unknown
    bool wholeWindow;    // the view draws in the window itself, not a child of it
    bool operator==(const ViewPlace& o) const {
        return rect == o.rect && refreshHz == o.refreshHz && wholeWindow == o.wholeWindow;
    }
    bool operator!=(const ViewPlace& o) const { return !(*this == o); }
};

// A view per kept monitor that the window (at `window` on the screen)
// covers, at the monitor's rectangle clipped to the window. A window that
// covers exactly one monitor, or lies on no known monitor, gets one view in
// the window itself, at the covered monitor's rate or at `fallbackHz`.
std::vector<ViewPlace> placeViews(const std::vector<Monitor>& monitors, const ScreenRect& window, double fallbackHz);
