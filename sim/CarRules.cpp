// The car rules, in the order of a turn: empty tank and purse, filling
// stations, casinos, traffic lights in index order, the advance. A car never
// leaves its road: a step past either end turns it back instead.
#include "CarRules.h"

#include "EventLog.h"
#include "World.h"

#include <cstdlib>

#include "SimTraps.h"

namespace {

// A light is in reach when the difference, truncated toward zero, lies within
// -2 ... 2: that is exactly when it lies strictly between -3 and 3. Comparing
// the float itself also passes over a NaN without an out-of-range conversion.
inline bool inReach(float difference) { return difference > -3.0f && difference < 3.0f; }

void switchRoad(NQCircle& car, const NQTrafficLights& light) {
    if (car.roadIndex == light.roadA) {
        car.roadIndex = light.roadB;
        car.pointIndex = light.pointOnB;
    } else {
        car.roadIndex = light.roadA;
        car.pointIndex = light.pointOnA;
    }
}

void obey(NQCircle& car, const NQTrafficLights& light) {
    switch (light.state) {
    case stop:
        car.moving = false;
        break;
    case uTurn:
        car.direction = -car.direction;
        car.moving = true;
        break;
    case go:
        car.moving = true;
        break;
    case turnAndReverse:
        switchRoad(car, light);
        car.direction = -car.direction;
        car.moving = true;
        break;
    case turn:
        switchRoad(car, light);
        car.moving = true;
        break;
    }
}

// One step along the road, then the end test. A car on an end point that faces
// off the road turns back and steps inward, as if it had just arrived there;
// on a one-point road it stays put.
void advance(NQCircle& car) {
    const int count = roadArray[car.roadIndex].count;
    if (car.moving) {
        int next = car.pointIndex + car.direction;
        if (next < 0 || next >= count) {
            car.direction = -car.direction;
            next = car.pointIndex + car.direction;
            if (next < 0 || next >= count) next = car.pointIndex;
        }
        car.pointIndex = next;
    }
    if (car.pointIndex == count - 1 || car.pointIndex == 0) car.direction = -car.direction;
}

}  // namespace

bool applyCarRules(int c) {
    NQCircle& car = carArray[c];

    if (car.petrol <= 0.0) logEvent("Нет бензина у машины %d", c);
    if (car.money <= 0.0f) logEvent("Нет денег у водителя машины %d", c);
    if (car.petrol <= 0.0 || car.money <= 0.0f) {
        removeCar(c);
        return true;
    }

    for (int s = 0; s < fillStationCount; ++s) {
        if (fillStations[s].x != car.x || fillStations[s].y != car.y) continue;
        if (car.petrol <= 0.85) {
            car.petrol = 1.0;
            car.money = car.money - 25.0f;
            logEvent("Машина %d заправлена на АЗС %d", c, s);
            break;
        }
        if (car.moving) logEvent("Машине %d заправка не требуется", c);
    }

    for (int k = 0; k < casinoCount; ++k) {
        if (casinoArray[k].x != car.x || casinoArray[k].y != car.y) continue;
        if (car.money <= 85.0f) {
            const float factor = static_cast<float>(std::rand() % 3 + 1);
            car.money = factor * car.money;
            logEvent("Машина %d %d %f", c, k, static_cast<double>(factor));
            break;
        }
        if (car.moving) logEvent("У водителя %d достаточно денег", c);
    }

    const int lights = pointCount;
    for (int l = 0; l < lights; ++l) {
        const NQTrafficLights& light = trafficLights[l];
        if (!inReach(car.x - light.x) || !inReach(car.y - light.y)) continue;
        if (light.state < stop || light.state > turn) continue;
        obey(car, light);
    }

    advance(car);
    return false;
}
