// The real velstrade binary with -root on a screen of two monitors: one
// Xvfb screen of 3200 x 900 split by RandR into two monitors of 1600 x 900.
// A view on each monitor, each showing the whole plane, on the root window
// and inside an XScreenSaver window that covers both. Then a real second
// CRTC, on an X server with the dummy video driver, turned off and on, and
// a monitor over both set and deleted.
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/SaverHarness.h"
#include "support/TwoMonitors.h"

namespace {

using namespace harness;

// Each 1600 x 900 half of `image`, the whole plane at its own scale.
void expectTheWholePlaneInEachHalf(const Image& image) {
    for (int half = 0; half < 2; ++half) {
        const int ox = 1600 * half;
        SCOPED_TRACE(half == 0 ? "left monitor" : "right monitor");
        EXPECT_GT(image.count(ox + 8, 0, ox + 460, 16, red), 200) << "the first banner line";
        EXPECT_GT(image.count(ox + 64, 88, ox + 520, 106, red), 200) << "the fourth banner line";
        for (auto [x, y] : {std::pair{50, 200}, {15, 200}, {85, 200}}) {
            EXPECT_TRUE(near(image.at(ox + x, y), red)) << "the ellipse at " << x << "," << y;
        }
        EXPECT_TRUE(near(image.at(ox + 50, 235), black)) << "outside the ellipse";
        for (auto [x, y] : {std::pair{400, 40}, {800, 860}, {1200, 40}}) {
            EXPECT_TRUE(image.around(ox + x, y, 1, white)) << "the vertical road at x = " << x;
        }
    }
}

// How many pixels of the half differ between two images.
int changedIn(const Image& a, const Image& b, int half) {
    int changed = 0;
    for (int y = 0; y < 900; ++y) {
        for (int x = 1600 * half; x < 1600 * (half + 1); ++x) {
            const Rgb p = a.at(x, y), q = b.at(x, y);
            changed += p.r != q.r || p.g != q.g || p.b != q.b;
        }
    }
    return changed;
}

struct WhereCase {
    const char* name;
    bool inXScreenSaverWindow;  // else the root window itself
};

void PrintTo(const WhereCase& c, std::ostream* os) { *os << c.name; }

class RootOverTwoMonitors : public TwoMonitors, public ::testing::WithParamInterface<WhereCase> {};

TEST_P(RootOverTwoMonitors, AViewOnEachShowsTheWholePlane) {
    std::unique_ptr<TestWindow> window;
    std::map<std::string, std::string> env;
    std::vector<std::string> unset;
    if (GetParam().inXScreenSaverWindow) {
        window = std::make_unique<TestWindow>(3200, 900);
        ASSERT_TRUE(window->ok());
        env["XSCREENSAVER_WINDOW"] = window->id();
    } else {
        unset.push_back("XSCREENSAVER_WINDOW");
    }
    const unsigned long drawnIn = window ? std::stoul(window->id(), nullptr, 16) : 0;
    const std::string png = tempPath("two-views.png");
    Saver saver({"-root", "--seed", "3", "--stats", "-fps", "--screenshot", png}, env, unset);

    // Both views drawing: the ellipse on each monitor.
    Image first;
    for (int i = 0; i < 750; ++i) {
        first = grabWindow(drawnIn, 0, 0, 3200, 900);
        if (first.width == 3200 && near(first.at(50, 200), red) && near(first.at(1650, 200), red)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(3200, first.width) << saver.err();
    // Frames go on in both: the cars move, and each view shows it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Image later = grabWindow(drawnIn, 0, 0, 3200, 900);
    ASSERT_EQ(3200, later.width);
    expectTheWholePlaneInEachHalf(later);
    EXPECT_GT(changedIn(first, later, 0), 50) << "the left view draws new frames";
    EXPECT_GT(changedIn(first, later, 1), 50) << "the right view draws new frames";

    saver.signal(SIGTERM);
    ASSERT_EQ(0, saver.wait(10)) << saver.err();
    // The screenshot puts each view's last frame where its monitor is.
    const Image shot = readPng(png);
    unlink(png.c_str());
    ASSERT_EQ(3200, shot.width);
    ASSERT_EQ(900, shot.height);
    {
        SCOPED_TRACE("the screenshot");
        expectTheWholePlaneInEachHalf(shot);
        const Rgb yellow{255, 255, 0};
        EXPECT_GT(shot.count(0, 872, 230, 900, yellow), 40) << "the left view's rate and load";
        EXPECT_GT(shot.count(1600, 872, 1830, 900, yellow), 40) << "the right view's rate and load";
    }
    const std::string out = saver.out();
    EXPECT_NE(std::string::npos, out.find("worlds built: 2\n")) << "each view built the world; " << out;
    EXPECT_NE(std::string::npos, out.find("view 1: ")) << out;
    EXPECT_NE(std::string::npos, out.find("view 2: ")) << out;
    EXPECT_EQ(std::string::npos, out.find("view 3: ")) << out;
    EXPECT_NE(std::string::npos, out.find(", 1600x900, paced at 60.00 Hz\nview 2: ")) << out;
}

INSTANTIATE_TEST_SUITE_P(Where, RootOverTwoMonitors,
                         ::testing::Values(WhereCase{"OnTheRootWindow", false},
                                           WhereCase{"InAnXScreenSaverWindow", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A window on one monitor, as XScreenSaver and xsecurelock hand each saver
// process, gets one view of its own size.
TEST_F(TwoMonitors, AnXScreenSaverWindowOnOneMonitorGetsOneView) {
    TestWindow window(1600, 900, false, 1600, 0);
    ASSERT_TRUE(window.ok());
    Saver saver({"-root", "--seed", "3", "--stats"}, {{"XSCREENSAVER_WINDOW", window.id()}});
    EXPECT_TRUE(window.waitFor(50, 200, red)) << saver.err();
    saver.signal(SIGTERM);
    ASSERT_EQ(0, saver.wait(10)) << saver.err();
    EXPECT_NE(std::string::npos, saver.out().find("view 1: ")) << saver.out();
    EXPECT_EQ(std::string::npos, saver.out().find("view 2: ")) << saver.out();
    EXPECT_NE(std::string::npos, saver.out().find("worlds built: 1\n")) << saver.out();
}

// ---- A real second CRTC ----------------------------------------------------------

// An X server with the dummy video driver: RandR with real CRTCs and outputs
// (DUMMY0, DUMMY1, ...) that xrandr turns on and off, started by the test
// and stopped by it. It needs root; `why` says what is missing otherwise.
class DummyXorg {
public:
    DummyXorg() {
        if (geteuid() != 0) {
            why_ = "the X server with the dummy driver needs root";
            return;
        }
        struct stat st;
        if (stat("/usr/lib/xorg/modules/drivers/dummy_drv.so", &st) != 0) {
            why_ = "no dummy video driver (xserver-xorg-video-dummy; scripts/install-deps.sh installs it)";
            return;
        }
        config_ = tempPath("dummy-xorg.conf");
        log_ = tempPath("dummy-xorg.log");
        // No input devices: the server must not take the machine's keyboard or mouse.
        std::ofstream(config_) << "Section \"ServerFlags\"\n  Option \"AutoAddDevices\" \"false\"\n"
                                  "  Option \"AutoEnableDevices\" \"false\"\nEndSection\n"
                                  "Section \"Device\"\n  Identifier \"dummy\"\n  Driver \"dummy\"\n"
                                  "  VideoRam 256000\nEndSection\n"
                                  "Section \"Monitor\"\n  Identifier \"monitor\"\n  HorizSync 5.0 - 1000.0\n"
                                  "  VertRefresh 5.0 - 200.0\nEndSection\n"
                                  "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"dummy\"\n"
                                  "  Monitor \"monitor\"\n  DefaultDepth 24\n  SubSection \"Display\"\n"
                                  "    Depth 24\n    Virtual 3200 900\n  EndSubSection\nEndSection\n";
        const XServer server = startXServer({"Xorg", "-config", config_, "-logfile", log_, "-noreset", "-novtswitch",
                                             "-sharevts"});
        pid_ = server.pid;
        name_ = server.name;
        if (name_.empty()) why_ = "the X server with the dummy driver did not start (see Xorg in " + log_ + ")";
    }
    ~DummyXorg() {
        if (pid_ > 0 && !endXServer(pid_) && !name_.empty()) {
            unlink(("/tmp/.X11-unix/X" + name_.substr(1)).c_str());  // a killed server leaves its socket
        }
        if (!config_.empty()) unlink(config_.c_str());
        if (!log_.empty()) {
            unlink(log_.c_str());
            unlink((log_ + ".old").c_str());
        }
    }
    DummyXorg(const DummyXorg&) = delete;
    DummyXorg& operator=(const DummyXorg&) = delete;

    const std::string& name() const { return name_; }
    const std::string& why() const { return why_; }

private:
    pid_t pid_ = -1;
    std::string name_, config_, log_, why_;
};

int rootWidth() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 0;
    const int width = DisplayWidth(d, DefaultScreen(d));
    XCloseDisplay(d);
    return width;
}

// Waits until the screen, `width` wide, shows the ellipse on each of its
// 1600-wide monitors, in the windows `children` lists.
bool waitForViews(int width, const std::vector<std::string>& children, double seconds = 30) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        if (rootWidth() == width && mappedChildren(0) == children) {
            const Image image = grabWindow(0, 0, 0, width, 900);
            bool all = image.width == width;
            for (int ox = 0; all && ox < width; ox += 1600) all = near(image.at(ox + 50, 200), red);
            if (all) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The dummy-driver server with its two CRTCs side by side at 1600 x 900,
// named by $DISPLAY; skipped where it cannot start, failed in CI.
void setUpTwoCrtcs(DummyXorg& server) {
    if (server.name().empty()) {
        if (std::getenv("CI") != nullptr) FAIL() << server.why();
        GTEST_SKIP() << server.why();
    }
    setenv("DISPLAY", server.name().c_str(), 1);
    ASSERT_EQ(0, runProgram({"xrandr", "--output", "DUMMY0", "--mode", "1600x900", "--pos", "0x0"}));
    ASSERT_EQ(0, runProgram({"xrandr", "--addmode", "DUMMY1", "1600x900"}));
    ASSERT_EQ(0, runProgram({"xrandr", "--output", "DUMMY1", "--mode", "1600x900", "--pos", "1600x0"}));
    ASSERT_EQ(3200, rootWidth());
}

TEST(RealSecondCrtc, TurnedOffAndOnItsViewGoesAndComesBack) {
    DummyXorg server;
    setUpTwoCrtcs(server);
    if (IsSkipped() || HasFatalFailure()) return;

    Saver saver({"-root", "--seed", "3", "--stats"}, {{"GALLIUM_DRIVER", "llvmpipe"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}},
                {"XSCREENSAVER_WINDOW"});
    const std::vector<std::string> two{"1600x900+0+0", "1600x900+1600+0"};
    ASSERT_TRUE(waitForViews(3200, two)) << "a view on each CRTC; " << saver.err();

    // The second CRTC off: the screen shrinks to the first, whose view
    // then draws in the root window itself; no window of the old views is left.
    ASSERT_EQ(0, runProgram({"xrandr", "--output", "DUMMY1", "--off"}));
    EXPECT_TRUE(waitForViews(1600, {})) << "one view in the root window; " << saver.err();
    const Image before = grabWindow(0, 0, 0, 1600, 900);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Image after = grabWindow(0, 0, 0, 1600, 900);
    ASSERT_EQ(1600, before.width);
    ASSERT_EQ(1600, after.width);
    EXPECT_NE(before.rgb, after.rgb) << "the view left draws new frames";

    // And on again: two views, in two new windows.
    ASSERT_EQ(0, runProgram({"xrandr", "--output", "DUMMY1", "--mode", "1600x900", "--pos", "1600x0"}));
    EXPECT_TRUE(waitForViews(3200, two)) << "the second view back; " << saver.err();

    saver.signal(SIGTERM);
    ASSERT_EQ(0, saver.wait(15)) << saver.err();
    // Nothing but the world's own event lines on stderr: no X or GL error,
    // and under the sanitizers no leak report.
    std::istringstream err(saver.err());
    for (std::string line; std::getline(err, line);) {
        EXPECT_NE(std::string::npos, line.find(" velstrade[")) << "not an event line: " << line;
    }
    const std::string out = saver.out();
    EXPECT_NE(std::string::npos, out.find("view 2: ")) << out;
    EXPECT_EQ(std::string::npos, out.find("view 3: ")) << out;
    int worlds = 0;
    const std::size_t at = out.find("worlds built: ");
    if (at != std::string::npos) worlds = std::atoi(out.c_str() + at + 14);
    EXPECT_GE(worlds, 5) << "two views, then one, then two again, each building the world; " << out;
}

// A monitor that spans both CRTCs (what xrandr --setmonitor makes), set
// and deleted again and again: RandR says so only by a ConfigureNotify of
// the root, of the size it had. Each time the views follow: one over the
// whole target, then one on each CRTC again.
class MonitorOverTwoCrtcs : public ::testing::TestWithParam<WhereCase> {};

TEST_P(MonitorOverTwoCrtcs, SetAndDeletedTheViewsFollowEachTime) {
    DummyXorg server;
    setUpTwoCrtcs(server);
    if (IsSkipped() || HasFatalFailure()) return;
    std::unique_ptr<TestWindow> window;
    std::map<std::string, std::string> env{{"GALLIUM_DRIVER", "llvmpipe"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}};
    std::vector<std::string> unset;
    if (GetParam().inXScreenSaverWindow) {
        window = std::make_unique<TestWindow>(3200, 900);
        ASSERT_TRUE(window->ok());
        env["XSCREENSAVER_WINDOW"] = window->id();
    } else {
        unset.push_back("XSCREENSAVER_WINDOW");
    }
    const unsigned long target = window ? std::stoul(window->id(), nullptr, 16) : 0;
    // The children listed, and new frames in the target.
    auto shows = [&](const std::vector<std::string>& children) {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline && mappedChildren(target) != children) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (mappedChildren(target) != children) return false;
        const Image first = grabWindow(target, 0, 0, 3200, 900);
        for (int look = 0; look < 50; ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const Image later = grabWindow(target, 0, 0, 3200, 900);
            if (later.width == 3200 && first.width == 3200 && later.rgb != first.rgb) return true;
        }
        return false;
    };
    Saver saver({"-root", "--seed", "3", "--stats"}, env, unset);
    const std::vector<std::string> two{"1600x900+0+0", "1600x900+1600+0"};
    ASSERT_TRUE(shows(two)) << "a view on each CRTC; " << saver.err();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(0, runProgram({"xrandr", "--setmonitor", "both", "3200/846x900/238+0+0", "DUMMY0,DUMMY1"}));
        EXPECT_TRUE(shows({})) << "one view over both; " << saver.err();
        ASSERT_EQ(0, runProgram({"xrandr", "--delmonitor", "both"}));
        EXPECT_TRUE(shows(two)) << "a view on each CRTC again; " << saver.err();
    }
    saver.signal(SIGTERM);
    ASSERT_EQ(0, saver.wait(15)) << saver.err();
    const std::string out = saver.out();
    EXPECT_NE(std::string::npos, out.find("view 2: ")) << out;
    EXPECT_EQ(std::string::npos, out.find("view 3: ")) << out;
}

INSTANTIATE_TEST_SUITE_P(Where, MonitorOverTwoCrtcs,
                         ::testing::Values(WhereCase{"OnTheRootWindow", false},
                                           WhereCase{"InAnXScreenSaverWindow", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
