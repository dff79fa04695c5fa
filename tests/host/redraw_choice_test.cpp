// The one decision whether a view redraws only what changed, case by case,
// and the rasteriser thread rule asking it before GL loads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "host/view/RedrawChoice.h"
#include "host/saver/RasteriserThreads.h"

namespace {

// Checks the choice between damage redraw and full redraw, first as a pure function over a table
// of settings, then through its effect on the rasteriser's thread count. Each table row becomes a
// named test of the parameterised suite. The last test parses a real option list, lets
// chooseRasteriserThreads act on it and reads the outcome from LP_NUM_THREADS, a variable the
// whole process shares, so it is saved first and put back at the end.
struct ChoiceCase {
    const char* name;
    RedrawChoice choice;
    bool on;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

// The last three rows each differ from software_presenting_boxes in one field, so each shows that
// this field alone turns damage redraw off.
const ChoiceCase choiceCases[] = {
    {.name = "software_drawn_as_shown",
     .choice = {.fullRedraw = false, .softwareRenderer = true, .presenting = Presenting::asDrawn},
     .on = true},
    {.name = "software_presenting_boxes",
     .choice = {.fullRedraw = false, .softwareRenderer = true, .presenting = Presenting::boxes},
     .on = true},
    {.name = "software_swapping_whole_frames",
     .choice = {.fullRedraw = false, .softwareRenderer = true, .presenting = Presenting::wholeFrames},
     .on = false},
    {.name = "full_redraw_asked",
     .choice = {.fullRedraw = true, .softwareRenderer = true, .presenting = Presenting::boxes},
     .on = false},
    {.name = "hardware_renderer",
     .choice = {.fullRedraw = false, .softwareRenderer = false, .presenting = Presenting::boxes},
     .on = false},
};

class RedrawChoiceCases : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(RedrawChoiceCases, DecidesDamageRedraw) {
    EXPECT_EQ(GetParam().on, damageRedrawOn(GetParam().choice));
}

INSTANTIATE_TEST_SUITE_P(Choices, RedrawChoiceCases, ::testing::ValuesIn(choiceCases),
                         [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST(RedrawChoice, BeforeGLLoadsOnlyFullRedrawTurnsItOff) {
    EXPECT_TRUE(damageRedrawExpected(false));
    EXPECT_FALSE(damageRedrawExpected(true));
}

// 2560 x 1440 at 60 Hz: one thread keeps up with damage redraw, not with
// whole frames; so the count follows the decision, --full-redraw included.
TEST(RedrawChoice, TheRasteriserThreadRuleAsksIt) {
    const char* saved = std::getenv("LP_NUM_THREADS");
    // Copied into a string because the pointer from getenv may go stale once the variable is set
    // or unset below.
    const std::optional<std::string> keep = saved ? std::optional<std::string>(saved) : std::nullopt;
    for (bool fullRedraw : {false, true}) {
        SCOPED_TRACE(fullRedraw ? "--full-redraw" : "damage redraw");
        // Cleared in each pass, or the 0 left by the damage redraw pass would still be there in
        // the full redraw pass.
        unsetenv("LP_NUM_THREADS");
        const ParseResult parsed =
            parseOptions(fullRedraw ? std::vector<std::string>{"--full-redraw"} : std::vector<std::string>{});
        ASSERT_TRUE(parsed.ok) << parsed.error;
        chooseRasteriserThreads(parsed.options, 60, 2560, 1440);
        const char* set = std::getenv("LP_NUM_THREADS");
        // With damage redraw the variable has to be 0; with full redraw it may be unset or hold
        // another number.
        EXPECT_EQ(!fullRedraw, set != nullptr && std::string(set) == "0");
    }
    if (keep) {
        setenv("LP_NUM_THREADS", keep->c_str(), 1);
    } else {
        unsetenv("LP_NUM_THREADS");
    }
}

}  // namespace
