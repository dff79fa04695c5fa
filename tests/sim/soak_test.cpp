// The short soak: many seeds, many frames, every car on its road after every
// frame, and every car that is gone accounted for by the log. scripts/soak.sh
// runs the long one under the sanitizers.
#include "support/SimDriver.h"

#include "sim/World.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

long envOr(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return value ? std::atol(value) : fallback;
}

// Cars the log says were taken off the world: two per crash, one per car
// whose tank or purse ran dry (a car out of both says so in two lines, one
// after the other, and leaves once).
int carsGoneByTheLog(const std::vector<std::string>& lines) {
    int gone = 0, lastDry = -1;
    for (const std::string& line : lines) {
        int a = 0, b = 0;
        if (std::sscanf(line.c_str(), "Столкновение машин %d и %d", &a, &b) == 2) {
            gone += 2;
            lastDry = -1;
        } else if (std::sscanf(line.c_str(), "Нет бензина у машины %d", &a) == 1) {
            ++gone;
            lastDry = a;
        } else if (std::sscanf(line.c_str(), "Нет денег у водителя машины %d", &a) == 1) {
            if (a != lastDry) ++gone;
            lastDry = -1;
        } else {
            lastDry = -1;
        }
    }
    return gone;
}

TEST(Soak, EveryCarStaysOnItsRoadAndEveryLossIsLogged) {
    const long seeds = envOr("VELSTRADE_SOAK_SEEDS", 12);
    const long frames = envOr("VELSTRADE_SOAK_FRAMES", 3000);
    const long firstSeed = envOr("VELSTRADE_SOAK_FIRST_SEED", 1);
    int lost = 0;
    for (long seed = firstSeed; seed < firstSeed + seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const simdriver::Run run = simdriver::runHeadless(static_cast<unsigned>(seed), frames);
        EXPECT_EQ(run.firstOffRoadFrame, 0);
        EXPECT_EQ(run.framesRun, frames);
        // The world starts with two cars and only ever loses them.
        EXPECT_EQ(2 - run.carsLeft, carsGoneByTheLog(run.lines));
        lost += 2 - run.carsLeft;
        // The lights' frame counter starts anew every 64 frames.
        EXPECT_EQ(run.hitCount, frames % 64);
        // Lights, roads and sites never change size during a run.
        EXPECT_EQ(roadCount, 7);
        EXPECT_EQ(pointCount, 16);
    }
    // Over these seeds and frames some cars crash or run dry, so the count above is tested.
    if (seeds >= 12 && frames >= 3000) {
        EXPECT_GT(lost, 0);
    }
}

}  // namespace
