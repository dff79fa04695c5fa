// The engine loop on the null host and the recording GL stand-in, with the
// null host's clock: redraws coalesced to one per frame slot, a rebuild
// making a new view and a new world, a stop request ending the loop at its
// next look, the window gone, the frame count, resizes, teardown order and
// the view's failure paths; several views sharing the one world against the
// simulation stepped alone, each at its own rate, one going, one added, all
// re-made, one that cannot be seen, one whose screen has not asked for a
// frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "glrec/GlRecorder.h"
#include "host/engine/Engine.h"
#include "host/engine/NullHost.h"
#include "host/view/VelstradeView.h"
#include "sim/EventLog.h"
#include "sim/World.h"
#include "support/SimDriver.h"

namespace {

using simdriver::saverViews;

// Paced at each window's refresh rate.
EngineSettings paced(std::optional<long> frames = std::nullopt) { return {frames, false, std::nullopt}; }
// As fast as it can.
EngineSettings unpaced(std::optional<long> frames = std::nullopt) { return {frames, false, 0L}; }

int hitCountOf(const Engine& engine, std::size_t i) {
    return static_cast<VelstradeView*>(engine.view(i))->frameCounter();
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        setLogSink([this](const std::string& line) { log.push_back(line); });
        glrec::reset();
        glrec::setRecording(false);  // only counted: runs are hundreds of frames
    }
    void TearDown() override {
        glrec::setRecording(true);
        setLogSink({});
    }
    std::vector<std::string> log;
    NullEngineHost host{{1600, 900}, 50};
};

TEST_F(EngineTest, RedrawsComeOncePerFrameSlotHoweverOftenTheViewTicks) {
    std::vector<double> drawnAt;
    host.onFrame = [&](ViewWindow&, long, double now) {
        drawnAt.push_back(now);
        if (now >= 1.0) host.requestStop();
    };
    Engine engine(host, saverViews(7), paced());
    ASSERT_TRUE(engine.start());
    const EngineResult result = engine.run();
    // One second at 50 Hz: the frames at 0, 0.02, ... 1.0. The view asks for
    // a tick every 0.0001 s, and each tick only marks it.
    EXPECT_EQ(51, result.frames);
    ASSERT_EQ(51u, drawnAt.size());
    for (std::size_t i = 1; i < drawnAt.size(); ++i) {
        EXPECT_GE(drawnAt[i] - drawnAt[i - 1], 0.02 - 1e-12) << "frame " << i;
    }
    EXPECT_EQ(EngineResult::finished, result.outcome);
    EXPECT_EQ(1, result.viewsMade);
    // The loop slept between frames rather than spinning on ticks: one wait
    // for the tick after each frame, one for the slot.
    EXPECT_LE(host.waits(), 2 * result.frames + 2);
}

TEST_F(EngineTest, TheFrameCountEndsTheRunExactly) {
    Engine engine(host, saverViews(7), unpaced(5));
    ASSERT_TRUE(engine.start());
    EXPECT_EQ(5, engine.run().frames);
    EXPECT_EQ(5, hitCountOf(engine, 0));
}

HostEvents stopEvent() {
    HostEvents e;
    e.stop = true;
    return e;
}
HostEvents goneEvent() {
    HostEvents e;
    e.windowGone = true;
    return e;
}
HostEvents stopAndGoneEvent() {
    HostEvents e = goneEvent();
    e.stop = true;
    return e;
}
HostEvents rebuildEvent() {
    HostEvents e;
    e.rebuild = true;
    return e;
}

struct EndCase {
    const char* name;
    HostEvents events;
    EngineResult::Outcome outcome;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class EngineEnds : public EngineTest, public ::testing::WithParamInterface<EndCase> {};

// A request seen after the third frame ends the loop before a fourth.
TEST_P(EngineEnds, AtTheNextLookAfterTheRequest) {
    host.after(3, GetParam().events);
    Engine engine(host, saverViews(7), unpaced());
    ASSERT_TRUE(engine.start());
    const EngineResult result = engine.run();
    EXPECT_EQ(3, result.frames);
    EXPECT_EQ(GetParam().outcome, result.outcome);
    ASSERT_EQ(1u, engine.viewCount()) << "the view stands until teardown, for the screenshot";
    EXPECT_FALSE(engine.view(0)->isAnimating());
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineEnds,
                         ::testing::Values(EndCase{"Stop", stopEvent(),
                                                   EngineResult::finished},
                                           EndCase{"WindowGone", goneEvent(),
                                                   EngineResult::windowGone},
                                           EndCase{"GoneWinsOverStop", stopAndGoneEvent(),
                                                   EngineResult::windowGone}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, ARebuildMakesANewViewAndANewWorld) {
    host.after(4, rebuildEvent());
    Engine engine(host, saverViews(7), unpaced(6));
    ASSERT_TRUE(engine.start());
    host.nullWindow().clearEvents();
    const EngineResult result = engine.run();
    EXPECT_EQ(6, result.frames);
    EXPECT_EQ(2, result.viewsMade);
    EXPECT_EQ(2, hitCountOf(engine, 0)) << "the new view counts its own frames";
    ASSERT_EQ(1u, result.views.size());
    EXPECT_EQ(2, result.views[0].frames) << "--stats: the view's count starts again with the new world";
    EXPECT_EQ(1, host.nullWindow().liveContexts());
    // The old surface's context goes before the new view asks for its own.
    const std::vector<std::string>& events = host.nullWindow().events();
    const auto gone = std::find(events.begin(), events.end(), "contextGone");
    ASSERT_NE(events.end(), gone);
    EXPECT_NE(events.end(), std::find(gone, events.end(), "pixelFormat"));
}

TEST_F(EngineTest, AResizeReachesTheViewAndRedraws) {
    HostEvents resized;
    resized.resized = {&host.nullWindow()};
    host.after(2, resized);
    host.onFrame = [&](ViewWindow&, long frames, double) {
        if (frames == 2) host.nullWindow().setSize({800, 450});
    };
    Engine engine(host, saverViews(7), unpaced(3));
    ASSERT_TRUE(engine.start());
    EXPECT_EQ(1600.0f, engine.view(0)->frame().width);
    EXPECT_EQ(3, engine.run().frames);
    auto* view = static_cast<VelstradeView*>(engine.view(0));
    EXPECT_EQ(800.0f, view->frame().width);
    EXPECT_EQ(450.0f, view->frame().height);
    EXPECT_EQ(800.0f, view->surface()->frame().width);
}

TEST_F(EngineTest, TeardownDestroysTheViewAndItsContextOnce) {
    Engine engine(host, saverViews(7), unpaced(2));
    ASSERT_TRUE(engine.start());
    engine.run();
    EXPECT_EQ(1, host.nullWindow().liveContexts());
    host.nullWindow().clearEvents();
    engine.tearDown();
    EXPECT_EQ(0u, engine.viewCount());
    EXPECT_EQ(0, host.nullWindow().liveContexts());
    EXPECT_EQ((std::vector<std::string>{"contextGone"}), host.nullWindow().events());
    engine.tearDown();  // and again: nothing left to do
    EXPECT_EQ(0, host.nullWindow().liveContexts());
}

TEST_F(EngineTest, AViewThatCannotBeMadeLogsItsLineAndTheEngineSaysSo) {
    host.nullWindow().setPixelFormatsAvailable(false);
    Engine engine(host, saverViews(7), paced());
    EXPECT_FALSE(engine.start());
    EXPECT_EQ((std::vector<std::string>{"Couldn't initialize OpenGL view."}), log);
    EXPECT_EQ(0u, engine.viewCount());
    EXPECT_EQ(&host.nullWindow(), engine.failedWindow());
}

TEST_F(EngineTest, ARebuildWhoseViewCannotBeMadeEndsTheRun) {
    host.after(2, rebuildEvent());
    host.onFrame = [&](ViewWindow&, long frames, double) {
        if (frames == 2) host.nullWindow().setContextsAvailable(false);
    };
    Engine engine(host, saverViews(7), unpaced());
    ASSERT_TRUE(engine.start());
    const EngineResult result = engine.run();
    EXPECT_EQ(EngineResult::viewFailed, result.outcome);
    EXPECT_EQ(2, result.frames);
    EXPECT_EQ(0u, engine.viewCount());
    EXPECT_EQ((std::vector<std::string>{"Couldn't initialize OpenGL view."}), log);
}

// ---- Several views, one world ------------------------------------------------

struct SharedWorldCase {
    const char* name;
    std::vector<double> refreshHz;  // one window each
    long frames;                    // of all views
};

void PrintTo(const SharedWorldCase& c, std::ostream* os) { *os << c.name; }

class SharedWorld : public EngineTest, public ::testing::WithParamInterface<SharedWorldCase> {};

// Every frame of every view is one step of the one world: the world after
// each frame is the world the simulation alone reaches with one step per
// view frame, each counted in that view's own hitCount. The lights change
// on the 64th frame of either view, and on no other.
TEST_P(SharedWorld, StepsOncePerFrameOfEachView) {
    const SharedWorldCase& c = GetParam();
    NullEngineHost views({1600, 900}, c.refreshHz[0]);
    for (std::size_t i = 1; i < c.refreshHz.size(); ++i) views.addWindow({800, 450}, c.refreshHz[i]);
    std::vector<int> stepOf;
    std::vector<simdriver::WorldState> seen;
    views.onFrame = [&](ViewWindow& window, long, double) {
        for (std::size_t i = 0; i < views.windowCount(); ++i) {
            if (&views.nullWindow(i) == &window) stepOf.push_back(static_cast<int>(i));
        }
        seen.push_back(simdriver::worldState());
        glrec::reset();
    };
    Engine engine(views, saverViews(5), paced(c.frames));
    ASSERT_TRUE(engine.start());
    ASSERT_EQ(c.refreshHz.size(), engine.viewCount());
    const EngineResult result = engine.run();
    ASSERT_EQ(c.frames, result.frames);
    ASSERT_EQ(static_cast<std::size_t>(c.frames), stepOf.size());
    const std::vector<std::string> engineLines = log;

    const simdriver::Stepped alone = simdriver::stepAlone(5, stepOf);
    for (std::size_t k = 0; k < seen.size(); ++k) {
        ASSERT_EQ(alone.afterEach[k], seen[k]) << "after frame " << k + 1 << " (view " << stepOf[k] << ")\n  engine "
                                               << describe(seen[k]) << "\n  alone  " << describe(alone.afterEach[k]);
    }
    EXPECT_EQ(alone.lines, engineLines);

    std::vector<long> framesOfView(c.refreshHz.size(), 0);
    int changes = 0;
    for (std::size_t k = 0; k < seen.size(); ++k) {
        const long own = ++framesOfView[static_cast<std::size_t>(stepOf[k])];
        const bool wraps = own % 64 == 0;
        if (k > 0) {
            EXPECT_EQ(wraps, seen[k].lights != seen[k - 1].lights)
                << "frame " << k + 1 << " is frame " << own << " of view " << stepOf[k];
        }
        changes += wraps;
    }
    EXPECT_GE(changes, 2 * static_cast<int>(c.refreshHz.size())) << "every view passed its 128th frame";
    for (std::size_t i = 0; i < engine.viewCount(); ++i) {
        EXPECT_EQ(framesOfView[i], engine.framesOf(i)) << "view " << i;
        EXPECT_EQ(framesOfView[i], result.views[i].frames) << "view " << i;
        EXPECT_EQ(framesOfView[i] % 64, hitCountOf(engine, i)) << "view " << i << " counts its own frames";
        EXPECT_EQ(alone.hitCounts[i], hitCountOf(engine, i)) << "view " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedWorld,
                         ::testing::Values(SharedWorldCase{"TwoViewsAtOneRate", {60, 60}, 300},
                                           SharedWorldCase{"TwoViewsAtTwoRates", {60, 75}, 320},
                                           SharedWorldCase{"ThreeViews", {60, 50, 75}, 520}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RateCase {
    const char* name;
    std::vector<double> refreshHz;
    std::optional<long> delayMicros;
    std::vector<long> framesIn2s;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class ViewRates : public EngineTest, public ::testing::WithParamInterface<RateCase> {};

// Two seconds on the null host's clock, from the first frames at 0.
TEST_P(ViewRates, EachViewDrawsAtItsOwnMonitorsRateUnlessDelayed) {
    const RateCase& c = GetParam();
    NullEngineHost views({1600, 900}, c.refreshHz[0]);
    for (std::size_t i = 1; i < c.refreshHz.size(); ++i) views.addWindow({1600, 900}, c.refreshHz[i]);
    views.onFrame = [&](ViewWindow&, long, double now) {
        if (now > 2.0 - 1e-9) views.requestStop();
    };
    Engine engine(views, saverViews(5), {std::nullopt, false, c.delayMicros});
    ASSERT_TRUE(engine.start());
    const EngineResult result = engine.run();
    ASSERT_EQ(c.framesIn2s.size(), result.views.size());
    for (std::size_t i = 0; i < c.framesIn2s.size(); ++i) {
        EXPECT_NEAR(c.framesIn2s[i], result.views[i].frames, 1) << "view " << i;
    }
    // One thread, and it slept between slots rather than spinning: at most
    // a wait for a slot and one for a tick per frame.
    EXPECT_LE(views.waits(), 2 * result.frames + 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewRates,
                         ::testing::Values(RateCase{.name = "SixtyAndFifty", .refreshHz = {60, 50},
                                                    .delayMicros = std::nullopt, .framesIn2s = {121, 101}},
                                           RateCase{.name = "UnknownIsSixty", .refreshHz = {0, 75},
                                                    .delayMicros = std::nullopt, .framesIn2s = {121, 151}},
                                           RateCase{.name = "DelayWins", .refreshHz = {60, 50}, .delayMicros = 20000L,
                                                    .framesIn2s = {101, 101}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, AViewWhoseWindowGoesLeavesTheOthersDrawing) {
    host.addWindow({800, 450}, 50);
    host.addWindow({800, 450}, 50);
    HostEvents gone;
    gone.gone = {&host.nullWindow(1)};
    host.after(30, gone);
    Engine engine(host, saverViews(7), paced(60));
    ASSERT_TRUE(engine.start());
    ASSERT_EQ(3, host.liveContexts());
    const EngineResult result = engine.run();
    EXPECT_EQ(EngineResult::finished, result.outcome);
    EXPECT_EQ(60, result.frames);
    ASSERT_EQ(2u, engine.viewCount());
    EXPECT_EQ(&host.nullWindow(0), engine.windowOf(0));
    EXPECT_EQ(&host.nullWindow(2), engine.windowOf(1));
    EXPECT_EQ(0, host.nullWindow(1).liveContexts()) << "the view and its context went with its window";
    // 30 frames of three views, then 30 of the two left.
    EXPECT_EQ(25, engine.framesOf(0));
    EXPECT_EQ(25, engine.framesOf(1));
    EXPECT_EQ(25 % 64, hitCountOf(engine, 1));
}

// A window that comes mid-run (an output plugged in) gets a view of its
// own; the view standing draws on, neither torn down nor made again.
TEST_F(EngineTest, AWindowAddedMidRunGetsAViewAndTheOthersDrawOn) {
    NullWindow& second = host.addWindow({800, 450}, 50);
    second.setUsable(false);  // not there at the start
    HostEvents added;
    added.added.push_back(&second);
    host.after(10, added);
    host.onFrame = [&](ViewWindow&, long frames, double) {
        if (frames == 9) second.setUsable(true);
    };
    Engine engine(host, saverViews(7), paced(40));
    ASSERT_TRUE(engine.start());
    ASSERT_EQ(1u, engine.viewCount());
    const EngineResult result = engine.run();
    ASSERT_EQ(2u, engine.viewCount());
    EXPECT_EQ(2, result.viewsMade) << "the first view was not made again";
    EXPECT_EQ(&second, engine.windowOf(1));
    EXPECT_GT(engine.framesOf(1), 0);
    EXPECT_EQ(40, engine.framesOf(0) + engine.framesOf(1));
    EXPECT_GT(engine.framesOf(0), 10) << "the first view drew on past the addition";
    EXPECT_EQ(2, host.liveContexts());
}

TEST_F(EngineTest, TheLastViewsWindowGoingEndsTheRun) {
    HostEvents gone;
    gone.gone = {&host.nullWindow()};
    host.after(4, gone);
    Engine engine(host, saverViews(7), unpaced());
    ASSERT_TRUE(engine.start());
    const EngineResult result = engine.run();
    EXPECT_EQ(EngineResult::windowGone, result.outcome);
    EXPECT_EQ(4, result.frames);
    EXPECT_EQ(0, host.liveContexts());
}

// A host that waits for windows (a Wayland compositor whose outputs all
// went) goes on with no view, and a window that comes gets one.
TEST_F(EngineTest, AHostThatWaitsForWindowsDrawsAgainInOneThatComes) {
    host.waitForWindows = true;
    NullWindow& second = host.addWindow({800, 450});
    second.setUsable(false);  // not there until the first has gone
    HostEvents gone;
    gone.gone = {&host.nullWindow()};
    host.after(4, gone);
    HostEvents added;
    added.added = {&second};
    host.after(5, added);  // comes as the engine waits with no view
    host.onFrame = [&](ViewWindow&, long frames, double) {
        if (frames == 4) {
            host.nullWindow().setUsable(false);
            second.setUsable(true);
        }
    };
    Engine engine(host, saverViews(7), unpaced(12));
    ASSERT_TRUE(engine.start());
    const EngineResult result = engine.run();
    EXPECT_EQ(EngineResult::finished, result.outcome);
    EXPECT_EQ(12, result.frames);
    EXPECT_EQ(2, result.viewsMade);
    ASSERT_EQ(1u, engine.viewCount());
    EXPECT_EQ(&second, engine.windowOf(0));
    EXPECT_EQ(8, engine.framesOf(0)) << "the new view drew the frames after the first four";
}

// A rebuild that finds no window left to make a view in (the host's windows
// all went, unnoticed until then) ends the run as the last window going does.
TEST_F(EngineTest, ARebuildWithNoWindowLeftEndsTheRun) {
    host.after(4, rebuildEvent());
    host.onFrame = [this](ViewWindow&, long frames, double) {
        if (frames == 4) host.nullWindow().setUsable(false);
    };
    Engine engine(host, saverViews(7), unpaced(50));
    ASSERT_TRUE(engine.start());
    const EngineResult result = engine.run();
    EXPECT_EQ(EngineResult::windowGone, result.outcome);
    EXPECT_EQ(4, result.frames);
    EXPECT_EQ(1, result.viewsMade);
    EXPECT_EQ(0u, engine.viewCount());
}

TEST_F(EngineTest, ReplacingTearsEveryViewDownBeforeTheHostMakesNewWindows) {
    host.addWindow({1600, 900}, 50);
    HostEvents replace;
    replace.replace = true;
    host.after(10, replace);
    int contextsAtReplace = -1;
    host.onReplace = [&](NullEngineHost& h) {
        contextsAtReplace = h.liveContexts();
        h.nullWindow(1).setUsable(false);  // a monitor went
        h.addWindow({1280, 1024}, 75);     // and another came
    };
    Engine engine(host, saverViews(7), paced(20));
    ASSERT_TRUE(engine.start());
    const EngineResult result = engine.run();
    EXPECT_EQ(0, contextsAtReplace);
    EXPECT_EQ(4, result.viewsMade);
    ASSERT_EQ(2u, engine.viewCount());
    EXPECT_EQ(&host.nullWindow(2), engine.windowOf(1));
    EXPECT_EQ(1280.0f, engine.view(1)->frame().width);
    EXPECT_DOUBLE_EQ(1.0 / 75, result.views[1].framePeriodSeconds);
    EXPECT_EQ(2, host.liveContexts());
    EXPECT_EQ(10, engine.framesOf(0) + engine.framesOf(1)) << "the new views' frames";
    EXPECT_EQ(engine.framesOf(0), hitCountOf(engine, 0)) << "new views count from 0";
}

TEST_F(EngineTest, AViewThatCannotBeSeenIsNotDrawnAndTheWorldTakesNoStepForIt) {
    host.addWindow({800, 450}, 50).setSeen(false);
    host.onFrame = [&](ViewWindow& window, long, double) {
        EXPECT_EQ(&host.nullWindow(0), &window) << "only the view that can be seen draws";
    };
    Engine engine(host, saverViews(7), paced(20));
    ASSERT_TRUE(engine.start());
    const EngineResult result = engine.run();
    EXPECT_EQ(20, engine.framesOf(0));
    EXPECT_EQ(0, engine.framesOf(1));
    EXPECT_EQ(20, hitCountOf(engine, 0));
    EXPECT_EQ(0, hitCountOf(engine, 1));
}

TEST_F(EngineTest, WithNoViewToBeSeenTheLoopSleepsUntilSomethingHappens) {
    host.nullWindow().setSeen(false);
    Engine engine(host, saverViews(7), paced());
    ASSERT_TRUE(engine.start());
    const EngineResult result = engine.run();
    EXPECT_EQ(0, result.frames);
    EXPECT_EQ(1, host.waits()) << "one wait with no wake-up time, which the null host ends";
}

// A screen that has not asked for the next frame (a compositor's frame
// callback) gets none, and its view's world takes no step for it; it still
// counts as seen. Once it asks, the view draws.
TEST_F(EngineTest, AWindowGetsFramesOnlyOnceItsScreenAsksForThem) {
    NullWindow& second = host.addWindow({800, 450}, 50);
    second.setWantsFrame(false);
    long secondFrames = 0;
    host.onFrame = [&](ViewWindow& window, long frames, double) {
        if (&window == &second) ++secondFrames;
        if (frames == 10) second.setWantsFrame(true);
    };
    Engine engine(host, saverViews(7), paced(30));
    ASSERT_TRUE(engine.start());
    const EngineResult result = engine.run();
    EXPECT_EQ(10, engine.framesOf(0) - engine.framesOf(1)) << "the first ten frames are all the first view's";
    EXPECT_GT(secondFrames, 0) << "asked for, the second view draws";
    EXPECT_EQ(secondFrames, hitCountOf(engine, 1));
    ASSERT_EQ(2u, result.views.size());
    EXPECT_EQ(0.0, result.views[1].unseenSeconds) << "waiting for the screen to ask is not unseen";
}

// Unseen from 0.5 s to 3.5 s: no frame, no world step and no ticking in
// between; the first frame after comes in its slot, drawn whole.
TEST_F(EngineTest, NothingIsDrawnNorSteppedWhileUnseenAndTheNextFrameComesWithinASlot) {
    const double period = 1.0 / 50;
    host.seenFrom(0.5, false);
    host.seenFrom(3.5, true);
    std::vector<double> drawnAt;
    std::vector<long> waitsAt;
    std::vector<simdriver::WorldState> worlds;
    host.onFrame = [&](ViewWindow&, long, double now) {
        drawnAt.push_back(now);
        waitsAt.push_back(host.waits());
        worlds.push_back(simdriver::worldState());
        if (now >= 4.0) host.requestStop();
    };
    Engine engine(host, saverViews(7), paced());
    ASSERT_TRUE(engine.start());
    const EngineResult result = engine.run();

    const auto firstAfter = std::find_if(drawnAt.begin(), drawnAt.end(), [](double t) { return t >= 0.5; });
    ASSERT_NE(drawnAt.end(), firstAfter);
    ASSERT_NE(drawnAt.begin(), firstAfter);
    EXPECT_GE(*firstAfter, 3.5) << "a frame while nobody could see the window";
    EXPECT_LE(*firstAfter, 3.5 + period + 1e-9) << "the first frame once seen again waited past its slot";
    // Asleep while unseen, not ticking every 0.1 ms: the wait for the tick
    // after the last frame, the one for the slot that the change woke, the
    // one that lasted until the window was seen again.
    const std::size_t k = static_cast<std::size_t>(firstAfter - drawnAt.begin());
    EXPECT_LE(waitsAt[k] - waitsAt[k - 1], 4);
    ASSERT_EQ(1u, result.views.size());
    EXPECT_NEAR(3.0, result.views[0].unseenSeconds, 1e-9);
    // One world step per frame and none besides: the world after each frame
    // is the simulation's alone after as many steps.
    EXPECT_EQ(result.frames, hitCountOf(engine, 0));
    const simdriver::Stepped alone = simdriver::stepAlone(7, std::vector<int>(worlds.size(), 0));
    ASSERT_EQ(alone.afterEach.size(), worlds.size());
    for (std::size_t i = 0; i < worlds.size(); ++i) {
        ASSERT_EQ(alone.afterEach[i], worlds[i]) << "after frame " << i + 1;
    }
}

// What a window seen again shows cannot be trusted: it is drawn again as
// after an exposure, even with no tick to mark the view.
TEST_F(EngineTest, AWindowSeenAgainIsDrawnAgainWithoutATick) {
    host.nullWindow().setSeen(false);
    host.seenFrom(1.0, true);
    std::vector<double> drawnAt;
    host.onFrame = [&](ViewWindow&, long, double now) { drawnAt.push_back(now); };
    Engine engine(host, saverViews(7), paced());
    ASSERT_TRUE(engine.start());
    engine.view(0)->stopAnimation();
    engine.run();
    EXPECT_EQ(std::vector<double>{1.0}, drawnAt);
}

// On battery, then in the power-saver profile, then on mains again, by the
// null host's clock: half the refresh for as long as either holds, the full
// rate before and after, each change taken at the next turn of the loop.
TEST_F(EngineTest, PowerSavingHalvesTheRateWhileItHolds) {
    std::vector<double> drawnAt;
    host.onFrame = [&](ViewWindow&, long, double now) {
        drawnAt.push_back(now);
        if (now >= 4.0 - 1e-9) host.requestStop();
    };
    EngineSettings settings = paced();
    settings.powerSaving = [this] {
        const double now = host.now();
        if (now >= 1.0 && now < 2.0) return PowerSaving::onBattery;
        if (now >= 2.0 && now < 3.0) return PowerSaving::powerSaver;
        return PowerSaving::none;
    };
    Engine engine(host, saverViews(7), settings);
    ASSERT_TRUE(engine.start());
    const EngineResult result = engine.run();
    int perSecond[4] = {0, 0, 0, 0};
    for (double t : drawnAt) {
        if (t < 4.0 - 1e-9) ++perSecond[static_cast<int>(t + 1e-9)];
    }
    EXPECT_EQ(50, perSecond[0]) << "mains: every 50 Hz slot";
    EXPECT_NEAR(25, perSecond[1], 1) << "on battery: every second slot";
    EXPECT_NEAR(25, perSecond[2], 1) << "power-saver profile: every second slot";
    EXPECT_NEAR(50, perSecond[3], 1) << "mains again: every slot";
    for (std::size_t i = 1; i < drawnAt.size(); ++i) {
        if (drawnAt[i] > 1.05 && drawnAt[i] < 2.95) {
            EXPECT_GE(drawnAt[i] - drawnAt[i - 1], 0.04 - 1e-9) << "frame " << i << " at " << drawnAt[i];
        }
    }
    ASSERT_EQ(1u, result.views.size());
    EXPECT_EQ(PowerSaving::none, result.views[0].halvedFor);
    EXPECT_DOUBLE_EQ(0.02, result.views[0].framePeriodSeconds);
}

// What --stats hears at the end: the rate each view was paced at then and
// why it was halved. A delay given wins, whatever the power.
struct PowerEndCase {
    const char* name;
    std::optional<long> delayMicros;
    PowerSaving saving;
    double period;
    PowerSaving halvedFor;
};

void PrintTo(const PowerEndCase& c, std::ostream* os) { *os << c.name; }

class PowerSavingAtTheEnd : public EngineTest, public ::testing::WithParamInterface<PowerEndCase> {};

TEST_P(PowerSavingAtTheEnd, IsWhatTheViewsSay) {
    const PowerEndCase& c = GetParam();
    host.addWindow({800, 450}, 60);
    host.onFrame = [&](ViewWindow&, long, double now) {
        if (now >= 0.5) host.requestStop();
    };
    EngineSettings settings{std::nullopt, false, c.delayMicros};
    settings.powerSaving = [&c] { return c.saving; };
    Engine engine(host, saverViews(7), settings);
    ASSERT_TRUE(engine.start());
    const EngineResult result = engine.run();
    ASSERT_EQ(2u, result.views.size());
    EXPECT_DOUBLE_EQ(c.period, result.views[0].framePeriodSeconds);
    EXPECT_EQ(c.halvedFor, result.views[0].halvedFor);
    EXPECT_NEAR(c.delayMicros ? c.period : c.period * 50 / 60, result.views[1].framePeriodSeconds, 1e-12)
        << "the 60 Hz window at its own rate, halved alike";
    EXPECT_EQ(c.halvedFor, result.views[1].halvedFor);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PowerSavingAtTheEnd,
    ::testing::Values(
        PowerEndCase{.name = "OnMains", .delayMicros = std::nullopt, .saving = PowerSaving::none, .period = 0.02,
                     .halvedFor = PowerSaving::none},
        PowerEndCase{.name = "OnBattery", .delayMicros = std::nullopt, .saving = PowerSaving::onBattery,
                     .period = 0.04, .halvedFor = PowerSaving::onBattery},
        PowerEndCase{.name = "PowerSaverProfile", .delayMicros = std::nullopt, .saving = PowerSaving::powerSaver,
                     .period = 0.04, .halvedFor = PowerSaving::powerSaver},
        PowerEndCase{.name = "OnBatteryWithADelay", .delayMicros = 25000L, .saving = PowerSaving::onBattery,
                     .period = 0.025, .halvedFor = PowerSaving::none}),
    [](const auto& info) { return std::string(info.param.name); });

// A second view unseen from the start draws from the moment it is seen,
// the first all along; each counts its own time unseen.
TEST_F(EngineTest, ASecondViewUnseenFromTheStartDrawsFromTheMomentItIsSeen) {
    host.addWindow({800, 450}, 50).setSeen(false);
    host.seenFrom(1.0, true, 1);
    std::vector<double> secondDrawnAt;
    host.onFrame = [&](ViewWindow& window, long, double now) {
        if (&window == &host.nullWindow(1)) secondDrawnAt.push_back(now);
        if (now >= 1.5) host.requestStop();
    };
    Engine engine(host, saverViews(7), paced());
    ASSERT_TRUE(engine.start());
    const EngineResult result = engine.run();
    ASSERT_FALSE(secondDrawnAt.empty());
    EXPECT_GE(secondDrawnAt.front(), 1.0);
    EXPECT_LE(secondDrawnAt.front(), 1.0 + 1.0 / 50 + 1e-9);
    EXPECT_GT(engine.framesOf(0), engine.framesOf(1)) << "the first view drew all along";
    ASSERT_EQ(2u, result.views.size());
    EXPECT_DOUBLE_EQ(0.0, result.views[0].unseenSeconds);
    EXPECT_NEAR(1.0, result.views[1].unseenSeconds, 1e-9);
}

}  // namespace

namespace {

// Damage redraw where GL draws in software, unless --full-redraw says no,
// on a window that keeps its picture: one drawn as shown, or a back buffer
// presented box by box; never one that swaps whole frames in (-db where
// boxes cannot be presented). Partial frames present their boxes alone
// where the window presents boxes.
struct RedrawCase {
    const char* name;
    const char* renderer;
    bool fullRedraw = false;
    Presenting presenting = Presenting::asDrawn;
    bool damageRedraw;
};

void PrintTo(const RedrawCase& c, std::ostream* out) { *out << c.name; }

const char llvmpipe[] = "llvmpipe (LLVM 15.0.6, 256 bits)";

const RedrawCase redrawCases[] = {
    {.name = "llvmpipe", .renderer = llvmpipe, .damageRedraw = true},
    {.name = "llvmpipe_full_redraw", .renderer = llvmpipe, .fullRedraw = true, .damageRedraw = false},
    {.name = "softpipe", .renderer = "softpipe", .damageRedraw = true},
    {.name = "hardware", .renderer = "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", .damageRedraw = false},
    {.name = "llvmpipe_boxes", .renderer = llvmpipe, .presenting = Presenting::boxes, .damageRedraw = true},
    {.name = "llvmpipe_boxes_full_redraw", .renderer = llvmpipe, .fullRedraw = true,
     .presenting = Presenting::boxes, .damageRedraw = false},
    {.name = "llvmpipe_db_swapping_whole_frames", .renderer = llvmpipe, .presenting = Presenting::wholeFrames,
     .damageRedraw = false},
};

class EngineRedraw : public EngineTest, public ::testing::WithParamInterface<RedrawCase> {
protected:
    void TearDown() override {
        glrec::setRenderer("glrec");
        EngineTest::TearDown();
    }
};

TEST_P(EngineRedraw, DamageWhereGLIsSoftwareAndAWholeFrameAfterAnExpose) {
    const RedrawCase& c = GetParam();
    glrec::setRenderer(c.renderer);
    host.nullWindow().setPresenting(c.presenting);
    HostEvents exposed;
    exposed.exposed = {&host.nullWindow()};
    host.after(3, exposed);
    const bool fullRedraw = c.fullRedraw;
    ViewFactory views = [fullRedraw](ViewWindow& window, Rect frame, bool isPreview) {
        std::unique_ptr<VelstradeView> view = VelstradeView::create(&window, frame, isPreview, 7u);
        if (view) view->chooseRedraw(fullRedraw);
        return std::unique_ptr<ScreenSaverView>(std::move(view));
    };
    Engine engine(host, views, unpaced(6));
    ASSERT_TRUE(engine.start());
    EXPECT_EQ(6, engine.run().frames);
    const DamageRedraw& d = static_cast<VelstradeView*>(engine.view(0))->damageRedraw();
    EXPECT_EQ(c.damageRedraw, d.enabled);
    const std::vector<std::string>& events = host.nullWindow().events();
    const long whole = std::count(events.begin(), events.end(), "flush");
    const long boxes = std::count(events.begin(), events.end(), "flushBoxes");
    const bool byBoxes = c.damageRedraw && c.presenting == Presenting::boxes;
    EXPECT_EQ(byBoxes ? 2 : 6, whole) << "frames handed to the screen whole";
    EXPECT_EQ(byBoxes ? 4 : 0, boxes) << "frames that handed only their damage to the screen";
    if (c.damageRedraw) {
        EXPECT_EQ(2, d.framesWhole) << "the first frame and the one after the expose";
        EXPECT_EQ(4, d.framesPartial);
    } else {
        EXPECT_EQ(0, d.framesWhole + d.framesPartial) << "nothing recorded";
    }
}

TEST_F(EngineRedraw, AViewSeenAgainDrawsItsNextFrameWhole) {
    glrec::setRenderer(llvmpipe);
    NullWindow& second = host.addWindow({800, 450});
    host.onFrame = [&](ViewWindow&, long frames, double) {
        if (frames == 4) second.setSeen(false);
        if (frames == 8) second.setSeen(true);
    };
    ViewFactory views = [](ViewWindow& window, Rect frame, bool isPreview) {
        std::unique_ptr<VelstradeView> view = VelstradeView::create(&window, frame, isPreview, 7u);
        if (view) view->chooseRedraw(false);
        return std::unique_ptr<ScreenSaverView>(std::move(view));
    };
    Engine engine(host, views, unpaced(14));
    ASSERT_TRUE(engine.start());
    engine.run();
    const DamageRedraw& always = static_cast<VelstradeView*>(engine.view(0))->damageRedraw();
    const DamageRedraw& hidden = static_cast<VelstradeView*>(engine.view(1))->damageRedraw();
    EXPECT_EQ(1, always.framesWhole);
    EXPECT_GT(always.framesPartial, 0);
    EXPECT_EQ(2, hidden.framesWhole) << "its first frame and its first once seen again";
    EXPECT_GT(hidden.framesPartial, 0);
    EXPECT_LT(engine.framesOf(1), engine.framesOf(0)) << "it was not drawn while hidden";
}

// A back buffer that turned out not to keep its frame: the window swaps
// whole frames from then on, and damage redraw goes off with it.
TEST_F(EngineRedraw, AWindowThatStopsPresentingBoxesGetsWholeFramesOnly) {
    glrec::setRenderer(llvmpipe);
    NullWindow& window = host.nullWindow();
    window.setPresenting(Presenting::boxes);
    host.onFrame = [&](ViewWindow&, long frames, double) {
        if (frames == 4) window.setPresenting(Presenting::wholeFrames);
    };
    ViewFactory views = [](ViewWindow& in, Rect frame, bool isPreview) {
        std::unique_ptr<VelstradeView> view = VelstradeView::create(&in, frame, isPreview, 7u);
        if (view) view->chooseRedraw(false);
        return std::unique_ptr<ScreenSaverView>(std::move(view));
    };
    Engine engine(host, views, unpaced(10));
    ASSERT_TRUE(engine.start());
    EXPECT_EQ(10, engine.run().frames);
    const DamageRedraw& d = static_cast<VelstradeView*>(engine.view(0))->damageRedraw();
    EXPECT_FALSE(d.enabled);
    EXPECT_EQ(1, d.framesWhole);
    EXPECT_EQ(3, d.framesPartial) << "nothing recorded once the boxes stopped";
    const std::vector<std::string>& events = window.events();
    EXPECT_EQ(3, std::count(events.begin(), events.end(), "flushBoxes"));
    EXPECT_EQ(7, std::count(events.begin(), events.end(), "flush"));
}

INSTANTIATE_TEST_SUITE_P(Renderers, EngineRedraw, ::testing::ValuesIn(redrawCases),
                         [](const ::testing::TestParamInfo<RedrawCase>& info) { return std::string(info.param.name); });

// A window seen again cannot be trusted to show the last frame: with damage
// redraw on, the first frame after is sent whole, as after an expose.
TEST_F(EngineTest, AWindowSeenAgainGetsAWholeFrameUnderDamageRedraw) {
    glrec::setRenderer(redrawCases[0].renderer);
    struct RendererBack {
        ~RendererBack() { glrec::setRenderer("glrec"); }
    } back;
    host.seenFrom(0.1, false);
    host.seenFrom(1.0, true);
    host.onFrame = [&](ViewWindow&, long, double now) {
        if (now >= 1.1) host.requestStop();
    };
    ViewFactory views = [](ViewWindow& window, Rect frame, bool isPreview) {
        std::unique_ptr<VelstradeView> view = VelstradeView::create(&window, frame, isPreview, 7u);
        if (view) view->chooseRedraw(false);
        return std::unique_ptr<ScreenSaverView>(std::move(view));
    };
    Engine engine(host, views, paced());
    ASSERT_TRUE(engine.start());
    const EngineResult result = engine.run();
    const DamageRedraw& d = static_cast<VelstradeView*>(engine.view(0))->damageRedraw();
    ASSERT_TRUE(d.enabled);
    EXPECT_EQ(2, d.framesWhole) << "the first frame and the one once seen again";
    EXPECT_EQ(result.frames - 2, d.framesPartial);
}

}  // namespace
