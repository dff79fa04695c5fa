// The grid junction search against the plain scan on many random road sets:
// the same lights in the same order with the same fields and rand() draws.
// The road sets are made to meet the search's edges: self-crossing roads,
// near misses at exactly 3 units, junctions within 30 units of an earlier
// light, roads that start on one point, more junctions than the table holds.
#include "SimFixture.h"

#include "sim/Placement.h"
#include "sim/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using simtest::emptyWorld;

// A random walk of whole and half units, so that differences of exactly 3 and
// points that coincide are common; sometimes a road doubles back over itself.
std::vector<float> randomRoad(std::mt19937& random, int points, float x0, float y0, float spread) {
    std::uniform_int_distribution<int> step(-2, 2);
    std::uniform_int_distribution<int> chance(0, 9);
    std::vector<float> xy;
    float x = x0, y = y0;
    for (int i = 0; i < points; ++i) {
        xy.insert(xy.end(), {x, y});
        x += 0.5f * step(random) + (chance(random) == 0 ? 3.0f : 0.0f);
        y += 0.5f * step(random);
        if (x > x0 + spread || x < x0 - spread) x = x0;
        if (y > y0 + spread || y < y0 - spread) y = y0;
    }
    return xy;
}

std::vector<NQTrafficLights> lightsAfter(void (*search)(), unsigned seed) {
    std::srand(seed);
    search();
    std::vector<NQTrafficLights> lights(trafficLights, trafficLights + pointCount);
    lights.push_back(simtest::lightAt(0, 0, static_cast<LightState>(std::rand()), 0, 0, 0, 0));
    return lights;  // the last entry holds the next rand() draw
}

TEST(JunctionProperty, GridSearchEqualsPlainScanOnRandomRoadSets) {
    std::mt19937 random(20240611);
    int fullTables = 0, totalLights = 0;
    for (int set = 0; set < 300; ++set) {
        SCOPED_TRACE("road set " + std::to_string(set));
        emptyWorld();
        std::uniform_int_distribution<int> roads(1, roadCapacity);
        std::uniform_int_distribution<int> length(1, 160);
        std::uniform_real_distribution<float> place(0, 60);
        if (set % 20 == 19) {
            // Twelve waves of different lengths crossing one another often:
            // more junctions than the light table holds.
            for (int r = 0; r < roadCapacity; ++r) {
                std::vector<float> xy;
                for (int i = 0; i < 400; ++i)
                    xy.insert(xy.end(), {static_cast<float>(2 * i),
                                         static_cast<float>(std::round(2 * (400 + 300 * std::sin(i * 0.05 * (1 + 0.07 * r) + r + set))) / 2)});
                simtest::addRoad(xy);
            }
        }
        const int n = set % 20 == 19 ? 0 : roads(random);
        const float spread = set % 3 == 0 ? 8.0f : 40.0f;  // tight sets meet more often
        for (int r = 0; r < n; ++r) {
            const float x0 = std::floor(place(random)), y0 = std::floor(place(random));
            simtest::addRoad(randomRoad(random, length(random), r % 4 == 3 ? 10 : x0,
                                        r % 4 == 3 ? 10 : y0, spread));
        }
        const std::vector<NQTrafficLights> plain = lightsAfter(junctionScanPlain, set);
        const std::vector<NQTrafficLights> grid = lightsAfter(junctionScan, set);
        ASSERT_EQ(grid.size(), plain.size());
        simtest::expectSameLights(grid.data(), plain.data(), plain.size());
        totalLights += static_cast<int>(plain.size()) - 1;
        if (plain.size() - 1 == static_cast<std::size_t>(lightCapacity)) ++fullTables;
    }
    // The sets are worth comparing: many lights, and some full tables.
    EXPECT_GT(totalLights, 1000);
    EXPECT_GT(fullTables, 0);
    emptyWorld();
}

// Hand-made edges, each a road set of its own.
struct EdgeCase {
    const char* name;
    std::vector<std::vector<float>> roads;
    int wantLights;
};

TEST(JunctionProperty, EdgeRoadSets) {
    std::vector<float> loop;  // a road that comes back to its start after 40 points
    for (int i = 0; i < 40; ++i) loop.insert(loop.end(), {100.0f + (i < 20 ? i : 40 - i), 100.0f + (i < 20 ? 0 : 0.5f)});
    const EdgeCase cases[] = {
        {"exactly 3 apart in y is no junction", {{0, 0, 1, 0, 2, 0}, {0, 3, 1, 3, 2, 3}}, 0},
        {"2.99 apart is a junction", {{0, 0, 1, 0}, {0, 2.99f, 1, 2.99f}}, 1},
        {"two roads starting on one point", {{5, 5, 6, 6}, {5, 5, 4, 4}}, 1},
        {"a road doubling back meets itself", {loop}, 1},
        {"second junction within 30 units gets none", {{0, 0, 10, 0, 20, 0}, {0, 1}, {20, 1}}, 1},
        {"second junction 31 units away gets one", {{0, 0, 31, 0}, {0, 1}, {31, 1}}, 2},
        {"a road of one point", {{7, 7}}, 0},
        {"an empty road", {{}, {0, 0}}, 0},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        emptyWorld();
        for (const std::vector<float>& road : c.roads) simtest::addRoad(road);
        const std::vector<NQTrafficLights> plain = lightsAfter(junctionScanPlain, 1);
        const std::vector<NQTrafficLights> grid = lightsAfter(junctionScan, 1);
        EXPECT_EQ(static_cast<int>(plain.size()) - 1, c.wantLights);
        ASSERT_EQ(grid.size(), plain.size());
        simtest::expectSameLights(grid.data(), plain.data(), plain.size());
    }
    emptyWorld();
}

}  // namespace
