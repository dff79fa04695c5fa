// The llvmpipe thread count the saver asks for, as a table of options and
// the user's own LP_NUM_THREADS; and what it does to the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "host/saver/RasteriserThreads.h"
#include "host/x11/TargetSize.h"

namespace {

// One row gives the pacing, window size, kind of redraw and user's own LP_NUM_THREADS that go into
// rasteriserThreadsFor, with the value it must hand back. An expected nullopt means the variable
// is to be left alone, which is not the same as a string. The rows name their fields, so a new
// field with a default, as damageRedraw has, leaves the existing rows valid.
struct ThreadsCase {
    const char* name;
    std::optional<long> delayMicros;
    double refreshHz;
    int width, height;
    const char* userValue;  // null: unset
    std::optional<std::string> expected;
    bool damageRedraw = false;  // whole frames unless a row says so
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ThreadsCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const ThreadsCase& c, std::ostream* os) { *os << c.name; }

class RasteriserThreads : public ::testing::TestWithParam<ThreadsCase> {};

// The user's value goes in as an argument, so no row has to touch the process environment; the
// fixture further down covers that side.
TEST_P(RasteriserThreads, Choice) {
    const ThreadsCase& c = GetParam();
    EXPECT_EQ(c.expected,
              rasteriserThreadsFor(c.delayMicros, c.refreshHz, c.width, c.height, c.damageRedraw, c.userValue));
}

// With "0" llvmpipe starts no rasteriser threads and draws on the calling thread. The empty
// optional stands both for Mesa choosing its own count and for a value of the user's that must
// stand, even "0" or an empty string.
const std::optional<std::string> zero = std::string("0"), mesaDefault = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Cases, RasteriserThreads,
    ::testing::Values(
        ThreadsCase{.name = "PacedByRefresh", .delayMicros = std::nullopt, .refreshHz = 60, .width = 1600,
                    .height = 900, .userValue = nullptr, .expected = zero},
        ThreadsCase{.name = "UnknownRefreshCountsAsSixty", .delayMicros = std::nullopt, .refreshHz = 0, .width = 1600,
                    .height = 900, .userValue = nullptr, .expected = zero},
        // Beyond one thread at 60 Hz, within it at 30: an unknown rate is 60.
        ThreadsCase{.name = "UnknownRefreshOnAWindowTooLargeAtSixty", .delayMicros = std::nullopt, .refreshHz = 0,
                    .width = 1700, .height = 900, .userValue = nullptr, .expected = mesaDefault},
        ThreadsCase{.name = "UnknownRefreshWithDamageRedraw", .delayMicros = std::nullopt, .refreshHz = 0,
                    .width = 7680, .height = 4320, .userValue = nullptr, .expected = mesaDefault,
                    .damageRedraw = true},
        ThreadsCase{.name = "ImplausibleRefreshCountsAsSixty", .delayMicros = std::nullopt, .refreshHz = 5000,
                    .width = 1700, .height = 900, .userValue = nullptr, .expected = mesaDefault},
        ThreadsCase{.name = "ImplausibleRefreshOnAWindowOneThreadKeepsUpWith", .delayMicros = std::nullopt,
                    .refreshHz = 5000, .width = 1600, .height = 900, .userValue = nullptr, .expected = zero},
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
                    .height = 2160, .userValue = nullptr, .expected = zero, .damageRedraw = true},
        ThreadsCase{.name = "DamageRedrawAt3840x2160At144Hz", .delayMicros = std::nullopt, .refreshHz = 144,
                    .width = 3840, .height = 2160, .userValue = nullptr, .expected = zero, .damageRedraw = true},
        ThreadsCase{.name = "DamageRedrawAt3840x2160At165Hz", .delayMicros = std::nullopt, .refreshHz = 165,
                    .width = 3840, .height = 2160, .userValue = nullptr, .expected = mesaDefault, .damageRedraw = true},
        ThreadsCase{.name = "DamageRedrawOnTwo3840x2160Monitors", .delayMicros = std::nullopt, .refreshHz = 144,
                    .width = 7680, .height = 2160, .userValue = nullptr, .expected = mesaDefault,
                    .damageRedraw = true},
        ThreadsCase{.name = "DamageRedrawAt1600x900At144Hz", .delayMicros = std::nullopt, .refreshHz = 144,
                    .width = 1600, .height = 900, .userValue = nullptr, .expected = zero, .damageRedraw = true},
        ThreadsCase{.name = "DamageRedrawUnpaced", .delayMicros = 0, .refreshHz = 60, .width = 320, .height = 180,
                    .userValue = nullptr, .expected = mesaDefault, .damageRedraw = true},
        ThreadsCase{.name = "DamageRedrawUserValue", .delayMicros = std::nullopt, .refreshHz = 60, .width = 1600,
                    .height = 900, .userValue = "2", .expected = mesaDefault, .damageRedraw = true}),
    [](const ::testing::TestParamInfo<ThreadsCase>& info) { return std::string(info.param.name); });
// The window measured and the size counted, for each draw target: the
// saver's own window counts at its own size, whatever the screen's.
TEST(RasteriserThreadsWindow, OwnWindowCountsAtItsOwnSize) {
    Options options;
    options.windowWidth = 800;
    options.windowHeight = 450;
    // A target left at its defaults is the saver's own window.
    const DrawTarget own;
    EXPECT_EQ(0x100u, measuredWindow(own, 0x100)) << "its refresh rate is the screen's";
    // The size passed as the server's differs from the options' on purpose, so that taking the
    // wrong one shows in the checks below.
    const DrawingSize size = drawingSize(own, options, DrawingSize{3840, 2160});
    EXPECT_EQ(800, size.width);
    EXPECT_EQ(450, size.height);
    // 800 x 450 keeps up at 144 Hz on one thread; 3840 x 2160 would not.
    EXPECT_EQ(std::optional<std::string>("0"),
              rasteriserThreadsFor(std::nullopt, 144, size.width, size.height, false, nullptr));
}

// Here the server's size wins over the options', the reverse of the saver's own window. The two
// targets differ in which window is measured: a given window by its own id, the root by the id
// passed in as the second argument.
TEST(RasteriserThreadsWindow, AGivenOrRootWindowCountsAtTheSizeTheServerGives) {
    Options options;  // 1600 x 900
    DrawTarget given;
    given.kind = DrawTarget::givenWindow;
    given.windowId = 0x400007;
    EXPECT_EQ(0x400007u, measuredWindow(given, 0x100));
    EXPECT_EQ(2560, drawingSize(given, options, DrawingSize{2560, 1440}).width);
    EXPECT_EQ(1440, drawingSize(given, options, DrawingSize{2560, 1440}).height);
    DrawTarget root;
    root.kind = DrawTarget::rootWindow;
    EXPECT_EQ(0x100u, measuredWindow(root, 0x100));
    EXPECT_EQ(3840, drawingSize(root, options, DrawingSize{3840, 2160}).width);
    // When the server cannot say, the options' size.
    EXPECT_EQ(1600, drawingSize(root, options, std::nullopt).width);
    EXPECT_EQ(900, drawingSize(root, options, std::nullopt).height);
}

// Each test starts with LP_NUM_THREADS unset, whatever the shell that ran it had set, and the
// earlier state is put back afterwards. The variable belongs to the whole process, so without this
// one test's result would leak into the next.
class RasteriserThreadsEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        const char* value = std::getenv("LP_NUM_THREADS");
        // Copied before the unsetenv below, since the pointer from getenv may not outlive a change
        // to the environment.
        if (value != nullptr) saved_ = value;
        unsetenv("LP_NUM_THREADS");
    }
    void TearDown() override {
        // Tests whether a value was saved, not whether it has text: a variable that was set but
        // empty goes back as empty, not as unset.
        if (saved_) {
            setenv("LP_NUM_THREADS", saved_->c_str(), 1);
        } else {
            // Clears what the test or chooseRasteriserThreads may have set.
            unsetenv("LP_NUM_THREADS");
        }
    }
    // Keeps unset (nullopt) apart from set but empty, which a plain string would merge.
    static std::optional<std::string> current() {
        const char* value = std::getenv("LP_NUM_THREADS");
        return value ? std::optional<std::string>(value) : std::nullopt;
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(RasteriserThreadsEnvironment, PacedSetsZero) {
    // 1600 x 900 at 60 Hz is the table's PacedByRefresh row, here carried through to the
    // environment.
    chooseRasteriserThreads(Options{}, 60, 1600, 900);
    EXPECT_EQ(std::optional<std::string>("0"), current());
}

TEST_F(RasteriserThreadsEnvironment, UnpacedLeavesItUnset) {
    Options unpaced;
    // The rate and size are those of PacedSetsZero, so the zero delay alone accounts for the
    // different outcome.
    unpaced.delayMicros = 0;
    chooseRasteriserThreads(unpaced, 60, 1600, 900);
    EXPECT_EQ(std::nullopt, current());
}

TEST_F(RasteriserThreadsEnvironment, UserValueStays) {
    // A value other than "0", so that an overwrite by the paced choice would show. It is set after
    // SetUp has cleared the variable, and chooseRasteriserThreads has to find it in the
    // environment, as no argument carries it.
    setenv("LP_NUM_THREADS", "3", 1);
    chooseRasteriserThreads(Options{}, 60, 1600, 900);
    EXPECT_EQ(std::optional<std::string>("3"), current());
}

}  // namespace
