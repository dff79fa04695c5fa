// The real velstrade binary on battery, as UPower on a bus of the test's
// own tells it ($DBUS_SYSTEM_BUS_ADDRESS): half the display's rate, and
// --stats says why; --full-rate-on-battery and -delay keep their rates; a
// change while it runs is followed; the bus going away, or none at all,
// leaves the full rate and says nothing. Each case on a private Xvfb and a
// private bus of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/OnPrivateServer.h"
#include "support/PrivateBus.h"
#include "support/SaverHarness.h"

namespace {

using namespace harness;

// A world that logs no event of its own in the first seconds: stderr then
// holds only what the saver says of itself.
const char quietSeed[] = "44";
const char upower[] = "org.freedesktop.UPower";

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The view's line of --stats ("view 1: 88 frames, 320x180, paced at ..."), whole.
std::string viewLine(const std::string& out) {
    const std::size_t at = out.find("view 1: ");
    return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}
long viewFrames(const std::string& out) {
    const std::string line = viewLine(out);
    return line.empty() ? -1 : std::atol(line.c_str() + 8);
}

struct PowerCase {
    const char* name;
    const char* onBattery;         // UPower's OnBattery, as JSON
    std::vector<std::string> args;  // beside the window and --stats
    const char* paced;             // the end of the view's line
    double maxHz;                  // frames a second it may not pass
};

void PrintTo(const PowerCase& c, std::ostream* os) { *os << c.name; }

class OnPower : public OnPrivateServer, public ::testing::WithParamInterface<PowerCase> {};

// Run for two seconds: the rate --stats gives, and no more frames than it
// allows (a faster machine draws no more; a slower one may draw fewer).
TEST_P(OnPower, PacesAsThePowerSays) {
    const PowerCase& c = GetParam();
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    ASSERT_TRUE(bus.startMock("upower", std::string("{\"OnBattery\": ") + c.onBattery + "}", upower));
    TestWindow window(320, 180);
    ASSERT_TRUE(window.ok());
    std::vector<std::string> args = {"-window-id", window.id(), "--seed", quietSeed, "--stats"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Saver saver(args, {{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(window.waitFor(10, 40, red)) << saver.err();
    sleepMs(2000);
    saver.signal(SIGTERM);
    const double seconds = std::chrono::duration<double>(Clock::now() - saver.startedAt()).count();
    ASSERT_EQ(0, saver.wait(10)) << saver.err();
    const std::string line = viewLine(saver.out());
    EXPECT_NE(std::string::npos, line.find(c.paced)) << saver.out();
    EXPECT_EQ(line.size(), line.find(c.paced) + std::string(c.paced).size()) << "more after the rate: " << line;
    EXPECT_GT(viewFrames(saver.out()), 10) << "frames kept coming";
    EXPECT_LE(viewFrames(saver.out()), c.maxHz * seconds + 3) << saver.out();
    EXPECT_EQ("", saver.err());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OnPower,
    ::testing::Values(
        PowerCase{.name = "OnMains", .onBattery = "false", .args = {}, .paced = "paced at 60.00 Hz", .maxHz = 60},
        PowerCase{.name = "OnBattery",
                  .onBattery = "true",
                  .args = {},
                  .paced = "paced at 30.00 Hz (on battery)",
                  .maxHz = 30},
        PowerCase{.name = "OnBatteryAtTheFullRate",
                  .onBattery = "true",
                  .args = {"--full-rate-on-battery"},
                  .paced = "paced at 60.00 Hz",
                  .maxHz = 60},
        PowerCase{.name = "OnBatteryWithADelay",
                  .onBattery = "true",
                  .args = {"-delay", "40000"},
                  .paced = "paced at 25.00 Hz",
                  .maxHz = 25}),
    [](const auto& info) { return std::string(info.param.name); });

// Unplugged while it runs: the rest of the run at half the rate, --stats
// says why.
TEST_F(OnPrivateServer, UnpluggedWhileRunningHalvesTheRate) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    ASSERT_TRUE(bus.startMock("upower", "{\"OnBattery\": false}", upower));
    TestWindow window(320, 180);
    ASSERT_TRUE(window.ok());
    Saver saver({"-window-id", window.id(), "--seed", quietSeed, "--stats"},
                {{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(window.waitFor(10, 40, red)) << saver.err();
    ASSERT_TRUE(bus.setProperty(upower, "/org/freedesktop/UPower", upower, "OnBattery", 'b', "true"));
    sleepMs(1500);
    EXPECT_TRUE(window.waitForNewFrame()) << "no frames on battery";
    saver.signal(SIGTERM);
    ASSERT_EQ(0, saver.wait(10)) << saver.err();
    EXPECT_NE(std::string::npos, viewLine(saver.out()).find("paced at 30.00 Hz (on battery)")) << saver.out();
    EXPECT_EQ("", saver.err());
}

// The bus that goes away while on battery: the full rate again, frames go
// on, nothing said. With no bus at all, the full rate from the start.
TEST_F(OnPrivateServer, TheBusGoingAwayOrNoneGivesTheFullRateQuietly) {
    for (const bool busFirst : {true, false}) {
        SCOPED_TRACE(busFirst ? "BusGoesAway" : "NoBus");
        PrivateBus bus;
        ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
        if (busFirst) {
            ASSERT_TRUE(bus.startMock("upower", "{\"OnBattery\": true}", upower));
        }
        const std::string address = bus.address();
        if (!busFirst) bus.kill();  // its address now leads nowhere
        TestWindow window(320, 180);
        ASSERT_TRUE(window.ok());
        Saver saver({"-window-id", window.id(), "--seed", quietSeed, "--stats"},
                    {{"DBUS_SYSTEM_BUS_ADDRESS", address}});
        ASSERT_TRUE(window.waitFor(10, 40, red)) << saver.err();
        if (busFirst) {
            sleepMs(500);
            bus.kill();
        }
        sleepMs(1000);
        EXPECT_TRUE(window.waitForNewFrame()) << "no frames after the bus went";
        saver.signal(SIGTERM);
        ASSERT_EQ(0, saver.wait(10)) << saver.err();
        const std::string line = viewLine(saver.out());
        EXPECT_EQ(line.size() - std::string("paced at 60.00 Hz").size(), line.find("paced at 60.00 Hz"))
            << saver.out();
        EXPECT_EQ("", saver.err());
    }
}

}  // namespace
