// The placement rules of MonitorLayout.h. Depends on the standard library only.
#include "host/x11/MonitorLayout.h"

#include <algorithm>

namespace {

bool empty(const ScreenRect& r) { return r.width <= 0 || r.height <= 0; }

bool encloses(const ScreenRect& outer, const ScreenRect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

}  // namespace

ScreenRect intersect(const ScreenRect& a, const ScreenRect& b) {
    const int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    // Rectangles that only share an edge do not meet: monitors at x 0 and 1920, both 1920 wide,
    // give left = right = 1920, so neighbours side by side do not count as overlapping.
    if (right <= left || bottom <= top) return {left, top, 0, 0};
    return {left, top, right - left, bottom - top};
}

std::vector<Monitor> keptMonitors(const std::vector<Monitor>& monitors) {
    std::vector<Monitor> kept;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const ScreenRect& rect = monitors[i].rect;
        if (empty(rect)) continue;
        bool enclosed = false;
        // Checks against the full list, not just `kept`, so a small monitor listed before the one
        // that encloses it is dropped too.
        for (std::size_t j = 0; j < monitors.size() && !enclosed; ++j) {
            if (j == i || empty(monitors[j].rect) || !encloses(monitors[j].rect, rect)) continue;
            // Of two alike, the earlier stays.
            enclosed = !(monitors[j].rect == rect) || j < i;
        }
        if (enclosed) continue;
        // Only monitors already kept can push this one out; one that was itself dropped takes no
        // place.
        const bool overlaps = std::any_of(kept.begin(), kept.end(),
                                          [&](const Monitor& k) { return !empty(intersect(k.rect, rect)); });
        if (!overlaps) kept.push_back(monitors[i]);
    }
    return kept;
}

std::vector<ViewPlace> placeViews(const std::vector<Monitor>& monitors, const ScreenRect& window, double fallbackHz) {
    std::vector<ViewPlace> places;
    for (const Monitor& monitor : keptMonitors(monitors)) {
        const ScreenRect covered = intersect(monitor.rect, window);
        if (empty(covered)) continue;
        // From screen to window coordinates: a window at x 100, 1920 wide, over monitors of that
        // width at 0 and 1920 gets views at x 0 (1820 wide) and 1820 (100 wide).
        places.push_back({{covered.x - window.x, covered.y - window.y, covered.width, covered.height},
                          monitor.refreshHz,
                          false});
    }
    const ScreenRect whole{0, 0, window.width, window.height};
    if (places.empty()) return {{whole, fallbackHz, true}};
    // A lone view smaller than the window, which then reaches past the monitor, keeps wholeWindow
    // false.
    if (places.size() == 1 && places.front().rect == whole) places.front().wholeWindow = true;
    return places;
}
