// Which drawables the GL driver is asked to draw: within the limits a
// context gave, and within what llvmpipe's 64-pixel tiles address with
// 32-bit byte offsets (2^32 bytes of 4-byte pixels, sides rounded up to
// whole tiles). No display: the rule alone.
#include <gtest/gtest.h>

#include <string>

#include "host/x11/X11ViewWindow.h"

namespace {

struct FitCase {
    const char* name;
    int width, height, limitWidth, limitHeight;
    bool fits;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class DrawableFits : public ::testing::TestWithParam<FitCase> {};

TEST_P(DrawableFits, WithinTheContextsLimitsAndTheTiles) {
    const FitCase& c = GetParam();
    EXPECT_EQ(c.fits, drawableFits(c.width, c.height, c.limitWidth, c.limitHeight));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrawableFits,
    ::testing::Values(
        FitCase{.name = "SmallWindow", .width = 320, .height = 180, .limitWidth = 16384, .limitHeight = 16384,
                .fits = true},
        FitCase{.name = "AtTheContextsLimit", .width = 16384, .height = 16384, .limitWidth = 16384,
                .limitHeight = 16384, .fits = true},
        FitCase{.name = "OnePixelWiderThanTheLimit", .width = 16385, .height = 100, .limitWidth = 16384,
                .limitHeight = 16384, .fits = false},
        FitCase{.name = "OnePixelTallerThanTheLimit", .width = 100, .height = 16385, .limitWidth = 16384,
                .limitHeight = 16384, .fits = false},
        FitCase{.name = "LastSquareTheTilesAddress", .width = 32704, .height = 32704, .limitWidth = 32767,
                .limitHeight = 32767, .fits = true},
        FitCase{.name = "FirstSquareTheTilesDoNot", .width = 32705, .height = 32705, .limitWidth = 32767,
                .limitHeight = 32767, .fits = false},
        FitCase{.name = "LongAndThinWithinTheTiles", .width = 32766, .height = 64, .limitWidth = 32767,
                .limitHeight = 32767, .fits = true},
        FitCase{.name = "NearXsLargest", .width = 32766, .height = 32766, .limitWidth = 32767,
                .limitHeight = 32767, .fits = false},
        FitCase{.name = "EmptyWindow", .width = 0, .height = 0, .limitWidth = 16384, .limitHeight = 16384,
                .fits = true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
