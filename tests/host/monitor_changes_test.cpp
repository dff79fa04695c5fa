// The real velstrade binary with -root while the desktop changes under it,
// on a screen of two RandR 1.5 monitors: monitors set and deleted (which the
// server says only by a ConfigureNotify of the root, its size unchanged),
// the XScreenSaver window moved onto two monitors, a view's window
// destroyed, resized or flooded with window states by another client. The views follow the server, and
// are re-made only where their place changed.
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/SaverHarness.h"
#include "support/StateFlood.h"
#include "support/TwoMonitors.h"

namespace {

using namespace harness;

const std::string leftView = "1600x900+0+0", rightView = "1600x900+1600+0";

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The first figure of a --stats line ("worlds built: 3" -> 3); -1 when missing.
long statsFigure(const std::string& out, const std::string& name) {
    const std::size_t at = out.find(name + ": ");
    return at == std::string::npos ? -1 : std::atol(out.c_str() + at + name.size() + 2);
}

// How many views --stats reports.
int viewsReported(const std::string& out) {
    int views = 0;
    while (out.find("view " + std::to_string(views + 1) + ": ") != std::string::npos) ++views;
    return views;
}

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// "WxH+X+Y" as mappedChildren gives it.
Rect rectOf(const std::string& text) {
    Rect r;
    std::sscanf(text.c_str(), "%dx%d+%d+%d", &r.width, &r.height, &r.x, &r.y);
    return r;
}

// Whether the mapped children of `parent` are `expected` within `seconds`.
bool waitForChildren(unsigned long parent, const std::vector<std::string>& expected, double seconds = 20) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        if (mappedChildren(parent) == expected) return true;
        sleepMs(50);
    }
    return false;
}

// Whether every view in `parent` (one in each child listed, or one in the
// window itself when none is) draws new frames: what it shows changes.
bool eachViewDraws(unsigned long parent, int width, int height, const std::vector<std::string>& children) {
    std::vector<Rect> views;
    for (const std::string& child : children) views.push_back(rectOf(child));
    if (views.empty()) views.push_back({0, 0, width, height});
    std::vector<bool> changed(views.size(), false);
    const Image first = grabWindow(parent, 0, 0, width, height);
    for (int look = 0; look < 40; ++look) {
        sleepMs(100);
        const Image later = grabWindow(parent, 0, 0, width, height);
        if (first.width != width || later.width != width) return false;
        bool all = true;
        for (std::size_t v = 0; v < views.size(); ++v) {
            int differ = 0;
            for (int y = views[v].y; y < views[v].y + views[v].height; y += 2) {
                for (int x = views[v].x; x < views[v].x + views[v].width; x += 2) {
                    const Rgb p = first.at(x, y), q = later.at(x, y);
                    differ += p.r != q.r || p.g != q.g || p.b != q.b;
                }
            }
            changed[v] = changed[v] || differ > 20;
            all = all && changed[v];
        }
        if (all) return true;
    }
    return false;
}

// ---- Monitors that change, a window that moves -----------------------------

struct ChangeCase {
    const char* name;
    bool inXScreenSaverWindow;  // else on the root window itself
    int windowWidth;            // of the XScreenSaver window, at (0, 0)
    std::vector<std::vector<std::string>> xrandr;  // the changes, in order
    int moveWindowToX;                             // the window moved there after them; -1 not moved
    std::vector<std::string> before, after;        // the views' windows; none: one view in the target
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class MonitorsChange : public TwoMonitors, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(MonitorsChange, TheViewsFollowAndOnlyWhereTheirPlaceChanged) {
    const ChangeCase& c = GetParam();
    std::unique_ptr<TestWindow> window;
    std::vector<std::string> unset;
    std::map<std::string, std::string> env;
    if (c.inXScreenSaverWindow) {
        window = std::make_unique<TestWindow>(c.windowWidth, 900);
        ASSERT_TRUE(window->ok());
        env["XSCREENSAVER_WINDOW"] = window->id();
    } else {
        unset.push_back("XSCREENSAVER_WINDOW");
    }
    const unsigned long target = window ? std::stoul(window->id(), nullptr, 16) : 0;
    const int width = window ? c.windowWidth : 3200;
    Saver saver({"-root", "--seed", "3", "--stats"}, env, unset);
    ASSERT_TRUE(waitForChildren(target, c.before)) << saver.err();
    ASSERT_TRUE(eachViewDraws(target, width, 900, c.before)) << saver.err();

    for (const auto& command : c.xrandr) {
        std::vector<std::string> argv{"xrandr"};
        argv.insert(argv.end(), command.begin(), command.end());
        ASSERT_EQ(0, runProgram(argv));
    }
    if (c.moveWindowToX >= 0) window->move(c.moveWindowToX, 0);
    if (c.after == c.before) sleepMs(1500);  // time enough to have re-made them, were they to be
    EXPECT_TRUE(waitForChildren(target, c.after)) << "now: " << mappedChildren(target).size() << " windows; "
                                                  << saver.err();
    EXPECT_TRUE(eachViewDraws(target, width, 900, c.after)) << saver.err();

    saver.signal(SIGTERM);
    ASSERT_EQ(0, saver.wait(10)) << saver.err();
    const std::string out = saver.out();
    EXPECT_EQ(c.after.empty() ? 1 : static_cast<int>(c.after.size()), viewsReported(out)) << out;
    const long before = c.before.empty() ? 1 : static_cast<long>(c.before.size());
    if (c.after == c.before) {
        EXPECT_EQ(before, statsFigure(out, "worlds built")) << "no view re-made; " << out;
    } else {
        EXPECT_GT(statsFigure(out, "worlds built"), before) << "the views re-made; " << out;
    }
}

const std::vector<std::string> deleteRight{"--delmonitor", "right"};
// A monitor inside the left one gets no view: nothing changes.
const std::vector<std::string> insideLeft{"--setmonitor", "inner", "800/212x450/119+100+100", "none"};

INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorsChange,
    ::testing::Values(
        ChangeCase{.name = "MonitorDeletedOnTheRoot", .inXScreenSaverWindow = false, .windowWidth = 0,
                   .xrandr = {deleteRight}, .moveWindowToX = -1, .before = {leftView, rightView},
                   .after = {leftView}},
        ChangeCase{.name = "MonitorDeletedInAnXScreenSaverWindow", .inXScreenSaverWindow = true,
                   .windowWidth = 3200, .xrandr = {deleteRight}, .moveWindowToX = -1,
                   .before = {leftView, rightView}, .after = {leftView}},
        ChangeCase{.name = "MonitorSplitInTwoOnTheRoot", .inXScreenSaverWindow = false, .windowWidth = 0,
                   .xrandr = {deleteRight, {"--setmonitor", "right", "800/212x900/238+1600+0", "none"},
                              {"--setmonitor", "far", "800/212x900/238+2400+0", "none"}},
                   .moveWindowToX = -1, .before = {leftView, rightView},
                   .after = {leftView, "800x900+1600+0", "800x900+2400+0"}},
        ChangeCase{.name = "MonitorInsideAnotherSetOnTheRoot", .inXScreenSaverWindow = false, .windowWidth = 0,
                   .xrandr = {insideLeft}, .moveWindowToX = -1, .before = {leftView, rightView},
                   .after = {leftView, rightView}},
        ChangeCase{.name = "MonitorInsideAnotherSetInAnXScreenSaverWindow", .inXScreenSaverWindow = true,
                   .windowWidth = 3200, .xrandr = {insideLeft}, .moveWindowToX = -1,
                   .before = {leftView, rightView}, .after = {leftView, rightView}},
        ChangeCase{.name = "XScreenSaverWindowMovedOntoTwoMonitors", .inXScreenSaverWindow = true,
                   .windowWidth = 1600, .xrandr = {}, .moveWindowToX = 800, .before = {},
                   .after = {"800x900+0+0", "800x900+800+0"}},
        ChangeCase{.name = "XScreenSaverWindowMovedWithinOneMonitor", .inXScreenSaverWindow = true,
                   .windowWidth = 800, .xrandr = {}, .moveWindowToX = 400, .before = {}, .after = {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A view's window that another client changes -------------------------------

// The view window at `rect` among the children of `parent`; 0 when none is.
::Window childAt(Display* d, ::Window parent, const std::string& rect) {
    ::Window root, up, *children = nullptr, found = 0;
    unsigned int n = 0;
    XQueryTree(d, parent, &root, &up, &children, &n);
    for (unsigned int i = 0; i < n && found == 0; ++i) {
        XWindowAttributes wa;
        if (XGetWindowAttributes(d, children[i], &wa) && wa.map_state == IsViewable &&
            std::to_string(wa.width) + "x" + std::to_string(wa.height) + "+" + std::to_string(wa.x) + "+" +
                    std::to_string(wa.y) == rect) {
            found = children[i];
        }
    }
    if (children) XFree(children);
    return found;
}

struct WhereCase {
    const char* name;
    bool inXScreenSaverWindow;  // a 3200 x 900 one; else the root window itself
};

void PrintTo(const WhereCase& c, std::ostream* os) { *os << c.name; }

class AViewWindowChanged : public TwoMonitors, public ::testing::WithParamInterface<WhereCase> {
protected:
    void SetUp() override {
        TwoMonitors::SetUp();
        if (HasFatalFailure()) return;
        std::map<std::string, std::string> env;
        if (GetParam().inXScreenSaverWindow) {
            window_ = std::make_unique<TestWindow>(3200, 900);
            ASSERT_TRUE(window_->ok());
            env["XSCREENSAVER_WINDOW"] = window_->id();
            target_ = std::stoul(window_->id(), nullptr, 16);
        }
        std::vector<std::string> unset;
        if (!window_) unset.push_back("XSCREENSAVER_WINDOW");
        saver_ = std::make_unique<Saver>(std::vector<std::string>{"-root", "--seed", "3", "--stats"}, env, unset);
        ASSERT_TRUE(waitForChildren(target_, {leftView, rightView})) << saver_->err();
        // Both views made and drawing: the saver's start-up is over.
        ASSERT_TRUE(eachViewDraws(target_, 3200, 900, {leftView, rightView})) << saver_->err();
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(nullptr, display_);
        right_ = childAt(display_, target_ != 0 ? target_ : DefaultRootWindow(display_), rightView);
        ASSERT_NE(0u, right_);
    }
    void TearDown() override {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    std::unique_ptr<TestWindow> window_;
    unsigned long target_ = 0;
    std::unique_ptr<Saver> saver_;
    Display* display_ = nullptr;
    ::Window right_ = 0;
};

// Another client destroys the right view's window: the left view draws on;
// a rebuild then makes a new world in the left one only, and the saver runs
// on. A saver that kept the destroyed window tried it again and ended.
TEST_P(AViewWindowChanged, DestroyedThenARebuildMakesAViewOnlyWhereAWindowIs) {
    XDestroyWindow(display_, right_);
    XSync(display_, False);
    ASSERT_TRUE(waitForChildren(target_, {leftView}));
    EXPECT_TRUE(eachViewDraws(target_, 3200, 900, {leftView})) << "the left view draws on; " << saver_->err();
    saver_->signal(SIGUSR1);
    sleepMs(1000);
    ASSERT_EQ(-1, saver_->wait(0)) << "ended after the rebuild; " << saver_->err();
    EXPECT_EQ(std::vector<std::string>{leftView}, mappedChildren(target_));
    EXPECT_TRUE(eachViewDraws(target_, 3200, 900, {leftView})) << "the new view draws; " << saver_->err();
    saver_->signal(SIGTERM);
    ASSERT_EQ(0, saver_->wait(10)) << saver_->err();
    const std::string out = saver_->out();
    EXPECT_EQ(3, statsFigure(out, "worlds built")) << "two views, then one; " << out;
    EXPECT_EQ(1, viewsReported(out)) << out;
}

// Another client resizes the right view's window to a quarter of it: the
// view takes its real size at once and shows the whole plane in it, the
// ellipse at half its place, where one that kept its old size showed a
// quarter of the plane.
TEST_P(AViewWindowChanged, ResizedTakesItsRealSize) {
    XResizeWindow(display_, right_, 800, 450);
    XSync(display_, False);
    bool ellipse = false;
    for (int look = 0; look < 200 && !ellipse; ++look) {
        const Image image = grabWindow(target_, 1600, 0, 800, 450);
        ellipse = image.width == 800 && near(image.at(25, 100), red) && near(image.at(8, 100), red) &&
                  near(image.at(42, 100), red);
        if (!ellipse) sleepMs(50);
    }
    EXPECT_TRUE(ellipse) << "the whole plane in 800 x 450; " << saver_->err();
    EXPECT_TRUE(eachViewDraws(target_, 3200, 900, {leftView, "800x450+1600+0"})) << saver_->err();
    saver_->signal(SIGTERM);
    ASSERT_EQ(0, saver_->wait(10)) << saver_->err();
    EXPECT_NE(std::string::npos, saver_->out().find(" frames, 800x450, ")) << saver_->out();
    EXPECT_EQ(2, statsFigure(saver_->out(), "worlds built")) << "no view re-made; " << saver_->out();
}

// Another client replaces the right view window's _NET_WM_STATE as fast as
// the server takes it: the state is read once a batch of events, so both
// views draw on and the saver's memory stays flat, where a read per change
// stopped both and grew it by gigabytes.
TEST_P(AViewWindowChanged, ItsStateFloodedBothViewsDrawOn) {
    StateFlood flood(server_->name(), right_);
    sleepMs(1500);  // the flood at its height
    const long settledKb = residentKb(saver_->pid());
    sleepMs(3000);
    const bool drawing = eachViewDraws(target_, 3200, 900, {leftView, rightView});
    const long endKb = residentKb(saver_->pid());
    flood.stop();
    EXPECT_GT(flood.changes(), 10000) << "a flood";
#ifndef VELSTRADE_SANITIZED_BINARY
    // The sanitized saver reads more slowly than the server sends, and its
    // allocator holds every event buffer it frees in quarantine: it is held
    // to its views and its end only.
    EXPECT_TRUE(drawing) << flood.changes() << " changes";
    ASSERT_GT(settledKb, 0);
    // A queue of the changes grew by hundreds of megabytes a second.
    EXPECT_LE(endKb - settledKb, floodGrowthBoundKb(flood.changes()))
        << "from " << settledKb << " kB to " << endKb << " kB with " << flood.changes() << " changes";
#else
    (void)drawing;
    (void)settledKb;
    (void)endKb;
#endif
    saver_->signal(SIGTERM);
    ASSERT_EQ(0, saver_->wait(10)) << saver_->err();
    EXPECT_EQ(2, viewsReported(saver_->out())) << saver_->out();
    EXPECT_EQ(2, statsFigure(saver_->out(), "worlds built")) << saver_->out();
}

INSTANTIATE_TEST_SUITE_P(Where, AViewWindowChanged,
                         ::testing::Values(WhereCase{"OnTheRootWindow", false},
                                           WhereCase{"InAnXScreenSaverWindow", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
