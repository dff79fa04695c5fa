// How many threads Mesa's software renderer (llvmpipe) rasterises with. It
// reads LP_NUM_THREADS once, when the GL driver loads; unset, it starts one
// worker per core and hands every frame's tiles to them. Paced, a frame fits
// its slot on the drawing thread alone, and the hand-offs to the workers cost
// about half again the CPU of each frame: so when paced the saver asks for
// rasterising on the drawing thread (0). -delay 0 asks for speed, and Mesa's
// default stays. A value the user set is never touched. GPU drivers do not
// read the variable. Depends on the options only.
#pragma once

#include <optional>
#include <string>

#include "host/Options.h"

// The LP_NUM_THREADS to set, or nothing to leave the environment as it is.
// userValue: LP_NUM_THREADS as the environment holds it, null when unset.
std::optional<std::string> rasteriserThreadsFor(const Options& options, const char* userValue);

// Sets LP_NUM_THREADS as rasteriserThreadsFor says for the process's own
// environment. Before anything loads the GL driver (XOpenDisplay's first
// GLX call, GLUT).
void chooseRasteriserThreads(const Options& options);
