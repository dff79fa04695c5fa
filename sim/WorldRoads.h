// The roads of the world: the factors of the three sine roads, and releasing
// the road table: the live roads own their point arrays, and copies in the
// table share them, so each distinct array is released exactly once.
#pragma once

// Degree-to-radian factors of the sine roads with pi taken as 3.1415: k for
// road 0, 2k for road 1 and k / 2 for road 2, where k = 3.1415 / 180.
namespace sineRoadFactor {
constexpr double degree = 0.01745277777777778;
constexpr double twoDegrees = 0.03490555555555556;
constexpr double halfDegree = 0.00872638888888889;
}  // namespace sineRoadFactor

// Releases the arrays of roads 0 ... roadCount - 1 and empties the road table
// (roadCount 0, those entries without points). World construction calls it
// before it builds the new roads.
void releaseRoads();
