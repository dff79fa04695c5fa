// The real velstrade binary with -root on a screen of two monitors: one
// Xvfb screen of 3200 x 900 split by RandR into two monitors of 1600 x 900.
// A view on each monitor, each showing the whole plane, on the root window
// and inside an XScreenSaver window that covers both.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/SaverHarness.h"

namespace {

using namespace harness;

class TwoMonitors : public ::testing::Test {
protected:
    void SetUp() override {
        // -noreset (the harness's servers have it): without it the monitors
        // would go with the server reset when the last client leaves.
        server_ = std::make_unique<PrivateXvfb>("3200x900x24");
        ASSERT_FALSE(server_->name().empty()) << "Xvfb did not start (scripts/install-deps.sh installs it)";
        setenv("DISPLAY", server_->name().c_str(), 1);
        // The left monitor takes over Xvfb's one output; the right has none.
        ASSERT_EQ(0, runProgram({"xrandr", "--setmonitor", "left", "1600/423x900/238+0+0", "screen"}))
            << "xrandr (scripts/install-deps.sh installs it)";
        ASSERT_EQ(0, runProgram({"xrandr", "--setmonitor", "right", "1600/423x900/238+1600+0", "none"}));
    }
    std::unique_ptr<PrivateXvfb> server_;
};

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
    Saver saver({"-root", "--seed", "3", "--stats"}, env, unset);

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

}  // namespace
