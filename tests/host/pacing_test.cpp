// Frame pacing and the pixel format mapping: the rules the engine and the
// GLX host follow, without a display.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "draw/GlutFonts.h"
#include "glrec/GlRecorder.h"
#include "host/engine/Engine.h"
#include "host/view/VelstradeView.h"
#include "host/x11/PixelFormat.h"

namespace {

TEST(FrameClock, RefreshPacingGivesAtMostOneFramePerPeriod) {
    FrameClock clock(50.0, std::nullopt);
    EXPECT_DOUBLE_EQ(0.02, clock.framePeriodSeconds());
    clock.setTickInterval(0.0001);
    EXPECT_TRUE(clock.frameDue(10.0));
    clock.frameDrawn(10.0, 10.005);
    EXPECT_FALSE(clock.frameDue(10.019));
    EXPECT_TRUE(clock.frameDue(10.02));
    EXPECT_DOUBLE_EQ(10.02, clock.wakeAt(true)) << "a waiting redraw sleeps until its slot";
}

// A loop that wakes a little after each slot still draws at the refresh rate:
// the slots stay a period apart, however late each frame began in its own.
TEST(FrameClock, LateWakeUpsDoNotAddUp) {
    FrameClock clock(50.0, std::nullopt);
    clock.frameDrawn(10.0, 10.005);
    double start = 10.0;
    for (int frame = 1; frame <= 100; ++frame) {
        const double slot = 10.0 + 0.02 * frame;
        EXPECT_FALSE(clock.frameDue(slot - 0.0005)) << "frame " << frame;
        start = slot + 0.0009;  // woken 0.9 ms late, every time
        ASSERT_TRUE(clock.frameDue(start)) << "frame " << frame;
        clock.frameDrawn(start, start + 0.004);
    }
    EXPECT_NEAR(12.02, clock.wakeAt(true), 1e-9) << "101 frames in 2 s of 50 Hz slots";
}

// A screen that asks for frames a little faster than its refresh (KWin's
// virtual output: every 16 ms at 60 Hz): with a slack each frame asked within
// it starts at once, yet no more frames come than the slots allow.
TEST(FrameClock, ASlackTakesEarlyFramesButNotMoreOfThem) {
    const double period = 1.0 / 60.0;
    FrameClock clock(60.0, std::nullopt);
    clock.setSlack(period / 4);
    double asked = 10.0, lastStart = 0;
    int frames = 0, heldBack = 0;
    while (asked < 20.0) {
        double start = asked;
        if (!clock.frameDue(start)) {
            ++heldBack;
            start = clock.wakeAt(true);
            ASSERT_TRUE(clock.frameDue(start));
        }
        EXPECT_GE(start - lastStart, period * 0.75 - 1e-9) << "frame " << frames;
        clock.frameDrawn(start, start + 0.002);
        lastStart = start;
        ++frames;
        asked = start + 0.016;  // the next one asked 16 ms after this one began
    }
    EXPECT_LE(frames, 601) << "10 s of 60 Hz slots";
    EXPECT_GE(frames, 599);
    EXPECT_GT(heldBack, 0) << "asked ever earlier, some wait for the slack";
    EXPECT_LT(heldBack, frames / 2) << "most start as they are asked";

    FrameClock strict(60.0, std::nullopt);
    strict.frameDrawn(10.0, 10.002);
    EXPECT_FALSE(strict.frameDue(10.016)) << "without a slack a frame waits for its slot";
    clock = FrameClock(60.0, std::nullopt);
    clock.setSlack(period / 4);
    clock.frameDrawn(10.0, 10.002);
    EXPECT_TRUE(clock.frameDue(10.016));
    EXPECT_FALSE(clock.frameDue(10.0 + period * 0.74)) << "nor before the slack";
}

TEST(FrameClock, AFramePausedLongerThanAPeriodStartsTheSlotsAnew) {
    FrameClock clock(50.0, std::nullopt);
    clock.frameDrawn(10.0, 10.005);
    clock.frameDrawn(10.5, 10.505);  // nothing to draw for a while
    EXPECT_DOUBLE_EQ(10.52, clock.wakeAt(true));
}

TEST(FrameClock, AFrameThatOverranItsSlotLetsTheNextOneStartAtOnce) {
    FrameClock clock(60.0, std::nullopt);
    clock.frameDrawn(1.0, 1.05);
    EXPECT_TRUE(clock.frameDue(1.05));
}

// After an overrun the slots start anew from the frame that followed it:
// a period apart from there on, not on the old grid (which would let two
// frames through at once) and not a period after each frame's end.
TEST(FrameClock, AfterAnOverrunTheSlotsStartAnewFromTheNextFrame) {
    const double period = 1.0 / 60.0;
    FrameClock clock(60.0, std::nullopt);
    clock.frameDrawn(1.0, 1.05);    // three slots long
    clock.frameDrawn(1.05, 1.052);  // at once
    EXPECT_FALSE(clock.frameDue(1.05 + period - 0.0005));
    EXPECT_NEAR(1.05 + period, clock.wakeAt(true), 1e-12);
    double start = 1.05;
    for (int frame = 1; frame <= 30; ++frame) {
        start = 1.05 + frame * period + 0.0009;  // woken a little late
        ASSERT_TRUE(clock.frameDue(start)) << "frame " << frame;
        clock.frameDrawn(start, start + 0.004);
    }
    EXPECT_NEAR(1.05 + 31 * period, clock.wakeAt(true), 1e-9);
}

// The same when the overrun is shorter than a slot: the old grid would put
// the next slot 8 ms after this frame, not a period.
TEST(FrameClock, AfterAShortOverrunTheSlotsStartAnewToo) {
    const double period = 1.0 / 60.0;
    FrameClock clock(60.0, std::nullopt);
    clock.frameDrawn(1.0, 1.025);  // a slot and a half
    ASSERT_TRUE(clock.frameDue(1.025));
    clock.frameDrawn(1.025, 1.027);
    EXPECT_NEAR(1.025 + period, clock.wakeAt(true), 1e-12);
}

// ---- The frame-rate overlay ------------------------------------------------------

// Frames every 20 ms, each drawn in 5 ms: 50 a second, a quarter of the time.
TEST(FpsOverlay, RateAndLoadOverEachSecond) {
    FpsOverlay overlay;
    int frame = 0;
    for (; 10.0 + 0.02 * frame + 0.005 < 11.0; ++frame)
        overlay.frameDrawn(10.0 + 0.02 * frame, 10.0 + 0.02 * frame + 0.005);
    EXPECT_EQ(0, overlay.fps()) << "no whole second yet";
    overlay.frameDrawn(10.0 + 0.02 * frame, 10.0 + 0.02 * frame + 0.005);  // ends at 11.005
    EXPECT_NEAR(51 / 1.005, overlay.fps(), 1e-9);
    EXPECT_NEAR(51 * 0.005 / 1.005, overlay.load(), 1e-9);
    // The next second at 25 frames, each drawn in 30 ms.
    for (int k = 1; k <= 25; ++k) overlay.frameDrawn(11.005 + 0.04 * k - 0.03, 11.005 + 0.04 * k);
    EXPECT_NEAR(25.0, overlay.fps(), 1e-9);
    EXPECT_NEAR(0.75, overlay.load(), 1e-9);
}

// A black bar in the lower left corner of the 1600 x 900 plane, and on it
// the figures in yellow, 9 x 15 text; at half the rate to save power, why,
// on a bar wide enough for it.
TEST(FpsOverlay, DrawsItsFiguresInTheLowerLeftCorner) {
    struct Case {
        const char* name;
        PowerSaving saving;
        float barRight;
        const char* text;
    };
    const Case cases[] = {
        {.name = "FullRate", .saving = PowerSaving::none, .barRight = 230, .text = "FPS: 50.7  Load: 25%"},
        {.name = "OnBattery",
         .saving = PowerSaving::onBattery,
         .barRight = 420,
         .text = "FPS: 50.7  Load: 25%  (on battery)"},
        {.name = "PowerSaverProfile",
         .saving = PowerSaving::powerSaver,
         .barRight = 420,
         .text = "FPS: 50.7  Load: 25%  (power-saver profile)"},
    };
    glutFontsInit(nullptr);
    FpsOverlay overlay;
    for (int k = 0; k <= 50; ++k) overlay.frameDrawn(10.0 + 0.02 * k, 10.0 + 0.02 * k + 0.005);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glrec::reset();
        overlay.draw(c.saving);
        const std::vector<glrec::Primitive> drawn = glrec::primitives();
        ASSERT_EQ(1u, drawn.size());
        EXPECT_EQ(static_cast<GLenum>(GL_QUADS), drawn[0].mode);
        const float r = c.barRight;
        EXPECT_EQ((std::vector<float>{0, 872, r, 872, r, 900, 0, 900}), drawn[0].xy);
        std::vector<std::vector<double>> colours, positions;
        std::string text;
        for (const glrec::Call& call : glrec::calls()) {
            if (call.fn == glrec::Fn::Color3f) colours.push_back({call.a[0], call.a[1], call.a[2]});
            if (call.fn == glrec::Fn::RasterPos2f) positions.push_back({call.a[0], call.a[1]});
            if (call.fn == glrec::Fn::BitmapCharacter) {
                text += static_cast<char>(call.a[0]);
                EXPECT_EQ(GLUT_BITMAP_9_BY_15, call.font);
            }
        }
        EXPECT_EQ((std::vector<std::vector<double>>{{0, 0, 0}, {1, 1, 0}}), colours) << "black bar, yellow text";
        EXPECT_EQ((std::vector<std::vector<double>>{{8, 892}}), positions);
        EXPECT_EQ(c.text, text);
        EXPECT_LE(8 + 9 * text.size(), r) << "the text on the bar";
    }
}

// Halved, the slots come two periods apart, from the slot already set;
// restored, one period apart again. A delay is left as it is.
TEST(FrameClock, HalvedTheSlotsComeTwoRefreshesApart) {
    FrameClock clock(50.0, std::nullopt);
    clock.frameDrawn(10.0, 10.005);
    clock.setHalved(true);
    EXPECT_TRUE(clock.halved());
    EXPECT_DOUBLE_EQ(0.04, clock.framePeriodSeconds());
    EXPECT_DOUBLE_EQ(10.02, clock.wakeAt(true)) << "the slot already set keeps its time";
    clock.frameDrawn(10.02, 10.025);
    EXPECT_FALSE(clock.frameDue(10.059));
    EXPECT_NEAR(10.06, clock.wakeAt(true), 1e-12);
    clock.frameDrawn(10.06, 10.065);
    clock.setHalved(false);
    EXPECT_DOUBLE_EQ(0.02, clock.framePeriodSeconds());
    clock.frameDrawn(10.10, 10.105);
    EXPECT_NEAR(10.12, clock.wakeAt(true), 1e-12);

    FrameClock delayed(50.0, 30000L);
    delayed.setHalved(true);
    EXPECT_FALSE(delayed.halved()) << "-delay wins over saving power";
    EXPECT_DOUBLE_EQ(0.03, delayed.framePeriodSeconds());
}

struct RateCase {
    const char* name;
    double hz;
    double period;
};

// Shown by gtest for the case, in place of the struct's bytes.
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name << " (" << c.hz << " Hz)"; }

class UnknownRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(UnknownRates, FallBackToSixtyHertz) {
    EXPECT_DOUBLE_EQ(GetParam().period, FrameClock(GetParam().hz, std::nullopt).framePeriodSeconds());
}

INSTANTIATE_TEST_SUITE_P(Cases, UnknownRates,
                         ::testing::Values(RateCase{"Unknown", 0, 1.0 / 60}, RateCase{"Nonsense", -3, 1.0 / 60},
                                           RateCase{"Absurd", 5000, 1.0 / 60}, RateCase{"Real75", 75, 1.0 / 75}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameClock, DelayWaitsAfterTheEndOfEachFrameAndWinsOverTheRefresh) {
    FrameClock clock(60.0, 30000L);
    EXPECT_DOUBLE_EQ(0.03, clock.framePeriodSeconds());
    clock.frameDrawn(2.0, 2.01);
    EXPECT_FALSE(clock.frameDue(2.039));
    EXPECT_TRUE(clock.frameDue(2.04));
}

TEST(FrameClock, DelayZeroRunsAsFastAsItCan) {
    FrameClock clock(60.0, 0L);
    clock.frameDrawn(3.0, 3.001);
    EXPECT_TRUE(clock.frameDue(3.001));
}

TEST(FrameClock, TicksComeAtTheIntervalAndDoNotWakeTheLoopWhileARedrawWaits) {
    FrameClock clock(60.0, std::nullopt);
    clock.setTickInterval(0.0001);
    clock.ticked(5.0);
    EXPECT_FALSE(clock.tickDue(5.00005));
    EXPECT_TRUE(clock.tickDue(5.0001));
    EXPECT_DOUBLE_EQ(5.0001, clock.wakeAt(false));
    clock.frameDrawn(5.0, 5.001);
    EXPECT_DOUBLE_EQ(5.0 + 1.0 / 60, clock.wakeAt(true));
}

// A view drawing 4 ms of each 1/60 s slot: 60 frames a second at a load of
// 24 %, known once a second has passed.
TEST(FpsOverlay, RateAndLoadOverTheLastSecond) {
    FpsOverlay overlay;
    for (int frame = 0; frame < 60; ++frame) {
        const double start = 10.0 + frame / 60.0;
        overlay.frameDrawn(start, start + 0.004);
    }
    EXPECT_EQ(0.0, overlay.fps()) << "not a second yet";
    overlay.frameDrawn(11.0, 11.004);
    EXPECT_NEAR(61 / 1.004, overlay.fps(), 1e-9);
    EXPECT_NEAR(61 * 0.004 / 1.004, overlay.load(), 1e-9);
    // A second at half the rate and twice the drawing: the same load.
    for (int frame = 1; frame <= 30; ++frame) {
        const double start = 11.004 + frame / 30.0 - 0.008;
        overlay.frameDrawn(start, start + 0.008);
    }
    EXPECT_NEAR(30.0, overlay.fps(), 1e-9);
    EXPECT_NEAR(0.24, overlay.load(), 1e-9);
}

TEST(PixelFormat, TheViewsListReadsAsSingleBufferDepth16AcceleratedClosest) {
    const PixelFormatRequest r = readPixelFormatAttributes(VelstradeView::pixelFormatAttributes);
    EXPECT_TRUE(r.accelerated);
    EXPECT_FALSE(r.doubleBuffer);
    EXPECT_EQ(16, r.depthBits);
    EXPECT_TRUE(r.minimumPolicy);
    EXPECT_TRUE(r.closestPolicy);
}

FbConfigInfo config(unsigned long visual, bool db, int depth, FbConfigInfo::Caveat caveat = FbConfigInfo::none,
                    int colour = 24, int stencil = 0) {
    FbConfigInfo c;
    c.visualId = visual;
    c.doubleBuffer = db;
    c.depthBits = depth;
    c.caveat = caveat;
    c.colourBits = colour;
    c.stencilBits = stencil;
    return c;
}

struct ChoiceCase {
    const char* name;
    std::vector<FbConfigInfo> configs;
    unsigned long visual;
    bool secondBuffer;
    int expected;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class ConfigChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ConfigChoice, PicksTheBestFit) {
    const ChoiceCase& c = GetParam();
    const auto request = readPixelFormatAttributes(VelstradeView::pixelFormatAttributes);
    EXPECT_EQ(c.expected, choosePixelFormatConfig(request, c.configs, c.visual, 24, c.secondBuffer));
}

FbConfigInfo notRgba() {
    FbConfigInfo c = config(0x21, false, 24);
    c.rgba = false;
    return c;
}

FbConfigInfo overlay() {
    FbConfigInfo c = config(0x21, false, 24);
    c.level = 1;
    return c;
}

FbConfigInfo withId(FbConfigInfo c, int id) {
    c.id = id;
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigChoice,
    ::testing::Values(
        ChoiceCase{.name = "SingleBufferPreferred", .configs = {config(0x21, true, 24), config(0x21, false, 24)},
                   .visual = 0x21, .secondBuffer = false, .expected = 1},
        ChoiceCase{.name = "DoubleBufferTakenWhenAlone", .configs = {config(0x21, true, 24)}, .visual = 0x21,
                   .secondBuffer = false, .expected = 0},
        ChoiceCase{.name = "SecondBufferAskedFor", .configs = {config(0x21, false, 24), config(0x21, true, 24)},
                   .visual = 0x21, .secondBuffer = true, .expected = 1},
        ChoiceCase{.name = "OnlyTheWindowsVisual", .configs = {config(0x22, false, 16), config(0x21, true, 24)},
                   .visual = 0x21, .secondBuffer = false, .expected = 1},
        ChoiceCase{.name = "NoConfigOnTheVisual", .configs = {config(0x22, false, 16)}, .visual = 0x21,
                   .secondBuffer = false, .expected = -1},
        ChoiceCase{.name = "DepthBelowTheMinimumRefused", .configs = {config(0x21, false, 0)}, .visual = 0x21,
                   .secondBuffer = false, .expected = -1},
        ChoiceCase{.name = "ClosestDepthAboveTheMinimum",
                   .configs = {config(0x21, false, 32), config(0x21, false, 16), config(0x21, false, 24)},
                   .visual = 0, .secondBuffer = false, .expected = 1},
        ChoiceCase{.name = "SlowConfigAcceptedWhenAlone", .configs = {config(0x21, false, 24, FbConfigInfo::slow)},
                   .visual = 0x21, .secondBuffer = false, .expected = 0},
        ChoiceCase{.name = "NoCaveatBeatsSlow",
                   .configs = {config(0x21, false, 24, FbConfigInfo::slow), config(0x21, false, 24)}, .visual = 0x21,
                   .secondBuffer = false, .expected = 1},
        ChoiceCase{.name = "ColourClosestToTheScreen",
                   .configs = {config(0x21, false, 24, FbConfigInfo::none, 30),
                               config(0x21, false, 24, FbConfigInfo::none, 24)},
                   .visual = 0x21, .secondBuffer = false, .expected = 1},
        ChoiceCase{.name = "NoStencilPreferred",
                   .configs = {config(0x21, false, 24, FbConfigInfo::none, 24, 8), config(0x21, false, 24)},
                   .visual = 0x21, .secondBuffer = false, .expected = 1},
        ChoiceCase{.name = "ColourIndexRefused", .configs = {notRgba()}, .visual = 0x21, .secondBuffer = false,
                   .expected = -1},
        ChoiceCase{.name = "OverlayPlaneRefused", .configs = {overlay()}, .visual = 0x21, .secondBuffer = false,
                   .expected = -1},
        ChoiceCase{.name = "EqualFitGoesToTheLowestId",
                   .configs = {withId(config(0x21, false, 24), 9), withId(config(0x21, false, 24), 4),
                               withId(config(0x21, false, 24), 7)},
                   .visual = 0x21, .secondBuffer = false, .expected = 1},
        ChoiceCase{.name = "NoVisualRefused", .configs = {config(0, false, 24)}, .visual = 0, .secondBuffer = false,
                   .expected = -1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The filters GLX is asked with ----------------------------------------

// What glXChooseFBConfig lets through for a filter: the hard rules (an X
// visual, RGBA, window, main plane), the depth minimum, and the buffering
// and caveat when the filter names them.
bool passes(const FbConfigInfo& c, const ConfigFilter& f) {
    if (c.visualId == 0 || !c.rgba || !c.windowCapable || c.level != 0) return false;
    if (c.depthBits < f.minimumDepthBits) return false;
    if (f.buffering == ConfigFilter::singleOnly && c.doubleBuffer) return false;
    if (f.buffering == ConfigFilter::doubleOnly && !c.doubleBuffer) return false;
    return !f.noCaveatOnly || c.caveat == FbConfigInfo::none;
}

// Every mix of what the choice ranks by, on two visuals, with ids in a
// shuffled order (GLX lists configs in an order of its own).
std::vector<FbConfigInfo> everyKindOfConfig() {
    std::vector<FbConfigInfo> configs;
    for (unsigned long visual : {0x21ul, 0x22ul})
        for (bool db : {false, true})
            for (int depth : {0, 16, 24, 32})
                for (auto caveat : {FbConfigInfo::none, FbConfigInfo::slow, FbConfigInfo::nonConformant})
                    for (int colour : {16, 24, 30})
                        for (int stencil : {0, 8})
                            for (int samples : {0, 4}) {
                                FbConfigInfo c = config(visual, db, depth, caveat, colour, stencil);
                                c.samples = samples;
                                configs.push_back(c);
                            }
    std::vector<int> ids(configs.size());
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int>(i) + 1;
    std::shuffle(ids.begin(), ids.end(), std::mt19937(12));
    for (std::size_t i = 0; i < ids.size(); ++i) configs[i].id = ids[i];
    configs.push_back(notRgba());
    configs.push_back(overlay());
    return configs;
}

struct ScreenCase {
    const char* name;
    std::function<bool(const FbConfigInfo&)> offered;  // which of every kind the screen has
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class PreFilteredChoice : public ::testing::TestWithParam<ScreenCase> {};

// The config id the choice takes from the whole list, and the one it takes
// from the first filter's configs that holds any it can take, for every
// request, visual and -db.
TEST_P(PreFilteredChoice, TakesTheConfigOfTheWholeList) {
    std::vector<FbConfigInfo> configs;
    for (const FbConfigInfo& c : everyKindOfConfig()) {
        if (GetParam().offered(c)) configs.push_back(c);
    }
    const std::uint32_t plainList[] = {pfaDepthSize, 16, pfaMinimumPolicy, 0};
    const std::uint32_t doubleList[] = {pfaAccelerated, pfaDoubleBuffer, pfaDepthSize, 24, 0};
    for (const std::uint32_t* words : {VelstradeView::pixelFormatAttributes, plainList, doubleList}) {
        const PixelFormatRequest request = readPixelFormatAttributes(words);
        for (unsigned long visual : {0ul, 0x21ul, 0x22ul}) {
            for (bool secondBuffer : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "list " << (words == plainList ? "plain" : words == doubleList
                                                                     ? "double" : "the view's")
                                                  << " visual " << visual << " -db " << secondBuffer);
                const int whole = choosePixelFormatConfig(request, configs, visual, 24, secondBuffer);
                int filtered = -1;
                for (const ConfigFilter& f : configFilters(request, visual, secondBuffer)) {
                    std::vector<FbConfigInfo> through;
                    for (const FbConfigInfo& c : configs) {
                        if (passes(c, f)) through.push_back(c);
                    }
                    const int index = choosePixelFormatConfig(request, through, visual, 24, secondBuffer);
                    if (index >= 0) {
                        filtered = through[static_cast<std::size_t>(index)].id;
                        break;
                    }
                }
                EXPECT_EQ(whole < 0 ? -1 : configs[static_cast<std::size_t>(whole)].id, filtered);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, PreFilteredChoice,
    ::testing::Values(
        ScreenCase{"EveryKind", [](const FbConfigInfo&) { return true; }},
        ScreenCase{"OnlyDoubleBuffered", [](const FbConfigInfo& c) { return c.doubleBuffer; }},
        ScreenCase{"OnlySingleBuffered", [](const FbConfigInfo& c) { return !c.doubleBuffer; }},
        ScreenCase{"SingleBufferedOnlySlow",
                   [](const FbConfigInfo& c) { return c.doubleBuffer || c.caveat != FbConfigInfo::none; }},
        ScreenCase{"EverythingSlowOrNonConformant", [](const FbConfigInfo& c) { return c.caveat != FbConfigInfo::none; }},
        ScreenCase{"NoDepthBuffers", [](const FbConfigInfo& c) { return c.depthBits == 0; }},
        ScreenCase{"OneVisualSingleOtherDouble",
                   [](const FbConfigInfo& c) { return c.doubleBuffer == (c.visualId == 0x22); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
