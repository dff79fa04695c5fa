// The world store: the five process-wide tables and their counters, and car
// removal. Static storage: roads, lights and sites start zeroed, and every car
// slot holds a default car (point 0, moving).
#include "World.h"

#include "SimTraps.h"

NQRoad roadArray[roadCapacity];
NQCircle carArray[carCapacity];
NQTrafficLights trafficLights[lightCapacity];
NQFillingStation fillStations[fillStationCapacity];
NQCasino casinoArray[casinoCapacity];

int roadCount = 0;
int carCount = 0;
int pointCount = 0;
int fillStationCount = 0;
int casinoCount = 0;

void removeCar(int k) {
    if (k < 0 || k >= carCount) return;
    --carCount;
    // The slot at the old last index keeps its stale copy.
    for (int m = k; m < carCount; ++m) carArray[m] = carArray[m + 1];
}
