// World construction: empties the world store and builds the starting world:
// seven roads, the traffic lights at their junctions, two filling stations and
// two casinos per road, two cars. Makes no GL call.
#pragma once

// Seeds rand() with time(NULL), as a new view does.
void buildWorld(int& hitCount);
// Seeds rand() with `seed`: the same seed gives the same world and run.
void buildWorld(int& hitCount, unsigned int seed);
