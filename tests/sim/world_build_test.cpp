// World construction: counters, the exact road points, the two cars, rebuilds.
#include "SimFixture.h"

#include "sim/World.h"
#include "sim/WorldBuild.h"
#include "sim/WorldRoads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

TEST(WorldBuild, CountersAfterConstruction) {
    int hitCount = 41;
    buildWorld(hitCount, 7u);
    EXPECT_EQ(hitCount, 0);
    EXPECT_EQ(roadCount, 7);
    EXPECT_EQ(carCount, 2);
    EXPECT_EQ(pointCount, 16);
    EXPECT_EQ(fillStationCount, 14);
    EXPECT_EQ(casinoCount, 14);
}

struct PointCase {
    const char* name;
    int road, point;
    float x, y;
};

TEST(WorldBuild, RoadPointsAreExact) {
    int hitCount = 0;
    buildWorld(hitCount, 7u);
    const PointCase cases[] = {
        {.name = "road 0 crosses its centre at 320", .road = 0, .point = 320, .x = 320, .y = 450},
        {.name = "road 1 crosses its centre at 320", .road = 1, .point = 320, .x = 320, .y = 225},
        {.name = "road 2 crosses its centre at 320", .road = 2, .point = 320, .x = 320, .y = 675},
        {.name = "road 3 starts at (0, 707)", .road = 3, .point = 0, .x = 0, .y = 707},
        {.name = "road 3 point 400", .road = 3, .point = 400, .x = 400, .y = 667},
        {.name = "road 4 point 0", .road = 4, .point = 0, .x = 400, .y = 0},
        {.name = "road 5 point i is (800, i)", .road = 5, .point = 123, .x = 800, .y = 123},
        {.name = "road 6 last point", .road = 6, .point = 899, .x = 1200, .y = 899},
        // Double-precision steps rounded once; wholly single precision differs.
        {.name = "road 0 point 0", .road = 0, .point = 0, .x = 0,
         .y = static_cast<float>(450.0 + -100.0 * std::sin(-320.0 * 0.01745277777777778))},
        {.name = "road 2 point 1599", .road = 2, .point = 1599, .x = 1599,
         .y = static_cast<float>(675.0 + -100.0 * std::sin(1279.0 * 0.00872638888888889))},
    };
    for (const PointCase& c : cases) {
        SCOPED_TRACE(c.name);
        float x, y;
        roadArray[c.road].getCoords(x, y, c.point);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    const int counts[7] = {1600, 1600, 1600, 1600, 900, 900, 900};
    for (int r = 0; r < 7; ++r) EXPECT_EQ(roadArray[r].count, counts[r]) << "road " << r;
}

// Road 3's end follows single-precision steps; road 1 is not wholly single.
TEST(WorldBuild, PrecisionStepsOfTheRoads) {
    int hitCount = 0;
    buildWorld(hitCount, 7u);
    float x, y;
    roadArray[3].getCoords(x, y, 1599);
    const float drop = 1279.0f * -0.1f;
    EXPECT_EQ(y, drop + 675.0f);
    // Road 1 in wholly single precision would differ somewhere along it.
    int differing = 0;
    for (int i = 0; i < 1600; ++i) {
        const float single = 225.0f - 100.0f * std::sin((static_cast<float>(i) - 320.0f) * 0.034905556f);
        if (single != roadArray[1].points[2 * i + 1]) ++differing;
    }
    EXPECT_GT(differing, 0);
}

// FNV-1a 64 over the bytes of a road's points: x0, y0, x1, y1, ... as
// 32-bit floats, each float's bit pattern taken little-endian first.
std::uint64_t pointDigest(const NQRoad& road) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (int i = 0; i < 2 * road.count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &road.points[i], sizeof bits);
        for (int byte = 0; byte < 4; ++byte) {
            h ^= (bits >> (8 * byte)) & 0xffu;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

// Every point of every road, bit for bit. The digests and end points were
// computed once from the roads as buildWorld makes them (sine roads in double
// precision, each y rounded once to float; the slope in float) and written
// down here. They guard all 1,600 or 900 points of each road: a sine taken
// in single precision, another factor or another rounding step changes a few
// hundred points of a sine road that the single points above do not see.
// The roads do not depend on the seed.
TEST(WorldBuild, EveryPointOfEveryRoadIsAsBuilt) {
    const struct {
        const char* name;
        int count;
        std::uint64_t digest;
        float firstX, firstY, lastX, lastY;
    } roads[] = {
        {"road 0, sine about 450", 1600, 0x88ee464680fa4fcfull, 0, 385.708618f, 1599, 482.494568f},
        {"road 1, sine about 225", 1600, 0xae42fdfe086be87dull, 0, 126.513512f, 1599, 163.537659f},
        {"road 2, sine about 675", 1600, 0x3ae0a4e515ad6a40ull, 0, 709.209778f, 1599, 773.633972f},
        {"road 3, slope", 1600, 0xbb6318c07166075cull, 0, 707, 1599, 547.099976f},
        {"road 4, x = 400", 900, 0xe8932069b1e8efc8ull, 400, 0, 400, 899},
        {"road 5, x = 800", 900, 0x2cd2b76b7d1d97c8ull, 800, 0, 800, 899},
        {"road 6, x = 1200", 900, 0x93b4b1316f8e1400ull, 1200, 0, 1200, 899},
    };
    for (unsigned seed : {7u, 12345u}) {
        int hitCount = 0;
        buildWorld(hitCount, seed);
        ASSERT_EQ(roadCount, 7);
        for (int r = 0; r < 7; ++r) {
            SCOPED_TRACE(std::string(roads[r].name) + ", seed " + std::to_string(seed));
            const NQRoad& road = roadArray[r];
            ASSERT_EQ(road.count, roads[r].count);
            EXPECT_EQ(road.points[0], roads[r].firstX);
            EXPECT_EQ(road.points[1], roads[r].firstY);
            EXPECT_EQ(road.points[2 * road.count - 2], roads[r].lastX);
            EXPECT_EQ(road.points[2 * road.count - 1], roads[r].lastY);
            EXPECT_EQ(pointDigest(road), roads[r].digest);
        }
    }
}

TEST(WorldBuild, TheTwoCars) {
    int hitCount = 0;
    buildWorld(hitCount, 7u);
    const NQCircle& car0 = carArray[0];
    EXPECT_EQ(car0.shape, shapeRectangle);
    EXPECT_EQ(car0.roadIndex, 0);
    EXPECT_EQ(car0.pointIndex, 0);
    EXPECT_EQ(car0.direction, 1);
    EXPECT_EQ(car0.red, 0.33f);
    EXPECT_EQ(car0.green, 0.67f);
    EXPECT_EQ(car0.blue, 0.33f);
    const NQCircle& car1 = carArray[1];
    EXPECT_EQ(car1.shape, shapeEllipse);
    EXPECT_EQ(car1.roadIndex, 1);
    EXPECT_EQ(car1.pointIndex, 1599);
    EXPECT_EQ(car1.direction, -1);
    EXPECT_EQ(car1.red, 0.67f);
    for (const NQCircle* car : {&car0, &car1}) {
        EXPECT_EQ(car->halfLength, 20);
        EXPECT_EQ(car->halfWidth, 15);
        EXPECT_EQ(car->petrol, 1.0);
        EXPECT_EQ(car->money, 100.0f);
        EXPECT_TRUE(car->moving);
    }
}

TEST(WorldBuild, RebuildAfterLostCarsRestoresTheStartingWorld) {
    int hitCount = 0;
    buildWorld(hitCount, 11u);
    removeCar(0);
    carArray[0].pointIndex = 77;
    hitCount = 30;
    pointCount = 3;
    buildWorld(hitCount, 12u);
    EXPECT_EQ(carCount, 2);
    EXPECT_EQ(carArray[0].pointIndex, 0);
    EXPECT_EQ(carArray[1].pointIndex, 1599);
    EXPECT_EQ(roadCount, 7);
    EXPECT_EQ(pointCount, 16);
    EXPECT_EQ(trafficLights[0].pointOnA, 398);
    EXPECT_EQ(hitCount, 0);
}

TEST(WorldBuild, ClockSeededBuildIsComplete) {
    int hitCount = 5;
    buildWorld(hitCount);
    EXPECT_EQ(hitCount, 0);
    EXPECT_EQ(pointCount, 16);
    EXPECT_EQ(fillStationCount, 14);
}

}  // namespace
