// How many threads Mesa's software renderer (llvmpipe) rasterises with. It
// reads LP_NUM_THREADS once, when the GL driver loads; unset, it starts one
// worker per core and hands every frame's tiles to them, which costs about
// half again the CPU of each frame. So when one thread keeps up with the
// paced frame rate at the window's size, the saver asks for rasterising on
// the drawing thread (0); for larger windows, faster rates and -delay 0
// (as fast as it can) Mesa's default stays. A value the user set is never
// touched. GPU drivers do not read the variable. Depends on nothing.
#pragma once

#include <optional>
#include <string>

// Pixels a second that one llvmpipe thread drew the world at in time here:
// 1600 x 900 at 60 Hz, each frame in about 15 ms of its 16.7 ms slot.
constexpr double oneRasteriserThreadPixelsPerSecond = 1600.0 * 900.0 * 60.0;

// The LP_NUM_THREADS to set, or nothing to leave the environment as it is.
// `delayMicros`: -delay (unset: paced by the refresh, `refreshHz`, 60 when
// unknown); `width` x `height`: the window the saver will draw in;
// `userValue`: LP_NUM_THREADS as the environment holds it, null when unset.
std::optional<std::string> rasteriserThreadsFor(std::optional<long> delayMicros, double refreshHz, int width,
                                                int height, const char* userValue);

// Sets LP_NUM_THREADS in the process's environment as rasteriserThreadsFor
// says. Before anything loads the GL driver (the first GLX call).
void chooseRasteriserThreads(std::optional<long> delayMicros, double refreshHz, int width, int height);
