// The real velstrade binary against what a desktop does to a process: the X
// server killed at spread moments of start-up and running, stop signals at
// spread moments from exec and from the start of main, standard descriptors
// closed at exec, a log reader that left, a stop request behind a flood of
// other signals, the window destroyed during start-up, a display without GLX,
// outputs nobody reads (a stderr or stdout pipe, the system log's socket), stop
// signals blocked by the parent, a file size limit on stderr, stdout on a full
// device, control characters in outside text, screenshots that must not cost a
// file, floods and sizes from other clients, a GL driver that cannot load, a
// server stalled at a stop, a fault inside malloc after the late stop's cut,
// HUP and signals other processes send, stderr on a frozen file system. Every
// run must end with its stated exit status and line: never by a signal, never
// by the test's timeout.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/OnPrivateServer.h"
#include "support/PrivateMounts.h"
#include "support/SaverHarness.h"

namespace {

using namespace harness;

// Each table's cases are named by their `name`.
const auto caseName = [](const auto& info) { return std::string(info.param.name); };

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
        Saver saver(
        Launch{.args = args, .env = {}, .unset = {"XSCREENSAVER_WINDOW"}, .closedFds = {}, .stderrReaderGone = false});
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
                         caseName);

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
        const double ms = saver.endedMsAfter(sent);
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
                         caseName);

// TERM at spread moments from exec, with no wait for the handlers: the
// saver ends with status 0 and its --stats report every time, also before
// a frame, a view or the display. Only a TERM that comes while the dynamic
// loader still maps the program, before the program's first instruction,
// can end it by the signal: the test tells those from the rest by whether
// the process had its handler when the signal went.

long statsFigure(const std::string& out, const std::string& name);

// Whether process `pid` catches `number` now (its SigCgt).
bool catchesNow(pid_t pid, int number) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("SigCgt:", 0) == 0) return (std::strtoull(line.c_str() + 7, nullptr, 16) >> (number - 1)) & 1;
    }
    return false;
}

struct ExecStopCase {
    const char* name;
    int delayMs;  // after the fork that execs the saver
};

void PrintTo(const ExecStopCase& c, std::ostream* os) { *os << c.name; }

class StopFromExec : public OnPrivateServer, public ::testing::WithParamInterface<ExecStopCase> {};

TEST_P(StopFromExec, EndsWithStatusZeroAndItsReport) {
    const ExecStopCase& c = GetParam();
    int beforeTheProgram = 0;
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Saver saver(Launch{.args = {"-display", display(), "-geometry", "320x180", "--stats"},
                           .env = {},
                           .unset = {"XSCREENSAVER_WINDOW"},
                           .closedFds = {},
                           .stderrReaderGone = false});
        std::this_thread::sleep_until(saver.startedAt() + std::chrono::milliseconds(c.delayMs));
        const bool caught = catchesNow(saver.pid(), SIGTERM);
        saver.signal(SIGTERM);
        const int status = saver.wait(20);
        ASSERT_NE(-1, status) << "still running 20 s after TERM; " << saver.err();
        if (!caught && saver.signalled() && status == 128 + SIGTERM) {
            ++beforeTheProgram;
            continue;
        }
        EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128 << " with its handler in place";
        EXPECT_EQ(0, status) << saver.err();
        const std::string out = saver.out();
        EXPECT_EQ(0u, out.rfind("frames: ", 0)) << "no report: " << out;
        EXPECT_NE(std::string::npos, out.find("\ndisplay refresh: ")) << "the report cut short: " << out;
        EXPECT_GE(statsFigure(out, "frames"), 0) << out;
        EXPECT_TRUE(saverLines(saver.err()).empty()) << saver.err();
    }
    RecordProperty("stopsBeforeTheProgram", beforeTheProgram);
}

INSTANTIATE_TEST_SUITE_P(Moments, StopFromExec,
                         ::testing::Values(ExecStopCase{"At0ms", 0}, ExecStopCase{"At1ms", 1},
                                           ExecStopCase{"At2ms", 2}, ExecStopCase{"At3ms", 3},
                                           ExecStopCase{"At5ms", 5}, ExecStopCase{"At8ms", 8},
                                           ExecStopCase{"At12ms", 12}, ExecStopCase{"At20ms", 20},
                                           ExecStopCase{"At35ms", 35}, ExecStopCase{"At50ms", 50},
                                           ExecStopCase{"At75ms", 75}, ExecStopCase{"At100ms", 100}),
                         caseName);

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
                         caseName);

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
    Saver saver(Launch{.args = {"-window-id", window.id(), "--seed", "1", "-delay", "0"}, .env = {}, .unset = {},
                       .closedFds = GetParam().closed, .stderrReaderGone = GetParam().stderrReaderGone});
    ASSERT_TRUE(window.waitFor(10, 40, red)) << saver.err();
    sleepMs(2500);  // hundreds of frames, and their event lines
    ASSERT_EQ(-1, saver.wait(0)) << "ended early with " << saver.wait(0) << "; " << saver.err();
    EXPECT_TRUE(window.waitForNewFrame()) << "still drawing after its event lines";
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
    caseName);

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
                         caseName);

// ---- One line for every fault ----------------------------------------------

// These compare the whole of stderr, so the world must log no event of its
// own while they run: seed 44 logs its first in frame 1008, some 17 s in at
// 60 Hz.
const char quietSeed[] = "44";

TEST(ScreenshotFaults, TheWindowDestroyedLeavesNoFileAndSaysWhy) {
    PrivateXvfb server("640x360x24");
    ASSERT_FALSE(server.name().empty());
    setenv("DISPLAY", server.name().c_str(), 1);
    TestWindow window(320, 180);
    ASSERT_TRUE(window.ok());
    const std::string png = tempPath("gone.png");
    unlink(png.c_str());
    Saver saver({"-window-id", window.id(), "--seed", quietSeed, "--screenshot", png});
    ASSERT_TRUE(window.waitFor(10, 40, red)) << saver.err();
    const std::string id = window.id();
    window.destroy();
    EXPECT_EQ(0, saver.wait(10));
    EXPECT_EQ("velstrade: no screenshot written: window " + id + " was destroyed\n", saver.err());
    EXPECT_NE(0, access(png.c_str(), F_OK)) << "no file";
}

TEST(ScreenshotFaults, ADeviceIsRefusedWithOurLineOnly) {
    PrivateXvfb server("1600x900x24");
    ASSERT_FALSE(server.name().empty());
    Saver saver({"-display", server.name(), "--seed", quietSeed, "--frames", "2", "-delay", "0", "--screenshot",
                 "/dev/full"});
    EXPECT_EQ(1, saver.wait(30));
    EXPECT_EQ("velstrade: cannot write /dev/full: not a regular file\n", saver.err());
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
    Saver saver(
        Launch{.args = args, .env = {}, .unset = {"XSCREENSAVER_WINDOW"}, .closedFds = {}, .stderrReaderGone = false});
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
    caseName);

// ---- Outputs nobody reads ----------------------------------------------------

// Seed 6 writes an event line in its very first frame (checked below): a
// saver that has drawn a frame has had a line to write.
const char loggingSeed[] = "6";

const std::regex stampedLine("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} velstrade\\[\\d+:\\d+\\] [^\\n]*\\n");

// Whether `text` is nothing but whole stamped event lines; their number in
// `count`.
bool wholeStampedLines(const std::string& text, int* count) {
    *count = 0;
    for (std::sregex_iterator at(text.begin(), text.end(), stampedLine), end; at != end; ++at) {
        if (at->position() != 0 && text[static_cast<std::size_t>(at->position()) - 1] != '\n') return false;
        ++*count;
    }
    return lineCount(text) == *count && (text.empty() || text.back() == '\n');
}

// The first figure of a --stats line ("frames: 412" -> 412); -1 when missing.
long statsFigure(const std::string& out, const std::string& name) {
    const std::size_t at = out.find(name + ": ");
    return at == std::string::npos ? -1 : std::atol(out.c_str() + at + name.size() + 2);
}

// A pipe of the test's own, its read end non-blocking and never handed on.
// fill() writes through a description of the test's own, so the one the
// saver gets stays a blocking one, as a parent's pipe is.
class TestPipe {
public:
    TestPipe() {
        if (pipe2(ends_, O_CLOEXEC) != 0) ends_[0] = ends_[1] = -1;
        if (ends_[0] >= 0) fcntl(ends_[0], F_SETFL, O_NONBLOCK);
    }
    ~TestPipe() {
        for (int fd : ends_)
            if (fd >= 0) close(fd);
    }
    TestPipe(const TestPipe&) = delete;
    TestPipe& operator=(const TestPipe&) = delete;

    bool ok() const { return ends_[0] >= 0; }
    int writer() const { return ends_[1]; }
    // Fills the pipe to the last byte: how many it took.
    long fill() {
        const int fd = open(("/proc/self/fd/" + std::to_string(ends_[1])).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return 0;
        long total = 0;
        char block[4096];
        std::memset(block, 'x', sizeof block);
        for (std::size_t size : {sizeof block, std::size_t{1}}) {
            ssize_t n = 0;
            while ((n = write(fd, block, size)) > 0) total += n;
        }
        close(fd);
        return total;
    }
    // What the pipe holds now, without waiting.
    std::string drain() {
        std::string text;
        char buffer[65536];
        ssize_t n = 0;
        while ((n = read(ends_[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
    // Reads on until `done` holds for what came since the call, for at most
    // `seconds`.
    template <class Done>
    std::string readUntil(double seconds, Done done) {
        std::string text;
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (!done(text) && Clock::now() < deadline) {
            pollfd fd = {ends_[0], POLLIN, 0};
            poll(&fd, 1, 20);
            text += drain();
        }
        return text;
    }

private:
    int ends_[2] = {-1, -1};
};

// Sends TERM and waits: the milliseconds until the saver's own end
// (Saver::endedAt), its exit status in `status`.
double stopAndTime(Saver& saver, int* status, int number = SIGTERM) {
    const auto sent = Clock::now();
    saver.signal(number);
    *status = saver.wait(10);
    return saver.endedMsAfter(sent);
}

class UnreadOutputs : public OnPrivateServer {};

TEST_F(UnreadOutputs, TheLoggingSeedLogsInItsFirstFrame) {
    Saver saver({"-display", display(), "-geometry", "160x90", "--seed", loggingSeed, "--frames", "1", "-delay", "0"});
    EXPECT_EQ(0, saver.wait(30)) << saver.err();
    int lines = 0;
    EXPECT_TRUE(wholeStampedLines(saver.err(), &lines)) << saver.err();
    EXPECT_GE(lines, 1) << "the tests of unread outputs rely on a line in the first frame";
}

// Where the log goes, and whether its reader comes back.
struct UnreadLogCase {
    const char* name;
    bool syslog;     // the system log's socket, else a stderr pipe
    bool readAgain;  // the reader empties it once the saver has drawn on
};

void PrintTo(const UnreadLogCase& c, std::ostream* os) { *os << c.name; }

// The system log's socket, /dev/log, as a socket of the test's own: the
// process moves into a mount namespace of its own, where /dev is a copy of
// the real one but for "log". It needs root; the namespace ends with the
// test process.
class PrivateSystemLog {
public:
    // Empty when it is set up; else why not.
    std::string setUp() {
        if (geteuid() != 0) return "needs root for a mount namespace";
        if (std::string why = enterPrivateMountNamespace(); !why.empty()) return why;
        const int old = open("/dev", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (old < 0) return "cannot open /dev";
        if (mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=0755") != 0) return "cannot mount a tmpfs on /dev";
        DIR* dir = fdopendir(dup(old));
        while (dirent* entry = dir ? readdir(dir) : nullptr) {
            const std::string name = entry->d_name;
            if (name == "." || name == ".." || name == "log") continue;
            const std::string from = "/proc/self/fd/" + std::to_string(old) + "/" + name, to = "/dev/" + name;
            struct stat st{};
            if (fstatat(old, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISLNK(st.st_mode)) {
                char target[4096];
                const ssize_t n = readlinkat(old, name.c_str(), target, sizeof target - 1);
                if (n > 0 && symlink(std::string(target, static_cast<std::size_t>(n)).c_str(), to.c_str()) != 0) {
                }
                continue;
            }
            if (S_ISDIR(st.st_mode) ? mkdir(to.c_str(), 0755) != 0 : mknod(to.c_str(), S_IFREG | 0644, 0) != 0) continue;
            mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr);
        }
        if (dir) closedir(dir);
        close(old);
        if (access("/dev/null", W_OK) != 0) return "no /dev/null in the copy of /dev";
        socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "/dev/log");
        if (bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return "cannot bind /dev/log";
        return {};
    }
    ~PrivateSystemLog() {
        if (socket_ >= 0) close(socket_);
    }
    // Fills its queue with messages of the test's own: how many it took.
    int fill() {
        const int client = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "/dev/log");
        int count = 0;
        if (connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            while (send(client, "x", 1, 0) == 1) ++count;
        }
        close(client);
        return count;
    }
    // The messages it holds now, without waiting.
    std::vector<std::string> drain() {
        std::vector<std::string> messages;
        char buffer[8192];
        ssize_t n = 0;
        while ((n = recv(socket_, buffer, sizeof buffer, 0)) >= 0) messages.emplace_back(buffer, static_cast<std::size_t>(n));
        return messages;
    }

private:
    int socket_ = -1;
};

class StopWhileOutputIsBlocked : public OnPrivateServer, public ::testing::WithParamInterface<UnreadLogCase> {};

// The log is full before the first line: the saver drops the lines it does
// not take and draws on, a stop ends it at once, and a reader that comes
// back finds the number of lines dropped in one line before the next ones.
TEST_P(StopWhileOutputIsBlocked, TheSaverDrawsOnAndStopsAtOnce) {
    const UnreadLogCase& c = GetParam();
    TestPipe pipe;
    PrivateSystemLog systemLog;
    ASSERT_TRUE(pipe.ok());
    if (c.syslog) {
        const std::string why = systemLog.setUp();
        if (!why.empty()) {
            if (std::getenv("CI") != nullptr) FAIL() << why;
            GTEST_SKIP() << why;
        }
        ASSERT_GT(systemLog.fill(), 0);
    } else {
        ASSERT_GT(pipe.fill(), 0);
    }
    TestWindow window(320, 180);
    ASSERT_TRUE(window.ok());
    std::vector<std::string> args{"-window-id", window.id(), "--seed", loggingSeed, "--stats"};
    if (c.syslog) args.push_back("--syslog");
    Launch launch{.args = args, .env = {}, .unset = {}, .closedFds = {}, .stderrReaderGone = false};
    if (!c.syslog) launch.stderrFd = pipe.writer();
    Saver saver(launch);
    // The first frame, and its line, are behind it; frames after it follow.
    ASSERT_TRUE(window.waitFor(10, 40, red)) << "no frame drawn: blocked on its first line?";
    sleepMs(1000);
    ASSERT_EQ(-1, saver.wait(0)) << saver.err();

    std::string report;  // what came to the log once it was read again
    std::vector<std::string> messages;
    const std::string droppedLine = " dropped while the log took no lines";
    if (c.readAgain) {
        // Stop at the first event line after the report.
        auto reported = [&](const std::string& text) {
            const std::size_t at = text.find(droppedLine);
            return at != std::string::npos && text.find("\n", text.find("\n", at) + 1) != std::string::npos;
        };
        if (c.syslog) {
            systemLog.drain();
            const auto deadline = Clock::now() + std::chrono::seconds(30);
            while (messages.size() < 2 && Clock::now() < deadline) {
                for (auto& m : systemLog.drain()) messages.push_back(m);
                sleepMs(20);
            }
        } else {
            pipe.drain();
            report = pipe.readUntil(30, reported);
        }
    }
    int status = 0;
    const double ms = stopAndTime(saver, &status);
    EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128;
    EXPECT_EQ(0, status) << saver.err();
    EXPECT_LT(ms, stopBoundMs);
    EXPECT_GT(statsFigure(saver.out(), "frames"), 1) << saver.out();

    if (!c.readAgain) {
        // Nothing of the saver's went in, not even part of a line.
        if (c.syslog) {
            for (const std::string& m : systemLog.drain()) EXPECT_EQ("x", m);
        } else {
            const std::string left = pipe.drain();
            EXPECT_EQ(std::string::npos, left.find_first_not_of('x')) << left.substr(left.find_first_not_of('x'));
        }
        return;
    }
    if (c.syslog) {
        for (auto& m : systemLog.drain()) messages.push_back(m);
        // The report, then the lines as they came, framed as syslog(3) does.
        ASSERT_GE(messages.size(), 2u) << saver.err();
        const std::string head = "velstrade[" + std::to_string(saver.pid()) + "]: ";
        const std::regex framed("<13>[A-Z][a-z]{2} [ 0-9]\\d \\d{2}:\\d{2}:\\d{2} velstrade\\[" +
                                std::to_string(saver.pid()) + "\\]: [^\\n]+");
        for (const std::string& m : messages) EXPECT_TRUE(std::regex_match(m, framed)) << m;
        const std::size_t at = messages[0].find(head);
        const long dropped = std::atol(messages[0].c_str() + at + head.size());
        EXPECT_NE(std::string::npos, messages[0].find(droppedLine)) << messages[0];
        EXPECT_GE(dropped, 1) << messages[0];
        // Every event line went to stderr; the system log took the ones
        // after the report and counted the ones before.
        int lines = 0;
        ASSERT_TRUE(wholeStampedLines(saver.err(), &lines)) << saver.err();
        EXPECT_EQ(lines, dropped + static_cast<long>(messages.size()) - 1) << saver.err();
        return;
    }
    int lines = 0;
    ASSERT_TRUE(wholeStampedLines(report, &lines)) << report;
    ASSERT_GE(lines, 2) << report;
    const std::string first = report.substr(0, report.find('\n') + 1);
    const std::regex reportLine("[^\\n]*\\] (\\d+) lines? dropped while the log took no lines\\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(first, m, reportLine)) << report;
    EXPECT_GE(std::stol(m[1]), 1) << report;
}

INSTANTIATE_TEST_SUITE_P(Cases, StopWhileOutputIsBlocked,
                         ::testing::Values(UnreadLogCase{"StderrPipeNobodyReads", false, false},
                                           UnreadLogCase{"StderrPipeReadAgain", false, true},
                                           UnreadLogCase{"SystemLogNobodyReads", true, false},
                                           UnreadLogCase{"SystemLogReadAgain", true, true}),
                         caseName);

// --stats into a stdout pipe that is full: the report waits for its reader,
// but not past a stop, and a report that did not go is an error.
struct FullStdoutCase {
    const char* name;
    bool ownEnd;     // --frames 3: the loop ends by itself, and the report waits; else TERM ends the loop
    bool readAgain;  // the reader empties the pipe instead of a stop
};

void PrintTo(const FullStdoutCase& c, std::ostream* os) { *os << c.name; }

class StopWhileStdoutIsFull : public OnPrivateServer, public ::testing::WithParamInterface<FullStdoutCase> {};

TEST_P(StopWhileStdoutIsFull, TheStatsReportWaitsButNotPastAStop) {
    const FullStdoutCase& c = GetParam();
    TestPipe pipe;
    ASSERT_TRUE(pipe.ok());
    const long filled = pipe.fill();
    ASSERT_GT(filled, 0);
    TestWindow window(320, 180);
    ASSERT_TRUE(window.ok());
    std::vector<std::string> args{"-window-id", window.id(), "--seed", loggingSeed, "--stats"};
    if (c.ownEnd) args.insert(args.end(), {"--frames", "3"});
    Launch launch{.args = args, .env = {}, .unset = {}, .closedFds = {}, .stderrReaderGone = false};
    launch.stdoutFd = pipe.writer();
    Saver saver(launch);
    ASSERT_TRUE(window.waitFor(10, 40, red)) << saver.err();
    sleepMs(1000);  // with --frames 3, long done with its frames: waiting on stdout
    ASSERT_EQ(-1, saver.wait(0)) << saver.err();
    if (c.readAgain) {
        const std::string text = pipe.readUntil(10, [](const std::string& t) { return t.find("display refresh") != std::string::npos; });
        EXPECT_EQ(0, saver.wait(10)) << saver.err();
        EXPECT_EQ(3, statsFigure(text.substr(text.find_first_not_of('x')), "frames")) << text;
        EXPECT_TRUE(saverLines(saver.err()).empty()) << saver.err();
        return;
    }
    int status = 0;
    const double ms = stopAndTime(saver, &status);
    EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128;
    EXPECT_LT(ms, stopBoundMs);
    EXPECT_EQ(1, status) << saver.err();
    const std::vector<std::string> own = saverLines(saver.err());
    ASSERT_EQ(1u, own.size()) << saver.err();
    EXPECT_EQ("velstrade: cannot write to standard output: a stop came while it was full\n", own[0]);
    EXPECT_EQ(std::string(static_cast<std::size_t>(filled), 'x'), pipe.drain()) << "no part of the report";
}

INSTANTIATE_TEST_SUITE_P(Cases, StopWhileStdoutIsFull,
                         ::testing::Values(FullStdoutCase{"StopEndsTheLoop", false, false},
                                           FullStdoutCase{"StopWhileTheReportWaits", true, false},
                                           FullStdoutCase{"ReaderComesBack", true, true}),
                         caseName);

// ---- Stop signals blocked by the parent -------------------------------------

struct BlockedMaskCase {
    const char* name;
    int signal;
    bool whileDrawing;  // else sent at once, before the saver's main has run
};

void PrintTo(const BlockedMaskCase& c, std::ostream* os) { *os << c.name; }

class StopWithSignalsBlockedByTheParent : public OnPrivateServer, public ::testing::WithParamInterface<BlockedMaskCase> {};

// The saver inherits TERM, INT and USR1 blocked, as a parent that blocks
// them around its fork leaves them.
TEST_P(StopWithSignalsBlockedByTheParent, EndsCleanly) {
    const BlockedMaskCase& c = GetParam();
    TestWindow window(320, 180);
    ASSERT_TRUE(window.ok());
    sigset_t blocked, saved;
    sigemptyset(&blocked);
    for (int number : {SIGTERM, SIGINT, SIGUSR1}) sigaddset(&blocked, number);
    sigprocmask(SIG_BLOCK, &blocked, &saved);
    Saver saver({"-window-id", window.id(), "--stats"});
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    int status = 0;
    if (!c.whileDrawing) {
        // Held by the mask until the saver takes its signals in hand.
        saver.signal(c.signal);
        status = saver.wait(20);
        EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128;
        EXPECT_EQ(0, status) << saver.err();
        return;
    }
    ASSERT_TRUE(window.waitFor(10, 40, red)) << saver.err();
    if (c.signal == SIGUSR1) {
        saver.signal(SIGUSR1);
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (saver.pending(SIGUSR1) && Clock::now() < deadline) sleepMs(5);
        sleepMs(500);  // the new world is built at the next frame
    }
    const double ms = stopAndTime(saver, &status, c.signal == SIGUSR1 ? SIGTERM : c.signal);
    ASSERT_NE(-1, status) << "the stop was not honoured";
    EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128;
    EXPECT_EQ(0, status) << saver.err();
    EXPECT_LT(ms, stopBoundMs);
    if (c.signal == SIGUSR1) {
        EXPECT_EQ(2, statsFigure(saver.out(), "worlds built")) << saver.out();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StopWithSignalsBlockedByTheParent,
                         ::testing::Values(BlockedMaskCase{"TermAtOnce", SIGTERM, false},
                                           BlockedMaskCase{"IntAtOnce", SIGINT, false},
                                           BlockedMaskCase{"TermWhileDrawing", SIGTERM, true},
                                           BlockedMaskCase{"IntWhileDrawing", SIGINT, true},
                                           BlockedMaskCase{"UsrOneWhileDrawing", SIGUSR1, true}),
                         caseName);

// ---- A file size limit on stderr --------------------------------------------

struct SizeLimitCase {
    const char* name;
    long limitBytes;
    int wholeLines;  // of seed 6's first lines, those that fit
};

void PrintTo(const SizeLimitCase& c, std::ostream* os) { *os << c.name; }

class StderrAtTheFileSizeLimit : public OnPrivateServer, public ::testing::WithParamInterface<SizeLimitCase> {};

// RLIMIT_FSIZE on the stderr file: a line that does not fit is dropped
// whole and the saver draws on, where SIGXFSZ used to end it.
TEST_P(StderrAtTheFileSizeLimit, DropsTheLinesThatDoNotFitAndDrawsOn) {
    const SizeLimitCase& c = GetParam();
    TestWindow window(320, 180);
    ASSERT_TRUE(window.ok());
    TestPipe stdoutPipe;  // the stats are no file, so not under the limit
    ASSERT_TRUE(stdoutPipe.ok());
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    limit.rlim_cur = static_cast<rlim_t>(c.limitBytes);
    Launch launch{.args = {"-window-id", window.id(), "--seed", loggingSeed, "--stats"}, .env = {}, .unset = {},
                  .closedFds = {}, .stderrReaderGone = false};
    launch.stdoutFd = stdoutPipe.writer();
    // Inherited at the fork; the test's own files are written after.
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
    Saver saver(launch);
    setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_TRUE(window.waitFor(10, 40, red)) << saver.err();
    sleepMs(1500);
    ASSERT_EQ(-1, saver.wait(0)) << "ended with " << saver.wait(0) << "; " << saver.err();
    saver.signal(SIGTERM);
    const int status = saver.wait(10);
    EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128;
    EXPECT_EQ(0, status) << saver.err();
    EXPECT_GT(statsFigure(stdoutPipe.drain(), "frames"), 1);
    const std::string err = saver.err();
    int lines = 0;
    EXPECT_TRUE(wholeStampedLines(err, &lines)) << err;
    EXPECT_EQ(c.wholeLines, lines) << err;
    EXPECT_LE(static_cast<long>(err.size()), c.limitBytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, StderrAtTheFileSizeLimit,
                         ::testing::Values(SizeLimitCase{"NotEvenTheFirstLine", 50, 0},
                                           SizeLimitCase{"TheFirstLineOnly", 150, 1}),
                         caseName);

// ---- Output errors and outside text -----------------------------------------

struct FullDeviceCase {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const FullDeviceCase& c, std::ostream* os) { *os << c.name; }

class StdoutOnAFullDevice : public OnPrivateServer, public ::testing::WithParamInterface<FullDeviceCase> {};

TEST_P(StdoutOnAFullDevice, IsExitOneWithOneLine) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    std::vector<std::string> args{"-display", display()};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    Launch launch{.args = args, .env = {}, .unset = {}, .closedFds = {}, .stderrReaderGone = false};
    launch.stdoutFd = full;
    Saver saver(launch);
    close(full);
    const int status = saver.wait(30);
    EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128;
    EXPECT_EQ(1, status) << saver.err();
    const std::vector<std::string> own = saverLines(saver.err());
    ASSERT_EQ(1u, own.size()) << saver.err();
    EXPECT_EQ("velstrade: cannot write to standard output: No space left on device\n", own[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StdoutOnAFullDevice,
    ::testing::Values(FullDeviceCase{"Help", {"--help"}}, FullDeviceCase{"Version", {"--version"}},
                      FullDeviceCase{"Stats", {"-geometry", "160x90", "--seed", "1", "--frames", "2", "-delay", "0", "--stats"}}),
    caseName);

struct OutsideTextCase {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    const char* firstLine;  // the saver's first line, escaped
};

void PrintTo(const OutsideTextCase& c, std::ostream* os) { *os << c.name; }

class OutsideTextInALine : public ::testing::TestWithParam<OutsideTextCase> {};

// A newline or a terminal escape in a value the saver echoes stays inside
// its one line, written as a C escape.
TEST_P(OutsideTextInALine, StaysOneLine) {
    const OutsideTextCase& c = GetParam();
    Saver saver(Launch{.args = c.args, .env = c.env, .unset = {}, .closedFds = {}, .stderrReaderGone = false});
    const int status = saver.wait(30);
    const std::string err = saver.err();
    EXPECT_EQ(c.status, status) << err;
    EXPECT_EQ(c.firstLine, err.substr(0, err.find('\n') + 1));
    EXPECT_EQ(std::string::npos, err.find('\x1b')) << err;
    // Of the saver's own lines, just the one: the usage text that follows a
    // usage error starts "usage:".
    EXPECT_EQ(1u, saverLines(err).size()) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutsideTextInALine,
    ::testing::Values(
        OutsideTextCase{.name = "NewlineInAWindowId",
                        .args = {"-window-id", "0x1\nvelstrade: injected"},
                        .env = {},
                        .status = 2,
                        .firstLine = "velstrade: bad value for -window-id: 0x1\\nvelstrade: injected (expected 0x... hex or "
                                     "decimal)\n"},
        OutsideTextCase{.name = "NewlineInXscreensaverWindow",
                        .args = {"-root"},
                        .env = {{"XSCREENSAVER_WINDOW", "0x1\nvelstrade: injected"}},
                        .status = 1,
                        .firstLine = "velstrade: bad XSCREENSAVER_WINDOW \"0x1\\nvelstrade: injected\": expected 0x... hex or decimal\n"},
        OutsideTextCase{.name = "EscapeInAnOptionValue",
                        .args = {"-delay", "5\x1b[2J\nvelstrade: injected"},
                        .env = {},
                        .status = 2,
                        .firstLine = "velstrade: bad value for -delay: 5\\x1b[2J\\nvelstrade: injected\n"},
        OutsideTextCase{.name = "NewlineInAnUnknownOption",
                        .args = {"--x\nvelstrade: injected"},
                        .env = {},
                        .status = 2,
                        .firstLine = "velstrade: unknown option: --x\\nvelstrade: injected\n"},
        OutsideTextCase{.name = "NewlineInTheDisplayName",
                        .args = {"-display", "nowhere\nvelstrade: injected"},
                        .env = {},
                        .status = 1,
                        .firstLine = "velstrade: cannot open display \"nowhere\\nvelstrade: injected\"\n"}),
    caseName);

// ---- Screenshots that must not cost a file ----------------------------------

// The names in a folder, sorted; "." and ".." left out.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void writeFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Needs root (or CAP_SYS_ADMIN) to set up: without it the test skips,
// except in CI, where everything must run.
#define SKIP_OR_FAIL_WITHOUT_ROOT(why)                                             \
    do {                                                                           \
        if (std::getenv("CI") != nullptr) FAIL() << (why) << " (needs root in CI)"; \
        GTEST_SKIP() << (why) << " (needs root)";                                  \
    } while (0)

// A folder of the test's own with nothing else in it; gone afterwards with
// whatever is left in it, so a stray file fails the test and is not left.
class Scratch {
public:
    explicit Scratch(const std::string& name) : path_(tempPath(name)) { mkdir(path_.c_str(), 0755); }
    ~Scratch() {
        for (const std::string& name : namesIn(path_)) unlink((path_ + "/" + name).c_str());
        umount2(path_.c_str(), MNT_DETACH);  // when it is a small file system
        rmdir(path_.c_str());
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Makes the folder a tmpfs of `bytes` in a mount namespace private to
    // this test process (the saver it starts inherits it); false with
    // `why` set when that needs rights we have not.
    bool mountSmallFileSystem(int bytes, std::string* why) {
        // Nothing mounted here may reach the machine's own namespace.
        if (std::string private_ = enterPrivateMountNamespace(); !private_.empty()) {
            *why = private_;
            return false;
        }
        if (mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                  ("size=" + std::to_string(bytes) + ",mode=0755").c_str()) != 0) {
            *why = std::string("mount tmpfs: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    // Writes `name` until the file system is full.
    void fill(const std::string& name) {
        const int fd = open((*this / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::vector<char> block(4096, 'x');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        const int error = errno;
        close(fd);
        ASSERT_EQ(ENOSPC, error) << std::strerror(error);
    }

private:
    std::string path_;
};

struct FailedShotCase {
    const char* name;
    bool oldFile;                       // a file is there before
    bool fullFileSystem;                // on a small file system filled to the last byte (needs root)
    std::vector<Launch::Limit> limits;  // for the saver
    const char* reason;                 // the system's, after "cannot write <path>: "
};

void PrintTo(const FailedShotCase& c, std::ostream* os) { *os << c.name; }

class FailedScreenshot : public OnPrivateServer, public ::testing::WithParamInterface<FailedShotCase> {};

// A write that fails half-way leaves the old file as it was (or no file
// where there was none), no new file beside it, and one line with the
// system's reason; SIGXFSZ does not kill the saver.
TEST_P(FailedScreenshot, LeavesTheOldFileWholeAndNothingBesideIt) {
    const FailedShotCase& c = GetParam();
    Scratch folder("failed-shots");
    if (c.fullFileSystem) {
        std::string why;
        if (!folder.mountSmallFileSystem(128 * 1024, &why)) SKIP_OR_FAIL_WITHOUT_ROOT(why);
    }
    const std::string png = folder / "shot.png";
    const std::string oldBytes = "an old screenshot that must survive\n";
    if (c.oldFile) writeFile(png, oldBytes);
    if (c.fullFileSystem) folder.fill("filler");
    const std::vector<std::string> before = namesIn(folder.path());

    Launch launch{{"-geometry", "640x360", "--seed", "1", "--frames", "3", "-delay", "0", "--screenshot", png},
                  {},
                  {"XSCREENSAVER_WINDOW"},
                  {},
                  false};
    launch.limits = c.limits;
    Saver saver(launch);
    const int status = saver.wait(30);
    EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128;
    EXPECT_EQ(1, status) << saver.err();
    EXPECT_EQ(std::vector<std::string>{"velstrade: cannot write " + png + ": " + c.reason + "\n"},
              saverLines(saver.err()))
        << saver.err();
    EXPECT_EQ(before, namesIn(folder.path())) << "nothing new beside it";
    if (c.oldFile) {
        EXPECT_EQ(oldBytes, slurp(png)) << "the old file as it was";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedScreenshot,
    ::testing::Values(
        FailedShotCase{.name = "FullDiskOverAnOldFile", .oldFile = true, .fullFileSystem = true, .limits = {},
                       .reason = "No space left on device"},
        FailedShotCase{.name = "FullDiskUnderANewName", .oldFile = false, .fullFileSystem = true, .limits = {},
                       .reason = "No space left on device"},
        FailedShotCase{.name = "FileSizeLimitOverAnOldFile", .oldFile = true, .fullFileSystem = false,
                       .limits = {{RLIMIT_FSIZE, 2048}}, .reason = "File too large"},
        FailedShotCase{.name = "FileSizeLimitUnderANewName", .oldFile = false, .fullFileSystem = false,
                       .limits = {{RLIMIT_FSIZE, 2048}}, .reason = "File too large"}),
    caseName);

// A screenshot that is written replaces the old file whole and leaves
// nothing beside it. It keeps the mode of the file it replaces, as editors
// and install(1) keep it (no set-id bit); under a new name it takes the
// umask's.
struct ReplacedShotCase {
    const char* name;
    mode_t oldMode;  // 0: no file there before
    mode_t umask;
    mode_t mode;     // the screenshot's
};

void PrintTo(const ReplacedShotCase& c, std::ostream* os) { *os << c.name; }

class WrittenScreenshot : public ::testing::TestWithParam<ReplacedShotCase> {};

TEST_P(WrittenScreenshot, ReplacesTheOldFileWholeWithItsMode) {
    const ReplacedShotCase& c = GetParam();
    PrivateXvfb server("640x360x24");
    ASSERT_FALSE(server.name().empty());
    Scratch folder("replaced-shot");
    const std::string png = folder / "shot.png";
    if (c.oldMode != 0) {
        writeFile(png, std::string(100000, 'o'));  // longer than the new one
        ASSERT_EQ(0, chmod(png.c_str(), c.oldMode));
    }
    const mode_t mask = umask(c.umask);
    Saver saver({"-display", server.name(), "-geometry", "320x180", "--seed", "1", "--frames", "3", "-delay", "0",
                 "--screenshot", png});
    umask(mask);
    EXPECT_EQ(0, saver.wait(30)) << saver.err();
    const Image image = readPng(png);
    EXPECT_EQ(320, image.width);
    EXPECT_EQ(180, image.height);
    EXPECT_GT(image.count(0, 0, 320, 180, red), 0) << "a frame of the world";
    struct stat written{};
    ASSERT_EQ(0, stat(png.c_str(), &written));
    EXPECT_EQ(c.mode, written.st_mode & 07777u);
    EXPECT_EQ(std::vector<std::string>{"shot.png"}, namesIn(folder.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrittenScreenshot,
    ::testing::Values(ReplacedShotCase{.name = "NewNameTakesTheUmask", .oldMode = 0, .umask = 0027, .mode = 0640},
                      ReplacedShotCase{.name = "PrivateFileStaysPrivate", .oldMode = 0600, .umask = 0022,
                                       .mode = 0600},
                      ReplacedShotCase{.name = "SharedFileStaysShared", .oldMode = 0664, .umask = 0077,
                                       .mode = 0664},
                      ReplacedShotCase{.name = "SetIdBitsAreNotKept", .oldMode = 06755, .umask = 0022,
                                       .mode = 0755}),
    caseName);

// A link planted under the screenshot's name in a folder everyone may
// write (as /tmp) is replaced by the screenshot, never followed: what it
// points at stays as it was.
TEST(Screenshot, ALinkInAStickyFolderIsReplacedNotFollowed) {
    PrivateXvfb server("640x360x24");
    ASSERT_FALSE(server.name().empty());
    Scratch shared("sticky");
    Scratch elsewhere("victim");
    ASSERT_EQ(0, chmod(shared.path().c_str(), 01777));
    const std::string victim = elsewhere / "precious", png = shared / "shot.png";
    writeFile(victim, "precious bytes\n");
    ASSERT_EQ(0, symlink(victim.c_str(), png.c_str()));
    Saver saver({"-display", server.name(), "-geometry", "320x180", "--seed", "1", "--frames", "3", "-delay", "0",
                 "--screenshot", png});
    const int status = saver.wait(30);
    EXPECT_EQ("precious bytes\n", slurp(victim)) << "the link was followed";
    struct stat link{};
    ASSERT_EQ(0, lstat(png.c_str(), &link));
    if (status == 0) {
        // Ours to replace (the link is ours, or we are root): a PNG now.
        EXPECT_TRUE(S_ISREG(link.st_mode));
        EXPECT_EQ(320, readPng(png).width);
    } else {
        // Someone else's link in a sticky folder: the rename is refused.
        EXPECT_EQ(1, status);
        EXPECT_EQ(std::vector<std::string>{"velstrade: cannot write " + png + ": Operation not permitted\n"},
                  saverLines(saver.err()));
        EXPECT_TRUE(S_ISLNK(link.st_mode));
    }
    EXPECT_EQ(std::vector<std::string>{"shot.png"}, namesIn(shared.path()));
}

// An image that cannot be allocated (operator new fails for its size, as
// when memory has run out) is one line and status 1, not an abort, and no
// file is left.
TEST(ScreenshotFaults, AnImageThatCannotBeAllocatedIsOneLine) {
#ifdef VELSTRADE_SANITIZED_BINARY
    GTEST_SKIP() << "the sanitizer runtime owns the allocator";
#endif
    PrivateXvfb server("640x360x24");
    ASSERT_FALSE(server.name().empty());
    Scratch folder("no-memory");
    const std::string png = folder / "shot.png";
    // 317 x 179 x 3 bytes: odd, so no buffer of the driver's has that size.
    Saver saver(Launch{.args = {"-display", server.name(), "-geometry", "317x179", "--seed", quietSeed, "--frames", "3",
                                "-delay", "0", "--screenshot", png},
                       .env = {{"LD_PRELOAD", FAILING_NEW_LIBRARY},
                               {"VELSTRADE_TEST_NEW_FAILS_FOR", std::to_string(317 * 179 * 3)}},
                       .unset = {"XSCREENSAVER_WINDOW"},
                       .closedFds = {},
                       .stderrReaderGone = false});
    const int status = saver.wait(30);
    EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128;
    EXPECT_EQ(1, status);
    EXPECT_EQ(std::vector<std::string>{"velstrade: cannot write " + png +
                                       ": Cannot allocate memory for an image of 317 x 179\n"},
              saverLines(saver.err()));
    EXPECT_TRUE(namesIn(folder.path()).empty()) << "nothing written";
}

// ---- A frozen file system under stderr ----------------------------------------

// The windows at the top of the root, on the display the test runs.
int rootChildren() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return -1;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    const bool ok = XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) != 0;
    if (children != nullptr) XFree(children);
    XCloseDisplay(d);
    return ok ? static_cast<int>(count) : -1;
}

// Waits until the root shows `colour` at (x, y); false after `seconds`.
bool waitForRootPixel(int x, int y, Rgb colour, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        const Image seen = grabWindow(0, x, y, 1, 1);
        if (seen.width == 1 && near(seen.at(0, 0), colour)) return true;
        sleepMs(20);
    }
    return false;
}

// Waits until what the root shows in the rectangle changes: a new frame.
bool rootShowsANewFrame(int width, int height, double seconds) {
    const Image before = grabWindow(0, 0, 0, width, height);
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        sleepMs(20);
        const Image now = grabWindow(0, 0, 0, width, height);
        if (!now.rgb.empty() && now.rgb != before.rgb) return true;
    }
    return false;
}

// A small ext4 in a file, loop-mounted in a mount namespace of the test's
// own, which the saver inherits; thawed and unmounted at the end.
class LoopFileSystem {
public:
    explicit LoopFileSystem(const Scratch& folder) : image_(folder / "fs.img"), mountPoint_(folder / "mnt") {}
    ~LoopFileSystem() {
        if (frozen_) thaw();
        if (mounted_) umount2(mountPoint_.c_str(), 0);
        rmdir(mountPoint_.c_str());
        unlink(image_.c_str());
    }
    LoopFileSystem(const LoopFileSystem&) = delete;
    LoopFileSystem& operator=(const LoopFileSystem&) = delete;

    // Empty when it is mounted; else why not.
    std::string mount() {
        if (geteuid() != 0) return "a loop mount needs root";
        if (std::string why = enterPrivateMountNamespace(); !why.empty()) return why;
        const int fd = open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ftruncate(fd, 16 << 20) != 0) return "cannot make the file system's image";
        close(fd);
        if (runProgram({"mkfs.ext4", "-q", "-F", image_}) != 0) return "mkfs.ext4 failed (e2fsprogs missing?)";
        mkdir(mountPoint_.c_str(), 0755);
        if (runProgram({"mount", "-o", "loop", image_, mountPoint_}) != 0) return "cannot loop-mount an ext4 here";
        mounted_ = true;
        return {};
    }
    bool freeze() { return frozen_ = runProgram({"fsfreeze", "-f", mountPoint_}) == 0; }
    void thaw() {
        runProgram({"fsfreeze", "-u", mountPoint_});
        frozen_ = false;
    }
    std::string operator/(const std::string& name) const { return mountPoint_ + "/" + name; }

private:
    std::string image_, mountPoint_;
    bool mounted_ = false, frozen_ = false;
};

// Standard error on a file system that is frozen (fsfreeze -f): its event
// lines wait for the thaw in the log's own writer, or are dropped when its
// queue is full, and the saver draws on; TERM releases the screen (its
// window goes) within the bound. The kernel keeps the process until the
// thaw, the writer then being inside a write; after it the saver ends with
// status 0 and its report, and what reached the log is whole lines.
TEST_F(OnPrivateServer, AFrozenFileSystemUnderStderrHoldsUpNoFrameAndNoStop) {
    Scratch folder("frozen");
    LoopFileSystem fs(folder);
    if (const std::string why = fs.mount(); !why.empty()) GTEST_SKIP() << why;
    const std::string log = fs / "stderr.log";
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE(logFd, 0);
    const int before = rootChildren();
    Launch launch{.args = {"-geometry", "320x180+0+0", "--seed", loggingSeed, "--stats"},
                  .env = {},
                  .unset = {"XSCREENSAVER_WINDOW"},
                  .closedFds = {},
                  .stderrReaderGone = false};
    launch.stderrFd = logFd;
    Saver saver(launch);
    close(logFd);
    ASSERT_TRUE(waitForRootPixel(10, 40, red, 15)) << "no frame";
    ASSERT_EQ(before + 1, rootChildren());
    if (!fs.freeze()) GTEST_SKIP() << "fsfreeze -f failed here";
    sleepMs(1500);  // the event lines of 90 frames wait behind the frozen write
    EXPECT_TRUE(rootShowsANewFrame(320, 180, 5)) << "no new frame while the file system is frozen";
    EXPECT_EQ(-1, saver.wait(0));
    const auto sent = Clock::now();
    saver.signal(SIGTERM);
    while (rootChildren() > before && Clock::now() - sent < std::chrono::seconds(10)) sleepMs(2);
    const double releasedMs = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    EXPECT_LT(releasedMs, stopBoundMs) << "the window stayed";
    fs.thaw();
    const int status = saver.wait(10);
    ASSERT_NE(-1, status) << "still running 10 s after the thaw";
    EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128;
    EXPECT_EQ(0, status);
    EXPECT_GT(statsFigure(saver.out(), "frames"), 0) << saver.out();
    int lines = 0;
    EXPECT_TRUE(wholeStampedLines(slurp(log), &lines)) << slurp(log);
    EXPECT_GT(lines, 0);
    unlink(log.c_str());
}

// ---- Stops that must not wait -----------------------------------------------

// A FIFO under the screenshot's name is refused, not opened: no reader ever
// comes, and TERM still ends the saver at once.
TEST_F(StopRequest, EndsAtOnceWithTheScreenshotOnAFifo) {
    TestWindow window(320, 180);
    ASSERT_TRUE(window.ok());
    Scratch folder("fifo");
    const std::string fifo = folder / "shot.png";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    Saver saver({"-window-id", window.id(), "--seed", "1", "--screenshot", fifo});
    ASSERT_TRUE(window.waitFor(10, 40, red)) << saver.err();
    int status = -1;
    const double ms = stopAndTime(saver, &status);
    ASSERT_NE(-1, status) << "still running 10 s after TERM";
    EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128;
    EXPECT_EQ(1, status);
    EXPECT_EQ(std::vector<std::string>{"velstrade: cannot write " + fifo + ": not a regular file\n"},
              saverLines(saver.err()));
    EXPECT_LT(ms, stopBoundMs);
    struct stat target{};
    ASSERT_EQ(0, lstat(fifo.c_str(), &target));
    EXPECT_TRUE(S_ISFIFO(target.st_mode)) << "left as it was";
}

// TERM while the screenshot is being written ends the saver at once: the
// old file stays as it was and the new one goes. Caught by the new file's
// creation; a try where the write won the race is made again.
TEST(StopWhileWritingTheScreenshot, EndsAtOnceAndLeavesTheOldFileWhole) {
    PrivateXvfb server("1600x900x24");
    ASSERT_FALSE(server.name().empty());
    Scratch folder("stopped-shot");
    const std::string png = folder / "shot.png", oldBytes = "the old screenshot\n";
    for (int attempt = 0; attempt < 10; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        writeFile(png, oldBytes);
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, folder.path().c_str(), IN_CREATE), 0);
        Saver saver({"-display", server.name(), "-root", "--seed", "1", "--frames", "3", "-delay", "0",
                     "--screenshot", png});
        pollfd created = {watch, POLLIN, 0};
        const bool seen = poll(&created, 1, 30000) == 1;
        int status = -1;
        const double ms = stopAndTime(saver, &status);
        close(watch);
        ASSERT_TRUE(seen) << "no new file in 30 s; " << saver.err();
        ASSERT_NE(-1, status);
        EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128;
        EXPECT_EQ(0, status) << saver.err();
        EXPECT_EQ(std::vector<std::string>{"shot.png"}, namesIn(folder.path())) << "nothing beside it";
        if (slurp(png) != oldBytes) continue;  // written and renamed before TERM came
        EXPECT_LT(ms, stopBoundMs);
        EXPECT_TRUE(saverLines(saver.err()).empty()) << saver.err();
        return;
    }
    FAIL() << "the write always won the race";
}

// Another client floods the window with sent events as fast as the server
// takes them: none of them is believed (the window is not exposed, resized,
// unmapped, covered or destroyed), new frames keep coming, the saver's
// memory stays where it was, and TERM still ends it at once. A loop that
// queued them drew a frame now and then, grew by hundreds of megabytes a
// second and stopped a second or more late; a sent DestroyNotify ended it.
// How fast it draws meanwhile depends on how fast the machine floods, and
// is measured by bench/flood_bench.sh.
struct FloodCase {
    const char* name;
    int type;
    long mask;
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

// The resident set of process `pid` in KiB (VmRSS); -1 when unreadable.
long residentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

class FloodOfSentEvents : public OnPrivateServer, public ::testing::WithParamInterface<FloodCase> {};

TEST_P(FloodOfSentEvents, ChangesNothingAndTheStopComesAtOnce) {
    const FloodCase& c = GetParam();
    TestWindow window(320, 180);
    ASSERT_TRUE(window.ok());
    const ::Window target = std::strtoul(window.id().c_str(), nullptr, 16);
    Saver saver({"-window-id", window.id(), "--seed", "1", "--stats"});
    ASSERT_TRUE(window.waitFor(10, 40, red)) << saver.err();
    const long startKiB = residentKiB(saver.pid());
    ASSERT_GT(startKiB, 0);
    std::atomic<bool> flooding{true};
    std::atomic<long> sent{0};
    std::thread flood([&] {
        Display* d = XOpenDisplay(display().c_str());
        if (d == nullptr) return;
        XEvent e{};
        e.type = c.type;
        e.xany.window = target;
        switch (c.type) {
            case Expose:
                e.xexpose.width = 320;
                e.xexpose.height = 180;
                break;
            case ConfigureNotify:
                e.xconfigure.event = target;
                e.xconfigure.window = target;
                e.xconfigure.width = 7;
                e.xconfigure.height = 3;
                break;
            case UnmapNotify:
                e.xunmap.event = target;
                e.xunmap.window = target;
                break;
            case DestroyNotify:
                e.xdestroywindow.event = target;
                e.xdestroywindow.window = target;
                break;
            case VisibilityNotify:
                e.xvisibility.state = VisibilityFullyObscured;
                break;
            default:
                break;
        }
        while (flooding) {
            for (int i = 0; i < 1000; ++i) XSendEvent(d, target, False, c.mask, &e);
            XSync(d, False);  // at the server's pace, which is the most it can take
            sent += 1000;
        }
        XCloseDisplay(d);
    });
    // Three rounds of the flood, each a second or more: a new frame in each
    // (the wait's margin is for a loaded machine, where the flood and the
    // saver share the cores), and the largest resident set seen.
    int roundsDrawn = 0;
    long peakKiB = startKiB;
    for (int round = 0; round < 3; ++round) {
        const auto roundStart = Clock::now();
#ifndef VELSTRADE_SANITIZED_BINARY
        if (window.waitForNewFrame(5)) ++roundsDrawn;
#endif
        std::this_thread::sleep_until(roundStart + std::chrono::seconds(1));
        peakKiB = std::max(peakKiB, residentKiB(saver.pid()));
    }
    int status = -1;
    const double stopMs = stopAndTime(saver, &status);
    flooding = false;
    flood.join();
    ASSERT_NE(-1, status) << "still running 10 s after TERM";
    EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128;
    EXPECT_EQ(0, status) << saver.err();
    EXPECT_LT(stopMs, stopBoundMs) << sent << " events sent";
    EXPECT_GT(sent, 10000) << "a flood";
    const long frames = statsFigure(saver.out(), "frames");
    ASSERT_GE(frames, 0) << saver.out();
#ifndef VELSTRADE_SANITIZED_BINARY
    // The sanitized saver reads more slowly than the server sends (the X
    // library allocates every event it reads, and the sanitizer's allocator
    // is slow): each read goes on while the flood lasts, so it draws next to
    // nothing, and only the stop is held to its bound. Its allocator also
    // keeps freed memory in quarantine, so its resident set says nothing of
    // a queue.
    EXPECT_EQ(3, roundsDrawn) << "rounds of the flood with a new frame; " << sent << " events sent";
    // A queue of the flood grew by some 270 MB a second; the saver's own
    // use moves by a few megabytes.
    EXPECT_LT(peakKiB - startKiB, 64 * 1024) << "KiB at the start: " << startKiB << ", at the peak: " << peakKiB;
#else
    (void)roundsDrawn;
    (void)peakKiB;
#endif
    EXPECT_NE(std::string::npos, saver.out().find("view 1: " + std::to_string(frames) + " frames, 320x180"))
        << "its size is the server's: " << saver.out();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FloodOfSentEvents,
    ::testing::Values(FloodCase{"Expose", Expose, ExposureMask},
                      FloodCase{"ConfigureNotify", ConfigureNotify, StructureNotifyMask},
                      FloodCase{"UnmapNotify", UnmapNotify, StructureNotifyMask},
                      FloodCase{"DestroyNotify", DestroyNotify, StructureNotifyMask},
                      FloodCase{"VisibilityFullyObscured", VisibilityNotify, VisibilityChangeMask}),
    caseName);

// The server stops answering (stopped, or swamped) with the saver on its own
// window, on the root or on a window given by id, at three moments: in the
// middle of a frame (whose round trip then waits on a reply that does not
// come), between two frames (one a second), and after the loop, while the
// screenshot is read back. TERM still ends the saver at once, with status
// 0 and the report of the frames it drew, and nothing waits on the stopped
// server after that, the process's exit included. (GLUT's start-up is over
// by then, and nothing waits on its connection here: that the cut shuts it
// with the saver's is the ending's own test, ending_test.cpp.) A stop that
// is to write a screenshot waits longer for the server (5 s), then ends
// without it, and says so.
enum class StallTarget { ownWindow, root, windowId };

struct StalledStopCase {
    const char* name;
    StallTarget target;
    bool screenshot;
    long delayMicros;  // -1: paced at the refresh, a frame always under way
    int stalledMs;     // from the stall to TERM
    double boundMs;
};

void PrintTo(const StalledStopCase& c, std::ostream* os) { *os << c.name; }

class StopWhileTheServerIsStalled : public OnPrivateServer,
                                    public ::testing::WithParamInterface<StalledStopCase> {};

TEST_P(StopWhileTheServerIsStalled, EndsAtOnceWithItsReport) {
    const StalledStopCase& c = GetParam();
    Scratch folder("stalled");
    const std::string png = folder / "shot.png";
    std::unique_ptr<TestWindow> window;
    std::vector<std::string> args{"--seed", "1", "--stats"};
    switch (c.target) {
        case StallTarget::ownWindow:
            args.insert(args.end(), {"-geometry", "320x180+0+0"});
            break;
        case StallTarget::root:
            args.push_back("-root");
            break;
        case StallTarget::windowId:
            window = std::make_unique<TestWindow>(320, 180);
            ASSERT_TRUE(window->ok());
            args.insert(args.end(), {"-window-id", window->id()});
            break;
    }
    if (c.delayMicros >= 0) args.insert(args.end(), {"-delay", std::to_string(c.delayMicros)});
    if (c.screenshot) args.insert(args.end(), {"--screenshot", png});
    Saver saver(
        Launch{.args = args, .env = {}, .unset = {"XSCREENSAVER_WINDOW"}, .closedFds = {}, .stderrReaderGone = false});
    // The banner's red: at (10, 40) in a 320 x 180 window, twice that on
    // the 640 x 360 root.
    const bool drawn = window ? window->waitFor(10, 40, red)
                              : waitForRootPixel(c.target == StallTarget::root ? 20 : 10,
                                                 c.target == StallTarget::root ? 80 : 40, red, 15);
    ASSERT_TRUE(drawn) << saver.err();
    // A frame's picture shows before the frame is over (its present's own
    // check asks the server again). Paced at the refresh, a picture after
    // the banner's first is a frame that began after the first ended; at
    // one frame a second the stall between frames comes once that frame
    // has surely ended. Either way the report has a frame to count.
    if (c.delayMicros >= 0) {
        sleepMs(300);
    } else {
        const bool next = window ? window->waitForNewFrame(15)
                                 : rootShowsANewFrame(c.target == StallTarget::root ? 640 : 320,
                                                      c.target == StallTarget::root ? 360 : 180, 15);
        ASSERT_TRUE(next) << "a second frame; " << saver.err();
    }
    server_->stall();
    sleepMs(c.stalledMs);
    int status = -1;
    const double stopMs = stopAndTime(saver, &status);
    server_->resume();
    ASSERT_NE(-1, status) << "still running 10 s after TERM";
    EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128;
    EXPECT_EQ(0, status) << saver.err();
    EXPECT_LT(stopMs, c.boundMs);
    const long frames = statsFigure(saver.out(), "frames");
    EXPECT_GT(frames, 0) << saver.out();
    EXPECT_NE(std::string::npos, saver.out().find("view 1: " + std::to_string(frames) + " frames")) << saver.out();
    const std::vector<std::string> expected =
        c.screenshot ? std::vector<std::string>{"velstrade: no screenshot written: the X server did not answer "
                                                "in time after the stop\n"}
                     : std::vector<std::string>{};
    EXPECT_EQ(expected, saverLines(saver.err()));
    EXPECT_TRUE(namesIn(folder.path()).empty()) << "nothing written";
}

std::vector<StalledStopCase> stalledStopCases() {
    static std::vector<std::string> names;
    std::vector<StalledStopCase> cases;
    names.reserve(12);
    const std::pair<StallTarget, const char*> targets[] = {
        {StallTarget::ownWindow, "OwnWindow"}, {StallTarget::root, "Root"}, {StallTarget::windowId, "WindowId"}};
    for (auto [target, label] : targets) {
        names.push_back(std::string(label) + "DuringAFrame");
        cases.push_back({names.back().c_str(), target, false, -1, 300, stopBoundMs});
        names.push_back(std::string(label) + "BetweenFrames");
        cases.push_back({names.back().c_str(), target, false, 1000000, 50, stopBoundMs});
        names.push_back(std::string(label) + "WhileTheScreenshotIsRead");
        cases.push_back({names.back().c_str(), target, true, 1000000, 50, 5000 + stopBoundMs});
    }
    names.push_back("WindowIdDuringAFrameWithAScreenshot");
    cases.push_back({names.back().c_str(), StallTarget::windowId, true, -1, 300, 5000 + stopBoundMs});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, StopWhileTheServerIsStalled, ::testing::ValuesIn(stalledStopCases()), caseName);

// The late stop's cut makes the GL driver fall over the reply it took away,
// inside malloc, with the allocator's lock held (a preloaded malloc that
// faults once, at the first allocation after the connection was shut
// down). The fault's handler allocates nothing: the saver ends within the
// bound with its report, where one that copied its result there would wait
// on that lock for ever.
TEST_F(OnPrivateServer, AFaultInsideMallocAfterTheLateStopsCutEndsAsTheStop) {
#ifdef VELSTRADE_SANITIZED_BINARY
    GTEST_SKIP() << "the sanitizer runtime owns the allocator";
#endif
    TestWindow window(320, 180);
    ASSERT_TRUE(window.ok());
    Saver saver(Launch{.args = {"-window-id", window.id(), "--seed", "1", "--stats"},
                       .env = {{"LD_PRELOAD", FAULTING_MALLOC_LIBRARY}},
                       .unset = {},
                       .closedFds = {},
                       .stderrReaderGone = false});
    ASSERT_TRUE(window.waitFor(10, 40, red)) << saver.err();
    // A second picture: the first frame has ended, and is in the report.
    ASSERT_TRUE(window.waitForNewFrame(15)) << saver.err();
    server_->stall();
    sleepMs(300);  // the next frame's round trip is waiting by now
    int status = -1;
    const double stopMs = stopAndTime(saver, &status);
    server_->resume();
    ASSERT_NE(-1, status) << "still running 10 s after TERM";
    EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128;
    EXPECT_EQ(0, status) << saver.err();
    EXPECT_LT(stopMs, stopBoundMs);
    EXPECT_GT(statsFigure(saver.out(), "frames"), 0) << saver.out();
    EXPECT_TRUE(saverLines(saver.err()).empty()) << saver.err();
}

// A frame that stays busy in the GL driver, asking the X server nothing (a
// first frame's shader compiles on a loaded machine take hundreds of
// milliseconds): the late stop's cut cannot reach it, and the stop ends the
// saver within the bound all the same, status 0, with the report of the
// frames before it. A stop that waited for the frame took 3 s here.
TEST_F(OnPrivateServer, AFrameBusyInTheDriverStillEndsAtTheStop) {
    // Its own window, whose present is where the frame stays busy.
    Saver saver(Launch{.args = {"-display", display(), "-geometry", "320x180", "--seed", "1", "--stats"},
                       .env = {{"LD_PRELOAD", BUSY_SWAP_LIBRARY}},
                       .unset = {},
                       .closedFds = {},
                       .stderrReaderGone = false});
    ASSERT_TRUE(saver.waitForHandler(SIGTERM, 10)) << saver.err();
    // Paced at 60 Hz, its 30th present (a frame has one or more) is under
    // way within a second or two.
    sleepMs(2500);
    int status = -1;
    const double stopMs = stopAndTime(saver, &status);
    ASSERT_NE(-1, status) << "still running 10 s after TERM";
    EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128;
    EXPECT_EQ(0, status) << saver.err();
    EXPECT_LT(stopMs, stopBoundMs);
    const long frames = statsFigure(saver.out(), "frames");
    EXPECT_GT(frames, 0) << saver.out();
    EXPECT_LT(frames, 40) << "every present from the 30th on takes 3 s: " << saver.out();
    EXPECT_TRUE(saverLines(saver.err()).empty()) << saver.err();
}

// The stop comes while the first frame is still busy in the driver: the
// report counts the view, at no frame, as the frames after it would.
TEST_F(OnPrivateServer, AStopInTheFirstFrameReportsItsViewAtNoFrame) {
    Scratch folder("first-frame");
    const std::string mark = folder / "busy";
    Saver saver(Launch{.args = {"-display", display(), "-geometry", "320x180", "--seed", "1", "--stats"},
                       .env = {{"LD_PRELOAD", BUSY_SWAP_LIBRARY}, {"BUSY_SWAP_FROM", "1"}, {"BUSY_SWAP_MARK", mark}},
                       .unset = {},
                       .closedFds = {},
                       .stderrReaderGone = false});
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (access(mark.c_str(), F_OK) != 0 && Clock::now() < deadline) sleepMs(5);
    ASSERT_EQ(0, access(mark.c_str(), F_OK)) << "no present under way: " << saver.err();
    int status = -1;
    const double stopMs = stopAndTime(saver, &status);
    ASSERT_NE(-1, status) << "still running 10 s after TERM";
    EXPECT_EQ(0, status) << saver.err();
    EXPECT_LT(stopMs, stopBoundMs);
    EXPECT_EQ(0, statsFigure(saver.out(), "frames")) << saver.out();
    EXPECT_NE(std::string::npos, saver.out().find("view 1: 0 frames, 320x180, ")) << saver.out();
    EXPECT_TRUE(saverLines(saver.err()).empty()) << saver.err();
}

// ---- Signals from outside -------------------------------------------------------

// HUP is a stop as TERM is; so is a SEGV or BUS that another process sends
// (si_code SI_USER), which is no fault of the saver's. An ALRM while no stop
// is pending changes nothing: the saver draws on.
struct OutsideSignalCase {
    const char* name;
    int number;
    bool stops;
};

void PrintTo(const OutsideSignalCase& c, std::ostream* os) { *os << c.name; }

class StopWithOutsideSignals : public OnPrivateServer, public ::testing::WithParamInterface<OutsideSignalCase> {};

TEST_P(StopWithOutsideSignals, StopsAsTermOrChangesNothing) {
    const OutsideSignalCase& c = GetParam();
    TestWindow window(320, 180);
    ASSERT_TRUE(window.ok());
    Saver saver({"-window-id", window.id(), "--seed", "1", "--stats"});
    ASSERT_TRUE(window.waitFor(10, 40, red)) << saver.err();
    int status = -1;
    double stopMs = 0;
    if (c.stops) {
        stopMs = stopAndTime(saver, &status, c.number);
    } else {
        saver.signal(c.number);
        sleepMs(200);
        EXPECT_EQ(-1, saver.wait(0)) << "ended by the signal alone; " << saver.err();
        EXPECT_TRUE(window.waitForNewFrame(10)) << "no new frame after the signal";
        stopMs = stopAndTime(saver, &status);
    }
    ASSERT_NE(-1, status) << "still running 10 s after the stop";
    EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128;
    EXPECT_EQ(0, status) << saver.err();
    EXPECT_LT(stopMs, stopBoundMs);
    EXPECT_GT(statsFigure(saver.out(), "frames"), 0) << saver.out();
    EXPECT_TRUE(saverLines(saver.err()).empty()) << saver.err();
}

INSTANTIATE_TEST_SUITE_P(Cases, StopWithOutsideSignals,
                         ::testing::Values(OutsideSignalCase{"HangUp", SIGHUP, true},
                                           OutsideSignalCase{"SentSegmentationFault", SIGSEGV, true},
                                           OutsideSignalCase{"SentBusError", SIGBUS, true},
                                           OutsideSignalCase{"AlarmWithNoStopPending", SIGALRM, false}),
                         caseName);

// ---- A backlog of real events ------------------------------------------------

// While the saver is stopped (SIGSTOP), another client changes a property of
// the saver's window `changes` times, and the server queues a real
// PropertyNotify for each (sent events cannot make such a backlog: they are
// dropped as they are read). Then CONT and at once TERM: the saver reads the
// backlog in one batch and, since it is to write a screenshot, its late stop
// waits 5 s. What the saver does with each event is the matter: a change of
// _NET_WM_STATE costs it a round trip (is the window hidden?), any other
// property nothing.
struct BacklogStop {
    double stopMs = 0;
    int status = -1;
    bool signalled = false;
    std::string err;
    std::vector<std::string> written;  // in the screenshot's folder
};

BacklogStop stopAfterABacklog(const std::string& display, const char* propertyName, long changes) {
    BacklogStop result;
    TestWindow window(320, 180);
    if (!window.ok()) return result;
    const ::Window target = std::strtoul(window.id().c_str(), nullptr, 16);
    Scratch folder("backlog");
    Saver saver({"-window-id", window.id(), "--seed", "1", "--screenshot", folder / "shot.png"});
    if (!window.waitFor(10, 40, red)) {
        result.err = saver.err();
        return result;
    }
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return result;
    const Atom property = XInternAtom(d, propertyName, False);
    const Atom above = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);  // not hidden
    kill(saver.pid(), SIGSTOP);
    for (long i = 0; i < changes; ++i) {
        XChangeProperty(d, target, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&above), 1);
        if (i % 10000 == 9999) XSync(d, False);  // at the server's pace
    }
    XSync(d, False);
    XCloseDisplay(d);
    kill(saver.pid(), SIGCONT);
    result.stopMs = stopAndTime(saver, &result.status);
    result.signalled = saver.signalled();
    result.err = saver.err();
    result.written = namesIn(folder.path());
    return result;
}

// The stop ends the batch: the saver takes no more of it than it must, and
// ends about as soon with a backlog that would cost it a round trip an event
// as with one that costs it nothing. Reading the backlog takes what the
// machine takes, so the two are measured against each other on the same
// server. A batch that went on to its end took seconds, met the late stop
// and wrote no screenshot. How much of the backlog the first batch holds
// depends on how fast the server refills the connection (now and then only
// a few thousand events), so the costly backlog is stopped three times.
TEST_F(OnPrivateServer, ABacklogOfRealEventsEndsAtTheStop) {
    constexpr long changes = 200000;
    std::vector<BacklogStop> runs{stopAfterABacklog(display(), "VELSTRADE_TEST_BACKLOG", changes)};
    for (int i = 0; i < 3; ++i) runs.push_back(stopAfterABacklog(display(), "_NET_WM_STATE", changes));
    const double cheapMs = runs.front().stopMs;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const BacklogStop& run = runs[i];
        const std::string which =
            i == 0 ? "a property nobody watches: " : "_NET_WM_STATE, run " + std::to_string(i) + ": ";
        ASSERT_NE(-1, run.status) << which << "still running 10 s after TERM; " << run.err;
        EXPECT_FALSE(run.signalled) << which << "ended by signal " << run.status - 128;
        EXPECT_EQ(0, run.status) << which << run.err;
        EXPECT_EQ(std::vector<std::string>{}, saverLines(run.err)) << which;
        EXPECT_EQ(std::vector<std::string>{"shot.png"}, run.written) << which << "the screenshot, whole";
        EXPECT_LT(run.stopMs, 2 * cheapMs + 500)
            << which << "stopped after " << run.stopMs << " ms, against " << cheapMs
            << " ms with a backlog that costs nothing (" << changes << " events each)";
    }
}

// ---- Sizes from the server ----------------------------------------------------

// Any client may send the window a ConfigureNotify of its own making; the
// saver's size, and its screenshot's, stay the server's.
TEST_F(OnPrivateServer, ASentConfigureNotifyResizesNothing) {
    TestWindow window(320, 180);
    ASSERT_TRUE(window.ok());
    const ::Window target = std::strtoul(window.id().c_str(), nullptr, 16);
    Scratch folder("configure");
    const std::string png = folder / "shot.png";
    Saver saver({"-window-id", window.id(), "--seed", "1", "--screenshot", png});
    ASSERT_TRUE(window.waitFor(10, 40, red)) << saver.err();
    Display* d = XOpenDisplay(display().c_str());
    ASSERT_NE(nullptr, d);
    const auto send = [&](int width, int height) {
        XEvent e{};
        e.xconfigure.type = ConfigureNotify;
        e.xconfigure.event = target;
        e.xconfigure.window = target;
        e.xconfigure.width = width;
        e.xconfigure.height = height;
        XSendEvent(d, target, False, StructureNotifyMask, &e);
        XSync(d, False);
    };
    send(65535, 1);
    sleepMs(300);
    EXPECT_TRUE(window.waitFor(10, 40, red)) << "still drawing at its size";
    window.resize(400, 240);  // a real one, which counts
    sleepMs(300);
    send(30000, 30000);
    sleepMs(300);
    XCloseDisplay(d);
    saver.signal(SIGTERM);
    const int status = saver.wait(10);
    EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128;
    EXPECT_EQ(0, status) << saver.err();
    const Image image = readPng(png);
    EXPECT_EQ(400, image.width);
    EXPECT_EQ(240, image.height);
    EXPECT_GT(image.count(0, 0, image.width, image.height, red), 0) << "a frame of the world";
}

// ---- The true cause -------------------------------------------------------------

struct DriverCase {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.name; }

class DriverCannotLoad : public OnPrivateServer, public ::testing::WithParamInterface<DriverCase> {};

// The lowest descriptor limit under which the display can be opened leaves
// none for the GL driver: it cannot be loaded, and the line says why.
TEST_P(DriverCannotLoad, SaysWhyWithTheSystemsReason) {
#ifdef VELSTRADE_SANITIZED_BINARY
    // With no descriptor to spare, the sanitizers' runtime cannot make its
    // own checks (it probes memory through a pipe) and reports errors that
    // are not there.
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
#endif
    std::vector<std::string> args{"--seed", "1", "--frames", "2"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    for (unsigned long limit = 3; limit < 32; ++limit) {
        SCOPED_TRACE("RLIMIT_NOFILE " + std::to_string(limit));
        Launch launch{args, {}, {"XSCREENSAVER_WINDOW"}, {}, false};
        launch.limits = {{RLIMIT_NOFILE, limit}};
        Saver saver(launch);
        const int status = saver.wait(30);
        if (status == 127) continue;  // too few for the dynamic loader to start the binary
        EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128;
        EXPECT_EQ(1, status) << saver.err();
        const std::vector<std::string> own = saverLines(saver.err());
        ASSERT_EQ(1u, own.size()) << saver.err();
        // Too few for the signal wake-up pipe or the X connection.
        if (own[0].rfind("velstrade: cannot set up", 0) == 0) continue;
        if (own[0].rfind("velstrade: cannot open display", 0) == 0) continue;
        EXPECT_EQ(0u, own[0].rfind("velstrade: cannot load the GL driver: ", 0)) << own[0];
        EXPECT_NE(std::string::npos, own[0].find("Too many open files")) << own[0];
        return;
    }
    FAIL() << "the display never opened";
}

INSTANTIATE_TEST_SUITE_P(Cases, DriverCannotLoad,
                         ::testing::Values(DriverCase{"OwnWindow", {"-geometry", "320x180"}},
                                           DriverCase{"Root", {"-root"}}),
                         caseName);

}  // namespace
