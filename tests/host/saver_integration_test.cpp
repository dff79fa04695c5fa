// The real velstrade binary on a real X server (a private Xvfb per test),
// with Mesa behind GLX:
// its own window, a window the test made, -root with XSCREENSAVER_WINDOW,
// resizing, faults and their exit codes, signals, the window destroyed under
// it, and the screenshot's pixels where the world puts them.
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/World.h"
#include "sim/WorldBuild.h"
#include "support/SaverHarness.h"

namespace {

using namespace harness;

// Runs the saver as a child process against a private X server and judges it from outside: by
// pixels, output text, exit status and the time it takes to end. The fixture starts the server and
// points DISPLAY at it before each test body, so both the test's own Xlib calls and the saver
// reach the same screen. Most tests then follow one path: make a window or let the saver make one,
// wait until a known point of the world shows its colour, act on the saver, and check how it ends.
// Points are given on a plane of 1600 x 900 and scaled to the window in use.
class SaverTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so no test goes on without a
    // server.
    void SetUp() override {
        server_ = std::make_unique<PrivateXvfb>("1600x900x24");
        ASSERT_FALSE(server_->name().empty()) << "Xvfb did not start (scripts/install-deps.sh installs it)";
        setenv("DISPLAY", server_->name().c_str(), 1);  // for the test's windows and the saver
    }
    // Owned by the fixture, which outlives the test body: savers and windows local to a test are
    // gone before their server is.
    std::unique_ptr<PrivateXvfb> server_;
};

// ---- Screenshot pixels where the world puts them --------------------------

TEST_F(SaverTest, ScreenshotShowsBannerEllipseRoadsAndTheSixteenLightsLamps) {
    const std::string png = tempPath("shot.png");
    Saver saver({"--seed", "11", "--frames", "20", "-delay", "0", "--screenshot", png});
    ASSERT_EQ(0, saver.wait(60)) << saver.err();
    const Image image = readPng(png);
    // Removed as soon as it is read, ahead of the assertions, so that a failing one leaves no file
    // behind.
    unlink(png.c_str());
    ASSERT_EQ(1600, image.width);
    ASSERT_EQ(900, image.height);

    // The banner, four red copies from the top left corner.
    EXPECT_GT(image.count(8, 0, 460, 16, red), 200) << "first banner line";
    EXPECT_GT(image.count(64, 88, 520, 106, red), 200) << "fourth banner line at gotoxy(8, 8)";
    // The red ellipse at (50, 200), radii 40 and 30.
    for (auto [x, y] : {std::pair{50, 200}, {15, 200}, {85, 200}, {50, 175}, {60, 222}}) {
        // The points lie inside the edge: (15, 200) is 35 of 40 to the left, and (60, 222) gives
        // (10/40)² + (22/30)², about 0.6, which is below 1.
        EXPECT_TRUE(near(image.at(x, y), red)) << x << "," << y << " " << image.at(x, y);
    }
    // 35 below the centre, past the radius of 30.
    EXPECT_TRUE(near(image.at(50, 235), black)) << "outside the ellipse";
    // White roads: the three verticals, road 0 at x = 320 (y 450), road 3.
    for (auto [x, y] : {std::pair{400, 40}, {800, 860}, {1200, 40}, {320, 450}, {1500, 557}}) {
        EXPECT_TRUE(image.around(x, y, 1, white)) << "road at " << x << "," << y;
    }

    // The lamps: the same seed gives the same world, and before frame 64 the
    // lights keep the states they were built with.
    int hitCount = 0;
    // Builds the world in the test's own process, filling the pointCount and trafficLights read
    // below. The seed has to be the one given to the saver, or the lights would stand elsewhere.
    buildWorld(hitCount, 11);
    ASSERT_EQ(16, pointCount);
    const Rgb dark{84, 84, 84};
    // Indexed by lamp number, as are dx and dy. A light's state is the number of its one lit lamp.
    const Rgb lit[5] = {{255, 0, 0}, {255, 255, 0}, {0, 255, 0}, {0, 0, 255}, {171, 171, 171}};
    // Offsets from the light's position to its lamps. For a light at (400, 300) in state 1, lamp 1
    // is looked for at (390, 270) in yellow, and the other four, such as lamp 4 at (400, 280), in
    // dark grey.
    const int dx[5] = {-10, -10, -10, -20, 0};
    const int dy[5] = {-40, -30, -20, -20, -20};
    for (int i = 0; i < pointCount; ++i) {
        const NQTrafficLights& light = trafficLights[i];
        const int state = light.state;
        for (int lamp = 0; lamp < 5; ++lamp) {
            const int x = static_cast<int>(light.x) + dx[lamp], y = static_cast<int>(light.y) + dy[lamp];
            // Only the left and top edges need the check, since no offset is positive and a lamp
            // is never further right or down than its light.
            if (x < 0 || y < 0) continue;  // a light at the plane's edge has lamps beyond it
            const Rgb want = lamp == state ? lit[lamp] : dark;
            EXPECT_TRUE(image.around(x, y, 1, want))
                << "light " << i << " at " << light.x << "," << light.y << " state " << state << " lamp " << lamp
                << " got " << image.at(x, y);
        }
    }
}

TEST_F(SaverTest, FpsOverlayAndSecondBufferBothShowTheWorld) {
    const std::string png = tempPath("fps.png");
    Saver saver({"--seed", "2", "--frames", "5", "-fps", "-db", "--screenshot", png});
    ASSERT_EQ(0, saver.wait(60)) << saver.err();
    const Image image = readPng(png);
    unlink(png.c_str());
    ASSERT_EQ(1600, image.width);
    EXPECT_TRUE(near(image.at(50, 200), red)) << "the world, presented through the second buffer";
    // The region is the left end of the bottom 28 rows of a 900 high picture. Counting yellow
    // pixels leaves the digits free to differ from run to run.
    EXPECT_GT(image.count(0, 872, 120, 900, {255, 255, 0}), 20) << "the yellow frame-rate text";
}

// ---- Where it draws ------------------------------------------------------

TEST_F(SaverTest, OwnWindowOfTheGivenGeometryEndsAfterItsFramesWithStats) {
    const std::string png = tempPath("geom.png");
    Saver saver({"-geometry", "800x450", "--frames", "3", "--stats", "--screenshot", png});
    ASSERT_EQ(0, saver.wait(60)) << saver.err();
    const Image image = readPng(png);
    unlink(png.c_str());
    EXPECT_EQ(800, image.width);
    EXPECT_EQ(450, image.height);
    // The ellipse's centre (50, 200) at half size, as 800 x 450 is half the plane in both
    // directions.
    EXPECT_TRUE(near(image.at(25, 100), red)) << "the plane is stretched over the window";
    const std::string out = saver.out();
    // The newline is part of the search, so that 30 frames would not pass for 3.
    EXPECT_NE(std::string::npos, out.find("frames: 3\n")) << out;
    // Stops short of the pacing rate, which this test leaves open.
    EXPECT_NE(std::string::npos, out.find("view 1: 3 frames, 800x450, paced at ")) << out;
    EXPECT_NE(std::string::npos, out.find("mean frame time: ")) << out;
    EXPECT_NE(std::string::npos, out.find("world build time: ")) << out;
}

struct IntoWindowCase {
    const char* name;
    bool viaEnvironment;  // -root with XSCREENSAVER_WINDOW, else -window-id
    // The same id in base 10 instead of hex; used only with -window-id.
    bool decimal;
};

// GoogleTest picks this overload up to print a parameter by its name instead of dumping its bytes.
void PrintTo(const IntoWindowCase& c, std::ostream* os) { *os << c.name; }

class IntoWindow : public SaverTest, public ::testing::WithParamInterface<IntoWindowCase> {};

TEST_P(IntoWindow, DrawsInTheWindowTheTestMade) {
    TestWindow window(800, 450);
    ASSERT_TRUE(window.ok());
    std::string id = window.id();
    // The window's id comes as hex text; for example 0x200001 becomes 2097153.
    if (GetParam().decimal) id = std::to_string(std::stoul(id, nullptr, 16));
    std::unique_ptr<Saver> saver;
    if (GetParam().viaEnvironment) {
        // The variable is handed to the saver alone, so the test's own environment stays as it
        // was.
        saver = std::make_unique<Saver>(std::vector<std::string>{"-root", "--seed", "3"},
                                        std::map<std::string, std::string>{{"XSCREENSAVER_WINDOW", id}});
    } else {
        saver = std::make_unique<Saver>(std::vector<std::string>{"--window-id", id, "--seed", "3"});
    }
    EXPECT_TRUE(window.waitFor(25, 100, red)) << "the ellipse, scaled to the window; " << saver->err();
    // Read once without waiting: the ellipse is already on screen, and the road belongs to the
    // same world.
    EXPECT_TRUE(near(window.pixel(400, 10), white)) << "road 5 at x = 800 on the plane";
    // No frame count was given, so the saver draws until it is told to stop.
    saver->signal(SIGTERM);
    EXPECT_EQ(0, saver->wait(10)) << saver->err();
}

INSTANTIATE_TEST_SUITE_P(Ways, IntoWindow,
                         ::testing::Values(IntoWindowCase{"WindowIdHex", false, false},
                                           IntoWindowCase{"WindowIdDecimal", false, true},
                                           IntoWindowCase{"RootWithXScreenSaverWindow", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaverTest, WindowIdWinsOverXScreenSaverWindow) {
    TestWindow mine(400, 225), other(400, 225, false, 800, 500);  // side by side
    ASSERT_TRUE(mine.ok() && other.ok());
    Saver saver({"-root", "-window-id", mine.id()}, {{"XSCREENSAVER_WINDOW", other.id()}});
    // A quarter of the plane in each direction: (50, 200) falls at (12, 50) with the fraction cut
    // off.
    EXPECT_TRUE(mine.waitFor(12, 50, red)) << saver.err();
    // Looked at only after the right window shows the world, so black here does not just mean that
    // the saver had yet to draw.
    EXPECT_TRUE(near(other.pixel(12, 50), black));
    saver.signal(SIGTERM);
    EXPECT_EQ(0, saver.wait(10));
}

TEST_F(SaverTest, RootWithoutXScreenSaverWindowDrawsOnTheRootWindow) {
    // A second server beside the fixture's, so that the root window drawn on is one no other
    // window covers. DISPLAY still names the fixture's, which makes -display necessary here and
    // shows that it takes precedence.
    PrivateXvfb server;
    ASSERT_FALSE(server.name().empty());
    // The last argument takes the variable out of the saver's environment; one inherited from a
    // desktop session would send -root to that window instead.
    Saver saver({"-root", "--seed", "4", "-display", server.name()}, {}, {"XSCREENSAVER_WINDOW"});
    Display* d = XOpenDisplay(server.name().c_str());
    ASSERT_NE(nullptr, d);
    // The root window is 640 x 360: the ellipse lands at (20, 80).
    bool seen = false;
    // Up to 500 looks with 20 ms between them, so the saver has at least ten seconds to start and
    // draw.
    for (int i = 0; i < 500 && !seen; ++i) {
        XImage* image = XGetImage(d, DefaultRootWindow(d), 20, 80, 1, 1, AllPlanes, ZPixmap);
        // XGetImage gives null when it fails, which counts as not seen yet. The pixel has to be
        // pure red, with no tolerance.
        seen = image && XGetPixel(image, 0, 0) == 0xff0000;
        // Each look allocates a new image, so each is freed before the next.
        if (image) XDestroyImage(image);
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(d);
    EXPECT_TRUE(seen) << saver.err();
    saver.signal(SIGTERM);
    EXPECT_EQ(0, saver.wait(10));
}

// A window made larger in one side or both, from 640x360. The plane is
// stretched over the window, so the ellipse's centre (50, 200 on the plane)
// and road 6 (x = 1200) near the plane's top and bottom (y = 40 and 860)
// move with each side; none of those points is red or white at the old size.
struct ResizeCase {
    const char* name;
    int width, height;  // after the resize
};

void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.name; }

class ResizedWindow : public SaverTest, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(ResizedWindow, IsFilledAtItsNewSize) {
    const ResizeCase& c = GetParam();
    TestWindow window(640, 360);
    ASSERT_TRUE(window.ok());
    Saver saver({"-window-id", window.id(), "--seed", "5"});
    // Waiting for the picture at the old size makes sure the resize meets a saver that is already
    // drawing, not one still starting.
    ASSERT_TRUE(window.waitFor(20, 80, red)) << saver.err();
    window.resize(c.width, c.height);
    // Multiplies before dividing, as 50 / 1600 would be 0 in whole numbers. For HeightOnly, 640 x
    // 720, the centre (50, 200) lands at (20, 160) and (1200, 860) at (480, 688), a row the old
    // window of 360 did not have.
    auto onPlane = [&](int x, int y) { return std::pair{x * c.width / 1600, y * c.height / 900}; };
    const auto [ellipseX, ellipseY] = onPlane(50, 200);
    // Each point is waited for on its own, because the saver answers the resize in its own time.
    EXPECT_TRUE(window.waitFor(ellipseX, ellipseY, red)) << "the ellipse's centre; " << saver.err();
    const auto [roadX, topY] = onPlane(1200, 40);
    EXPECT_TRUE(window.waitFor(roadX, topY, white)) << "road 6 near the top; " << saver.err();
    const auto [roadXToo, bottomY] = onPlane(1200, 860);
    EXPECT_TRUE(window.waitFor(roadXToo, bottomY, white)) << "road 6 near the bottom; " << saver.err();
    saver.signal(SIGTERM);
    EXPECT_EQ(0, saver.wait(10));
}

INSTANTIATE_TEST_SUITE_P(Sides, ResizedWindow,
                         ::testing::Values(ResizeCase{.name = "Both", .width = 1280, .height = 720},
                                           ResizeCase{.name = "HeightOnly", .width = 640, .height = 720},
                                           ResizeCase{.name = "WidthOnly", .width = 1280, .height = 360}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Closing its own window ------------------------------------------------

// The saver's own top-level window, found by its title and process id
// (other tests' savers may have windows on the same server).
::Window findSaverWindow(Display* d, pid_t pid, double seconds) {
    // False asks the server to create the atom if nobody has yet, so it is valid even when the
    // saver has not set the property.
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    // Reads the process id a window carries, or -1 when it has none, which matches no real
    // process.
    auto pidOf = [&](::Window w) {
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long value = -1;
        if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
                Success &&
            data != nullptr) {
            // Xlib hands over 32-bit property items as an array of long, whatever the size of
            // long, so this is read as a long and not as a 32-bit integer.
            if (count == 1) value = *reinterpret_cast<long*>(data);
            XFree(data);
        }
        return value;
    };
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        ::Window root, parent, *children = nullptr;
        unsigned int n = 0;
        // Asked again in each pass, as the saver's window may appear at any time. Only direct
        // children of the root are listed, so a window manager that puts windows into frames of
        // its own would hide it.
        XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n);
        ::Window found = 0;
        for (unsigned int i = 0; i < n && found == 0; ++i) {
            char* name = nullptr;
            XWindowAttributes wa;
            if (XFetchName(d, children[i], &name) && name != nullptr) {
                // A window that matches but is not yet viewable is passed over and found in a
                // later pass, so callers get one that is really on screen.
                if (std::string(name) == "Velstrade" && pidOf(children[i]) == pid &&
                    XGetWindowAttributes(d, children[i], &wa) &&
                    wa.map_state == IsViewable) {
                    found = children[i];
                }
                // The name is Xlib's memory and is freed whether or not the window matched.
                XFree(name);
            }
        }
        if (children) XFree(children);
        if (found) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Zero is no valid window id, so callers can assert on it when the time runs out.
    return 0;
}

struct PlacementCase {
    const char* name;
    const char* geometry;
    // The expected top left corner, whichever corner the geometry counts from.
    int x, y;  // on the test's 1600 x 900 screen
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class OwnWindowPlacement : public SaverTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(OwnWindowPlacement, PutsTheWindowWhereTheGeometrySays) {
    Saver running({"-geometry", GetParam().geometry});
    // Null means the display named in DISPLAY, which SetUp has set to the private server.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, d);
    const ::Window w = findSaverWindow(d, running.pid(), 15);
    ASSERT_NE(0u, w) << running.err();
    XWindowAttributes wa;
    ASSERT_TRUE(XGetWindowAttributes(d, w, &wa));
    XCloseDisplay(d);
    // These are relative to the parent, which is the root for a window found by findSaverWindow,
    // so they are screen positions.
    EXPECT_EQ(GetParam().x, wa.x);
    EXPECT_EQ(GetParam().y, wa.y);
    EXPECT_EQ(320, wa.width);
    EXPECT_EQ(180, wa.height);
    running.signal(SIGTERM);
    EXPECT_EQ(0, running.wait(10)) << running.err();
}

// Negative offsets count from the right and bottom edges: 320x180-10-20 puts the corner at x =
// 1600 - 320 - 10 = 1270 and y = 900 - 180 - 20 = 700.
INSTANTIATE_TEST_SUITE_P(Ways, OwnWindowPlacement,
                         ::testing::Values(PlacementCase{.name = "FromTheTopLeft", .geometry = "320x180+100+50",
                                                         .x = 100, .y = 50},
                                           PlacementCase{.name = "FromTheBottomRight", .geometry = "320x180-10-20",
                                                         .x = 1600 - 320 - 10, .y = 900 - 180 - 20},
                                           PlacementCase{.name = "NoneGiven", .geometry = "320x180", .x = 0, .y = 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CloseCase {
    const char* name;
    enum { windowManagerClose, keyQ, keyEscape } how;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CloseOwnWindow : public SaverTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseOwnWindow, EndsTheSaver) {
    Saver running({"-geometry", "320x180"});
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, d);
    const ::Window w = findSaverWindow(d, running.pid(), 15);
    ASSERT_NE(0u, w) << running.err();
    // Zeroed so that fields not set below hold nothing stray; for a key press this also means no
    // modifier is held.
    XEvent e = {};
    if (GetParam().how == CloseCase::windowManagerClose) {
        // What a window manager sends when its close button is pressed: a WM_PROTOCOLS message of
        // 32-bit items, with WM_DELETE_WINDOW first and a time stamp second.
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window, here the saver.
        XSendEvent(d, w, False, NoEventMask, &e);
    } else {
        e.xkey.type = KeyPress;
        e.xkey.window = w;
        e.xkey.root = DefaultRootWindow(d);
        e.xkey.same_screen = True;
        // A key event carries a keycode, not a symbol, and the code for q depends on the server's
        // keyboard map, so it is looked up there.
        e.xkey.keycode = XKeysymToKeycode(d, GetParam().how == CloseCase::keyQ ? XK_q : XK_Escape);
        XSendEvent(d, w, False, KeyPressMask, &e);
    }
    XSync(d, False);
    XCloseDisplay(d);
    // No signal is sent in this test, so a clean exit within the time can only be the answer to
    // the event.
    EXPECT_EQ(0, running.wait(10)) << running.err();
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseOwnWindow,
                         ::testing::Values(CloseCase{"WindowManagerClose", CloseCase::windowManagerClose},
                                           CloseCase{"KeyQ", CloseCase::keyQ},
                                           CloseCase{"KeyEscape", CloseCase::keyEscape}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Faults --------------------------------------------------------------

struct FaultCase {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::vector<std::string> unset;
    // 1 for a fault met while starting up, 2 for a command line that cannot be understood.
    int status;
    // A part of the error output that has to appear, not the whole of it.
    const char* errHas;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Faults : public SaverTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, OneClearLineAndTheExitStatus) {
    const FaultCase& c = GetParam();
    Saver saver(c.args, c.env, c.unset);
    EXPECT_EQ(c.status, saver.wait(30));
    const std::string err = saver.err();
    EXPECT_NE(std::string::npos, err.find(c.errHas)) << err;
    // Status 2 prints the usage text after its message, so the one-line rule is checked for status
    // 1 only.
    if (c.status == 1) {
        EXPECT_EQ(1, lineCount(err)) << err;
    }
}

// A bad window id ends with 2 when it comes from the command line but with 1 when it comes from
// XSCREENSAVER_WINDOW. Where errHas runs on into the usage line, it also pins that nothing stands
// between the message and the usage text.
INSTANTIATE_TEST_SUITE_P(
    Cases, Faults,
    ::testing::Values(
        FaultCase{.name = "NoDisplayReachable", .args = {}, .env = {{"DISPLAY", ":4999"}}, .unset = {}, .status = 1,
                  .errHas = "velstrade: cannot open display \":4999\""},
        FaultCase{.name = "DisplayUnset", .args = {}, .env = {}, .unset = {"DISPLAY"}, .status = 1,
                  .errHas = "DISPLAY is not set"},
        FaultCase{.name = "UnparseableWindowId", .args = {"-window-id", "0xnope"}, .env = {}, .unset = {},
                  .status = 2, .errHas = "bad value for -window-id: 0xnope (expected 0x... hex or decimal)\nusage:"},
        FaultCase{.name = "NonexistentWindowId", .args = {"-window-id", "0x1fffffff"}, .env = {}, .unset = {},
                  .status = 1, .errHas = "window 0x1fffffff does not exist"},
        FaultCase{.name = "BadXScreenSaverWindow", .args = {"-root"}, .env = {{"XSCREENSAVER_WINDOW", "garbage"}},
                  .unset = {}, .status = 1, .errHas = "bad XSCREENSAVER_WINDOW"},
        FaultCase{.name = "UnknownOption", .args = {"--frobnicate"}, .env = {}, .unset = {}, .status = 2,
                  .errHas = "unknown option: --frobnicate\nusage:"},
        FaultCase{.name = "BadValue", .args = {"-delay", "soon"}, .env = {}, .unset = {}, .status = 2,
                  .errHas = "bad value for -delay: soon\nusage:"},
        FaultCase{.name = "MissingValue", .args = {"--seed"}, .env = {}, .unset = {}, .status = 2,
                  .errHas = "needs a value"},
        FaultCase{.name = "MalformedPlacement", .args = {"-geometry", "160x90+abc"}, .env = {}, .unset = {},
                  .status = 2, .errHas = "bad value for -geometry: 160x90+abc\nusage:"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaverTest, AWindowWithoutAGlxCapableVisualIsAFault) {
    // An input-only window exists and has an id, but X allows no drawing in it, so the saver gets
    // past the check for existence and fails later.
    TestWindow window(200, 100, /*inputOnly=*/true);
    ASSERT_TRUE(window.ok());
    Saver saver({"-window-id", window.id()});
    EXPECT_EQ(1, saver.wait(30));
    // The view's own failure line through the event log, then the saver's.
    const std::string err = saver.err();
    EXPECT_EQ(2, lineCount(err)) << err;
    // Matched from the closing bracket on, which leaves the text in front of it free. The position
    // found is where the next search starts, so the order of the two lines is checked as well.
    const std::size_t viewLine = err.find("] Couldn't initialize OpenGL view.\n");
    EXPECT_NE(std::string::npos, viewLine) << err;
    EXPECT_NE(std::string::npos, err.find("velstrade: window " + window.id() + " has no GLX-capable visual\n", viewLine))
        << err;
}

TEST_F(SaverTest, HelpAndVersion) {
    Saver help({"--help"});
    EXPECT_EQ(0, help.wait(10));
    EXPECT_NE(std::string::npos, help.out().find("-window-id ID"));
    Saver version({"-version"});
    EXPECT_EQ(0, version.wait(10));
    // Position 0: the output has to begin with the name, not merely contain it.
    EXPECT_EQ(0u, version.out().find("velstrade "));
}

// ---- Signals and the window going away ------------------------------------

struct StopCase {
    const char* name;
    int signal;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopSignals : public SaverTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopSignals, EndTheSaverCleanlyWithin100Ms) {
    TestWindow window(800, 450);
    ASSERT_TRUE(window.ok());
    Saver saver({"-window-id", window.id()});
    // The signal goes to a saver that is drawing, so the time measured is that of leaving the
    // frame loop, not of a start cut short.
    ASSERT_TRUE(window.waitFor(25, 100, red)) << saver.err();
    // Taken before the signal is sent, so the delivery counts towards the limit.
    const auto sent = Clock::now();
    saver.signal(GetParam().signal);
    // Waits far longer than the limit, so that a slow ending is reported with its real time and
    // status instead of a bare timeout.
    const int status = saver.wait(5);
    const double ms = saver.endedMsAfter(sent);
    EXPECT_EQ(0, status) << saver.err();
#ifdef VELSTRADE_SANITIZED_BINARY
    // Headroom for the sanitizer build only: LeakSanitizer scans the whole
    // heap at exit, which alone takes 50-150 ms.
    const double boundMs = 600.0;
#else
    const double boundMs = 100.0;  // XScreenSaver waits this long before it kills a hack
#endif
    std::printf("stopped %.1f ms after the signal\n", ms);
    EXPECT_LT(ms, boundMs);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignals,
                         ::testing::Values(StopCase{"Term", SIGTERM}, StopCase{"Int", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaverTest, Usr1BuildsANewWorld) {
    TestWindow window(400, 225);
    ASSERT_TRUE(window.ok());
    Saver saver({"-window-id", window.id(), "--stats"});
    ASSERT_TRUE(window.waitFor(12, 50, red)) << saver.err();
    saver.signal(SIGUSR1);
    // Gives the signal time to be acted on; a frame seen straight away could still be one of the
    // old world.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(window.waitForNewFrame()) << "still drawing after the rebuild";
    saver.signal(SIGTERM);
    EXPECT_EQ(0, saver.wait(10)) << saver.err();
    // One world from the start and one for the signal. The statistics are printed at the end, so
    // this is read after the saver has gone.
    EXPECT_NE(std::string::npos, saver.out().find("worlds built: 2\n")) << saver.out();
}

// The check for new frames sees none while the saver is stopped, and sees
// them again when it goes on.
TEST_F(SaverTest, NoNewFrameWhileTheSaverIsStopped) {
    TestWindow window(400, 225);
    ASSERT_TRUE(window.ok());
    Saver saver({"-window-id", window.id()});
    ASSERT_TRUE(window.waitFor(12, 50, red)) << saver.err();
    // Shows that the check can see new frames at all; without it, seeing none later would prove
    // nothing.
    ASSERT_TRUE(window.waitForNewFrame()) << saver.err();
    saver.signal(SIGSTOP);
    // The signal takes effect at some later moment, so the test waits until the process is really
    // stopped.
    ASSERT_TRUE(saver.waitUntilStopped(5));
    // What it sent before it stopped reaches the screen, however busy the
    // server: the picture goes still within a few seconds, or it never
    // stopped drawing.
    bool settled = false;
    // Up to ten looks of half a second each, ending at the first one without a new frame.
    for (int tries = 0; tries < 10 && !settled; ++tries) settled = !window.waitForNewFrame(0.5);
    ASSERT_TRUE(settled) << "new frames while stopped";
    EXPECT_FALSE(window.waitForNewFrame(1.5));
    // Also needed for the ending: a stopped process does not act on SIGTERM until it is continued.
    saver.signal(SIGCONT);
    EXPECT_TRUE(window.waitForNewFrame());
    saver.signal(SIGTERM);
    EXPECT_EQ(0, saver.wait(10)) << saver.err();
}

TEST_F(SaverTest, TheWindowDestroyedUnderItEndsTheSaver) {
    TestWindow window(400, 225);
    ASSERT_TRUE(window.ok());
    Saver saver({"-window-id", window.id()});
    ASSERT_TRUE(window.waitFor(12, 50, red)) << saver.err();
    window.destroy();
    // A window taken away is a normal end with status 0, unlike the lost server in the next test,
    // which gives 1.
    EXPECT_EQ(0, saver.wait(5)) << saver.err();
}

TEST_F(SaverTest, TheXServerGoingAwayEndsTheSaver) {
    // Held by a plain pointer so that it can be ended in the middle of the test, while the
    // fixture's server stays up.
    PrivateXvfb* server = new PrivateXvfb;
    ASSERT_FALSE(server->name().empty());
    Saver saver({"-display", server->name(), "-geometry", "320x180"});
    // Time for the saver to connect and open its window; were the server gone earlier, the saver
    // would fail to open the display, which is a different message.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    delete server;
    EXPECT_EQ(1, saver.wait(10)) << saver.err();
    EXPECT_NE(std::string::npos, saver.err().find("lost the connection to the X server")) << saver.err();
}

}  // namespace
