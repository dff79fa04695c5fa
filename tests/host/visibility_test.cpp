// The sight rule: which facts about a window, as the X server reports them,
// let anyone see it.
#include <gtest/gtest.h>

#include <string>

#include "host/x11/Visibility.h"

namespace {

struct SightCase {
    const char* name;
    SightFacts facts;
    bool seen;
};

void PrintTo(const SightCase& c, std::ostream* os) { *os << c.name; }

class Sight : public ::testing::TestWithParam<SightCase> {};

TEST_P(Sight, FollowsTheFacts) { EXPECT_EQ(GetParam().seen, sightOf(GetParam().facts)); }

// Facts named one by one: what is not said is the shown window's.
struct Facts {
    SightFacts facts;
    Facts& map(MapState state) { facts.mapState = state; return *this; }
    Facts& wmHidden() { facts.wmHidden = true; return *this; }
    Facts& obscured(Obscured state) { facts.obscured = state; return *this; }
    Facts& monitorsOff() { facts.monitorsOff = true; return *this; }
    operator SightFacts() const { return facts; }
};

INSTANTIATE_TEST_SUITE_P(
    Cases, Sight,
    ::testing::Values(
        SightCase{"ViewableAndUncovered", Facts(), true},
        SightCase{"PartlyCovered", Facts().obscured(Obscured::partially), true},
        SightCase{"Unmapped", Facts().map(MapState::unmapped), false},
        SightCase{"UnderAnUnmappedAncestor", Facts().map(MapState::unviewable), false},
        SightCase{"HiddenByTheWindowManagerYetMapped", Facts().wmHidden(), false},
        SightCase{"FullyCovered", Facts().obscured(Obscured::fully), false},
        SightCase{"MonitorsOff", Facts().monitorsOff(), false},
        SightCase{"MonitorsOffAndPartlyCovered", Facts().monitorsOff().obscured(Obscured::partially), false},
        SightCase{"UnmappedAndHidden", Facts().map(MapState::unmapped).wmHidden(), false},
        SightCase{"EverythingAgainstIt",
                  Facts().map(MapState::unviewable).wmHidden().obscured(Obscured::fully).monitorsOff(), false}),
    [](const auto& info) { return std::string(info.param.name); });

// DPMS's answer: off in standby, suspend or off while enabled; on without
// an answer (no extension, the server gone), disabled, or at a level DPMS
// does not name.
TEST(MonitorPower, OffInStandbySuspendOrOffWhileEnabled) {
    struct Case {
        const char* name;
        MonitorPower power;
        bool off;
    };
    const Case cases[] = {
        {"On", {.answered = true, .enabled = true, .level = 0}, false},
        {"Standby", {.answered = true, .enabled = true, .level = 1}, true},
        {"Suspend", {.answered = true, .enabled = true, .level = 2}, true},
        {"Off", {.answered = true, .enabled = true, .level = 3}, true},
        {"OffButDisabled", {.answered = true, .enabled = false, .level = 3}, false},
        {"NoAnswer", {.answered = false, .enabled = true, .level = 3}, false},
        {"UnknownLevel", {.answered = true, .enabled = true, .level = 4}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.off, monitorsOffBy(c.power)) << c.name;
}

// A window the tracker has not started on: nothing known against it.
TEST(WindowSight, UnstartedIsSeenAndOnlyTheMonitorsCanHideIt) {
    WindowSight sight;
    EXPECT_TRUE(sight.canBeSeen());
    EXPECT_TRUE(sight.seenButForMonitors());
    sight.setMonitorsOff(true);
    EXPECT_FALSE(sight.canBeSeen());
    EXPECT_TRUE(sight.seenButForMonitors()) << "only the monitors stand against it: DPMS is worth asking";
}

}  // namespace
