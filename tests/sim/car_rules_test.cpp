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

// A light in reach of the car; unnamed fields: on the car's position, at the
// junction of road 0's point 4 with road 1's point 0.
struct LightSpec {
    float dx = 0, dy = 0;  // light position minus the car's position
    // An int rather than a LightState, so that a case can also hold values outside the
    // enumeration, such as 7 and -1; the test casts it when it builds the light.
    int state = stop;
    // Point 0 of road 1 is an end point, so a case that switches roads without naming pointOnB
    // also runs into the rule for ends.
    int roadA = 0, roadB = 1, pointOnA = 4, pointOnB = 0;
};

// Above the refuelling limit of 0.85, so a car with the default tank passes a station without
// stopping to fill up.
constexpr double full = 1.0;

// A car as a case starts it or wants it after the turn; unnamed fields: on
// road 0 at point 4, heading up the road, moving, a full tank, 100 in the purse.
struct CarState {
    int road = 0;
    int point = 4;
    int direction = 1;
    bool moving = true;
    double petrol = full;
    // Above the gambling limit of 85, so a car with the default purse leaves casinos alone.
    float money = 100;
};

// The cases name members with designated initializers, which must follow the order of declaration
// here; members left out take the defaults below.
struct RuleCase {
    const char* name = "";
    CarState start = {};
    std::vector<LightSpec> lights = {};
    // The place in this list is the station's number in the log: with {1, 4, 4} the car on point 4
    // fills up at station 1, the first of the two that stand there.
    std::vector<int> stations = {};  // points of road 0
    std::vector<int> casinos = {};   // points of road 0
    bool removed = false;
    // Unnamed fields fall back to the defaults of CarState, not to the case's own start. A case
    // that starts with 86 in the purse and keeps it has to say 86 here again.
    CarState want = {};  // when not removed
    // The complete log of the turn, in order. Left empty, it demands that the turn writes nothing.
    std::vector<std::string> lines = {};
};

// Road 0: ten points (0, 100) ... (9, 100). Road 1: ten points (500, 0) ...
// (500, 9), far from road 0, the other road of every junction below.
void twoRoads() {
    // Comes before the roads so that they get the indexes 0 and 1 that the cases use.
    emptyWorld();
    simtest::addRoad({0, 100, 1, 100, 2, 100, 3, 100, 4, 100, 5, 100, 6, 100, 7, 100, 8, 100, 9, 100});
    simtest::addVerticalRoad(10, 500);
}

// The wanted values follow the order of a turn: tank and purse, stations, casinos, lights in table
// order, then the step and the end test. A purse of 20 less 25 for fuel ends at -5 and the car
// stays, because the purse was checked before the station. On point 9 with direction -1, a uTurn
// gives +1, which faces off the road, so the car is turned back to -1 and steps to 8. With two
// turn lights the car goes to point 3 of road 1, back to point 7 of road 0, and steps on to 8.
std::vector<RuleCase> ruleCases() {
    return {
        {.name = "moving car steps on", .want = {.point = 5}},
        {.name = "step onto the last point turns it", .start = {.point = 8}, .want = {.point = 9, .direction = -1}},
        {.name = "step onto point 0 turns it", .start = {.point = 1, .direction = -1}, .want = {.point = 0}},
        {.name = "standing on an end flips direction", .start = {.point = 9, .direction = -1, .moving = false},
         .want = {.point = 9, .moving = false}},
        {.name = "on the last point facing off the road: turns back, steps in", .start = {.point = 9},
         .want = {.point = 8, .direction = -1}},
        {.name = "on point 0 facing off the road: turns back, steps in", .start = {.point = 0, .direction = -1},
         .want = {.point = 1}},
        {.name = "uTurn on an end point keeps the car on the road", .start = {.point = 9, .direction = -1},
         .lights = {{.state = uTurn, .pointOnA = 9}}, .want = {.point = 8, .direction = -1}},
        {.name = "go sets a standing car moving off an end point",
         .start = {.point = 0, .direction = -1, .moving = false}, .lights = {{.state = go, .pointOnA = 0}},
         .want = {.point = 1}},
        {.name = "empty tank", .start = {.petrol = 0.0}, .removed = true, .lines = {"Нет бензина у машины 0"}},
        {.name = "empty purse", .start = {.money = 0}, .removed = true, .lines = {"Нет денег у водителя машины 0"}},
        {.name = "negative purse", .start = {.money = -5}, .removed = true,
         .lines = {"Нет денег у водителя машины 0"}},
        {.name = "both empty: tank line first, removed once", .start = {.petrol = 0.0, .money = 0}, .removed = true,
         .lines = {"Нет бензина у машины 0", "Нет денег у водителя машины 0"}},
        {.name = "petrol exactly 0.85 refuels", .start = {.petrol = 0.85}, .stations = {4},
         .want = {.point = 5, .petrol = 1.0, .money = 75}, .lines = {"Машина 0 заправлена на АЗС 0"}},
        {.name = "standing car refuels too", .start = {.moving = false, .petrol = 0.5}, .stations = {4},
         .want = {.moving = false, .petrol = 1.0, .money = 75}, .lines = {"Машина 0 заправлена на АЗС 0"}},
        {.name = "petrol above 0.85: no refuelling, once per station", .start = {.petrol = 0.850001},
         .stations = {2, 4, 4}, .want = {.point = 5, .petrol = 0.850001},
         .lines = {"Машине 0 заправка не требуется", "Машине 0 заправка не требуется"}},
        {.name = "standing car that needs nothing is silent", .start = {.moving = false}, .stations = {4},
         .casinos = {4}, .want = {.moving = false}},
        {.name = "refuelling stops at the first station", .start = {.petrol = 0.5}, .stations = {1, 4, 4},
         .want = {.point = 5, .petrol = 1.0, .money = 75}, .lines = {"Машина 0 заправлена на АЗС 1"}},
        {.name = "refuelling with 20 leaves the purse negative", .start = {.petrol = 0.5, .money = 20},
         .stations = {4}, .want = {.point = 5, .petrol = 1.0, .money = -5},
                                   .lines = {"Машина 0 заправлена на АЗС 0"}},
        {.name = "money 86: enough, once per casino", .start = {.money = 86}, .casinos = {4, 4},
         .want = {.point = 5, .money = 86},
         .lines = {"У водителя 0 достаточно денег", "У водителя 0 достаточно денег"}},
        {.name = "stop: the car stands", .lights = {{.state = stop}}, .want = {.moving = false}},
        {.name = "stop then go: the car moves", .lights = {{.dx = 1, .state = stop}, {.dx = -1, .state = go}},
         .want = {.point = 5}},
        {.name = "go then stop: the car stands", .lights = {{.dx = 1, .state = go}, {.dx = -1, .state = stop}},
         .want = {.moving = false}},
        {.name = "2.9 away is in reach", .lights = {{.dx = 2.9f, .dy = -2.9f, .state = stop}},
         .want = {.moving = false}},
        {.name = "3 away in x is out of reach", .lights = {{.dx = 3, .state = stop}}, .want = {.point = 5}},
        {.name = "-3 away in y is out of reach", .lights = {{.dy = -3, .state = stop}}, .want = {.point = 5}},
        {.name = "uTurn negates direction", .lights = {{.state = uTurn}}, .want = {.point = 3, .direction = -1}},
        {.name = "turn from road A to road B", .lights = {{.state = turn, .pointOnB = 3}}, .want = {.road = 1}},
        {.name = "turn from road B to road A", .start = {.road = 1, .point = 3, .direction = -1},
         .lights = {{.state = turn, .pointOnA = 6, .pointOnB = 3}}, .want = {.point = 5, .direction = -1}},
        {.name = "turnAndReverse switches, then negates", .lights = {{.state = turnAndReverse, .pointOnB = 3}},
         .want = {.road = 1, .point = 2, .direction = -1}},
        {.name = "turn onto an end point facing off the road", .lights = {{.state = turn, .pointOnB = 9}},
         .want = {.road = 1, .point = 8, .direction = -1}},
        {.name = "turnAndReverse onto point 0 facing off the road", .lights = {{.state = turnAndReverse}},
         .want = {.road = 1, .point = 1}},
        {.name = "two turn lights switch there and back",
         .lights = {{.state = turn, .pointOnB = 3}, {.dx = 1, .dy = 1, .state = turn, .pointOnA = 7, .pointOnB = 3}},
         .want = {.point = 8}},
        {.name = "a state outside 0 ... 4 is passed over",
         .lights = {{.state = 7, .pointOnB = 3}, {.state = -1, .pointOnB = 3}}, .want = {.point = 5}},
    };
}

TEST(CarRules, OneTurnOfOneCar) {
    for (const RuleCase& c : ruleCases()) {
        SCOPED_TRACE(c.name);
        // The tables are global, so each case rebuilds them; otherwise cars, lights and sites of
        // the previous case would take part.
        twoRoads();
        NQCircle car = simtest::carAt(c.start.road, c.start.point, c.start.direction);
        if (c.start.road == 1) roadArray[0].getCoords(car.x, car.y, 4);  // stands at road 0's junction
        car.moving = c.start.moving;
        car.petrol = c.start.petrol;
        car.money = c.start.money;
        // The local car stays as it was before the turn; its position places the lights and is the
        // reference for the last two checks.
        append(carArray, carCount, car);
        // Lights are appended in the order of the case, and that order counts: stop then go leaves
        // the car moving, go then stop leaves it standing.
        for (const LightSpec& l : c.lights)
            append(trafficLights, pointCount,
                   simtest::lightAt(car.x + l.dx, car.y + l.dy, static_cast<LightState>(l.state),
                                    l.roadA, l.roadB, l.pointOnA, l.pointOnB));
        // Sites get the exact coordinates of a road 0 point, so a car on point 4 stands right on a
        // station listed as 4, while one listed as 2 is out of its reach.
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

        // Has to exist before the turn runs, so that the lines of the turn are caught.
        simdriver::LogCapture log;
        EXPECT_EQ(applyCarRules(0), c.removed);
        EXPECT_EQ(log.lines(), c.lines);
        if (c.removed) {
            EXPECT_EQ(carCount, 0);
            // The table is empty now, so there is no car left to compare.
            continue;
        }
        // Without a car the reads below would look at a stale entry. A failure here ends the whole
        // test, remaining cases included, because they share one test body.
        ASSERT_EQ(carCount, 1);
        const NQCircle& got = carArray[0];
        EXPECT_EQ(got.roadIndex, c.want.road);
        EXPECT_EQ(got.pointIndex, c.want.point);
        EXPECT_EQ(got.direction, c.want.direction);
        EXPECT_EQ(got.moving, c.want.moving);
        // Compared exactly. In cases without refuelling the wanted tank equals the starting one,
        // so a turn by itself must not use petrol.
        EXPECT_EQ(got.petrol, c.want.petrol);
        EXPECT_EQ(got.money, c.want.money);
        EXPECT_EQ(got.x, car.x);  // a turn never moves the drawn position
        EXPECT_EQ(got.y, car.y);
    }
    // Leaves no cars, roads or lights behind for the next test in the same process.
    emptyWorld();
}

// The casino factor is rand() % 3 + 1: one draw per gamble, printed with six
// decimals. A station and a casino on one point both act, the station first.
struct CasinoCase {
    const char* name;
    double petrol;
    float money;
    // Puts a station on the car's point as well; the casinos are there in either case.
    bool station;
};

// The car stands on two casinos but must gamble once. A purse of 10 is at most 30 after the draw,
// still under the limit, so a second gamble would show as an extra log line and a wrong sum.
TEST(CarRules, CasinoMultipliesMoneyByTheDrawnFactor) {
    const CasinoCase cases[] = {
        {.name = "money exactly 85 gambles", .petrol = full, .money = 85, .station = false},
        {.name = "money 10 gambles", .petrol = full, .money = 10, .station = false},
        {.name = "station then casino on one point", .petrol = 0.5, .money = 100, .station = true},
    };
    // One seed would test a single factor; several seeds give the draw a chance to differ.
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
            // The coordinates in s are used for the casinos below even when the station itself is
            // not added.
            if (c.station) append(fillStations, fillStationCount, s);
            // A casino far from the car at (4, 100). It takes index 0, so the one that acts has
            // index 1, the second number in the expected line.
            append(casinoArray, casinoCount, NQCasino{9, 9});
            append(casinoArray, casinoCount, NQCasino{s.x, s.y});
            append(casinoArray, casinoCount, NQCasino{s.x, s.y});

            std::srand(seed);
            // Draws the factor the turn is going to draw. Seeding again below rewinds the
            // sequence, which works as long as the turn calls rand() for nothing else before the
            // gamble.
            const int factor = std::rand() % 3 + 1;
            // With the station, 100 becomes 75 and drops under the limit of 85, so the car gambles
            // only because it refuelled first. A factor of 3 then leaves 225.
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
            // Exact comparison is fine here: the amounts are small whole numbers, which a float
            // holds without rounding.
            EXPECT_EQ(carArray[0].money, static_cast<float>(factor) * before);
        }
    }
    emptyWorld();
}

// Over many turns a car in reach of a light keeps obeying it: a uTurn light
// sends it to and fro, a turn light switches it back and forth.
TEST(CarRules, LightInReachActsOnEveryTurn) {
    // The car starts on point 4 with direction 1. The first turn negates it and steps to 3, the
    // second negates it again and steps back to 4, and so on.
    twoRoads();
    NQCircle car = simtest::carAt(0, 4, 1);
    append(carArray, carCount, car);
    append(trafficLights, pointCount, simtest::lightAt(car.x, car.y, uTurn, 0, 1, 4, 0));
    std::vector<int> points;
    for (int turnNumber = 0; turnNumber < 4; ++turnNumber) {
        // The rules are applied four times to the same table entry, so direction and point carry
        // over from one turn to the next.
        applyCarRules(0);
        points.push_back(carArray[0].pointIndex);
    }
    // x, y stay as drawn before the first turn: no frame redraws the car here.
    EXPECT_EQ(points, (std::vector<int>{3, 4, 3, 4}));
    emptyWorld();
}

}  // namespace
