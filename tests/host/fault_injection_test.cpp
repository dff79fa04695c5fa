// The real velstrade binary against what a desktop does to a process: the X
// server killed at spread moments of start-up and running, stop signals at
// spread moments from the start of main, standard descriptors closed at exec,
// a log reader that left, a stop request behind a flood of other signals, the
// window destroyed during start-up, a display without GLX. Every run must
// end with its stated exit status and line: never by a signal, never by the
// test's timeout.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/SaverHarness.h"

namespace {

using namespace harness;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

#ifdef VELSTRADE_SANITIZED_BINARY
// LeakSanitizer scans the whole heap at exit, which alone takes 50-150 ms,
// and every start-up step runs several times slower.
constexpr double stopBoundMs = 600.0;
#else
constexpr double stopBoundMs = 100.0;  // XScreenSaver waits this long before it kills a hack
#endif

const char lostLine[] = "velstrade: lost the connection to the X server\n";

// The saver's own lines ("velstrade: ..."), each with its newline; event
// lines ("<time> velstrade[pid:tid] ...") are left out.
std::vector<std::string> saverLines(const std::string& err) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        end = end == std::string::npos ? err.size() : end + 1;
        const std::string line = err.substr(start, end - start);
        if (line.rfind("velstrade: ", 0) == 0) lines.push_back(line);
        start = end;
    }
    return lines;
}

// A private 640 x 360 server of the test's own, with $DISPLAY naming it
// for the test's windows and the saver.
class OnPrivateServer : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<PrivateXvfb>("640x360x24");
        ASSERT_FALSE(server_->name().empty()) << "Xvfb did not start";
        setenv("DISPLAY", server_->name().c_str(), 1);
    }
    const std::string& display() const { return server_->name(); }
    std::unique_ptr<PrivateXvfb> server_;
};

// ---- The X server killed ---------------------------------------------------

struct ServerKillCase {
    const char* name;
    bool root;    // -root on the server's root window, else a window of its own
    int delayMs;  // after exec
};

void PrintTo(const ServerKillCase& c, std::ostream* os) { *os << c.name; }

class ServerKilled : public ::testing::TestWithParam<ServerKillCase> {};

TEST_P(ServerKilled, EndsWithExitOneAndOneLine) {
    const ServerKillCase& c = GetParam();
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        PrivateXvfb server("640x360x24");
        ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
        std::vector<std::string> args{"-display", server.name()};
        if (c.root) {
            args.push_back("-root");
        } else {
            args.insert(args.end(), {"-geometry", "320x180"});
        }
        Saver saver(Launch{args, {}, {"XSCREENSAVER_WINDOW"}, {}, false});
        std::this_thread::sleep_until(saver.startedAt() + std::chrono::milliseconds(c.delayMs));
        server.kill();
        const int status = saver.wait(20);
        const std::string err = saver.err();
        ASSERT_NE(-1, status) << "still running 20 s after the server died; " << err;
        EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128 << "; " << err;
        EXPECT_EQ(1, status) << err;
        // Killed before the saver connected, the display cannot be opened;
        // after, the connection is lost. One line of the saver's own either
        // way, the last, after any event lines of the world that ran.
        const std::vector<std::string> own = saverLines(err);
        ASSERT_EQ(1u, own.size()) << err;
        EXPECT_TRUE(own[0] == lostLine || own[0].rfind("velstrade: cannot open display \"" + server.name() + "\"", 0) == 0)
            << err;
        EXPECT_EQ(own[0], err.substr(err.size() - own[0].size())) << err;
    }
}

std::vector<ServerKillCase> serverKillCases() {
    static std::vector<std::string> names;  // the cases keep pointers into it
    std::vector<ServerKillCase> cases;
    const int delays[] = {0, 5, 10, 15, 20, 25, 30, 40, 50, 60, 80, 100, 130, 170, 220, 300, 450};
    names.reserve(2 * std::size(delays));
    for (bool root : {false, true}) {
        for (int ms : delays) {
            names.push_back(std::string(root ? "Root" : "OwnWindow") + "At" + std::to_string(ms) + "ms");
            cases.push_back({names.back().c_str(), root, ms});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Moments, ServerKilled, ::testing::ValuesIn(serverKillCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Stop and rebuild signals from the start of main ------------------------

struct StopCase {
    const char* name;
    int signal;
    int delayMs;  // after the handlers are in place
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopDuringStartUp : public OnPrivateServer, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopDuringStartUp, EndsCleanlyWithinTheBound) {
    const StopCase& c = GetParam();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Saver saver({"-display", display(), "-geometry", "320x180"});
        // Before the handlers, the dynamic loader is still at work: no
        // program can catch a signal there.
        ASSERT_TRUE(saver.waitForHandler(SIGTERM, 10)) << saver.err();
        sleepMs(c.delayMs);
        const auto sent = Clock::now();
        saver.signal(c.signal);
        const int status = saver.wait(10);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128;
        EXPECT_EQ(0, status) << saver.err();
        EXPECT_TRUE(saverLines(saver.err()).empty()) << saver.err();
        EXPECT_LT(ms, stopBoundMs);
    }
}

std::vector<StopCase> stopCases() {
    static std::vector<std::string> names;
    std::vector<StopCase> cases;
    const int delays[] = {0, 1, 2, 4, 7, 10, 15, 20, 30, 45, 60, 80, 110, 150, 200, 300};
    names.reserve(2 * std::size(delays));
    for (auto [signal, label] : {std::pair{SIGTERM, "Term"}, {SIGINT, "Int"}}) {
        for (int ms : delays) {
            names.push_back(std::string(label) + "At" + std::to_string(ms) + "ms");
            cases.push_back({names.back().c_str(), signal, ms});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Moments, StopDuringStartUp, ::testing::ValuesIn(stopCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct RebuildCase {
    const char* name;
    int delayMs;
};

void PrintTo(const RebuildCase& c, std::ostream* os) { *os << c.name; }

class RebuildDuringStartUp : public OnPrivateServer, public ::testing::WithParamInterface<RebuildCase> {};

TEST_P(RebuildDuringStartUp, IsNeverFatal) {
    Saver saver({"-display", display(), "-geometry", "320x180", "--frames", "5", "-delay", "0"});
    ASSERT_TRUE(saver.waitForHandler(SIGUSR1, 10)) << saver.err();
    sleepMs(GetParam().delayMs);
    saver.signal(SIGUSR1);
    const int status = saver.wait(30);
    EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128;
    EXPECT_EQ(0, status) << saver.err();
}

INSTANTIATE_TEST_SUITE_P(Moments, RebuildDuringStartUp,
                         ::testing::Values(RebuildCase{"At0ms", 0}, RebuildCase{"At3ms", 3}, RebuildCase{"At10ms", 10},
                                           RebuildCase{"At30ms", 30}, RebuildCase{"At60ms", 60},
                                           RebuildCase{"At120ms", 120}, RebuildCase{"At250ms", 250}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop request is kept as a flag: no number of other signals before it,
// with the saver blocked on a stalled server, can crowd it out.
class StopRequest : public OnPrivateServer {};

TEST_F(StopRequest, SurvivesAFloodOfRebuildSignals) {
    TestWindow window(320, 180);
    ASSERT_TRUE(window.ok());
    Saver saver({"-window-id", window.id(), "-delay", "0"});
    ASSERT_TRUE(window.waitFor(10, 40, red)) << saver.err();
    server_->stall();
    // Each one handled before the next is sent: signals of one kind that
    // wait together count once. 70,000 wake-ups overflow a 64 KiB pipe.
    for (int i = 0; i < 70000; ++i) {
        saver.signal(SIGUSR1);
        while (saver.pending(SIGUSR1)) {
        }
    }
    saver.signal(SIGTERM);
    server_->resume();
    const int status = saver.wait(20);
    EXPECT_FALSE(saver.signalled());
    EXPECT_EQ(0, status) << saver.err();
}

// ---- Standard descriptors and the log reader -------------------------------

struct DescriptorCase {
    const char* name;
    std::vector<int> closed;
    bool stderrReaderGone;
};

void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.name; }

class Descriptors : public OnPrivateServer, public ::testing::WithParamInterface<DescriptorCase> {};

// Seed 1 writes event lines within its first few hundred frames: with a bad
// descriptor under the log, they would go into the X connection or the wake
// pipe, or kill the saver with SIGPIPE.
TEST_P(Descriptors, TheSaverDrawsOnThroughItsEventLinesAndStopsOnTerm) {
    TestWindow window(320, 180);
    ASSERT_TRUE(window.ok());
    Saver saver(Launch{{"-window-id", window.id(), "--seed", "1", "-delay", "0"}, {}, {}, GetParam().closed,
                       GetParam().stderrReaderGone});
    ASSERT_TRUE(window.waitFor(10, 40, red)) << saver.err();
    sleepMs(2500);  // hundreds of frames, and their event lines
    ASSERT_EQ(-1, saver.wait(0)) << "ended early with " << saver.wait(0) << "; " << saver.err();
    EXPECT_TRUE(window.waitFor(10, 40, red)) << "still drawing";
    saver.signal(SIGTERM);
    const int status = saver.wait(10);
    EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128;
    EXPECT_EQ(0, status);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Descriptors,
    ::testing::Values(DescriptorCase{"AllThreeClosed", {0, 1, 2}, false},
                      DescriptorCase{"StdinAndStderrClosed", {0, 2}, false},
                      DescriptorCase{"StdoutAndStderrClosed", {1, 2}, false},
                      DescriptorCase{"StderrClosed", {2}, false},
                      DescriptorCase{"StdinAndStdoutClosed", {0, 1}, false},
                      DescriptorCase{"LogReaderGone", {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The window destroyed during start-up ----------------------------------

struct DestroyCase {
    const char* name;
    int delayMs;  // after exec
};

void PrintTo(const DestroyCase& c, std::ostream* os) { *os << c.name; }

class WindowDestroyedDuringStartUp : public OnPrivateServer, public ::testing::WithParamInterface<DestroyCase> {};

// Before the saver looks, the window does not exist; while the view is being
// made, the view says so and the saver names the window; once the saver
// runs, it ends silently, as it does when a locker takes its window away.
TEST_P(WindowDestroyedDuringStartUp, EndsWithALineThatNamesTheWindowOrSilently) {
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        TestWindow window(320, 180);
        ASSERT_TRUE(window.ok());
        const std::string id = window.id();
        Saver saver({"-window-id", id});
        std::this_thread::sleep_until(saver.startedAt() + std::chrono::milliseconds(GetParam().delayMs));
        window.destroy();
        const int status = saver.wait(20);
        const std::string err = saver.err();
        ASSERT_NE(-1, status) << err;
        EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128 << "; " << err;
        if (status == 0) {
            EXPECT_TRUE(saverLines(err).empty()) << err;
            continue;
        }
        EXPECT_EQ(1, status) << err;
        const bool notThere = err == "velstrade: window " + id + " does not exist\n";
        const std::string viewLine = "] Couldn't initialize OpenGL view.\n";
        const std::size_t at = err.find(viewLine);
        const bool viewFailed = at != std::string::npos && lineCount(err) == 2 &&
                                err.substr(at + viewLine.size()) ==
                                    "velstrade: window " + id + " was destroyed during start-up\n";
        EXPECT_TRUE(notThere || viewFailed) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, WindowDestroyedDuringStartUp,
                         ::testing::Values(DestroyCase{"At0ms", 0}, DestroyCase{"At20ms", 20},
                                           DestroyCase{"At40ms", 40}, DestroyCase{"At60ms", 60},
                                           DestroyCase{"At70ms", 70}, DestroyCase{"At80ms", 80},
                                           DestroyCase{"At90ms", 90}, DestroyCase{"At110ms", 110},
                                           DestroyCase{"At150ms", 150}, DestroyCase{"At250ms", 250}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- One line for every fault ----------------------------------------------

TEST(ScreenshotFaults, TheWindowDestroyedLeavesNoFileAndSaysWhy) {
    PrivateXvfb server("640x360x24");
    ASSERT_FALSE(server.name().empty());
    setenv("DISPLAY", server.name().c_str(), 1);
    TestWindow window(320, 180);
    ASSERT_TRUE(window.ok());
    const std::string png = tempPath("gone.png");
    unlink(png.c_str());
    Saver saver({"-window-id", window.id(), "--screenshot", png});
    ASSERT_TRUE(window.waitFor(10, 40, red)) << saver.err();
    const std::string id = window.id();
    window.destroy();
    EXPECT_EQ(0, saver.wait(10));
    EXPECT_EQ("velstrade: no screenshot written: window " + id + " was destroyed\n", saver.err());
    EXPECT_NE(0, access(png.c_str(), F_OK)) << "no file";
}

TEST(ScreenshotFaults, AFullDiskGivesOurLineOnly) {
    PrivateXvfb server("1600x900x24");
    ASSERT_FALSE(server.name().empty());
    Saver saver({"-display", server.name(), "--frames", "2", "-delay", "0", "--screenshot", "/dev/full"});
    EXPECT_EQ(1, saver.wait(30));
    EXPECT_EQ("velstrade: cannot write /dev/full: Write Error\n", saver.err());
}

struct NoGlxCase {
    const char* name;
    std::vector<std::string> args;
    const char* lastLine;
};

void PrintTo(const NoGlxCase& c, std::ostream* os) { *os << c.name; }

class DisplayWithoutGlx : public ::testing::TestWithParam<NoGlxCase> {};

TEST_P(DisplayWithoutGlx, SaysSo) {
    PrivateXvfb server("640x360x24", {"-extension", "GLX"});
    ASSERT_FALSE(server.name().empty());
    std::vector<std::string> args{"-display", server.name()};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    Saver saver(Launch{args, {}, {"XSCREENSAVER_WINDOW"}, {}, false});
    EXPECT_EQ(1, saver.wait(30));
    const std::string err = saver.err();
    const std::string last = GetParam().lastLine;
    ASSERT_GE(err.size(), last.size()) << err;
    EXPECT_EQ(last, err.substr(err.size() - last.size())) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayWithoutGlx,
    ::testing::Values(NoGlxCase{"OwnWindow", {}, "velstrade: the display has no GLX extension\n"},
                      NoGlxCase{"Root", {"-root"}, " has no GLX-capable visual\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
