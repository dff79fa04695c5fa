// The saver's event lines on standard error: each stamped with the local
// time to the millisecond, the process and the thread, one write each.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include "host/ProcessLog.h"
#include "sim/EventLog.h"
#include "support/CapturedStderr.h"

namespace {

struct StampCase {
    const char* name;
    const char* message;
    long seconds, nanos;
    const char* line;
};

void PrintTo(const StampCase& c, std::ostream* os) { *os << c.name; }

class StampedLines : public ::testing::TestWithParam<StampCase> {};

TEST_P(StampedLines, CarryTimeProcessAndThread) {
    const char* zone = std::getenv("TZ");
    const std::string saved = zone ? zone : "";
    setenv("TZ", "UTC", 1);
    tzset();
    const StampCase& c = GetParam();
    EXPECT_EQ(c.line, stampedLogLine(c.message, timespec{c.seconds, c.nanos}, 4321, 4325));
    if (zone) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StampedLines,
    ::testing::Values(
        StampCase{"Russian", "Машина 0 5 2.000000", 1766059200, 123456789,
                  "2025-12-18 12:00:00.123 velstrade[4321:4325] Машина 0 5 2.000000\n"},
        StampCase{"OwnNewlineKept", "second\n", 1766059200, 999999999,
                  "2025-12-18 12:00:00.999 velstrade[4321:4325] second\n"},
        StampCase{"MillisecondsPadded", "x", 0, 7000000, "1970-01-01 00:00:00.007 velstrade[4321:4325] x\n"},
        StampCase{"EmptyMessage", "", 0, 0, "1970-01-01 00:00:00.000 velstrade[4321:4325] \n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessLog, EventLinesGoToStderrStampedWithThisProcessAndThread) {
    const std::string text = capturedStderr([] {
        useProcessLog(false);
        logText("Машина 0 5 2.000000");
        logText("second\n");
        setLogSink({});
    });
    const std::string ids = "velstrade\\[" + std::to_string(getpid()) + ":" +
                            std::to_string(static_cast<long>(syscall(SYS_gettid))) + "\\] ";
    const std::string stamp = "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} ";
    const std::regex want(stamp + ids + "Машина 0 5 2\\.000000\n" + stamp + ids + "second\n");
    EXPECT_TRUE(std::regex_match(text, want)) << text;
}

}  // namespace
