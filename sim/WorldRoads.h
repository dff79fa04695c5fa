// Releasing the road table: the live roads own their point arrays, and copies
// in the table share them, so each distinct array is released exactly once.
#pragma once

// Releases the arrays of roads 0 ... roadCount - 1 and empties the road table
// (roadCount 0, those entries without points). World construction calls it
// before it builds the new roads.
void releaseRoads();
