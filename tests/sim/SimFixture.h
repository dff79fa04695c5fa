// Shared set-up for the simulation tests: an empty world store with roads,
// lights, sites and cars put in by hand, and helpers to build them.
#pragma once

#include "sim/World.h"

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace simtest {

// Empties every table (releasing the road arrays) and the recorded GL calls.
void emptyWorld();

// Appends a road through the given points (x0, y0, x1, y1, ...).
void addRoad(const std::vector<float>& xy);
// Appends a horizontal road of n points (0, y), (1, y), ... and a vertical
// one of n points (x, 0), (x, 1), ...
void addHorizontalRoad(int n, float y);
void addVerticalRoad(int n, float x);

// A car of the world's sizes, standing on point p of road r, direction d.
NQCircle carAt(int road, int point, int direction);
// A light with a fixed state; no rand() draw.
NQTrafficLights lightAt(float x, float y, LightState state, int roadA, int roadB, int pointOnA,
                        int pointOnB);

// Lights 0 ... n - 1 of both tables equal in every field, in order.
void expectSameLights(const NQTrafficLights* got, const NQTrafficLights* want, std::size_t n);

}  // namespace simtest
