// The llvmpipe thread count the saver asks for, as a table of options and
// the user's own LP_NUM_THREADS; and what it does to the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "host/x11/RasteriserThreads.h"

namespace {

struct ThreadsCase {
    const char* name;
    std::optional<long> delayMicros;
    double refreshHz;
    int width, height;
    const char* userValue;  // null: unset
    std::optional<std::string> expected;
    bool damageRedraw = false;  // whole frames unless a row says so
};

void PrintTo(const ThreadsCase& c, std::ostream* os) { *os << c.name; }

class RasteriserThreads : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(RasteriserThreads, Choice) {
    const ThreadsCase& c = GetParam();
    EXPECT_EQ(c.expected,
              rasteriserThreadsFor(c.delayMicros, c.refreshHz, c.width, c.height, c.damageRedraw, c.userValue));
}

const std::optional<std::string> zero = std::string("0"), mesaDefault = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Cases, RasteriserThreads,
    ::testing::Values(
        ThreadsCase{.name = "PacedByRefresh", .delayMicros = std::nullopt, .refreshHz = 60, .width = 1600,
                    .height = 900, .userValue = nullptr, .expected = zero},
        ThreadsCase{.name = "UnknownRefreshCountsAsSixty", .delayMicros = std::nullopt, .refreshHz = 0, .width = 1600,
                    .height = 900, .userValue = nullptr, .expected = zero},
        ThreadsCase{.name = "LargerThanOneThreadKeepsUpWith", .delayMicros = std::nullopt, .refreshHz = 60,
                    .width = 2560, .height = 1440, .userValue = nullptr, .expected = mesaDefault},
        ThreadsCase{.name = "FasterRefreshOnTheSameWindow", .delayMicros = std::nullopt, .refreshHz = 144,
                    .width = 1600, .height = 900, .userValue = nullptr, .expected = mesaDefault},
        ThreadsCase{.name = "SmallWindowAtAFastRefresh", .delayMicros = std::nullopt, .refreshHz = 144, .width = 800,
                    .height = 450, .userValue = nullptr, .expected = zero},
        ThreadsCase{.name = "PacedByDelay", .delayMicros = 20000, .refreshHz = 60, .width = 1280, .height = 720,
                    .userValue = nullptr, .expected = zero},
        ThreadsCase{.name = "ShortDelayOnALargeWindow", .delayMicros = 1000, .refreshHz = 60, .width = 1600,
                    .height = 900, .userValue = nullptr, .expected = mesaDefault},
        ThreadsCase{.name = "DelayWinsOverTheRefresh", .delayMicros = 16667, .refreshHz = 240, .width = 1600,
                    .height = 900, .userValue = nullptr, .expected = zero},
        ThreadsCase{.name = "DelayZeroKeepsMesaDefault", .delayMicros = 0, .refreshHz = 60, .width = 320,
                    .height = 180, .userValue = nullptr, .expected = mesaDefault},
        ThreadsCase{.name = "UserValueWhenPaced", .delayMicros = std::nullopt, .refreshHz = 60, .width = 1600,
                    .height = 900, .userValue = "4", .expected = mesaDefault},
        ThreadsCase{.name = "UserZeroWhenUnpaced", .delayMicros = 0, .refreshHz = 60, .width = 1600, .height = 900,
                    .userValue = "0", .expected = mesaDefault},
        ThreadsCase{.name = "UserEmptyValue", .delayMicros = 20000, .refreshHz = 60, .width = 1600, .height = 900,
                    .userValue = "", .expected = mesaDefault},
        // Redrawing only what changed, one thread keeps up with far more.
        ThreadsCase{.name = "DamageRedrawAt2560x1440", .delayMicros = std::nullopt, .refreshHz = 60, .width = 2560,
                    .height = 1440, .userValue = nullptr, .expected = zero, .damageRedraw = true},
        ThreadsCase{.name = "DamageRedrawAt3840x2160", .delayMicros = std::nullopt, .refreshHz = 60, .width = 3840,
                    .height = 2160, .userValue = nullptr, .expected = mesaDefault, .damageRedraw = true},
        ThreadsCase{.name = "DamageRedrawAt1600x900At144Hz", .delayMicros = std::nullopt, .refreshHz = 144,
                    .width = 1600, .height = 900, .userValue = nullptr, .expected = zero, .damageRedraw = true},
        ThreadsCase{.name = "DamageRedrawUnpaced", .delayMicros = 0, .refreshHz = 60, .width = 320, .height = 180,
                    .userValue = nullptr, .expected = mesaDefault, .damageRedraw = true},
        ThreadsCase{.name = "DamageRedrawUserValue", .delayMicros = std::nullopt, .refreshHz = 60, .width = 1600,
                    .height = 900, .userValue = "2", .expected = mesaDefault, .damageRedraw = true}),
    [](const ::testing::TestParamInfo<ThreadsCase>& info) { return std::string(info.param.name); });
class RasteriserThreadsEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        const char* value = std::getenv("LP_NUM_THREADS");
        if (value != nullptr) saved_ = value;
        unsetenv("LP_NUM_THREADS");
    }
    void TearDown() override {
        if (saved_) {
            setenv("LP_NUM_THREADS", saved_->c_str(), 1);
        } else {
            unsetenv("LP_NUM_THREADS");
        }
    }
    static std::optional<std::string> current() {
        const char* value = std::getenv("LP_NUM_THREADS");
        return value ? std::optional<std::string>(value) : std::nullopt;
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(RasteriserThreadsEnvironment, PacedSetsZero) {
    chooseRasteriserThreads(std::nullopt, 60, 1600, 900, false);
    EXPECT_EQ(std::optional<std::string>("0"), current());
}

TEST_F(RasteriserThreadsEnvironment, UnpacedLeavesItUnset) {
    chooseRasteriserThreads(0L, 60, 1600, 900, false);
    EXPECT_EQ(std::nullopt, current());
}

TEST_F(RasteriserThreadsEnvironment, UserValueStays) {
    setenv("LP_NUM_THREADS", "3", 1);
    chooseRasteriserThreads(std::nullopt, 60, 1600, 900, false);
    EXPECT_EQ(std::optional<std::string>("3"), current());
}

}  // namespace
