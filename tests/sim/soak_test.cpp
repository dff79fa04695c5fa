// The short soak: many seeds, many frames, every car on its road after every
// frame. scripts/soak.sh runs the long one under the sanitizers.
#include "support/SimDriver.h"

#include "sim/World.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

long envOr(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return value ? std::atol(value) : fallback;
}

TEST(Soak, EveryCarStaysOnItsRoad) {
    const long seeds = envOr("VELSTRADE_SOAK_SEEDS", 12);
    const long frames = envOr("VELSTRADE_SOAK_FRAMES", 3000);
    const long firstSeed = envOr("VELSTRADE_SOAK_FIRST_SEED", 1);
    for (long seed = firstSeed; seed < firstSeed + seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const simdriver::Run run = simdriver::runHeadless(static_cast<unsigned>(seed), frames);
        EXPECT_EQ(run.firstOffRoadFrame, 0);
        EXPECT_EQ(run.framesRun, frames);
        EXPECT_GE(run.carsLeft, 0);
        EXPECT_LE(run.carsLeft, 2);
        // Lights, roads and sites never change size during a run.
        EXPECT_EQ(roadCount, 7);
        EXPECT_EQ(pointCount, 16);
    }
}

}  // namespace
