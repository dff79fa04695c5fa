// The engine loop on the null host and the recording GL stand-in, with the
// null host's clock: redraws coalesced to one per frame slot, a rebuild
// making a new view and a new world, a stop request ending the loop at its
// next look, the window gone, the frame count, resizes, teardown order and
// the view's failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "glrec/GlRecorder.h"
#include "host/engine/Engine.h"
#include "host/engine/NullHost.h"
#include "sim/EventLog.h"
#include "sim/World.h"

namespace {

EngineSettings paced(double refreshHz, std::optional<long> frames = std::nullopt) {
    return {7u, frames, false, FrameClock(refreshHz, std::nullopt)};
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
    NullEngineHost host;
};

TEST_F(EngineTest, RedrawsComeOncePerFrameSlotHoweverOftenTheViewTicks) {
    std::vector<double> drawnAt;
    host.onFrame = [&](long, double now) {
        drawnAt.push_back(now);
        if (now >= 1.0) host.requestStop();
    };
    Engine engine(host, paced(50));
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
    EXPECT_EQ(1, result.worldsBuilt);
    // The loop slept between frames rather than spinning on ticks: one wait
    // for the tick after each frame, one for the slot.
    EXPECT_LE(host.waits(), 2 * result.frames + 2);
}

TEST_F(EngineTest, TheFrameCountEndsTheRunExactly) {
    Engine engine(host, {7u, 5L, false, FrameClock(0, 0L)});
    ASSERT_TRUE(engine.start());
    EXPECT_EQ(5, engine.run().frames);
    EXPECT_EQ(5, engine.view()->frameCounter());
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
    Engine engine(host, {7u, std::nullopt, false, FrameClock(0, 0L)});
    ASSERT_TRUE(engine.start());
    const EngineResult result = engine.run();
    EXPECT_EQ(3, result.frames);
    EXPECT_EQ(GetParam().outcome, result.outcome);
    ASSERT_NE(nullptr, engine.view()) << "the view stands until teardown, for the screenshot";
    EXPECT_FALSE(engine.view()->isAnimating());
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineEnds,
                         ::testing::Values(EndCase{"Stop", HostEvents{true, false, false, false, {}},
                                                   EngineResult::finished},
                                           EndCase{"WindowGone", HostEvents{false, false, true, false, {}},
                                                   EngineResult::windowGone},
                                           EndCase{"GoneWinsOverStop", HostEvents{true, false, true, false, {}},
                                                   EngineResult::windowGone}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, ARebuildMakesANewViewAndANewWorld) {
    host.after(4, HostEvents{false, true, false, false, {}});
    Engine engine(host, {7u, 6L, false, FrameClock(0, 0L)});
    ASSERT_TRUE(engine.start());
    host.nullWindow().clearEvents();
    const EngineResult result = engine.run();
    EXPECT_EQ(6, result.frames);
    EXPECT_EQ(2, result.worldsBuilt);
    EXPECT_EQ(2, engine.view()->frameCounter()) << "the new view counts its own frames";
    EXPECT_EQ(1, host.nullWindow().liveContexts());
    // The old surface's context goes before the new view asks for its own.
    const std::vector<std::string>& events = host.nullWindow().events();
    const auto gone = std::find(events.begin(), events.end(), "contextGone");
    ASSERT_NE(events.end(), gone);
    EXPECT_NE(events.end(), std::find(gone, events.end(), "pixelFormat"));
}

TEST_F(EngineTest, AResizeReachesTheViewAndRedraws) {
    host.after(2, HostEvents{false, false, false, false, Size{800, 450}});
    Engine engine(host, {7u, 3L, false, FrameClock(0, 0L)});
    ASSERT_TRUE(engine.start());
    EXPECT_EQ(1600.0f, engine.view()->frame().width);
    EXPECT_EQ(3, engine.run().frames);
    EXPECT_EQ(800.0f, engine.view()->frame().width);
    EXPECT_EQ(450.0f, engine.view()->frame().height);
    EXPECT_EQ(800.0f, engine.view()->surface()->frame().width);
}

TEST_F(EngineTest, TeardownDestroysTheViewAndItsContextOnce) {
    Engine engine(host, {7u, 2L, false, FrameClock(0, 0L)});
    ASSERT_TRUE(engine.start());
    engine.run();
    EXPECT_EQ(1, host.nullWindow().liveContexts());
    host.nullWindow().clearEvents();
    engine.tearDown();
    EXPECT_EQ(nullptr, engine.view());
    EXPECT_EQ(0, host.nullWindow().liveContexts());
    EXPECT_EQ((std::vector<std::string>{"contextGone"}), host.nullWindow().events());
    engine.tearDown();  // and again: nothing left to do
    EXPECT_EQ(0, host.nullWindow().liveContexts());
}

TEST_F(EngineTest, AViewThatCannotBeMadeLogsItsLineAndTheEngineSaysSo) {
    host.nullWindow().setPixelFormatsAvailable(false);
    Engine engine(host, paced(60));
    EXPECT_FALSE(engine.start());
    EXPECT_EQ((std::vector<std::string>{"Couldn't initialize OpenGL view."}), log);
    EXPECT_EQ(nullptr, engine.view());
}

TEST_F(EngineTest, ARebuildWhoseViewCannotBeMadeEndsTheRun) {
    host.after(2, HostEvents{false, true, false, false, {}});
    host.onFrame = [&](long frames, double) {
        if (frames == 2) host.nullWindow().setContextsAvailable(false);
    };
    Engine engine(host, {7u, std::nullopt, false, FrameClock(0, 0L)});
    ASSERT_TRUE(engine.start());
    const EngineResult result = engine.run();
    EXPECT_EQ(EngineResult::viewFailed, result.outcome);
    EXPECT_EQ(2, result.frames);
    EXPECT_EQ(nullptr, engine.view());
    EXPECT_EQ((std::vector<std::string>{"Couldn't initialize OpenGL view."}), log);
}

}  // namespace
