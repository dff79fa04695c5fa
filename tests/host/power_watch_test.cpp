// The power watch against a bus of the test's own in place of the system
// bus, with python-dbusmock's UPower and power-profiles-daemon on it: what
// each says at the start, a change while the watch runs (heard within a
// second), the service going, the bus going, and no bus at all.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "host/power/PowerWatch.h"
#include "support/PrivateBus.h"

namespace {

using harness::PrivateBus;
using Clock = std::chrono::steady_clock;

const char upower[] = "org.freedesktop.UPower";
const char upowerPath[] = "/org/freedesktop/UPower";
const char profiles[] = "net.hadess.PowerProfiles";
const char profilesPath[] = "/net/hadess/PowerProfiles";

// Seconds until the watch says `wanted`; -1 when it did not within `seconds`.
double secondsUntil(const std::function<PowerSaving()>& watch, PowerSaving wanted, double seconds) {
    const Clock::time_point start = Clock::now();
    while (watch() != wanted) {
        if (Clock::now() - start > std::chrono::duration<double>(seconds)) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The watch's bus for the test's own process, set back after.
class PowerWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    }
    void TearDown() override { unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }
    PrivateBus bus;
};

// What the services say when the watch starts.
struct StartCase {
    const char* name;
    bool upower;               // UPower is there
    const char* onBattery;     // its OnBattery, as JSON
    const char* profile;       // power-profiles-daemon's profile; null: not there
    PowerSaving saving;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class AtTheStart : public PowerWatchTest, public ::testing::WithParamInterface<StartCase> {};

// The watch is then moved by a change it must hear, so that a watch that
// heard nothing cannot pass for one that heard "no".
TEST_P(AtTheStart, TheWatchSaysWhatTheServicesSay) {
    const StartCase& c = GetParam();
    if (c.upower) {
        ASSERT_TRUE(bus.startMock("upower", std::string("{\"OnBattery\": ") + c.onBattery + "}", upower));
    }
    if (c.profile != nullptr) {
        ASSERT_TRUE(bus.startMock("power_profiles_daemon",
                                  std::string("{\"ActiveProfile\": \"") + c.profile + "\"}", profiles));
    }
    const std::function<PowerSaving()> watch = watchPower();
    if (c.saving != PowerSaving::none) {
        EXPECT_LE(0, secondsUntil(watch, c.saving, 5)) << "still says " << static_cast<int>(watch());
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(PowerSaving::none, watch());
    if (c.upower) {
        ASSERT_TRUE(bus.setProperty(upower, upowerPath, upower, "OnBattery", 'b', "true"));
        EXPECT_LE(0, secondsUntil(watch, PowerSaving::onBattery, 5)) << "the watch heard nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AtTheStart,
    ::testing::Values(
        StartCase{.name = "OnMains", .upower = true, .onBattery = "false", .profile = nullptr,
                  .saving = PowerSaving::none},
        StartCase{.name = "OnBattery", .upower = true, .onBattery = "true", .profile = nullptr,
                  .saving = PowerSaving::onBattery},
        StartCase{.name = "NoUPower", .upower = false, .onBattery = "false", .profile = nullptr,
                  .saving = PowerSaving::none},
        StartCase{.name = "PowerSaverProfile", .upower = true, .onBattery = "false", .profile = "power-saver",
                  .saving = PowerSaving::powerSaver},
        StartCase{.name = "BalancedProfile", .upower = true, .onBattery = "false", .profile = "balanced",
                  .saving = PowerSaving::none},
        StartCase{.name = "PowerSaverWithoutUPower", .upower = false, .onBattery = "false",
                  .profile = "power-saver", .saving = PowerSaving::powerSaver},
        StartCase{.name = "OnBatteryWinsOverTheProfile", .upower = true, .onBattery = "true",
                  .profile = "power-saver", .saving = PowerSaving::onBattery}),
    [](const auto& info) { return std::string(info.param.name); });

// Plugged out and in again, the profile changed, while the watch runs: each
// heard within a second of the change.
TEST_F(PowerWatchTest, ChangesWhileRunningAreHeardWithinASecond) {
    ASSERT_TRUE(bus.startMock("upower", "{\"OnBattery\": false}", upower));
    ASSERT_TRUE(bus.startMock("power_profiles_daemon", "{\"ActiveProfile\": \"balanced\"}", profiles));
    const std::function<PowerSaving()> watch = watchPower();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(PowerSaving::none, watch());
    struct Step {
        const char* name;
        bool onUPower;  // else the profile
        const char* value;
        PowerSaving saving;
    };
    const Step steps[] = {
        {.name = "UnpluggedOnBattery", .onUPower = true, .value = "true", .saving = PowerSaving::onBattery},
        {.name = "PluggedIn", .onUPower = true, .value = "false", .saving = PowerSaving::none},
        {.name = "PowerSaverChosen", .onUPower = false, .value = "power-saver", .saving = PowerSaving::powerSaver},
        {.name = "BalancedAgain", .onUPower = false, .value = "balanced", .saving = PowerSaving::none},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const bool set = step.onUPower
                             ? bus.setProperty(upower, upowerPath, upower, "OnBattery", 'b', step.value)
                             : bus.setProperty(profiles, profilesPath, profiles, "ActiveProfile", 's', step.value);
        ASSERT_TRUE(set);
        const double heard = secondsUntil(watch, step.saving, 5);
        EXPECT_LE(0, heard) << "not heard";
        EXPECT_LT(heard, 1.0) << "heard only after " << heard << " s";
    }
}

// UPower that goes says nothing any more: the full rate. Back, it is asked
// again. The bus that goes away: the full rate, and the watch ends quietly.
TEST_F(PowerWatchTest, AServiceOrTheBusGoingAwayEndsTheSaving) {
    ASSERT_TRUE(bus.startMock("upower", "{\"OnBattery\": true}", upower));
    const std::function<PowerSaving()> watch = watchPower();
    ASSERT_LE(0, secondsUntil(watch, PowerSaving::onBattery, 5));
    bus.stopMock();
    EXPECT_LE(0, secondsUntil(watch, PowerSaving::none, 1)) << "UPower gone, still on battery";
    ASSERT_TRUE(bus.startMock("upower", "{\"OnBattery\": true}", upower));
    EXPECT_LE(0, secondsUntil(watch, PowerSaving::onBattery, 5)) << "UPower back, not asked again";
    bus.kill();
    EXPECT_LE(0, secondsUntil(watch, PowerSaving::none, 1)) << "the bus gone, still on battery";
}

// No bus where the address points: nothing to hear, and the watch ends at
// once with its last copy.
TEST(PowerWatchWithoutABus, SaysNoneAndEndsAtOnce) {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:abstract=/velstrade-test/no-bus-here", 1);
    std::function<PowerSaving()> watch = watchPower();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(PowerSaving::none, watch());
    const Clock::time_point start = Clock::now();
    watch = nullptr;
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100)) << "the watch's end waited";
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// A watch that ends while the bus is there but says nothing (a stalled
// daemon) ends at once all the same: it waits on nothing but its wake-up.
TEST_F(PowerWatchTest, EndsAtOnceWhileTheBusIsStalled) {
    ASSERT_TRUE(bus.startMock("upower", "{\"OnBattery\": true}", upower));
    std::function<PowerSaving()> watch = watchPower();
    ASSERT_LE(0, secondsUntil(watch, PowerSaving::onBattery, 5));
    bus.stall();
    const Clock::time_point start = Clock::now();
    watch = nullptr;
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100)) << "the watch's end waited on the bus";
    bus.resume();
}

}  // namespace
