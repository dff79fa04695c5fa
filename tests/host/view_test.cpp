// The saver's view on the null host and the recording GL stand-in: creation
// order and its failure paths, resize, tick, redraw, teardown, and two views
// sharing one world.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "glrec/GlRecorder.h"
#include "host/engine/NullHost.h"
#include "host/view/VelstradeView.h"
#include "sim/EventLog.h"
#include "sim/World.h"
#include "sim/WorldRoads.h"

namespace {

// A snapshot of the five global world counters, so that one EXPECT_EQ compares them all at once.
struct Counters {
    int roads, cars, lights, stations, casinos;
    bool operator==(const Counters& o) const {
        return roads == o.roads && cars == o.cars && lights == o.lights && stations == o.stations &&
               casinos == o.casinos;
    }
};
// Fills Counters by position, so the order here has to follow the order of its fields; lights
// takes pointCount, the length of trafficLights. A swap would compile, as all five are ints.
Counters counters() { return {roadCount, carCount, pointCount, fillStationCount, casinoCount}; }

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink is global and the lambda holds this fixture, which gtest destroys after each
        // test; TearDown therefore has to take it out again, or a later log line would write into
        // a dead vector.
        setLogSink([this](const std::string& line) { log.push_back(line); });
        glrec::reset();
    }
    void TearDown() override {
        setLogSink({});
        releaseRoads();  // whatever a case built or faked, the next starts from an empty store
    }
    static constexpr unsigned seed = 7;  // a reproducible world for every view
    std::vector<std::string> log;
    // Views are locals of the test bodies, so they are destroyed before this member and can still
    // reach their window while they tear down.
    NullWindow window;
};

TEST_F(ViewTest, CreationBuildsTheWorldMakesTheContextCurrentAndAsksForTheTinyInterval) {
    releaseRoads();  // an earlier test's world, which the emptied counters would hide from the build
    // Starting from zero proves that the counts checked below come from this creation and not from
    // a world left behind.
    roadCount = carCount = pointCount = fillStationCount = casinoCount = 0;
    auto view = VelstradeView::create(&window, {0, 0, 1600, 900}, false, seed);
    ASSERT_TRUE(view);
    // The order matters as much as the content: a context needs a pixel format, and it can be made
    // current only once it exists.
    EXPECT_EQ((std::vector<std::string>{"pixelFormat", "context", "makeCurrent"}), window.events());
    EXPECT_EQ((std::vector<std::uint32_t>{73, 12, 16, 51, 74, 0}), window.lastAttributes());
    EXPECT_EQ((Counters{.roads = 7, .cars = 2, .lights = 16, .stations = 14, .casinos = 14}), counters());
    EXPECT_EQ(0, view->frameCounter());
    // An exact comparison of doubles: an interval that had passed through a float on its way would
    // fail here.
    EXPECT_EQ(0.0001, view->animationTimeInterval());
    ASSERT_NE(nullptr, view->surface());
    EXPECT_EQ(view.get(), view->surface()->superview());
    EXPECT_EQ(0.0f, view->surface()->frame().width);  // made from the zero rectangle
    EXPECT_EQ(0.0f, view->surface()->frame().height);
    EXPECT_FALSE(view->surface()->isOpaque());
    EXPECT_FALSE(view->hasConfigureSheet());
    EXPECT_EQ(nullptr, view->configureSheet());
    EXPECT_FALSE(view->needsDisplay());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(0u, glrec::callCount()) << "creation makes no GL call";
}

// One way for creation to fail: which of the host's three steps work, and what the window and the
// log should show afterwards.
struct FailureCase {
    const char* name;
    bool usable, formats, contexts;
    // What the window was asked for up to and including the step that fails; a refused request is
    // recorded too.
    std::vector<std::string> events;
    int logLines;
};

// Shown by gtest for the case, in place of the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Takes the log sink, window and cleanup from ViewTest and adds only the parameter.
class ViewFailureTest : public ViewTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ViewFailureTest, GivesNullAndLeavesTheWorldStoreAlone) {
    const FailureCase& c = GetParam();
    const Counters real = counters();
    // Made-up counts, all different, so that a counter that is cleared, rebuilt or swapped with
    // another shows up. No roads stand behind them, which is why the real counts are saved first
    // and put back at the end.
    roadCount = 3, carCount = 5, pointCount = 9, fillStationCount = 1, casinoCount = 2;
    window.setUsable(c.usable);
    window.setPixelFormatsAvailable(c.formats);
    window.setContextsAvailable(c.contexts);
    EXPECT_EQ(nullptr, VelstradeView::create(&window, {0, 0, 800, 600}, false, seed));
    EXPECT_EQ((Counters{.roads = 3, .cars = 5, .lights = 9, .stations = 1, .casinos = 2}), counters());
    EXPECT_EQ(c.events, window.events()) << "the given-up view's teardown touches no surface";
    // An ASSERT, because log[0] is read below and must exist.
    ASSERT_EQ(static_cast<std::size_t>(c.logLines), log.size());
    if (c.logLines == 1) {
        EXPECT_EQ("Couldn't initialize OpenGL view.", log[0]);
    }
    // The temporary result is already gone here, so a context still alive would be a leak from the
    // failed creation.
    EXPECT_EQ(0, window.liveContexts());
    EXPECT_EQ(0u, glrec::callCount());
    // Back to the real counters, so the next build releases every road it finds.
    roadCount = real.roads, carCount = real.cars, pointCount = real.lights;
    fillStationCount = real.stations, casinoCount = real.casinos;
}

// The cases fail one step later each time, so the event list grows from nothing to pixelFormat to
// pixelFormat and context. A failed base initialisation is silent, while the two OpenGL failures
// log one line each.
INSTANTIATE_TEST_SUITE_P(
    Paths, ViewFailureTest,
    ::testing::Values(FailureCase{.name = "BaseInitFails", .usable = false, .formats = true, .contexts = true,
                                  .events = {}, .logLines = 0},
                      FailureCase{.name = "NoPixelFormat", .usable = true, .formats = false, .contexts = true,
                                  .events = {"pixelFormat"}, .logLines = 1},
                      FailureCase{.name = "NoContext", .usable = true, .formats = true, .contexts = false,
                                  .events = {"pixelFormat", "context"}, .logLines = 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A frame size and what it should become in GL: whole pixels for the viewport and a width to
// height ratio for the perspective.
struct ResizeCase {
    const char* name;
    float w, h;
    int viewportW, viewportH;
    // Divided in float and only then widened, as the test compares exactly: 1600.0f / 900.0f
    // widened is not the same double as 1600.0 / 900.0.
    double aspect;
};

void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.name << " (" << c.w << " x " << c.h << ")"; }

class ViewResizeTest : public ViewTest, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(ViewResizeTest, SetsTheViewportByTruncationAndTheGivenPerspective) {
    const ResizeCase& c = GetParam();
    // Created at 10 x 10, a size no case uses, so each case is a real change of size.
    auto view = VelstradeView::create(&window, {0, 0, 10, 10}, false, seed);
    ASSERT_TRUE(view);
    // Drops what creation recorded, so that the lists below hold the resize alone.
    window.clearEvents();
    glrec::reset();
    view->setFrameSize({c.w, c.h});

    EXPECT_EQ(c.w, view->frame().width);
    EXPECT_EQ(c.h, view->frame().height);
    EXPECT_EQ(c.w, view->surface()->frame().width);
    EXPECT_EQ(c.h, view->surface()->frame().height);
    // The context has to be current before the viewport and matrix calls, or they would go to
    // another view's context or to none.
    EXPECT_EQ((std::vector<std::string>{"makeCurrent", "update"}), window.events());

    const auto& calls = glrec::calls();
    // Exactly six calls: this guards the indexing below and also shows that a resize draws
    // nothing.
    ASSERT_EQ(6u, calls.size());
    EXPECT_EQ(glrec::Fn::Viewport, calls[0].fn);
    EXPECT_EQ(0, calls[0].a[0]);
    EXPECT_EQ(0, calls[0].a[1]);
    EXPECT_EQ(c.viewportW, calls[0].a[2]);
    EXPECT_EQ(c.viewportH, calls[0].a[3]);
    EXPECT_EQ(glrec::Fn::MatrixMode, calls[1].fn);
    EXPECT_EQ(GL_PROJECTION, calls[1].a[0]);
    EXPECT_EQ(glrec::Fn::LoadIdentity, calls[2].fn);
    EXPECT_EQ(glrec::Fn::Perspective, calls[3].fn);
    EXPECT_EQ(45.0, calls[3].a[0]);
    // With height 0 the ratio is 640 / 0, infinity in float arithmetic; the case expects it to be
    // passed on as it is, not replaced or skipped.
    if (std::isinf(c.aspect)) {
        EXPECT_TRUE(std::isinf(calls[3].a[1]));
    } else {
        EXPECT_EQ(c.aspect, calls[3].a[1]);
    }
    // This is 0.1f widened to double; the near plane is a float value, and a plain 0.1 would not
    // compare equal.
    EXPECT_EQ(0.10000000149011612, calls[3].a[2]);
    EXPECT_EQ(100.0, calls[3].a[3]);
    // Leaves the modelview matrix selected, so that transforms made while drawing do not pile up
    // on the projection.
    EXPECT_EQ(glrec::Fn::MatrixMode, calls[4].fn);
    EXPECT_EQ(GL_MODELVIEW, calls[4].a[0]);
    EXPECT_EQ(glrec::Fn::LoadIdentity, calls[5].fn);
    EXPECT_EQ(0, view->frameCounter()) << "resizing leaves the frame counter alone";
}

// Fractional tells truncation from rounding: 1439.75 x 899.5 gives 1439 x 899, where rounding
// would give 1440 x 900. Tall has a ratio of 0.25, which a float holds exactly.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ViewResizeTest,
    ::testing::Values(ResizeCase{.name = "Plane", .w = 1600, .h = 900, .viewportW = 1600, .viewportH = 900,
                                 .aspect = static_cast<double>(1600.0f / 900.0f)},
                      ResizeCase{.name = "Fractional", .w = 1439.75f, .h = 899.5f, .viewportW = 1439,
                                 .viewportH = 899, .aspect = static_cast<double>(1439.75f / 899.5f)},
                      ResizeCase{.name = "Tall", .w = 300, .h = 1200, .viewportW = 300, .viewportH = 1200,
                                 .aspect = 0.25},
                      ResizeCase{.name = "ZeroHeight", .w = 640, .h = 0, .viewportW = 640, .viewportH = 0,
                                 .aspect = std::numeric_limits<double>::infinity()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewTest, TickOnlyMarksTheViewAndRedrawRunsOneFrameStep) {
    auto view = VelstradeView::create(&window, {0, 0, 1600, 900}, false, seed);
    ASSERT_TRUE(view);
    view->setFrameSize({1600, 900});
    view->startAnimation();
    // Read after startAnimation, so that a change seen below can come only from the ticks.
    const int pointBefore = carArray[0].pointIndex;
    glrec::reset();
    window.clearEvents();

    for (int i = 0; i < 5; ++i) view->animateOneFrame();
    EXPECT_TRUE(view->needsDisplay());
    EXPECT_EQ(0u, glrec::callCount()) << "a tick draws nothing";
    EXPECT_EQ(pointBefore, carArray[0].pointIndex) << "a tick moves nothing";

    // The first call finds the mark, draws and clears it; the second finds nothing to do and
    // returns false. Ticks set a flag and are not counted, so five of them cost one frame.
    EXPECT_TRUE(view->displayIfNeeded());
    EXPECT_FALSE(view->displayIfNeeded()) << "five ticks coalesce into one redraw";
    EXPECT_EQ((std::vector<std::string>{"makeCurrent"}), window.events());
    EXPECT_EQ(1, view->frameCounter());
    EXPECT_EQ(1u, glrec::only(glrec::Fn::Flush).size());
    // The flush comes last, so no drawing of the frame is left behind it.
    EXPECT_EQ(glrec::Fn::Flush, glrec::calls().back().fn);

    // A redraw that no tick asked for still advances the world one step.
    view->drawRect(view->bounds());
    EXPECT_EQ(2, view->frameCounter());
    EXPECT_EQ(2u, glrec::only(glrec::Fn::Flush).size());
}

TEST_F(ViewTest, StartAndStopKeepTheFrameCounter) {
    auto view = VelstradeView::create(&window, {0, 0, 1600, 900}, true, seed);
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isPreview());
    view->setFrameSize({1600, 900});
    view->startAnimation();
    EXPECT_TRUE(view->isAnimating());
    // Drawn directly, without ticks, to bring the counter to 2; stopping and starting again must
    // then leave it there.
    view->drawRect(view->bounds());
    view->drawRect(view->bounds());
    view->stopAnimation();
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(2, view->frameCounter());
    view->startAnimation();
    EXPECT_EQ(2, view->frameCounter());
}

TEST_F(ViewTest, TeardownDetachesAndReleasesTheSurfaceAndKeepsTheWorld) {
    auto view = VelstradeView::create(&window, {0, 0, 1600, 900}, false, seed);
    ASSERT_TRUE(view);
    EXPECT_EQ(1u, view->subviews().size());
    EXPECT_EQ(1, window.liveContexts());
    const Counters before = counters();
    // Destroys the view while the window lives on, so the window can still be asked about its
    // contexts. The world belongs to the global store, not to the view, and stays until TearDown
    // releases it.
    view.reset();
    EXPECT_EQ(0, window.liveContexts());
    EXPECT_EQ(before, counters());
}

TEST_F(ViewTest, ASecondViewRebuildsTheSharedWorldForBoth) {
    auto first = VelstradeView::create(&window, {0, 0, 1600, 900}, false, seed);
    ASSERT_TRUE(first);
    first->setFrameSize({1600, 900});
    for (int i = 0; i < 10; ++i) first->drawRect(first->bounds());
    EXPECT_EQ(10, first->frameCounter());
    // Shows that the first car has left its start; without this, the 0 expected after the second
    // creation would prove nothing.
    EXPECT_NE(0, carArray[0].pointIndex);

    // Declared before the second view, so it is destroyed after it.
    NullWindow preview({400, 225});
    auto second = VelstradeView::create(&preview, {0, 0, 400, 225}, true, seed);
    ASSERT_TRUE(second);
    EXPECT_EQ(0, second->frameCounter());
    EXPECT_EQ(10, first->frameCounter()) << "each view keeps its own counter";
    // Still 2 and not 4: the second creation replaces the world instead of adding to it.
    EXPECT_EQ(2, carCount);
    EXPECT_EQ(0, carArray[0].pointIndex) << "the world is back at its start";

    // Both views step the one world.
    first->drawRect(first->bounds());
    second->drawRect(second->bounds());
    // Each redraw moves the car on by one point, whichever view draws: 0, then 1 after the first
    // view, then 2 after the second.
    EXPECT_EQ(2, carArray[0].pointIndex);
}

// What a seed decides: each light's state and each car's road, place,
// direction and colour.
std::string worldPrint() {
    std::string out;
    // The spaces keep neighbouring numbers apart, so that different worlds cannot run together
    // into the same text.
    for (int i = 0; i < pointCount; ++i) out += std::to_string(trafficLights[i].state) + " ";
    for (int i = 0; i < carCount; ++i) {
        const NQCircle& car = carArray[i];
        out += "| car on " + std::to_string(car.roadIndex) + " at " + std::to_string(car.pointIndex) + " dir " +
               std::to_string(car.direction) + " rgb " + std::to_string(car.red) + "," + std::to_string(car.green) +
               "," + std::to_string(car.blue) + " ";
    }
    return out;
}

// Builds a world from the seed and prints it before the view goes. Each call replaces the world of
// the call before, so the text is what can be compared later.
std::string worldOf(NullWindow& window, unsigned worldSeed) {
    auto view = VelstradeView::create(&window, {0, 0, 1600, 900}, false, worldSeed);
    // Should every creation fail, all the texts would be equal, and the checks for different
    // worlds would catch it.
    if (!view) return "no view";
    return worldPrint();
}

// Within one second the clock gives every view the same seed, so the same
// world twice proves nothing alone: other seeds, made in between, must give
// other worlds.
TEST_F(ViewTest, TheSameSeedGivesTheSameWorldAndAnotherSeedAnother) {
    const std::string first = worldOf(window, seed);
    const std::string other = worldOf(window, seed + 1);
    const std::string third = worldOf(window, 12345);
    // The first seed is built again only after two others, so a match means that nothing of the
    // worlds in between has leaked into it.
    EXPECT_EQ(first, worldOf(window, seed));
    EXPECT_NE(first, other);
    EXPECT_NE(first, third);
    EXPECT_NE(other, third);
}

}  // namespace
