// Junction and site placement on the seven roads of the world, the 30-unit
// distance test, and the capacities of the light and site tables.
#include "SimFixture.h"

#include "sim/Placement.h"
#include "sim/World.h"
#include "sim/WorldBuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using simtest::addHorizontalRoad;
using simtest::addVerticalRoad;
using simtest::emptyWorld;

// Builds the world or a small road set, runs the placement code and compares the global light and
// site tables with fixed values or with a replay of rand(). The replay works because building
// seeds the generator and then draws in a fixed order: light states, stations, casinos. A test
// that seeds again with the same number must therefore make its own draws in that order. Tests
// with their own roads empty the shared tables before and after.
struct LightCase {
    // Rows have the lower road number in roadA, and each point number counts along its own road.
    // In the first row, point 398 of road 0 meets point 350 of road 4.
    int roadA, roadB, pointOnA, pointOnB;
    double x, y;  // to two decimals
};

// The sixteen junction lights of the seven roads, in placement order.
const LightCase worldLights[16] = {
    {.roadA = 0, .roadB = 4, .pointOnA = 398, .pointOnB = 350, .x = 398, .y = 352.19},
    {.roadA = 0, .roadB = 5, .pointOnA = 798, .pointOnB = 359, .x = 798, .y = 361.69},
    {.roadA = 0, .roadB = 6, .pointOnA = 1198, .pointOnB = 410, .x = 1198, .y = 412.50},
    {.roadA = 1, .roadB = 4, .pointOnA = 398, .pointOnB = 182, .x = 398, .y = 184.32},
    {.roadA = 1, .roadB = 5, .pointOnA = 798, .pointOnB = 305, .x = 798, .y = 307.88},
    {.roadA = 1, .roadB = 6, .pointOnA = 1198, .pointOnB = 292, .x = 1198, .y = 294.53},
    {.roadA = 2, .roadB = 3, .pointOnA = 0, .pointOnB = 0, .x = 0, .y = 709.21},
    {.roadA = 2, .roadB = 3, .pointOnA = 316, .pointOnB = 314, .x = 316, .y = 678.49},
    {.roadA = 2, .roadB = 3, .pointOnA = 639, .pointOnB = 641, .x = 639, .y = 639.97},
    {.roadA = 2, .roadB = 3, .pointOnA = 1145, .pointOnB = 1143, .x = 1145, .y = 595.68},
    {.roadA = 2, .roadB = 3, .pointOnA = 1252, .pointOnB = 1252, .x = 1252, .y = 578.87},
    {.roadA = 2, .roadB = 4, .pointOnA = 398, .pointOnB = 610, .x = 398, .y = 612.07},
    {.roadA = 2, .roadB = 5, .pointOnA = 798, .pointOnB = 758, .x = 798, .y = 760.71},
    {.roadA = 2, .roadB = 6, .pointOnA = 1198, .pointOnB = 574, .x = 1198, .y = 576.84},
    {.roadA = 3, .roadB = 4, .pointOnA = 398, .pointOnB = 665, .x = 398, .y = 667.20},
    {.roadA = 3, .roadB = 5, .pointOnA = 798, .pointOnB = 625, .x = 798, .y = 627.20},
};

TEST(JunctionTable, SevenRoadsGiveTheSixteenLightsInOrder) {
    const unsigned seed = 20240501;
    int hitCount = 7;
    buildWorld(hitCount, seed);
    // Building has already used up draws, so the generator is put back to its start. The loop
    // below must then call rand() once per light, in table order, or the later states no longer
    // match.
    std::srand(seed);
    ASSERT_EQ(pointCount, 16);
    for (int l = 0; l < 16; ++l) {
        SCOPED_TRACE("light " + std::to_string(l));
        const LightCase& want = worldLights[l];
        const NQTrafficLights& got = trafficLights[l];
        EXPECT_EQ(got.roadA, want.roadA);
        EXPECT_EQ(got.roadB, want.roadB);
        EXPECT_EQ(got.pointOnA, want.pointOnA);
        EXPECT_EQ(got.pointOnB, want.pointOnB);
        // The table is rounded to two decimals, so half a hundredth is the largest difference that
        // rounding can cause. The exact position is checked against the road point below.
        EXPECT_NEAR(got.x, want.x, 0.005);
        EXPECT_NEAR(got.y, want.y, 0.005);
        // The light stands exactly on point pointOnA of road A.
        float x, y;
        roadArray[want.roadA].getCoords(x, y, want.pointOnA);
        EXPECT_EQ(got.x, x);
        EXPECT_EQ(got.y, y);
        // Its starting state is the l-th draw of the freshly seeded generator.
        EXPECT_EQ(got.state, std::rand() % 5);
    }
}

TEST(JunctionTable, PlainScanGivesTheSameSixteenLights) {
    int hitCount = 0;
    buildWorld(hitCount, 5u);
    std::srand(5u);
    // The search runs on the seven roads that buildWorld left in place. Only roads and points are
    // compared here, not the states.
    junctionScanPlain();
    ASSERT_EQ(pointCount, 16);
    for (int l = 0; l < 16; ++l) {
        SCOPED_TRACE("light " + std::to_string(l));
        EXPECT_EQ(trafficLights[l].roadA, worldLights[l].roadA);
        EXPECT_EQ(trafficLights[l].roadB, worldLights[l].roadB);
        EXPECT_EQ(trafficLights[l].pointOnA, worldLights[l].pointOnA);
        EXPECT_EQ(trafficLights[l].pointOnB, worldLights[l].pointOnB);
    }
}

struct CheckdCase {
    const char* name;
    float x, y;
    int n;
    bool want;
};

// The limit is strict, and only the first n lights count. At 29.9 units the squared distance is
// 894.01, under 900, so the answer is true; 18 and 24 give 324 + 576 = 900, which is false. The
// point (110, 100) is 10 units from the second light but far from the first, so its answer changes
// between n 1 and n 2.
TEST(Checkd, UnderThirtyUnitsOfAnEarlierLight) {
    NQTrafficLights lights[2] = {simtest::lightAt(0, 0, stop, 0, 1, 0, 0),
                                 simtest::lightAt(100, 100, stop, 0, 1, 0, 0)};
    const CheckdCase cases[] = {
        {.name = "no lights yet", .x = 0, .y = 0, .n = 0, .want = false},
        {.name = "29.9 units along x", .x = 29.9f, .y = 0, .n = 1, .want = true},
        {.name = "exactly 30 along x", .x = 30, .y = 0, .n = 1, .want = false},
        {.name = "18, 24: squared distance exactly 900", .x = 18, .y = 24, .n = 1, .want = false},
        {.name = "-29.9 along y", .x = 0, .y = -29.9f, .n = 1, .want = true},
        {.name = "near the second light only, n 1", .x = 110, .y = 100, .n = 1, .want = false},
        {.name = "near the second light, n 2", .x = 110, .y = 100, .n = 2, .want = true},
        {.name = "on the first light", .x = 0, .y = 0, .n = 1, .want = true},
    };
    for (const CheckdCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkd(c.x, c.y, lights, c.n), c.want);
    }
}

// Stations and casinos: the rand() draws after the 16 lights, in order, two
// sites per road, each on road point r % count.
TEST(SitePlacement, FixedSeedGivesTheDrawnPointsOfEachRoad) {
    const unsigned seed = 1234567u;
    int hitCount = 0;
    buildWorld(hitCount, seed);
    ASSERT_EQ(fillStationCount, 14);
    ASSERT_EQ(casinoCount, 14);
    std::srand(seed);
    // The light states took the first 16 draws. Skipping them brings the generator to the draw for
    // station 0.
    for (int l = 0; l < 16; ++l) std::rand();
    // All 14 stations are drawn before the first casino, so the kinds must be the outer loop.
    for (int kind = 0; kind < 2; ++kind) {
        for (int s = 0; s < 14; ++s) {
            SCOPED_TRACE(std::string(kind == 0 ? "station " : "casino ") + std::to_string(s));
            // Two sites share a road: 0 and 1 lie on road 0, 12 and 13 on road 6.
            const NQRoad& road = roadArray[s / 2];
            const int point = std::rand() % road.count;
            // Points are stored as x, y pairs, so point 5 is at elements 10 and 11. The remainder
            // keeps the point between 0 and count - 1.
            const float wantX = road.points[2 * point], wantY = road.points[2 * point + 1];
            const float gotX = kind == 0 ? fillStations[s].x : casinoArray[s].x;
            const float gotY = kind == 0 ? fillStations[s].y : casinoArray[s].y;
            EXPECT_EQ(gotX, wantX);
            EXPECT_EQ(gotY, wantY);
        }
    }
    // Both sites of road 6 have x = 1200 whichever point was drawn.
    for (int s = 12; s < 14; ++s) {
        EXPECT_EQ(fillStations[s].x, 1200.0f);
        EXPECT_EQ(casinoArray[s].x, 1200.0f);
    }
}

TEST(SitePlacement, SameSeedSameSitesAndStates) {
    int hitCount = 0;
    buildWorld(hitCount, 99u);
    NQFillingStation stations[14];
    NQCasino casinos[14];
    LightState states[16];
    // The second build writes into the same global tables, so the first results have to be copied
    // out before it.
    for (int s = 0; s < 14; ++s) stations[s] = fillStations[s], casinos[s] = casinoArray[s];
    for (int l = 0; l < 16; ++l) states[l] = trafficLights[l].state;
    for (int i = 0; i < 1000; ++i) std::rand();  // draws in between change nothing
    buildWorld(hitCount, 99u);
    for (int s = 0; s < 14; ++s) {
        EXPECT_EQ(fillStations[s].x, stations[s].x);
        EXPECT_EQ(fillStations[s].y, stations[s].y);
        EXPECT_EQ(casinoArray[s].x, casinos[s].x);
        EXPECT_EQ(casinoArray[s].y, casinos[s].y);
    }
    for (int l = 0; l < 16; ++l) EXPECT_EQ(trafficLights[l].state, states[l]);
}

// A serpentine road: ten vertical legs 40 units apart, from x0 on, running
// between y = 50 and y = 750 and joined at alternate ends.
std::vector<float> serpentine(float x0) {
    std::vector<float> xy;
    for (int leg = 0; leg < 10; ++leg) {
        const float x = x0 + 40.0f * leg;
        // Even legs run from 50 up to 750 and odd legs back down, so each leg starts at the end
        // where the one before it stopped.
        for (int i = 0; i <= 700; ++i)
            xy.insert(xy.end(), {x, leg % 2 == 0 ? 50.0f + i : 750.0f - i});
        // The last leg has nothing to join, so the road ends with it.
        if (leg == 9) break;
        const float y = leg % 2 == 0 ? 750.0f : 50.0f;
        // The joining piece leaves out offsets 0 and 40, which are already the end points of the
        // two legs, so no point occurs twice in a row.
        for (int i = 1; i < 40; ++i) xy.insert(xy.end(), {x + i, y});
    }
    return xy;
}

// Six horizontal roads 100 units apart and two serpentines cross in 120
// junctions, 20 per horizontal road. Both searches stop at the capacity of 80,
// after the crossings of the first four horizontal roads, with equal tables.
TEST(PlacementCapacity, MoreJunctionsThanLightsStopsAtEighty) {
    emptyWorld();
    // The roads lie at y = 100 to 600, at least 50 units from the serpentines' joining pieces at
    // 50 and 750, so only the legs cross them. Legs 40 units apart keep neighbouring junctions
    // outside the 30-unit limit.
    for (int r = 0; r < 6; ++r) addHorizontalRoad(1600, 100.0f * (r + 1));
    simtest::addRoad(serpentine(100));
    simtest::addRoad(serpentine(700));
    std::srand(3);
    junctionScanPlain();
    ASSERT_EQ(pointCount, lightCapacity);
    NQTrafficLights plainLights[lightCapacity];
    for (int l = 0; l < lightCapacity; ++l) plainLights[l] = trafficLights[l];
    const NQTrafficLights& last = plainLights[lightCapacity - 1];
    EXPECT_EQ(last.roadA, 3);
    EXPECT_EQ(last.roadB, 7);
    // The last leg stands at x = 700 + 9 * 40 = 1060. Points must be less than 3 units apart to
    // meet, so 1058 is the first whole x that does; 1057 is exactly 3 away.
    EXPECT_EQ(last.x, 1058.0f);
    EXPECT_EQ(last.y, 400.0f);

    // The same seed again, so that both searches draw their light states from the same sequence.
    std::srand(3);
    junctionScan();
    ASSERT_EQ(pointCount, lightCapacity);
    simtest::expectSameLights(trafficLights, plainLights, lightCapacity);
    emptyWorld();
}

TEST(PlacementCapacity, TwelveRoadsFillTwentySitesOfEachKind) {
    emptyWorld();
    // Two sites per road would make 24 of each kind, four more than the tables hold. Each road has
    // its own y, so a site's y tells which road it is on.
    for (int r = 0; r < 12; ++r) addHorizontalRoad(50, 10.0f + 70.0f * r);
    traffic_Click();
    EXPECT_EQ(fillStationCount, fillStationCapacity);
    EXPECT_EQ(casinoCount, casinoCapacity);
    // Sites 18 and 19 lie on road 9; nothing lies on roads 10 and 11.
    EXPECT_EQ(fillStations[19].y, 10.0f + 70.0f * 9);
    EXPECT_EQ(casinoArray[19].y, 10.0f + 70.0f * 9);
    emptyWorld();
}

}  // namespace
