// The event log: whole lines of any length, the sink, and the default line
// on standard error.
#include "support/CapturedStderr.h"
#include "support/SimDriver.h"

#include "sim/EventLog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks that each message reaches the sink as one complete line, and that an empty sink sends
// later messages to standard error again. The tests share one current sink, so each sets the one
// it needs before it logs anything.
struct LineCase {
    const char* name;
    std::string got;
    std::string want;
};

TEST(EventLog, LinesAreFormattedWhole) {
    simdriver::LogCapture log;
    logEvent("Машина %d заправлена на АЗС %d", 3, 11);
    logEvent("Машина %d %d %f", 0, 5, 2.0);
    logEvent("Столкновение машин %d и %d", 0, 1);
    // With "|42" the line has 5003 bytes, and the number at its end shows that a long message
    // keeps its tail.
    const std::string longText(5000, 'x');
    logEvent("%s|%d", longText.c_str(), 42);
    logText("Couldn't initialize OpenGL view.");
    logText("100% as it stands");
    logEvent("%s", "");
    ASSERT_EQ(log.lines().size(), 7u);
    const LineCase cases[] = {
        {"refuelling line of car 3 at station 11", log.lines()[0], "Машина 3 заправлена на АЗС 11"},
        {"casino line with factor 2", log.lines()[1], "Машина 0 5 2.000000"},
        {"crash line", log.lines()[2], "Столкновение машин 0 и 1"},
        {"5000 bytes and a number", log.lines()[3], longText + "|42"},
        {"the view's failure line", log.lines()[4], "Couldn't initialize OpenGL view."},
        {"fixed text is not formatted", log.lines()[5], "100% as it stands"},
        {"an empty message is still one line", log.lines()[6], ""},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(EventLog, EmptySinkRestoresTheDefault) {
    std::vector<std::string> seen;
    setLogSink([&](const std::string& m) { seen.push_back(m); });
    logText("one");
    // The lambda refers to `seen`, so it must stop being the sink before `seen` goes out of scope.
    setLogSink(LogSink());
    logText("");  // to standard error, not to `seen`
    EXPECT_EQ(seen, std::vector<std::string>{"one"});
}

TEST(EventLog, DefaultSinkWritesTheMessageAsOneLineEach) {
    const std::string text = capturedStderr([] {
        setLogSink({});
        logEvent("Машина %d %d %f", 0, 5, 2.0);
        logText("second\n");
    });
    // Each line ends in exactly one newline: the first message came without one, the second
    // brought its own.
    EXPECT_EQ("Машина 0 5 2.000000\nsecond\n", text);
}

}  // namespace
