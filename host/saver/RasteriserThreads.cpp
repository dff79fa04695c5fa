// The saver's llvmpipe thread count. Depends on the C library's environment,
// the options and the damage redraw decision.
#include "host/saver/RasteriserThreads.h"

#include <cstdlib>

#include "host/view/RedrawChoice.h"

namespace {
const char variable[] = "LP_NUM_THREADS";
}  // namespace

std::optional<std::string> rasteriserThreadsFor(std::optional<long> delayMicros, double refreshHz, int width,
                                                int height, bool damageRedraw, const char* userValue) {
    if (userValue != nullptr) return std::nullopt;  // set, even to nothing: the user's
    if (delayMicros && *delayMicros == 0) return std::nullopt;  // as fast as it can
    // The frame rate it is paced at: the refresh, or at most one frame per delay.
    const double framesPerSecond = delayMicros ? 1e6 / static_cast<double>(*delayMicros)
                                   : refreshHz > 1.0 && refreshHz < 1000.0 ? refreshHz
                                                                            : 60.0;
    const double pixelsPerSecond = static_cast<double>(width) * static_cast<double>(height) * framesPerSecond;
    const double limit = damageRedraw ? oneThreadDamagePixelsPerSecond : oneThreadWholePixelsPerSecond;
    if (pixelsPerSecond > limit) return std::nullopt;
    return std::string("0");
}

void chooseRasteriserThreads(const Options& options, double refreshHz, int width, int height) {
    const std::optional<std::string> value =
        rasteriserThreadsFor(options.delayMicros, refreshHz, width, height, damageRedrawExpected(options.fullRedraw),
                             std::getenv(variable));
    if (value) setenv(variable, value->c_str(), 0);
}
