// World construction: seven fixed roads, the lights and sites of traffic_Click
// and two cars. The roads are the same every time; only the lights' starting
// states and the sites' points come from rand().
#include "WorldBuild.h"

#include "Placement.h"
#include "World.h"
#include "WorldRoads.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "SimTraps.h"

namespace {

// A sine road, in double precision and rounded once to single precision.
void sineRoad(float* scratch, double centre, double factor) {
    for (int i = 0; i < 1600; ++i) {
        const float x = static_cast<float>(i);
        const float fromCrossing = x - 320.0f;
        scratch[2 * i] = x;
        scratch[2 * i + 1] =
            static_cast<float>(centre + -100.0 * std::sin(static_cast<double>(fromCrossing) * factor));
    }
}

// The sloping straight road, wholly in single precision.
void slopeRoad(float* scratch) {
    for (int i = 0; i < 1600; ++i) {
        const float x = static_cast<float>(i);
        const float drop = (x - 320.0f) * -0.1f;
        scratch[2 * i] = x;
        scratch[2 * i + 1] = drop + 675.0f;
    }
}

void verticalRoad(float* scratch, float x) {
    for (int i = 0; i < 900; ++i) {
        scratch[2 * i] = x;
        scratch[2 * i + 1] = static_cast<float>(i);
    }
}

void storeRoad(float* scratch, int n) { append(roadArray, roadCount, NQRoad(scratch, n)); }

}  // namespace

void releaseRoads() {
    const int live = roadCount < 0 ? 0 : (roadCount > roadCapacity ? roadCapacity : roadCount);
    for (int r = 0; r < live; ++r) {
        float* points = roadArray[r].points;
        if (points == nullptr) continue;
        for (int s = r; s < live; ++s)
            if (roadArray[s].points == points) {
                roadArray[s].points = nullptr;
                roadArray[s].count = 0;
            }
        delete[] points;
    }
    roadCount = 0;
}

void buildWorld(int& hitCount, unsigned int seed) {
    releaseRoads();
    roadCount = 0;
    carCount = 0;
    pointCount = 0;
    fillStationCount = 0;
    casinoCount = 0;
    hitCount = 0;

    std::srand(seed);

    {
        std::vector<float> scratch(2 * 1600);  // one scratch array for every road
        float* s = scratch.data();
        sineRoad(s, 450.0, sineRoadFactor::degree);
        storeRoad(s, 1600);
        sineRoad(s, 225.0, sineRoadFactor::twoDegrees);
        storeRoad(s, 1600);
        sineRoad(s, 675.0, sineRoadFactor::halfDegree);
        storeRoad(s, 1600);
        slopeRoad(s);
        storeRoad(s, 1600);
        verticalRoad(s, 400.0f);
        storeRoad(s, 900);
        verticalRoad(s, 800.0f);
        storeRoad(s, 900);
        verticalRoad(s, 1200.0f);
        storeRoad(s, 900);

        traffic_Click();
    }

    append(carArray, carCount, NQCircle(shapeRectangle, 20, 15, 0, 0, 0.33f, 0.67f, 0.33f, 1600));
    append(carArray, carCount, NQCircle(shapeEllipse, 20, 15, 1, 1599, 0.67f, 0.33f, 0.67f, 1600));
}

void buildWorld(int& hitCount) { buildWorld(hitCount, static_cast<unsigned int>(std::time(nullptr))); }
