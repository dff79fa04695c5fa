// The process's end as a handler makes it, each case in a child process of
// its own with the handlers installed as main installs them: a stop ends it
// with the report prepared last (standard output, the saver's lines, the
// cut's lines when the late stop ended it, the status); a stop before the
// first report waits for it; the late stop's cut shuts every connection to
// the saver's server, GLUT's found beside it, and one taken after the cut;
// a stream of stops does not put the cut off. Connections here are Unix
// sockets to listeners of the test's own, in the abstract namespace, so
// nothing is left on disk.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/process/Ending.h"
#include "host/process/Signals.h"
#include "support/ChildRun.h"

namespace {

using childrun::ChildEnd;
using childrun::runInChild;

// What a case's child returns when it was not ended where it should be.
constexpr int wentOn = 99;

void sleepSeconds(double seconds) {
    const long nanos = static_cast<long>(seconds * 1e9);
    timespec left = {nanos / 1000000000L, nanos % 1000000000L};
    while (nanosleep(&left, &left) != 0) {
    }
}

void say(const char* text) {
    if (write(STDOUT_FILENO, text, std::strlen(text)) < 0) {
        // The test sees the missing text.
    }
}

// As main begins: descriptors, handlers, the ending's outputs.
bool startAsMain() {
    if (!openStandardDescriptors() || !installSignalHandlers()) return false;
    openEnding();
    return true;
}

const EndReport report{.standardOutput = "frames: 3\nview 1: 3 frames, 320x180, paced at 60.00 Hz\n",
                       .lines = "velstrade: no screenshot written: no frame was drawn\n",
                       .cutLines = "velstrade: the late stop's own line\n",
                       .status = 0};
const EndReport faultReport{.standardOutput = "frames: 0\n",
                            .lines = "velstrade: cannot write /x/shot.png: No space left on device\n",
                            .cutLines = "",
                            .status = 1};

struct StopCase {
    const char* name;
    ProcessPhase phase;
    EndReport report;
    bool stopFirst;          // the stop comes before the first report is prepared
    double lateStopSeconds;  // 0: no late stop's timer
    std::string out, err;    // what the end writes
    int status;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopFromAHandler : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopFromAHandler, EndsWithThePreparedReportWhole) {
    const StopCase& c = GetParam();
    const ChildEnd end = runInChild([&] {
        if (!startAsMain()) return 90;
        setProcessPhase(c.phase);
        if (c.lateStopSeconds > 0) setLateStopSeconds(c.lateStopSeconds);
        if (c.stopFirst) {
            raise(SIGTERM);
            say("went on to the report\n");
        }
        prepareEndReport(c.report);
        if (!c.stopFirst) raise(SIGTERM);
        sleepSeconds(10);
        return wentOn;
    });
    EXPECT_FALSE(end.signalled) << end.status;
    EXPECT_EQ(c.status, end.status);
    EXPECT_EQ(c.out, end.out);
    EXPECT_EQ(c.err, end.err);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopFromAHandler,
    ::testing::Values(
        StopCase{.name = "StartingWithANotice", .phase = ProcessPhase::starting, .report = report,
                 .stopFirst = false, .lateStopSeconds = 0, .out = report.standardOutput, .err = report.lines,
                 .status = 0},
        StopCase{.name = "StartingWithAFaultsLine", .phase = ProcessPhase::starting, .report = faultReport,
                 .stopFirst = false, .lateStopSeconds = 0, .out = faultReport.standardOutput,
                 .err = faultReport.lines, .status = 1},
        StopCase{.name = "BeforeTheFirstReportWaitsForIt", .phase = ProcessPhase::starting, .report = report,
                 .stopFirst = true, .lateStopSeconds = 0,
                 .out = "went on to the report\n" + report.standardOutput, .err = report.lines, .status = 0},
        StopCase{.name = "WritingTheScreenshot", .phase = ProcessPhase::writingScreenshot, .report = report,
                 .stopFirst = false, .lateStopSeconds = 5, .out = report.standardOutput, .err = report.lines,
                 .status = 0},
        StopCase{.name = "InTheLoopThroughTheLateStop", .phase = ProcessPhase::looping, .report = report,
                 .stopFirst = false, .lateStopSeconds = 0.05, .out = report.standardOutput,
                 .err = report.lines + report.cutLines, .status = 0},
        StopCase{.name = "InTheLoopWithAFaultsLine", .phase = ProcessPhase::looping, .report = faultReport,
                 .stopFirst = false, .lateStopSeconds = 0.05, .out = faultReport.standardOutput,
                 .err = faultReport.lines, .status = 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A stop every 20 ms, for far longer than the late stop's time: the first
// arms the cut and the others leave it be, so the process ends through it
// while the stream still goes on.
TEST(LateStop, AStreamOfStopsDoesNotPutTheCutOff) {
    const ChildEnd end = runInChild([] {
        if (!startAsMain()) return 90;
        setProcessPhase(ProcessPhase::looping);
        setLateStopSeconds(0.1);
        prepareEndReport(report);
        for (int stop = 0; stop < 150; ++stop) {  // 3 s
            raise(SIGTERM);
            sleepSeconds(0.02);
        }
        return wentOn;
    });
    EXPECT_EQ(0, end.status) << "99: the cut never came while the stops went on";
    EXPECT_EQ(report.standardOutput, end.out);
    EXPECT_EQ(report.lines + report.cutLines, end.err);
}

// ---- Connections ----------------------------------------------------------

// A listener in the abstract namespace named for this process and `tag`.
sockaddr_un abstractAddress(const char* tag) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "velstrade-ending-test-%d-%s",
                  static_cast<int>(getpid()), tag);
    return address;
}
socklen_t addressLength(const sockaddr_un& address) {
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + std::strlen(address.sun_path + 1));
}

int listenOn(const char* tag) {
    const sockaddr_un address = abstractAddress(tag);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), addressLength(address)) != 0 ||
        listen(fd, 8) != 0) {
        return -1;
    }
    return fd;
}

// A client's connection to the listener `tag`, and the listener's end of it.
struct Connection {
    int client = -1, server = -1;
};
Connection connectTo(int listener, const char* tag) {
    const sockaddr_un address = abstractAddress(tag);
    Connection c;
    c.client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(c.client, reinterpret_cast<const sockaddr*>(&address), addressLength(address)) != 0) return c;
    c.server = accept(listener, nullptr, nullptr);
    return c;
}

// Whether the client shut its end down: its peer reads the end of the stream.
bool shutDown(const Connection& c, int waitMs) {
    pollfd fd = {c.server, POLLIN, 0};
    if (poll(&fd, 1, waitMs) <= 0) return false;
    char byte;
    return read(c.server, &byte, 1) == 0;
}

int fail(const char* why) {
    if (write(STDERR_FILENO, why, std::strlen(why)) < 0) {
        // The status says it too.
    }
    return 1;
}

// The saver's connection and GLUT's go to the same server; another
// connection of the process does not. Holding the peers of the saver's
// holds GLUT's too, and the cut shuts both and nothing else.
TEST(LateStopCut, ShutsEveryConnectionToTheSaversServerAndNoOther) {
    const ChildEnd end = runInChild([] {
        const int server = listenOn("server"), other = listenOn("other");
        if (server < 0 || other < 0) return fail("cannot listen\n");
        const Connection saver = connectTo(server, "server"), glut = connectTo(server, "server");
        const Connection elsewhere = connectTo(other, "other");
        if (saver.server < 0 || glut.server < 0 || elsewhere.server < 0) return fail("cannot connect\n");
        if (!startAsMain()) return 90;
        holdConnectionsToPeerOf(saver.client);
        cutConnections();
        if (!connectionsCut()) return fail("the cut is not noted\n");
        if (!shutDown(saver, 2000)) return fail("the saver's connection was not cut\n");
        if (!shutDown(glut, 2000)) return fail("GLUT's connection was not cut\n");
        if (shutDown(elsewhere, 100)) return fail("a connection to another server was cut\n");
        return 0;
    });
    EXPECT_EQ(0, end.status) << end.err;
}

// A connection the process takes once the late stop has cut (the X11 form
// after a try on Wayland, say) is shut as it is held: nothing waits on it.
TEST(LateStopCut, AConnectionHeldAfterTheCutIsShutAtOnce) {
    const ChildEnd end = runInChild([] {
        const int server = listenOn("server");
        if (server < 0) return fail("cannot listen\n");
        if (!startAsMain()) return 90;
        setProcessPhase(ProcessPhase::ending);  // the cut ends nothing here
        setLateStopSeconds(0.02);
        prepareEndReport(report);
        raise(SIGTERM);
        for (int waitedMs = 0; !connectionsCut() && waitedMs < 5000; ++waitedMs) sleepSeconds(0.001);
        if (!connectionsCut()) return fail("no cut came\n");
        const Connection late = connectTo(server, "server");
        if (late.server < 0) return fail("cannot connect\n");
        holdConnection(late.client);
        if (!shutDown(late, 2000)) return fail("the connection taken after the cut was not shut\n");
        return 0;
    });
    EXPECT_EQ(0, end.status) << end.err;
}

}  // namespace
