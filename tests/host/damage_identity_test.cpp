// Redrawing only the damage gives every frame exactly the pixels of the
// whole frame: the engine on a real X window with llvmpipe draws the same
// seeded world 2,500 frames whole (--full-redraw) and 2,500 frames by
// damage, both drawn in a back buffer, the damage presented box by box
// (with -db too), each frame read back from the window as the X server holds it,
// and every frame must match (420 frames each way at the plane's own size,
// 1600 x 900). The small cases take three sizes with three seeds
// each, and between them cover a window given by id, the frame-rate overlay,
// a resize in mid-run, a rebuild by USR1, -db and a back buffer that does
// not keep its frames. Each test process draws on
// a private Xvfb of its own, so the cases run side by side and no other
// test's window lies over the one read back.
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <GL/glx.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "draw/GlutFonts.h"
#include "host/process/Ending.h"
#include "host/process/Signals.h"
#include "host/engine/Engine.h"
#include "host/view/RedrawChoice.h"
#include "host/view/VelstradeView.h"
#include "host/x11/X11EngineHost.h"
#include "host/x11/X11ViewWindow.h"
#include "support/SaverHarness.h"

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
    bool doubleBuffer = false;  // -db for the damage way
    bool backBufferLost = false;  // every present spoils the back buffer after it
    long frames = framesPerWay;   // for each way
};

std::ostream& operator<<(std::ostream& o, const Case& c) { return o << c.name; }

// A driver whose back buffer does not keep a frame once it is presented:
// while set, GLX's glXCopySubBufferMESA, as the saver looks it up, paints
// the whole back buffer magenta after each copy.
bool g_spoilBackBuffer = false;

using CopySubBuffer = void (*)(Display*, GLXDrawable, int, int, int, int);
CopySubBuffer g_realCopySubBuffer = nullptr;

void spoilingCopySubBuffer(Display* display, GLXDrawable drawable, int x, int y, int width, int height) {
    g_realCopySubBuffer(display, drawable, x, y, width, height);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
}

}  // namespace

// Stands in for GLX's own, for the names the saver looks up.
extern "C" void (*glXGetProcAddress(const GLubyte* name))() {
    using Lookup = void (*(*)(const GLubyte*))();
    static const auto real = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "glXGetProcAddress"));
    void (*found)() = real(name);
    if (!g_spoilBackBuffer || std::strcmp(reinterpret_cast<const char*>(name), "glXCopySubBufferMESA") != 0)
        return found;
    g_realCopySubBuffer = reinterpret_cast<CopySubBuffer>(found);
    return reinterpret_cast<void (*)()>(spoilingCopySubBuffer);
}

namespace {

// A 64-bit hash of a frame, eight bytes a step: each word is multiplied in
// and the state rotated, so a change in any bit of any pixel reaches every
// bit of the state (frames are 40,000 to 80,000 words; byte by byte this
// took as long as the read-back).
std::uint64_t hashOf(const std::vector<std::uint8_t>& pixels, int width, int height) {
    const std::uint64_t size = static_cast<std::uint64_t>(width) << 32 | static_cast<std::uint32_t>(height);
    std::uint64_t h = 0x27d4eb2f165667c5ull ^ size;
    auto mix = [&h](std::uint64_t word) {
        h ^= word * 0xc2b2ae3d27d4eb4full;
        h = (h << 31 | h >> 33) * 0x9e3779b97f4a7c15ull;
    };
    const std::size_t words = pixels.size() / 8;
    for (std::size_t i = 0; i < words; ++i) {
        std::uint64_t word;
        std::memcpy(&word, pixels.data() + i * 8, 8);
        mix(word);
    }
    if (pixels.size() % 8 != 0) {
        std::uint64_t tail = 0;
        std::memcpy(&tail, pixels.data() + words * 8, pixels.size() % 8);
        mix(tail);
    }
    mix(pixels.size());
    return h;
}

// Every pixel the window shows once the frame is presented, as the X server
// holds it: whatever buffer GL drew in and however it was presented. The
// byte beside the 24 colour bits is not the window's and is left out. One
// buffer for the whole run.
void readFrame(Display* display, ::Window window, int width, int height, std::vector<std::uint8_t>* bgr) {
    glFinish();
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    ASSERT_NE(nullptr, image);
    bgr->resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    std::uint8_t* out = bgr->data();
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(image->data) +
                          static_cast<std::size_t>(y) * static_cast<std::size_t>(image->bytes_per_line);
        std::memcpy(out, row, static_cast<std::size_t>(width) * 4);
        for (int x = 0; x < width; ++x) out[4 * x + 3] = 0;
        out += static_cast<std::size_t>(width) * 4;
    }
    XDestroyImage(image);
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
        readFrame(display_, window_, w, h, &frame_);
        hashes.push_back(hashOf(frame_, w, h));
        const auto* view = static_cast<const VelstradeView*>(engine->view(0));
        const DamageRedraw& d = view->damageRedraw();
        presentedBy = view->presentingContext()->presenting();
        if (view != lastView_) {  // a rebuild: a new view, new counts
            lastView_ = view;
            lastPartial_ = lastUnchanged_ = 0;
        }
        passesOver = d.passesOver;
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
    long passesOver = 0;  // of the last view
    Presenting presentedBy = Presenting::asDrawn;

private:
    Display* display_;
    ::Window window_;
    const Case& case_;
    std::vector<std::uint8_t> frame_;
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
    long passesOver = 0;  // recoloured shapes painted over, in the last view
    int worldsBuilt = 0;
    Presenting presentedBy = Presenting::asDrawn;  // at the last frame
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

// One way on the pixel format the saver chooses for the damage way (a back
// buffer, for -db and for damage redraw), so both present alike.
Way drawWay(Display* display, const Case& c, bool fullRedraw) {
    QuietStderr quiet;
    Way way;
    ::Window window = 0;
    const int screen = DefaultScreen(display);
    // As the saver chooses it: on the given window's visual, or on any for
    // a window of its own.
    const bool doubleBuffer = c.doubleBuffer;
    const bool backBuffer = doubleBuffer || damageRedrawExpected(false);
    ScreenPixelFormat format =
        chooseScreenPixelFormat(display, screen, VelstradeView::pixelFormatAttributes, backBuffer,
                                c.givenWindow ? XVisualIDFromVisual(DefaultVisual(display, screen)) : 0);
    format.swapsWhole = doubleBuffer;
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
        Engine engine(host, views, {c.frames, c.fps, 0L});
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
        way.passesOver = host.passesOver;
        way.presentedBy = host.presentedBy;
    }
    XDestroyWindow(display, window);
    XSync(display, False);
    return way;
}

// The process's own server, and the display open on it to the end of the
// process: closing it would unload the GL driver, whose allocations then
// look leaked. The server, made first, is stopped last, at exit.
Display* openDisplayOnce() {
    static harness::PrivateXvfb server("1600x900x24");
    static Display* display = [] {
        if (server.name().empty()) return static_cast<Display*>(nullptr);
        setenv("DISPLAY", server.name().c_str(), 1);
        // Before the driver loads: Mesa's software renderer, and one thread,
        // the fastest at these sizes.
        setenv("GALLIUM_DRIVER", "llvmpipe", 0);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        setenv("LP_NUM_THREADS", "0", 0);
        // The driver frees large vertex buffers after every draw; glibc's
        // default is to hand the top of the heap back each time and fault
        // it in again on the next draw, a quarter of a whole frame's time.
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        mallopt(M_TOP_PAD, 16 << 20);
        Display* d = XOpenDisplay(server.name().c_str());
        if (d != nullptr) {
            trapXErrors();
            installSignalHandlers();
            setProcessPhase(ProcessPhase::looping);
        }
        return d;
    }();
    return display;
}

class DamageIdentity : public ::testing::TestWithParam<Case> {};

TEST_P(DamageIdentity, EveryFrameMatchesTheWholeFrame) {
    const Case& c = GetParam();
    Display* display = openDisplayOnce();
    ASSERT_NE(nullptr, display) << "no Xvfb of the test's own (scripts/install-deps.sh installs it)";

    g_spoilBackBuffer = c.backBufferLost;
    const Way whole = drawWay(display, c, true);
    const Way damage = drawWay(display, c, false);
    g_spoilBackBuffer = false;
    ASSERT_EQ(c.frames, static_cast<long>(whole.hashes.size()));
    ASSERT_EQ(c.frames, static_cast<long>(damage.hashes.size()));

    // The whole way never sent less; the other way mostly did, and with
    // damage to draw (cars moving, lamps changing), not only unchanged frames;
    // at a light change, lamps recoloured were painted over.
    EXPECT_EQ(0, whole.partialFrames);
    EXPECT_EQ(0, whole.passesOver);
    if (!(c.backBufferLost && c.doubleBuffer)) {  // a window that swaps whole frames keeps no damage
        EXPECT_GT(damage.partialFrames, c.frames / 2);
        EXPECT_GT(damage.partialWithDamage, 20);
        EXPECT_GT(damage.passesOver, 0);
    }
    if (c.backBufferLost) {
        // Seen at the first present: whole frames after it, one buffer or a swap.
        EXPECT_NE(Presenting::boxes, whole.presentedBy);
        EXPECT_EQ(c.doubleBuffer ? Presenting::wholeFrames : Presenting::asDrawn, damage.presentedBy);
    } else {
        EXPECT_EQ(Presenting::boxes, damage.presentedBy) << "the damage way presents its boxes alone";
    }
    // The world moved: many different pictures, not one.
    EXPECT_GT(std::set<std::uint64_t>(whole.hashes.begin(), whole.hashes.end()).size(), 30u);
    if (c.rebuildAt) {
        EXPECT_EQ(2, whole.worldsBuilt);
        EXPECT_EQ(2, damage.worldsBuilt);
    }

    long differing = 0;
    std::string first;
    for (long f = 0; f < c.frames; ++f) {
        if (whole.hashes[f] == damage.hashes[f]) continue;
        if (++differing <= 5) first += " " + std::to_string(f + 1);
    }
    EXPECT_EQ(0, differing) << "frames that differ, the first:" << first;
}

// Each whole frame costs llvmpipe 10 to 20 ms whatever the size (it is the
// lamps' vertices). Three sizes, each with the three seeds; the window given
// by id, the overlay, the resize and USR1 four or five times each, at frames
// before, on and after a light change (every 64th frame), the resizes
// growing, shrinking and both; -db three times, own windows only (a window
// given by id has the visual its maker chose); and a back buffer that does
// not keep its frame, with and without -db. And the plane's own size, where
// a lamp is ten pixels across and a car's box cuts the lamps' and the red
// ellipse's fans, over six light changes.
INSTANTIATE_TEST_SUITE_P(
    SizesAndSeeds, DamageIdentity,
    ::testing::Values(
        Case{.name = "w160x90_seed1_fps_resized", .width = 160, .height = 90, .seed = 1, .fps = true,
             .resizeAt = 1200, .resizedWidth = 200, .resizedHeight = 120},
        Case{.name = "w160x90_seed2_window_id_usr1", .width = 160, .height = 90, .seed = 2, .givenWindow = true,
             .rebuildAt = 640},
        Case{.name = "w160x90_seed3_fps_usr1_db", .width = 160, .height = 90, .seed = 3, .fps = true,
             .rebuildAt = 1601, .doubleBuffer = true},
        Case{.name = "w320x180_seed1_window_id_fps", .width = 320, .height = 180, .seed = 1,
             .givenWindow = true, .fps = true},
        Case{.name = "w320x180_seed2_window_id_usr1", .width = 320, .height = 180, .seed = 2, .givenWindow = true,
             .rebuildAt = 1000},
        Case{.name = "w320x180_seed3_resized_db", .width = 320, .height = 180, .seed = 3, .resizeAt = 1983,
             .resizedWidth = 256, .resizedHeight = 144, .doubleBuffer = true},
        Case{.name = "w257x143_seed1_window_id_resized_usr1", .width = 257, .height = 143, .seed = 1,
             .givenWindow = true, .resizeAt = 447, .resizedWidth = 300, .resizedHeight = 200, .rebuildAt = 2200},
        Case{.name = "w257x143_seed2_db", .width = 257, .height = 143, .seed = 2, .doubleBuffer = true},
        Case{.name = "w200x120_seed1_back_buffer_lost", .width = 200, .height = 120, .seed = 1,
             .backBufferLost = true},
        Case{.name = "w200x120_seed2_db_back_buffer_lost", .width = 200, .height = 120, .seed = 2,
             .doubleBuffer = true, .backBufferLost = true},
        Case{.name = "w257x143_seed3_fps_usr1_window_id_resized", .width = 257, .height = 143, .seed = 3,
             .givenWindow = true, .fps = true, .resizeAt = 700, .resizedWidth = 190, .resizedHeight = 150,
             .rebuildAt = 1900},
        Case{.name = "w1600x900_seed1_fps", .width = 1600, .height = 900, .seed = 1, .fps = true, .frames = 420},
        Case{.name = "w1600x900_seed2_window_id", .width = 1600, .height = 900, .seed = 2, .givenWindow = true,
             .frames = 420}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
