// Shared set-up for the simulation tests.
#include "SimFixture.h"

#include <gtest/gtest.h>

#include <string>

#include "glrec/GlRecorder.h"
#include "sim/WorldRoads.h"

namespace simtest {

// Resets the global world tables and fills them by hand for the simulation tests. This call comes
// first in a set-up, because the road helpers append to whatever the tables hold and a road's
// index is its place in that order. Cars and lights are returned by value, and the test appends
// them itself.
void emptyWorld() {
    releaseRoads();
    carCount = 0;
    pointCount = 0;
    fillStationCount = 0;
    casinoCount = 0;
    glrec::setRecording(true);
    glrec::reset();
}

void addRoad(const std::vector<float>& xy) {
    // The copy gives NQRoad a writable pointer, which the const parameter cannot. Two floats make
    // one point, so 20 floats give a road of 10 points.
    std::vector<float> copy = xy;
    append(roadArray, roadCount, NQRoad(copy.data(), static_cast<int>(copy.size() / 2)));
}

void addHorizontalRoad(int n, float y) {
    std::vector<float> xy;
    for (int i = 0; i < n; ++i) xy.insert(xy.end(), {static_cast<float>(i), y});
    addRoad(xy);
}

void addVerticalRoad(int n, float x) {
    std::vector<float> xy;
    for (int i = 0; i < n; ++i) xy.insert(xy.end(), {x, static_cast<float>(i)});
    addRoad(xy);
}

NQCircle carAt(int road, int point, int direction) {
    NQCircle car(shapeRectangle, 20, 15, road, point, 0.33f, 0.67f, 0.33f, 2);
    car.direction = direction;
    // The road must already be in roadArray, and point must be one of its points; its coordinates
    // replace the car's position.
    roadArray[road].getCoords(car.x, car.y, point);
    return car;
}

NQTrafficLights lightAt(float x, float y, LightState state, int roadA, int roadB, int pointOnA,
                        int pointOnB) {
    NQTrafficLights light;
    light.x = x;
    light.y = y;
    light.state = state;
    light.roadA = roadA;
    light.roadB = roadB;
    light.pointOnA = pointOnA;
    light.pointOnB = pointOnB;
    return light;
}

// Compares floats exactly. Both tables must hold at least n lights; comparing the counts is left
// to the caller.
void expectSameLights(const NQTrafficLights* got, const NQTrafficLights* want, std::size_t n) {
    for (std::size_t l = 0; l < n; ++l) {
        SCOPED_TRACE("light " + std::to_string(l));
        EXPECT_EQ(got[l].x, want[l].x);
        EXPECT_EQ(got[l].y, want[l].y);
        EXPECT_EQ(got[l].state, want[l].state);
        EXPECT_EQ(got[l].roadA, want[l].roadA);
        EXPECT_EQ(got[l].roadB, want[l].roadB);
        EXPECT_EQ(got[l].pointOnA, want[l].pointOnA);
        EXPECT_EQ(got[l].pointOnB, want[l].pointOnB);
    }
}

}  // namespace simtest
