// The world store: append at capacity, car removal. The load-time contents
// are checked in world_store_load_test.cpp, in a process of their own.
#include "SimFixture.h"

#include "sim/World.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// No size is passed, so append has to know the table's length from its array type. With two slots
// filled, the third append returns false and leaves both the counter and the stored entries alone.
TEST(WorldStoreAppend, FullTableTakesNothing) {
    NQFillingStation table[2];
    int counter = 0;
    EXPECT_TRUE(append(table, counter, NQFillingStation{1, 2}));
    EXPECT_TRUE(append(table, counter, NQFillingStation{3, 4}));
    EXPECT_FALSE(append(table, counter, NQFillingStation{5, 6}));
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(table[1].x, 3);
    // A negative counter would write in front of the table, so it is refused too and not reset.
    int broken = -1;
    EXPECT_FALSE(append(table, broken, NQFillingStation{7, 8}));
    EXPECT_EQ(broken, -1);
}

// Cars are told apart by their money.
struct RemovalCase {
    const char* name;
    int cars;
    int remove;
    std::vector<float> wantMoney;   // the live cars after removal
    std::vector<float> wantStale;   // slots from the new count on
};

// Each car's money is its starting index, so the expected lists show who moved where: removing car
// 0 of 0, 1, 2 leaves 1, 2.
TEST(WorldStoreRemoval, CarsBehindMoveDownInOrder) {
    const RemovalCase cases[] = {
        {.name = "first of three", .cars = 3, .remove = 0, .wantMoney = {1, 2}, .wantStale = {2}},
        {.name = "middle of three", .cars = 3, .remove = 1, .wantMoney = {0, 2}, .wantStale = {2}},
        {.name = "last of three only lowers the count", .cars = 3, .remove = 2, .wantMoney = {0, 1},
         .wantStale = {2}},
        {.name = "only car", .cars = 1, .remove = 0, .wantMoney = {}, .wantStale = {0}},
        {.name = "first of ten", .cars = 10, .remove = 0, .wantMoney = {1, 2, 3, 4, 5, 6, 7, 8, 9}, .wantStale = {9}},
    };
    for (const RemovalCase& c : cases) {
        SCOPED_TRACE(c.name);
        carCount = 0;
        for (int k = 0; k < c.cars; ++k) {
            NQCircle car;
            car.money = static_cast<float>(k);
            append(carArray, carCount, car);
        }
        removeCar(c.remove);
        // Fatal, because the loop below indexes wantMoney by carCount.
        ASSERT_EQ(carCount, c.cars - 1);
        for (int k = 0; k < carCount; ++k) EXPECT_EQ(carArray[k].money, c.wantMoney[k]) << k;
        // Removal does not clear the slot it frees: for the first of ten the count drops to 9 and
        // slot 9 still holds money 9.
        for (std::size_t k = 0; k < c.wantStale.size(); ++k)
            EXPECT_EQ(carArray[carCount + k].money, c.wantStale[k]);
    }
    // The table is global, so it is left empty for whatever test runs next.
    carCount = 0;
}

// The second call removes the car that the first one moved down to slot 0.
TEST(WorldStoreRemoval, BothCarsOfTwoLeaveNone) {
    carCount = 0;
    append(carArray, carCount, NQCircle());
    append(carArray, carCount, NQCircle());
    removeCar(0);
    removeCar(0);
    EXPECT_EQ(carCount, 0);
}

TEST(WorldStoreCapacity, CarTableRefusesAnEleventhCar) {
    carCount = 0;
    for (int k = 0; k < carCapacity; ++k) EXPECT_TRUE(append(carArray, carCount, NQCircle()));
    EXPECT_FALSE(append(carArray, carCount, NQCircle()));
    EXPECT_EQ(carCount, carCapacity);
    carCount = 0;
}

}  // namespace
