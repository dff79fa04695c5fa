// How many threads Mesa's software renderer (llvmpipe) rasterises with. It
// reads LP_NUM_THREADS once, when the GL driver loads; unset, it starts one
// worker per core and hands every frame's tiles to them, which costs about
// half again the CPU of each frame. So when one thread keeps up with the
// paced frame rate at the window's size (far larger windows when it redraws
// only what changed than when it draws whole frames), the saver asks for
// rasterising on
// the drawing thread (0); for larger windows, faster rates and -delay 0
// (as fast as it can) Mesa's default stays. A value the user set is never
// touched. GPU drivers do not read the variable. Depends on the options
// (host/Options.h) only.
#pragma once

#include <optional>
#include <string>

#include "host/Options.h"

// Pixels a second up to which one llvmpipe thread keeps the paced rate.
// Measured with bench/paced_cpu.sh (paced at 60 Hz, seed 5), Debian 12's
// Mesa 22.3 under Xvfb on x86-64:
// - Redrawing only the damage (presented box by box), on 15 cores beside a
//   CI run: one thread draws a frame in 1.4 ms at 2560 x 1440 and 1.8 ms at
//   3840 x 2160 (unpaced means, --stats with -delay 0; Mesa's default took
//   1.7 and 1.9 ms). Paced at 60 Hz, at 3840 x 2160 one thread held 59 fps
//   with 13 % of a core, where Mesa's default took 25 to 26 % for the same
//   rate: its workers wake for every box. At one frame every 6.9 ms
//   (-delay 6944) both drew the same frames, one thread with 22 to 24 % and
//   the default with 37 to 49 %. Past 3840 x 2160 at 144 Hz Mesa's default
//   stays.
// - Drawing whole frames, on a shared 16-core build machine busy with other
//   builds (load 15 to 30), neither holds 60 fps at any size (the lamps'
//   vertices cost 25 to 30 ms a frame): one thread drew as many frames as
//   the default up to 1600 x 900 (36 against 34 fps) at less CPU (72 % of a
//   core against 84 %), and above it fewer (22 against 30 fps at
//   2560 x 1440), so more threads help there.
constexpr double oneThreadDamagePixelsPerSecond = 3840.0 * 2160.0 * 144.0;
constexpr double oneThreadWholePixelsPerSecond = 1600.0 * 900.0 * 60.0;

// The LP_NUM_THREADS to set, or nothing to leave the environment as it is.
// `delayMicros`: -delay (unset: paced by the refresh, `refreshHz`, 60 when
// unknown); `width` x `height`: the window the saver will draw in;
// `damageRedraw`: frames will redraw only what changed; `userValue`: LP_NUM_THREADS as the environment holds
// it, null when unset.
std::optional<std::string> rasteriserThreadsFor(std::optional<long> delayMicros, double refreshHz, int width,
                                                int height, bool damageRedraw, const char* userValue);

// Sets LP_NUM_THREADS in the process's environment as rasteriserThreadsFor
// says for the options' -delay, with damage redraw as damageRedrawExpected
// (host/view/RedrawChoice.h) decides it from --full-redraw for llvmpipe,
// the only driver that reads the variable. Before anything loads the GL
// driver (the first GLX call, or EGL's display).
void chooseRasteriserThreads(const Options& options, double refreshHz, int width, int height);
