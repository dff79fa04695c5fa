// The world store: the process-wide tables of the traffic world and their
// counters. Every view shares this one world. Entries 0 ... counter - 1 are
// live; nothing reads past the counter. No X11, no GLX.
#pragma once

#include "traffic/NQRoad.h"

constexpr int roadCapacity = 12;
constexpr int carCapacity = 10;
constexpr int lightCapacity = 80;
constexpr int fillStationCapacity = 20;
constexpr int casinoCapacity = 20;

extern NQRoad roadArray[roadCapacity];
extern NQCircle carArray[carCapacity];
extern NQTrafficLights trafficLights[lightCapacity];
extern NQFillingStation fillStations[fillStationCapacity];
extern NQCasino casinoArray[casinoCapacity];

extern int roadCount;
extern int carCount;
extern int pointCount;  // number of traffic lights: one per junction point
extern int fillStationCount;
extern int casinoCount;

// Append: writes the record at index `counter` and raises the counter. A full
// table takes nothing and answers false.
template <class T, int N>
bool append(T (&table)[N], int& counter, const T& record) {
    if (counter < 0 || counter >= N) return false;
    table[counter] = record;
    ++counter;
    return true;
}

// Car removal: the cars behind k move one index down, keeping their order.
// Expects 0 <= k < carCount.
void removeCar(int k);
