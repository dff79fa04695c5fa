// Redrawing only the damage gives every frame exactly the pixels of the
// whole frame: the engine on a real X window with llvmpipe draws the same
// seeded world 2,500 frames whole and 2,500 frames by damage, each frame
// read back, and every frame must match. The cases also cover a window given
// by id, the frame-rate overlay, a resize in mid-run and a rebuild by USR1.
// Needs the test run's Xvfb ($DISPLAY) with Mesa's software renderer.
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "draw/GlutFonts.h"
#include "host/Signals.h"
#include "host/engine/Engine.h"
#include "host/view/VelstradeView.h"
#include "host/x11/Screenshot.h"
#include "host/x11/X11EngineHost.h"
#include "host/x11/X11ViewWindow.h"

namespace {

constexpr long framesPerWay = 2500;

struct Case {
    const char* name;
    int width, height;
    unsigned seed;
    bool givenWindow = false;  // a window the test made, as -window-id
    bool fps = false;
    long resizeAt = 0;  // after this frame the window takes the second size
    int resizedWidth = 0, resizedHeight = 0;
    long rebuildAt = 0;  // after this frame the process gets USR1
};

std::ostream& operator<<(std::ostream& o, const Case& c) { return o << c.name; }

std::uint64_t hashOf(const std::vector<std::uint8_t>& pixels, int width, int height) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint64_t byte) {
        h ^= byte;
        h *= 1099511628211ull;
    };
    mix(static_cast<std::uint64_t>(width));
    mix(static_cast<std::uint64_t>(height));
    for (std::uint8_t b : pixels) mix(b);
    return h;
}

// The X11 host of the saver with a clock of its own, so both ways see the
// same times and the overlay the same rates, and a look at every frame.
class ReadingHost : public X11EngineHost {
public:
    ReadingHost(Display* display, ::Window window, bool own, const ScreenPixelFormat& format, const Case& c)
        : X11EngineHost(display, window, own, format, false, 60), display_(display), window_(window), case_(c) {
        // Frames are read back, not looked at: a window that the windows of
        // tests beside it cover must draw on.
        drawUnseen();
    }

    // Steps of 1 to 1.8 ms: the overlay's rate changes from second to second.
    double now() override { return seconds_ += 0.001 + 0.0002 * static_cast<double>(calls_++ % 5); }

    void framePresented(ViewWindow& window, long frames) override {
        X11EngineHost::framePresented(window, frames);
        const Size size = window.size();
        const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
        std::vector<std::uint8_t> frame;
        std::string error;
        readLastFrame(w, h, false, &frame, &error);  // an empty frame, when it fails, hashes apart
        hashes.push_back(hashOf(frame, w, h));
        const auto* view = static_cast<const VelstradeView*>(engine->view(0));
        const DamageRedraw& d = view->damageRedraw();
        if (view != lastView_) {  // a rebuild: a new view, new counts
            lastView_ = view;
            lastPartial_ = lastUnchanged_ = 0;
        }
        if (d.framesPartial > lastPartial_) {
            ++partialFrames;
            if (d.framesUnchanged == lastUnchanged_) ++partialWithDamage;
        }
        lastPartial_ = d.framesPartial;
        lastUnchanged_ = d.framesUnchanged;
        if (frames == case_.resizeAt) {
            XResizeWindow(display_, window_, static_cast<unsigned>(case_.resizedWidth),
                          static_cast<unsigned>(case_.resizedHeight));
            XSync(display_, False);
        }
        if (frames == case_.rebuildAt) raise(SIGUSR1);
    }

    Engine* engine = nullptr;
    std::vector<std::uint64_t> hashes;
    long partialFrames = 0;
    long partialWithDamage = 0;

private:
    Display* display_;
    ::Window window_;
    const Case& case_;
    double seconds_ = 0;
    long calls_ = 0;
    const VelstradeView* lastView_ = nullptr;
    long lastPartial_ = 0, lastUnchanged_ = 0;
};

void waitForMap(Display* display, ::Window window) {
    XEvent event;
    XWindowEvent(display, window, StructureNotifyMask, &event);
    while (event.type != MapNotify) XWindowEvent(display, window, StructureNotifyMask, &event);
}

struct Way {
    std::vector<std::uint64_t> hashes;
    long partialFrames = 0;
    long partialWithDamage = 0;
    int worldsBuilt = 0;
};

// The event lines of 5,000 frames would only bury the test's own output.
class QuietStderr {
public:
    QuietStderr() : saved_(dup(STDERR_FILENO)) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    ~QuietStderr() {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

Way drawWay(Display* display, const Case& c, bool fullRedraw) {
    QuietStderr quiet;
    Way way;
    ::Window window = 0;
    const int screen = DefaultScreen(display);
    // As the saver chooses it: on the given window's visual, or on any for
    // a window of its own.
    const ScreenPixelFormat format =
        chooseScreenPixelFormat(display, screen, VelstradeView::pixelFormatAttributes, false,
                                c.givenWindow ? XVisualIDFromVisual(DefaultVisual(display, screen)) : 0);
    if (c.givenWindow) {
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(c.width),
                                     static_cast<unsigned>(c.height), 0, 0, 0);
        XSelectInput(display, window, StructureNotifyMask);
        XMapWindow(display, window);
    } else {
        std::string error;
        window = createOwnWindow(display, c.width, c.height, WindowPlacement{}, format, &error);
        EXPECT_NE(0u, window) << error;
        if (window == 0) return way;
    }
    waitForMap(display, window);
    if (c.givenWindow) XSelectInput(display, window, StructureNotifyMask | ExposureMask);
    {
        ReadingHost host(display, window, !c.givenWindow, format, c);
        const unsigned seed = c.seed;
        ViewFactory views = [seed, fullRedraw, &way](ViewWindow& in, Rect frame, bool isPreview) {
            std::unique_ptr<VelstradeView> view = VelstradeView::create(&in, frame, isPreview, seed);
            if (view) {
                view->chooseRedraw(fullRedraw);
                ++way.worldsBuilt;
            }
            return std::unique_ptr<ScreenSaverView>(std::move(view));
        };
        Engine engine(host, views, {framesPerWay, c.fps, 0L});
        host.engine = &engine;
        if (engine.start() && glutFontsInit(DisplayString(display))) {
            engine.run();
        } else {
            ADD_FAILURE() << "no view in the window, or no GLUT";
        }
        engine.tearDown();
        way.hashes = host.hashes;
        way.partialFrames = host.partialFrames;
        way.partialWithDamage = host.partialWithDamage;
    }
    XDestroyWindow(display, window);
    XSync(display, False);
    return way;
}

// The display stays open to the end of the process: closing it would unload
// the GL driver, whose allocations then look leaked.
Display* openDisplayOnce() {
    static Display* display = [] {
        setenv("LP_NUM_THREADS", "0", 0);  // before the driver loads: one thread is fastest at these sizes
        Display* d = XOpenDisplay(nullptr);
        if (d != nullptr) {
            trapXErrors();
            installSignalHandlers();
            setStopEndsProcess(false);
        }
        return d;
    }();
    return display;
}

class DamageIdentity : public ::testing::TestWithParam<Case> {};

TEST_P(DamageIdentity, EveryFrameMatchesTheWholeFrame) {
    const Case& c = GetParam();
    if (std::getenv("DISPLAY") == nullptr) {
        if (std::getenv("CI") != nullptr) FAIL() << "no display in CI";
        GTEST_SKIP() << "no display: run through scripts/test.sh";
    }
    Display* display = openDisplayOnce();
    ASSERT_NE(nullptr, display);

    const Way whole = drawWay(display, c, true);
    const Way damage = drawWay(display, c, false);
    ASSERT_EQ(framesPerWay, static_cast<long>(whole.hashes.size()));
    ASSERT_EQ(framesPerWay, static_cast<long>(damage.hashes.size()));

    // The whole way never sent less; the other way mostly did, and with
    // damage to draw (cars moving, lamps changing), not only unchanged frames.
    EXPECT_EQ(0, whole.partialFrames);
    EXPECT_GT(damage.partialFrames, framesPerWay / 2);
    EXPECT_GT(damage.partialWithDamage, 20);
    // The world moved: many different pictures, not one.
    EXPECT_GT(std::set<std::uint64_t>(whole.hashes.begin(), whole.hashes.end()).size(), 30u);
    if (c.rebuildAt) {
        EXPECT_EQ(2, whole.worldsBuilt);
        EXPECT_EQ(2, damage.worldsBuilt);
    }

    long differing = 0;
    std::string first;
    for (long f = 0; f < framesPerWay; ++f) {
        if (whole.hashes[f] == damage.hashes[f]) continue;
        if (++differing <= 5) first += " " + std::to_string(f + 1);
    }
    EXPECT_EQ(0, differing) << "frames that differ, the first:" << first;
}

// Each whole frame costs llvmpipe 10 to 20 ms whatever the size (it is the
// lamps' vertices), so each size has a seed of its own rather than all three.
INSTANTIATE_TEST_SUITE_P(
    SizesAndSeeds, DamageIdentity,
    ::testing::Values(
        Case{.name = "w160x90_seed1_fps_resized", .width = 160, .height = 90, .seed = 1, .fps = true,
             .resizeAt = 1200, .resizedWidth = 200, .resizedHeight = 120},
        Case{.name = "w320x180_seed2_window_id_usr1", .width = 320, .height = 180, .seed = 2, .givenWindow = true,
             .rebuildAt = 1000},
        Case{.name = "w257x143_seed3_fps_usr1_window_id_resized", .width = 257, .height = 143, .seed = 3,
             .givenWindow = true, .fps = true, .resizeAt = 700, .resizedWidth = 190, .resizedHeight = 150,
             .rebuildAt = 1900}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
