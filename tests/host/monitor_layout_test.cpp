// Where views go over a screen's monitors, without a display: which
// monitors count, which a window covers, clipping, and when a window gets
// its one view in itself.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "host/x11/MonitorLayout.h"

namespace {

// The rate defaults to 60 because the KeptMonitors cases compare rectangles only; Placement cases
// name it where it matters.
Monitor at(int x, int y, int w, int h, double hz = 60) { return {{x, y, w, h}, hz}; }

// Turns rectangles into text so that a mismatch prints readable geometry and the order of the list
// counts too. The braces in the cases give x, y, width, height, while the text puts the size
// first: {1600, 0, 800, 600} becomes "800x600+1600+0 ". An empty list gives an empty string.
std::string show(const std::vector<ScreenRect>& rects) {
    std::string out;
    for (const ScreenRect& r : rects) {
        out += std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
               std::to_string(r.y) + " ";
    }
    return out;
}

struct KeepCase {
    const char* name;
    std::vector<Monitor> monitors;
    // In the order of `monitors`, since the comparison depends on order.
    std::vector<ScreenRect> kept;
};

// gtest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.name; }

class KeptMonitors : public ::testing::TestWithParam<KeepCase> {};

// Rates are left out of the comparison, so a mirrored pair shows here only that one remains; which
// of the two it is shows in the Placement cases.
TEST_P(KeptMonitors, DropTheEnclosedTheOverlappingAndTheEmpty) {
    std::vector<ScreenRect> kept;
    for (const Monitor& m : keptMonitors(GetParam().monitors)) kept.push_back(m.rect);
    EXPECT_EQ(show(GetParam().kept), show(kept));
}

// In the overlap case the second monitor starts at 1500, before the first ends at 1600, and is
// dropped. The third starts at 3100, just where the dropped one ended, and stays. The enclosed
// case lists the small monitor first, so being earlier does not save it.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeptMonitors,
    ::testing::Values(
        KeepCase{"SideBySide", {at(0, 0, 1600, 900), at(1600, 0, 1600, 900)}, {{0, 0, 1600, 900}, {1600, 0, 1600, 900}}},
        KeepCase{"MirrorKeepsTheFirst", {at(0, 0, 1920, 1080), at(0, 0, 1920, 1080)}, {{0, 0, 1920, 1080}}},
        KeepCase{"EnclosedDroppedWhereverItStands",
                 {at(100, 100, 800, 600), at(0, 0, 1920, 1080)},
                 {{0, 0, 1920, 1080}}},
        KeepCase{"OverlappingTheEarlierDropped",
                 {at(0, 0, 1600, 900), at(1500, 0, 1600, 900), at(3100, 0, 800, 600)},
                 {{0, 0, 1600, 900}, {3100, 0, 800, 600}}},
        KeepCase{"TouchingEdgesDoNotOverlap", {at(0, 0, 800, 600), at(0, 600, 800, 600)},
                 {{0, 0, 800, 600}, {0, 600, 800, 600}}},
        KeepCase{"NoSize", {at(0, 0, 0, 900), at(0, 0, 1600, 900)}, {{0, 0, 1600, 900}}},
        KeepCase{"None", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct PlaceCase {
    const char* name;
    std::vector<Monitor> monitors;
    ScreenRect window;  // on the screen
    // Relative to the window's own corner, not the screen's: a window at x 1600 that fills the
    // right monitor expects a view at 0.
    std::vector<ViewPlace> places;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class Placement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(Placement, AViewPerCoveredMonitorClippedToTheWindow) {
    // 50 is the fallback rate. No monitor in the two fallback cases runs at 50, so it cannot have
    // come from one.
    const std::vector<ViewPlace> places = placeViews(GetParam().monitors, GetParam().window, 50);
    // Must stop the test here, as the loop below indexes the expected places by the actual count.
    ASSERT_EQ(GetParam().places.size(), places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
        const ViewPlace& want = GetParam().places[i];
        EXPECT_EQ(show({want.rect}), show({places[i].rect})) << "view " << i;
        EXPECT_EQ(want.refreshHz, places[i].refreshHz) << "view " << i;
        EXPECT_EQ(want.wholeWindow, places[i].wholeWindow) << "view " << i;
    }
}

// The rates differ so that a view's rate tells which monitor it was taken from.
const std::vector<Monitor> twoSideBySide{at(0, 0, 1600, 900, 60), at(1600, 0, 1600, 900, 75)};

// The seam case: the window spans x 1200 to 2000 and the monitors meet at 1600, so each view is
// 400 wide and the second starts at 400. A single view does not imply `wholeWindow`: with half the
// window on no monitor it stays false. The last case expects views in the order of the monitor
// list, not from left to right.
INSTANTIATE_TEST_SUITE_P(
    Cases, Placement,
    ::testing::Values(
        PlaceCase{.name = "RootOverTwoMonitors", .monitors = twoSideBySide, .window = {0, 0, 3200, 900},
                  .places = {{{0, 0, 1600, 900}, 60, false}, {{1600, 0, 1600, 900}, 75, false}}},
        PlaceCase{.name = "WindowOnOneMonitorDrawsInItself", .monitors = twoSideBySide,
                  .window = {1600, 0, 1600, 900},
                  .places = {{{0, 0, 1600, 900}, 75, true}}},
        PlaceCase{.name = "SmallWindowInsideAMonitorDrawsInItself", .monitors = twoSideBySide,
                  .window = {100, 50, 800, 450},
                  .places = {{{0, 0, 800, 450}, 60, true}}},
        PlaceCase{.name = "WindowAcrossTheSeamIsClipped", .monitors = twoSideBySide, .window = {1200, 100, 800, 450},
                  .places = {{{0, 0, 400, 450}, 60, false}, {{400, 0, 400, 450}, 75, false}}},
        PlaceCase{.name = "PartOfTheWindowOnNoMonitor", .monitors = {at(0, 0, 1600, 900, 60)},
                  .window = {0, 0, 3200, 900},
                  .places = {{{0, 0, 1600, 900}, 60, false}}},
        PlaceCase{.name = "NoMonitorKnownDrawsInItselfAtTheFallback", .monitors = {}, .window = {0, 0, 1600, 900},
                  .places = {{{0, 0, 1600, 900}, 50, true}}},
        PlaceCase{.name = "OnNoMonitorDrawsInItselfAtTheFallback", .monitors = twoSideBySide,
                  .window = {4000, 0, 640, 360},
                  .places = {{{0, 0, 640, 360}, 50, true}}},
        PlaceCase{.name = "MirroredMonitorsOneView", .monitors = {at(0, 0, 1600, 900, 60), at(0, 0, 1600, 900, 60)},
                  .window = {0, 0, 1600, 900},
                  .places = {{{0, 0, 1600, 900}, 60, true}}},
        // The two of a mirror told apart by their rates: the first is kept.
        PlaceCase{.name = "MirrorViewAtTheFirstMonitorsRate",
                  .monitors = {at(0, 0, 1600, 900, 75), at(0, 0, 1600, 900, 60)},
                  .window = {0, 0, 1600, 900},
                  .places = {{{0, 0, 1600, 900}, 75, true}}},
        PlaceCase{.name = "MirrorBesideAnotherMonitorAtTheFirstsRate",
                  .monitors = {at(1600, 0, 1600, 900, 50), at(0, 0, 1600, 900, 60), at(1600, 0, 1600, 900, 75)},
                  .window = {0, 0, 3200, 900},
                  .places = {{{1600, 0, 1600, 900}, 50, false}, {{0, 0, 1600, 900}, 60, false}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
