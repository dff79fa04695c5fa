// The saver's event lines on standard error: each stamped with the local
// time to the millisecond, the process and the thread, one write each; the
// system log's framing; lines a log does not take dropped, counted and
// reported; outside text escaped for one line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "host/LineText.h"
#include "host/process/ProcessLog.h"
#include "sim/EventLog.h"
#include "support/CapturedStderr.h"

namespace {

// Checks the log from its text up to its descriptors: exact values for the stamped and system-log
// lines, then LogOutput on a real pipe, socket and file, then the escaping of outside text. In the
// LogOutput tests openOutput first sorts the descriptor by kind, and putLogLine then tells whether
// the line was taken, leaving the reason in errno and raising the dropped count when it was not.
// The next line taken is preceded by a report made with droppedLine, and the count returns to
// zero. Time zone, log sink and file size limit belong to the whole process, so the tests that
// change them put them back.
struct StampCase {
    const char* name;
    const char* message;
    long seconds, nanos;
    const char* line;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StampCase; without it a failing row is printed as raw bytes.
void PrintTo(const StampCase& c, std::ostream* os) { *os << c.name; }

class StampedLines : public ::testing::TestWithParam<StampCase> {};

TEST_P(StampedLines, CarryTimeProcessAndThread) {
    // The value is copied because setenv may invalidate what getenv returned; afterwards zone only
    // tells whether TZ was set.
    const char* zone = std::getenv("TZ");
    const std::string saved = zone ? zone : "";
    setenv("TZ", "UTC", 1);
    tzset();
    const StampCase& c = GetParam();
    EXPECT_EQ(c.line, stampedLogLine(c.message, timespec{c.seconds, c.nanos}, 4321, 4325));
    // An unset TZ means the system's zone and an empty one means UTC, so the two cases are
    // restored differently.
    if (zone) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
}

// Milliseconds are cut, not rounded: 999999999 ns gives .999 and the second stays, 7000000 ns
// gives .007. A message ending in a newline gets no second one, and an empty message still makes a
// whole line.
INSTANTIATE_TEST_SUITE_P(
    Cases, StampedLines,
    ::testing::Values(
        StampCase{.name = "Russian", .message = "Машина 0 5 2.000000", .seconds = 1766059200, .nanos = 123456789,
                  .line = "2025-12-18 12:00:00.123 velstrade[4321:4325] Машина 0 5 2.000000\n"},
        StampCase{.name = "OwnNewlineKept", .message = "second\n", .seconds = 1766059200, .nanos = 999999999,
                  .line = "2025-12-18 12:00:00.999 velstrade[4321:4325] second\n"},
        StampCase{.name = "MillisecondsPadded", .message = "x", .seconds = 0, .nanos = 7000000,
                  .line = "1970-01-01 00:00:00.007 velstrade[4321:4325] x\n"},
        StampCase{.name = "EmptyMessage", .message = "", .seconds = 0, .nanos = 0,
                  .line = "1970-01-01 00:00:00.000 velstrade[4321:4325] \n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessLog, EventLinesGoToStderrStampedWithThisProcessAndThread) {
    const std::string text = capturedStderr([] {
        useProcessLog(false);
        setLogSink(logEventLine);
        logText("Машина 0 5 2.000000");
        logText("second\n");
        setLogSink({});
    });
    // The brackets are escaped because a bare one would open a character class in the regex. The
    // time is matched by shape alone, since the clock is running.
    const std::string ids = "velstrade\\[" + std::to_string(getpid()) + ":" +
                            std::to_string(static_cast<long>(syscall(SYS_gettid))) + "\\] ";
    const std::string stamp = "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} ";
    const std::regex want(stamp + ids + "Машина 0 5 2\\.000000\n" + stamp + ids + "second\n");
    // regex_match has to cover the whole text, so a missing line, a doubled newline or stray
    // output on standard error fails here.
    EXPECT_TRUE(std::regex_match(text, want)) << text;
}

TEST(SystemLogMessage, IsFramedAsSyslogFramesIt) {
    const char* zone = std::getenv("TZ");
    const std::string saved = zone ? zone : "";
    setenv("TZ", "UTC", 1);
    tzset();
    // The priority is facility user (1) times 8 plus severity notice (5), so 13. A one-digit day
    // is padded with a space, not a zero, and a message's own newline is removed.
    EXPECT_EQ("<13>Dec  8 12:00:00 velstrade[4321]: Машина 0 5 2.000000",
              systemLogMessage("Машина 0 5 2.000000", timespec{1765195200, 5}, 4321));
    EXPECT_EQ("<13>Dec 18 12:00:00 velstrade[7]: second", systemLogMessage("second\n", timespec{1766059200, 0}, 7));
    if (zone) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
}

// ---- Lines a log does not take ------------------------------------------------

// A log line in the tests: its message and a newline, no stamp.
std::string plainDroppedLine(long count) { return droppedLinesMessage(count) + "\n"; }

// A pipe of the test's own: the log writes its write end, the test reads
// the other, never waiting.
struct LogPipe {
    int ends[2] = {-1, -1};
    LogOutput log;
    // If pipe2 fails, both ends stay -1, which the tests check before they use the pipe. A size of
    // 0 keeps the kernel's default capacity.
    explicit LogPipe(int bytes = 0) {
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        if (bytes > 0) fcntl(ends[1], F_SETPIPE_SZ, bytes);
        // The write end stays open while the test reads, so an emptied pipe never shows end of
        // file; without O_NONBLOCK, read() would hang on it.
        fcntl(ends[0], F_SETFL, O_NONBLOCK);
        log.output = openOutput(ends[1]);
        log.droppedLine = plainDroppedLine;
    }
    // A test that closes an end itself must set it to -1, or this would close a number that may
    // already belong to another descriptor.
    ~LogPipe() {
        closeOutput(log.output);
        for (int fd : ends)
            if (fd >= 0) close(fd);
    }
    std::string read() {
        std::string text;
        char buffer[65536];
        ssize_t n = 0;
        while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
};

// Each line is 101 bytes, 100 padded with dots plus the newline, so a cut line shows and sizes can
// be reckoned: two lines are 202 bytes.
std::string numbered(int i) {
    std::string line = "line " + std::to_string(i) + " ";
    line.resize(100, '.');
    return line + "\n";
}

TEST(LogOutput, APipeGetsItsOwnNonBlockingDescriptionAndTheSharedOneStaysBlocking) {
    LogPipe pipe;
    ASSERT_EQ(Output::pipeOrTerminal, pipe.log.output.kind);
    ASSERT_GE(pipe.log.output.ownFd, 0);
    // O_NONBLOCK belongs to the open file description, not to the descriptor, so setting it on the
    // test's end would also change it for whoever shares that end.
    EXPECT_EQ(0, fcntl(pipe.ends[1], F_GETFL) & O_NONBLOCK);
    EXPECT_NE(0, fcntl(pipe.log.output.ownFd, F_GETFL) & O_NONBLOCK);
}

// The pipe fills up: the lines after are dropped at once, none cut; once it
// is read, the next line is preceded by the count of those dropped.
TEST(LogOutput, LinesThatDoNotFitAreDroppedCountedAndReportedOnceTheLogTakesLinesAgain) {
    LogPipe pipe;
    ASSERT_GE(pipe.ends[0], 0);
    std::string expected;
    int i = 0;
    while (putLogLine(pipe.log, numbered(i))) expected += numbered(i++);
    EXPECT_EQ(EAGAIN, errno);
    ASSERT_GT(i, 100) << "a 64 KiB pipe holds hundreds of lines";
    for (int k = 1; k <= 5; ++k) EXPECT_FALSE(putLogLine(pipe.log, numbered(i + k)));
    // Six are the line that ended the loop, number i, and the five after it; expected grows only
    // after a line was taken, so it holds none of them.
    EXPECT_EQ(6, pipe.log.dropped);
    EXPECT_EQ(expected, pipe.read()) << "whole lines, in order";
    EXPECT_TRUE(putLogLine(pipe.log, "after\n"));
    EXPECT_EQ(0, pipe.log.dropped);
    EXPECT_EQ("6 lines dropped while the log took no lines\nafter\n", pipe.read());
    EXPECT_TRUE(putLogLine(pipe.log, "next\n"));
    EXPECT_EQ("next\n", pipe.read()) << "reported once";
}

// A line longer than the pipe's room goes in part; its rest goes before
// anything else, and what comes meanwhile is dropped and counted.
TEST(LogOutput, ALineTakenInPartIsFinishedFirst) {
    LogPipe pipe(4096);
    ASSERT_GE(pipe.ends[0], 0);
    const std::string longLine = std::string(6000, 'a') + "\n";
    // The line is 6001 bytes. A pipe of 4096 takes the first 4096, and the other 1905 wait in
    // tail; the line already counts as taken, so the result is true.
    ASSERT_TRUE(putLogLine(pipe.log, longLine));
    ASSERT_FALSE(pipe.log.tail.empty()) << "the pipe holds one page";
    EXPECT_FALSE(putLogLine(pipe.log, "meanwhile\n"));
    std::string text = pipe.read();
    // Three things go out in this order: the waiting tail, the report of the one dropped line,
    // then the new line. Any other order would put foreign text inside the long line.
    EXPECT_TRUE(putLogLine(pipe.log, "after\n"));
    text += pipe.read();
    EXPECT_EQ(longLine + "1 line dropped while the log took no lines\nafter\n", text);
}

// A reader that left takes nothing, at once; its lines are counted.
TEST(LogOutput, APipeWithoutAReaderDropsAtOnce) {
    LogPipe pipe;
    ASSERT_GE(pipe.ends[0], 0);
    close(pipe.ends[0]);
    pipe.ends[0] = -1;
    // By default SIGPIPE would end the test process at the write; ignored, it leaves the write to
    // fail with EPIPE.
    signal(SIGPIPE, SIG_IGN);
    EXPECT_FALSE(putLogLine(pipe.log, "gone\n"));
    EXPECT_EQ(EPIPE, errno);
    EXPECT_EQ(1, pipe.log.dropped);
}

// A datagram socket whose reader does not read, as the system log's can be.
TEST(LogOutput, AFullDatagramSocketDropsAndReportsOneMessageLater) {
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair));
    LogOutput log;
    log.output = openOutput(pair[0]);
    log.droppedLine = plainDroppedLine;
    ASSERT_EQ(Output::socket, log.output.kind);
    int taken = 0;
    while (putLogLine(log, "m" + std::to_string(taken))) ++taken;
    ASSERT_GT(taken, 0);
    EXPECT_FALSE(putLogLine(log, "lost"));
    // The message that ended the loop and "lost" make two.
    EXPECT_EQ(2, log.dropped);
    std::vector<std::string> messages;
    char buffer[256];
    ssize_t n = 0;
    while ((n = recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT)) >= 0) messages.emplace_back(buffer, n);
    ASSERT_EQ(static_cast<std::size_t>(taken), messages.size());
    EXPECT_EQ("m0", messages.front());
    EXPECT_TRUE(putLogLine(log, "after"));
    // Datagrams keep their boundaries, so the report arrives as a message of its own, ahead of
    // "after".
    ASSERT_EQ(static_cast<ssize_t>(std::string("2 lines dropped while the log took no lines\n").size()),
              recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT));
    EXPECT_EQ(5, recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT));
    EXPECT_EQ("after", std::string(buffer, 5));
    close(pair[0]);
    close(pair[1]);
}

// A file at its size limit: the line that would cross it is refused whole
// (EFBIG), not cut, and the process gets no SIGXFSZ.
TEST(LogOutput, AFileTakesOnlyWholeLinesWithinItsSizeLimit) {
    char path[] = "/tmp/velstrade-log-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The name goes at once, while the file lives on until its descriptor is closed, so a failed
    // assertion leaves nothing in /tmp.
    unlink(path);
    LogOutput log;
    log.output = openOutput(fd);
    log.droppedLine = plainDroppedLine;
    ASSERT_EQ(Output::regularFile, log.output.kind);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    // Two lines make 202 bytes and a third would reach 303. A plain write would put in the 48
    // bytes that still fit, which is the cut line this test rules out.
    limit.rlim_cur = 250;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
    const bool first = putLogLine(log, numbered(0)), second = putLogLine(log, numbered(1)),
               third = putLogLine(log, numbered(2));
    // errno is kept before setrlimit or an expectation can change it, and the limit is lifted
    // before anything is reported, since the test's own output may go to a file too.
    const int why = errno;
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_FALSE(third);
    EXPECT_EQ(EFBIG, why);
    EXPECT_EQ(1, log.dropped);
    EXPECT_EQ(202, lseek(fd, 0, SEEK_END)) << "two whole lines of 101 bytes";
    close(fd);
}

// ---- Outside text in a line ---------------------------------------------------

struct EscapeCase {
    const char* name;
    // A std::string, because one row holds a NUL byte, at which a C string would end.
    std::string text;
    const char* shown;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class EscapedForLine : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapedForLine, KeepsOneLineAndNoTerminalEscape) { EXPECT_EQ(GetParam().shown, escapedForLine(GetParam().text)); }

// Well-formed UTF-8 stays, except control characters: U+009B, bytes c2 9b, can start a terminal
// sequence and is escaped, while c2 a0 is kept. Bytes that form no valid character are escaped one
// by one, as are overlong forms and surrogates. A backslash is doubled, so a typed \n differs from
// an escaped newline.
INSTANTIATE_TEST_SUITE_P(
    Cases, EscapedForLine,
    ::testing::Values(EscapeCase{"Plain", "0x1c00007 :0 /tmp/a b.png", "0x1c00007 :0 /tmp/a b.png"},
                      EscapeCase{"Newline", "0x1\nvelstrade: injected", "0x1\\nvelstrade: injected"},
                      EscapeCase{"CarriageReturnAndTab", "a\rb\tc", "a\\rb\\tc"},
                      EscapeCase{"TerminalEscape", "\x1b[2Jred", "\\x1b[2Jred"},
                      EscapeCase{"BackslashItself", "a\\nb", "a\\\\nb"},
                      EscapeCase{"NulAndDel", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
                      EscapeCase{"CyrillicStays", "Машина 0", "Машина 0"},
                      EscapeCase{"C1ControlIsEscaped", "a\xc2\x9b" "2J", "a\\xc2\\x9b2J"},
                      EscapeCase{"NoBreakSpaceStays", "a\xc2\xa0z", "a\xc2\xa0z"},
                      EscapeCase{"LoneByte", "a\xff", "a\\xff"},
                      EscapeCase{"CutSequence", "a\xd0", "a\\xd0"},
                      EscapeCase{"OverlongSlash", "\xc0\xaf", "\\xc0\\xaf"},
                      EscapeCase{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
                      EscapeCase{"FourBytes", "\xf0\x9f\x9a\x97", "\xf0\x9f\x9a\x97"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
