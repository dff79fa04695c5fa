// Junction and site placement: a traffic light where two roads meet (unless an
// earlier light stands within 30 units), then two filling stations and two
// casinos at random points of each road. Reads roadArray; writes the light and
// site tables of the world store. Every table stops at its capacity.
#pragma once

#include "traffic/NQRoad.h"

// Lights at the junctions, then filling stations, then casinos; one rand() per
// light (its starting state), per station and per casino, in that order.
void traffic_Click();

// True when one of the first n lights lies closer than 30 units to (x, y).
bool checkd(float x, float y, NQTrafficLights* lights, int n);

// The junction search alone: empties trafficLights and refills it. A junction
// is the first pair of points, road A point p against road B point q (A <= B,
// indices at least 5 apart on one road), within 3 units on both axes.
// junctionScan visits only nearby points of road B through a grid;
// junctionScanPlain visits every pair and is kept as the reference. Both give
// the same lights, in the same order, with the same rand() draws.
void junctionScan();
void junctionScanPlain();

// Two filling stations per road, then two casinos per road, at random points.
void placeSites();
