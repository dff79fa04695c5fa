// The real velstrade binary in a window nobody can see, on a private Xvfb
// each: covered by an override-redirect window, unmapped, minimised under a
// window manager (with and without a compositor), under an unmapped parent,
// and marked hidden by the window manager while still mapped. Hidden, the
// saver costs (next to) no CPU; shown again, its next frame comes at once.
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/SaverHarness.h"
#include "support/SceneWindows.h"

namespace {

using namespace harness;

// The saver's window: small, so that frames are cheap beside the others
// that run side by side; the ellipse's centre (50, 200 on the plane).
constexpr int windowWidth = 480, windowHeight = 270;
constexpr int ellipseX = 50 * windowWidth / 1600, ellipseY = 200 * windowHeight / 900;
// One frame slot at the 60 Hz the saver takes on Xvfb, and the slack a
// shared, loaded machine needs on top of it.
constexpr double slotSeconds = 1.0 / 60.0, slackSeconds = 1.0;
// CPU ticks (1/100 s) that a hidden saver may use over the hidden span.
constexpr long hiddenSeconds = 3, fewTicks = 5;

// The saver's user and system CPU so far, in clock ticks.
long cpuTicks(pid_t pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) return -1;
    // After the name: state is field 3; utime and stime are 14 and 15.
    const char* at = stat.c_str() + end + 2;
    long utime = 0, stime = 0;
    if (std::sscanf(at, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime) != 2) return -1;
    return utime + stime;
}

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A helper program (window manager, compositor) on the test's display for
// the test's length, or a tool run to its end.
class Program {
public:
    explicit Program(std::vector<std::string> args) {
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Program() {
        if (pid_ <= 0 || status_ >= 0) return;
        ::kill(pid_, SIGTERM);
        if (wait(5) < 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Exit status, or -1 while it runs after `seconds`.
    int wait(double seconds) {
        const auto started = Clock::now();
        while (status_ < 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (secondsSince(started) > seconds) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

int run(std::vector<std::string> args) { return Program(std::move(args)).wait(30); }

int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// A directory of the test's own under $TMPDIR (or /tmp), removed with all
// in it when the test ends, however it ends.
struct TempHome {
    TempHome() {
        std::string name = tempPath("home-XXXXXX");
        if (mkdtemp(name.data()) != nullptr) path = name;
    }
    ~TempHome() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    std::string path;
};

// The test's own connection, its windows and what it reads back.
class Scene {
public:
    Scene() : display_(XOpenDisplay(nullptr)) {
        XSetErrorHandler(ignoreXErrors);  // reading an unmapped window fails, and is allowed to
        if (display_ != nullptr) root_ = DefaultRootWindow(display_);
    }
    ~Scene() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    bool ok() const { return display_ != nullptr; }
    Display* display() const { return display_; }
    ::Window root() const { return root_; }

    // A black window, mapped; override-redirect ones bypass any window manager.
    ::Window window(::Window parent, int x, int y, int w, int h, bool overrideRedirect) {
        const ::Window window = blackWindow(display_, parent, x, y, w, h, overrideRedirect);
        XStoreName(display_, window, "unseen-window-test");
        XSync(display_, False);
        return window;
    }

    bool viewable(::Window window) { return ::viewable(display_, window); }
    bool waitUntil(const std::function<bool()>& done, double seconds) {
        return pollUntil(done, seconds, std::chrono::milliseconds(5));
    }
    bool hasProperty(::Window window, const char* name) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom atom = XInternAtom(display_, name, False);
        const bool found = XGetWindowProperty(display_, window, atom, 0, 1, False, AnyPropertyType, &type, &format,
                                              &count, &after, &data) == Success &&
                           type != 0;
        if (data != nullptr) XFree(data);
        return found;
    }
    bool ownsSelection(const char* name) {
        return XGetSelectionOwner(display_, XInternAtom(display_, name, False)) != 0;
    }
    // The window's parent: the root until a window manager takes it into a frame.
    ::Window parentOf(::Window window) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return 0;
        if (children != nullptr) XFree(children);
        return parent;
    }
    Rgb pixel(::Window window, int x, int y) {
        XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return {-1, -1, -1};
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
    }
    void setHidden(::Window window, bool hidden) {
        const Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
        if (hidden) {
            const Atom value = XInternAtom(display_, "_NET_WM_STATE_HIDDEN", False);
            XChangeProperty(display_, window, state, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&value), 1);
        } else {
            XDeleteProperty(display_, window, state);
        }
        XSync(display_, False);
    }

private:
    Display* display_ = nullptr;
    ::Window root_ = 0;
};

std::string hex(unsigned long id) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

// The windows of one case: `top` is the top-level; `target` is where the
// saver draws (top itself, or a child of it); `cover` is the case's own.
struct Windows {
    ::Window top = 0, target = 0, cover = 0;
};

struct HideCase {
    const char* name;
    bool windowManager;  // openbox manages the top-level
    bool compositor;     // xcompmgr composites the screen
    bool drawInChild;    // the saver draws in a child of the top-level
    void (*hide)(Scene&, Windows&);
    void (*show)(Scene&, Windows&);
};

void PrintTo(const HideCase& c, std::ostream* os) { *os << c.name; }

void coverAll(Scene& s, Windows& w) { w.cover = s.window(s.root(), 0, 0, 640, 360, true); }
void uncover(Scene& s, Windows& w) {
    XDestroyWindow(s.display(), w.cover);
    XSync(s.display(), False);
}
void unmapTop(Scene&, Windows& w) { ASSERT_EQ(0, run({"xdotool", "windowunmap", "--sync", hex(w.top)})); }
void mapTop(Scene&, Windows& w) { ASSERT_EQ(0, run({"xdotool", "windowmap", "--sync", hex(w.top)})); }
void minimise(Scene&, Windows& w) { ASSERT_EQ(0, run({"xdotool", "windowminimize", "--sync", hex(w.top)})); }
void restore(Scene&, Windows& w) { ASSERT_EQ(0, run({"xdotool", "windowactivate", hex(w.top)})); }
void unmapParent(Scene& s, Windows& w) {
    XUnmapWindow(s.display(), w.top);
    XSync(s.display(), False);
}
void mapParent(Scene& s, Windows& w) {
    XMapWindow(s.display(), w.top);
    XSync(s.display(), False);
}
void markHidden(Scene& s, Windows& w) { s.setHidden(w.top, true); }
void clearHidden(Scene& s, Windows& w) { s.setHidden(w.top, false); }

class Unseen : public ::testing::TestWithParam<HideCase> {
protected:
    void SetUp() override {
        server_ = std::make_unique<PrivateXvfb>("640x360x24");
        ASSERT_FALSE(server_->name().empty()) << "Xvfb did not start (scripts/install-deps.sh installs it)";
        setenv("DISPLAY", server_->name().c_str(), 1);
    }
    std::unique_ptr<PrivateXvfb> server_;
};

TEST_P(Unseen, CostsNoCpuAndDrawsAtOnceWhenSeenAgain) {
    const HideCase& c = GetParam();
    Scene scene;
    ASSERT_TRUE(scene.ok());
    // Openbox keeps its files under the home directory: a fresh one of its
    // own, gone with the test.
    TempHome home;
    ASSERT_FALSE(home.path.empty());
    std::unique_ptr<Program> windowManager, compositor;
    if (c.windowManager) {
        windowManager = std::make_unique<Program>(std::vector<std::string>{
            "env", "HOME=" + home.path, "XDG_CONFIG_HOME=" + home.path, "XDG_CACHE_HOME=" + home.path,
            "XDG_DATA_HOME=" + home.path, "openbox", "--sm-disable"});
        ASSERT_TRUE(scene.waitUntil([&] { return scene.hasProperty(scene.root(), "_NET_SUPPORTING_WM_CHECK"); }, 30))
            << "openbox did not start (scripts/install-deps.sh installs it)";
    }
    if (c.compositor) {
        compositor = std::make_unique<Program>(std::vector<std::string>{"xcompmgr"});
        ASSERT_TRUE(scene.waitUntil([&] { return scene.ownsSelection("_NET_WM_CM_S0"); }, 30))
            << "xcompmgr did not start (scripts/install-deps.sh installs it)";
    }

    Windows w;
    const int topWidth = c.drawInChild ? windowWidth + 40 : windowWidth;
    const int topHeight = c.drawInChild ? windowHeight + 40 : windowHeight;
    w.top = scene.window(scene.root(), 20, 20, topWidth, topHeight, false);
    w.target = c.drawInChild ? scene.window(w.top, 20, 20, windowWidth, windowHeight, false) : w.top;
    if (c.windowManager) {
        // A map request that comes while openbox is still starting can go
        // unanswered: ask again until it takes the window.
        ASSERT_TRUE(scene.waitUntil(
            [&] {
                if (scene.parentOf(w.top) != scene.root() && scene.viewable(w.top)) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                XMapRaised(scene.display(), w.top);
                XSync(scene.display(), False);
                return false;
            },
            30))
            << "openbox did not take the window: parent " << hex(scene.parentOf(w.top)) << " root " << hex(scene.root())
            << " viewable " << scene.viewable(w.top);
    }

    Saver saver({"-window-id", hex(w.target), "--stats"});
    ASSERT_TRUE(scene.waitUntil([&] { return near(scene.pixel(w.target, ellipseX, ellipseY), red); }, 30))
        << "the saver never drew: " << saver.err();
    const long beforeVisible = cpuTicks(saver.pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long visibleTicks = cpuTicks(saver.pid()) - beforeVisible;

    c.hide(scene, w);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // for the saver to hear of it
    const long beforeHidden = cpuTicks(saver.pid());
    std::this_thread::sleep_for(std::chrono::seconds(hiddenSeconds));
    const long hiddenTicks = cpuTicks(saver.pid()) - beforeHidden;
    EXPECT_LE(hiddenTicks, fewTicks) << "CPU ticks over " << hiddenSeconds << " s hidden; " << visibleTicks
                                     << " over 1 s shown";
    EXPECT_GT(visibleTicks * hiddenSeconds, hiddenTicks) << "shown, it costs more than hidden";

    // Black again before it is shown: the server paints what a map or an
    // uncovering shows with the window's background, and a window that stays
    // mapped is cleared here. Only a new frame makes it red.
    XClearWindow(scene.display(), w.target);
    XSync(scene.display(), False);
    c.show(scene, w);
    ASSERT_TRUE(scene.waitUntil([&] { return scene.viewable(w.target); }, 30)) << "the window did not come back";
    // Viewable is not yet seen: openbox keeps a window it restores fully
    // covered for a moment, and the saver rightly waits for that to end.
    const auto shown = Clock::now();
    ASSERT_TRUE(scene.waitUntil([&] { return near(scene.pixel(w.target, ellipseX, ellipseY), red); }, 30))
        << "no frame after the window was seen again";
    const double firstFrame = secondsSince(shown);
    EXPECT_LE(firstFrame, slotSeconds + slackSeconds) << "seconds from being seen again to the next frame";
    std::printf("%s: %ld CPU ticks over 1 s shown, %ld over %ld s hidden; next frame %.1f ms after shown\n", c.name,
                visibleTicks, hiddenTicks, hiddenSeconds, 1000.0 * firstFrame);

    saver.signal(SIGTERM);
    ASSERT_EQ(0, saver.wait(30)) << saver.err();
    const std::string out = saver.out();
    const char unseenKey[] = "view 1 unseen: ";
    const std::size_t at = out.find(unseenKey);
    ASSERT_NE(std::string::npos, at) << out;
    EXPECT_GE(std::atof(out.c_str() + at + sizeof unseenKey - 1), static_cast<double>(hiddenSeconds)) << out;
    EXPECT_EQ(std::string::npos, saver.err().find("velstrade: ")) << saver.err();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Unseen,
    ::testing::Values(HideCase{.name = "CoveredByAnOverrideRedirectWindow", .windowManager = false,
                               .compositor = false, .drawInChild = false, .hide = coverAll, .show = uncover},
                      HideCase{.name = "Unmapped", .windowManager = false, .compositor = false,
                               .drawInChild = false, .hide = unmapTop, .show = mapTop},
                      HideCase{.name = "MinimisedUnderAWindowManager", .windowManager = true, .compositor = false,
                               .drawInChild = false, .hide = minimise, .show = restore},
                      HideCase{.name = "MinimisedUnderAWindowManagerWithACompositor", .windowManager = true,
                               .compositor = true, .drawInChild = false, .hide = minimise, .show = restore},
                      HideCase{.name = "ChildOfAnUnmappedParent", .windowManager = false, .compositor = false,
                               .drawInChild = true, .hide = unmapParent, .show = mapParent},
                      HideCase{.name = "ChildOfATopLevelMarkedHiddenYetMapped", .windowManager = false,
                               .compositor = false, .drawInChild = true, .hide = markHidden, .show = clearHidden}),
    [](const auto& info) { return std::string(info.param.name); });

// A stop while nothing is drawn: the signal wakes the sleep.
TEST(UnseenStop, TermWhileUnmappedEndsTheSaverAtOnce) {
    PrivateXvfb server("640x360x24");
    ASSERT_FALSE(server.name().empty());
    setenv("DISPLAY", server.name().c_str(), 1);
    Scene scene;
    ASSERT_TRUE(scene.ok());
    const ::Window window = scene.window(scene.root(), 0, 0, windowWidth, windowHeight, false);
    Saver saver({"-window-id", hex(window), "--stats"});
    ASSERT_TRUE(scene.waitUntil([&] { return near(scene.pixel(window, ellipseX, ellipseY), red); }, 30))
        << saver.err();
    XUnmapWindow(scene.display(), window);
    XSync(scene.display(), False);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto stopped = Clock::now();
    saver.signal(SIGTERM);
    ASSERT_EQ(0, saver.wait(30)) << saver.err();
    EXPECT_LT(secondsSince(stopped), 5.0);
    EXPECT_NE(std::string::npos, saver.out().find("view 1 unseen: 0.")) << saver.out();
}

}  // namespace
