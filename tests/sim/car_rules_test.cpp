// The car rules, one turn of one car: empty tank and purse, filling stations,
// casinos, traffic lights in reach, the advance and the end test, and the
// rule that keeps a car on its road.
#include "SimFixture.h"
#include "support/SimDriver.h"

#include "sim/CarRules.h"
#include "sim/World.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using simtest::emptyWorld;

struct LightSpec {
    float dx, dy;  // light position minus the car's position
    int state;
    int roadA, roadB, pointOnA, pointOnB;
};

struct Start {
    int road, point, direction;
    bool moving;
    double petrol;
    float money;
};

struct Want {
    int road, point, direction;
    bool moving;
    double petrol;
    float money;
};

struct RuleCase {
    const char* name;
    Start start;
    std::vector<LightSpec> lights;
    std::vector<int> stations;  // points of road 0
    std::vector<int> casinos;   // points of road 0
    bool removed;
    Want want;
    std::vector<std::string> lines;
};

// Road 0: ten points (0, 100) ... (9, 100). Road 1: ten points (500, 0) ...
// (500, 9), far from road 0, the other road of every junction below.
void twoRoads() {
    emptyWorld();
    simtest::addRoad({0, 100, 1, 100, 2, 100, 3, 100, 4, 100, 5, 100, 6, 100, 7, 100, 8, 100, 9, 100});
    simtest::addVerticalRoad(10, 500);
}

constexpr double full = 1.0;

const Want keep{0, 0, 0, true, 0, 0};  // unused when removed

std::vector<RuleCase> ruleCases() {
    return {
        {"moving car steps on", {0, 4, 1, true, full, 100}, {}, {}, {}, false,
         {0, 5, 1, true, full, 100}, {}},
        {"step onto the last point turns it", {0, 8, 1, true, full, 100}, {}, {}, {}, false,
         {0, 9, -1, true, full, 100}, {}},
        {"step onto point 0 turns it", {0, 1, -1, true, full, 100}, {}, {}, {}, false,
         {0, 0, 1, true, full, 100}, {}},
        {"standing on an end flips direction", {0, 9, -1, false, full, 100}, {}, {}, {}, false,
         {0, 9, 1, false, full, 100}, {}},
        {"on the last point facing off the road: turns back, steps in", {0, 9, 1, true, full, 100},
         {}, {}, {}, false, {0, 8, -1, true, full, 100}, {}},
        {"on point 0 facing off the road: turns back, steps in", {0, 0, -1, true, full, 100}, {},
         {}, {}, false, {0, 1, 1, true, full, 100}, {}},
        {"uTurn on an end point keeps the car on the road", {0, 9, -1, true, full, 100},
         {{0, 0, uTurn, 0, 1, 9, 0}}, {}, {}, false, {0, 8, -1, true, full, 100}, {}},
        {"go sets a standing car moving off an end point", {0, 0, -1, false, full, 100},
         {{0, 0, go, 0, 1, 0, 0}}, {}, {}, false, {0, 1, 1, true, full, 100}, {}},
        {"empty tank", {0, 4, 1, true, 0.0, 100}, {}, {}, {}, true, keep,
         {"Нет бензина у машины 0"}},
        {"empty purse", {0, 4, 1, true, full, 0}, {}, {}, {}, true, keep,
         {"Нет денег у водителя машины 0"}},
        {"negative purse", {0, 4, 1, true, full, -5}, {}, {}, {}, true, keep,
         {"Нет денег у водителя машины 0"}},
        {"both empty: tank line first, removed once", {0, 4, 1, true, 0.0, 0}, {}, {}, {}, true,
         keep, {"Нет бензина у машины 0", "Нет денег у водителя машины 0"}},
        {"petrol exactly 0.85 refuels", {0, 4, 1, true, 0.85, 100}, {}, {4}, {}, false,
         {0, 5, 1, true, 1.0, 75}, {"Машина 0 заправлена на АЗС 0"}},
        {"standing car refuels too", {0, 4, 1, false, 0.5, 100}, {}, {4}, {}, false,
         {0, 4, 1, false, 1.0, 75}, {"Машина 0 заправлена на АЗС 0"}},
        {"petrol above 0.85: no refuelling, once per station", {0, 4, 1, true, 0.850001, 100}, {},
         {2, 4, 4}, {}, false, {0, 5, 1, true, 0.850001, 100},
         {"Машине 0 заправка не требуется", "Машине 0 заправка не требуется"}},
        {"standing car that needs nothing is silent", {0, 4, 1, false, full, 100}, {}, {4}, {4},
         false, {0, 4, 1, false, full, 100}, {}},
        {"refuelling stops at the first station", {0, 4, 1, true, 0.5, 100}, {}, {1, 4, 4}, {},
         false, {0, 5, 1, true, 1.0, 75}, {"Машина 0 заправлена на АЗС 1"}},
        {"refuelling with 20 leaves the purse negative", {0, 4, 1, true, 0.5, 20}, {}, {4}, {},
         false, {0, 5, 1, true, 1.0, -5}, {"Машина 0 заправлена на АЗС 0"}},
        {"money 86: enough, once per casino", {0, 4, 1, true, full, 86}, {}, {}, {4, 4}, false,
         {0, 5, 1, true, full, 86},
         {"У водителя 0 достаточно денег", "У водителя 0 достаточно денег"}},
        {"stop: the car stands", {0, 4, 1, true, full, 100}, {{0, 0, stop, 0, 1, 4, 0}}, {}, {},
         false, {0, 4, 1, false, full, 100}, {}},
        {"stop then go: the car moves", {0, 4, 1, true, full, 100},
         {{1, 0, stop, 0, 1, 4, 0}, {-1, 0, go, 0, 1, 4, 0}}, {}, {}, false,
         {0, 5, 1, true, full, 100}, {}},
        {"go then stop: the car stands", {0, 4, 1, true, full, 100},
         {{1, 0, go, 0, 1, 4, 0}, {-1, 0, stop, 0, 1, 4, 0}}, {}, {}, false,
         {0, 4, 1, false, full, 100}, {}},
        {"2.9 away is in reach", {0, 4, 1, true, full, 100}, {{2.9f, -2.9f, stop, 0, 1, 4, 0}},
         {}, {}, false, {0, 4, 1, false, full, 100}, {}},
        {"3 away in x is out of reach", {0, 4, 1, true, full, 100}, {{3, 0, stop, 0, 1, 4, 0}},
         {}, {}, false, {0, 5, 1, true, full, 100}, {}},
        {"-3 away in y is out of reach", {0, 4, 1, true, full, 100}, {{0, -3, stop, 0, 1, 4, 0}},
         {}, {}, false, {0, 5, 1, true, full, 100}, {}},
        {"uTurn negates direction", {0, 4, 1, true, full, 100}, {{0, 0, uTurn, 0, 1, 4, 0}}, {},
         {}, false, {0, 3, -1, true, full, 100}, {}},
        {"turn from road A to road B", {0, 4, 1, true, full, 100}, {{0, 0, turn, 0, 1, 4, 3}},
         {}, {}, false, {1, 4, 1, true, full, 100}, {}},
        {"turn from road B to road A", {1, 3, -1, true, full, 100}, {{0, 0, turn, 0, 1, 6, 3}},
         {}, {}, false, {0, 5, -1, true, full, 100}, {}},
        {"turnAndReverse switches, then negates", {0, 4, 1, true, full, 100},
         {{0, 0, turnAndReverse, 0, 1, 4, 3}}, {}, {}, false, {1, 2, -1, true, full, 100}, {}},
        {"turn onto an end point facing off the road", {0, 4, 1, true, full, 100},
         {{0, 0, turn, 0, 1, 4, 9}}, {}, {}, false, {1, 8, -1, true, full, 100}, {}},
        {"turnAndReverse onto point 0 facing off the road", {0, 4, 1, true, full, 100},
         {{0, 0, turnAndReverse, 0, 1, 4, 0}}, {}, {}, false, {1, 1, 1, true, full, 100}, {}},
        {"two turn lights switch there and back", {0, 4, 1, true, full, 100},
         {{0, 0, turn, 0, 1, 4, 3}, {1, 1, turn, 0, 1, 7, 3}}, {}, {}, false,
         {0, 8, 1, true, full, 100}, {}},
        {"a state outside 0 ... 4 is passed over", {0, 4, 1, true, full, 100},
         {{0, 0, 7, 0, 1, 4, 3}, {0, 0, -1, 0, 1, 4, 3}}, {}, {}, false,
         {0, 5, 1, true, full, 100}, {}},
    };
}

TEST(CarRules, OneTurnOfOneCar) {
    for (const RuleCase& c : ruleCases()) {
        SCOPED_TRACE(c.name);
        twoRoads();
        NQCircle car = simtest::carAt(c.start.road, c.start.point, c.start.direction);
        if (c.start.road == 1) roadArray[0].getCoords(car.x, car.y, 4);  // stands at road 0's junction
        car.moving = c.start.moving;
        car.petrol = c.start.petrol;
        car.money = c.start.money;
        append(carArray, carCount, car);
        for (const LightSpec& l : c.lights)
            append(trafficLights, pointCount,
                   simtest::lightAt(car.x + l.dx, car.y + l.dy, static_cast<LightState>(l.state),
                                    l.roadA, l.roadB, l.pointOnA, l.pointOnB));
        for (int p : c.stations) {
            NQFillingStation s;
            roadArray[0].getCoords(s.x, s.y, p);
            append(fillStations, fillStationCount, s);
        }
        for (int p : c.casinos) {
            NQCasino k;
            roadArray[0].getCoords(k.x, k.y, p);
            append(casinoArray, casinoCount, k);
        }

        simdriver::LogCapture log;
        EXPECT_EQ(applyCarRules(0), c.removed);
        EXPECT_EQ(log.lines(), c.lines);
        if (c.removed) {
            EXPECT_EQ(carCount, 0);
            continue;
        }
        ASSERT_EQ(carCount, 1);
        const NQCircle& got = carArray[0];
        EXPECT_EQ(got.roadIndex, c.want.road);
        EXPECT_EQ(got.pointIndex, c.want.point);
        EXPECT_EQ(got.direction, c.want.direction);
        EXPECT_EQ(got.moving, c.want.moving);
        EXPECT_EQ(got.petrol, c.want.petrol);
        EXPECT_EQ(got.money, c.want.money);
        EXPECT_EQ(got.x, car.x);  // a turn never moves the drawn position
        EXPECT_EQ(got.y, car.y);
    }
    emptyWorld();
}

// The casino factor is rand() % 3 + 1: one draw per gamble, printed with six
// decimals. A station and a casino on one point both act, the station first.
struct CasinoCase {
    const char* name;
    double petrol;
    float money;
    bool station;
};

TEST(CarRules, CasinoMultipliesMoneyByTheDrawnFactor) {
    const CasinoCase cases[] = {
        {"money exactly 85 gambles", full, 85, false},
        {"money 10 gambles", full, 10, false},
        {"station then casino on one point", 0.5, 100, true},
    };
    for (unsigned seed = 1; seed <= 6; ++seed) {
        for (const CasinoCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            twoRoads();
            NQCircle car = simtest::carAt(0, 4, 1);
            car.petrol = c.petrol;
            car.money = c.money;
            append(carArray, carCount, car);
            NQFillingStation s;
            roadArray[0].getCoords(s.x, s.y, 4);
            if (c.station) append(fillStations, fillStationCount, s);
            append(casinoArray, casinoCount, NQCasino{9, 9});
            append(casinoArray, casinoCount, NQCasino{s.x, s.y});
            append(casinoArray, casinoCount, NQCasino{s.x, s.y});

            std::srand(seed);
            const int factor = std::rand() % 3 + 1;
            const float before = c.station ? c.money - 25.0f : c.money;
            std::srand(seed);
            simdriver::LogCapture log;
            EXPECT_FALSE(applyCarRules(0));
            std::vector<std::string> want;
            if (c.station) want.push_back("Машина 0 заправлена на АЗС 0");
            char line[64];
            std::snprintf(line, sizeof line, "Машина 0 1 %d.000000", factor);
            want.push_back(line);
            EXPECT_EQ(log.lines(), want);
            EXPECT_EQ(carArray[0].money, static_cast<float>(factor) * before);
        }
    }
    emptyWorld();
}

// Over many turns a car in reach of a light keeps obeying it: a uTurn light
// sends it to and fro, a turn light switches it back and forth.
TEST(CarRules, LightInReachActsOnEveryTurn) {
    twoRoads();
    NQCircle car = simtest::carAt(0, 4, 1);
    append(carArray, carCount, car);
    append(trafficLights, pointCount, simtest::lightAt(car.x, car.y, uTurn, 0, 1, 4, 0));
    std::vector<int> points;
    for (int turnNumber = 0; turnNumber < 4; ++turnNumber) {
        applyCarRules(0);
        points.push_back(carArray[0].pointIndex);
    }
    // x, y stay as drawn before the first turn: no frame redraws the car here.
    EXPECT_EQ(points, (std::vector<int>{3, 4, 3, 4}));
    emptyWorld();
}

}  // namespace
