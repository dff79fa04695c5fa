// The llvmpipe thread count the saver asks for, as a table of options and
// the user's own LP_NUM_THREADS; and what it does to the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "host/RasteriserThreads.h"

namespace {

struct ThreadsCase {
    const char* name;
    std::optional<long> delayMicros;
    const char* userValue;  // null: unset
    std::optional<std::string> expected;
};

void PrintTo(const ThreadsCase& c, std::ostream* os) { *os << c.name; }

class RasteriserThreads : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(RasteriserThreads, Choice) {
    Options options;
    options.delayMicros = GetParam().delayMicros;
    EXPECT_EQ(GetParam().expected, rasteriserThreadsFor(options, GetParam().userValue));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RasteriserThreads,
    ::testing::Values(ThreadsCase{"PacedByRefresh", std::nullopt, nullptr, std::string("0")},
                      ThreadsCase{"PacedByDelay", 20000, nullptr, std::string("0")},
                      ThreadsCase{"ShortestDelay", 1, nullptr, std::string("0")},
                      ThreadsCase{"DelayZeroKeepsMesaDefault", 0, nullptr, std::nullopt},
                      ThreadsCase{"UserValueWhenPaced", std::nullopt, "4", std::nullopt},
                      ThreadsCase{"UserZeroWhenUnpaced", 0, "0", std::nullopt},
                      ThreadsCase{"UserEmptyValue", 20000, "", std::nullopt}),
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
    chooseRasteriserThreads(Options{});
    EXPECT_EQ(std::optional<std::string>("0"), current());
}

TEST_F(RasteriserThreadsEnvironment, UnpacedLeavesItUnset) {
    Options options;
    options.delayMicros = 0;
    chooseRasteriserThreads(options);
    EXPECT_EQ(std::nullopt, current());
}

TEST_F(RasteriserThreadsEnvironment, UserValueStays) {
    setenv("LP_NUM_THREADS", "3", 1);
    chooseRasteriserThreads(Options{});
    EXPECT_EQ(std::optional<std::string>("3"), current());
}

}  // namespace
