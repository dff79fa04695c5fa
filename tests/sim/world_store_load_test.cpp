// The world store as the program loads it: the only case of its binary, so
// nothing has built a world or moved a car before it looks, whatever order
// or filter the cases run with.
#include "sim/World.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WorldStoreLoad, CarSlotsHoldDefaultCarsAndCountersAreZero) {
    EXPECT_EQ(roadCount, 0);
    EXPECT_EQ(carCount, 0);
    EXPECT_EQ(pointCount, 0);
    EXPECT_EQ(fillStationCount, 0);
    EXPECT_EQ(casinoCount, 0);
    EXPECT_EQ(roadArray[0].points, nullptr);
    for (int c = 0; c < carCapacity; ++c) {
        SCOPED_TRACE("slot " + std::to_string(c));
        EXPECT_EQ(carArray[c].pointIndex, 0);
        EXPECT_TRUE(carArray[c].moving);
        EXPECT_EQ(carArray[c].petrol, 0.0);
        EXPECT_EQ(carArray[c].money, 0.0f);
        EXPECT_EQ(carArray[c].direction, 0);
        EXPECT_EQ(carArray[c].roadIndex, 0);
    }
}

}  // namespace
