// The saver's llvmpipe thread count (RasteriserThreads.h). Depends on the
// options and the C library's environment.
#include "host/RasteriserThreads.h"

#include <cstdlib>

namespace {
const char variable[] = "LP_NUM_THREADS";
}  // namespace

std::optional<std::string> rasteriserThreadsFor(const Options& options, const char* userValue) {
    if (userValue != nullptr) return std::nullopt;  // set, even to nothing: the user's
    const bool asFastAsItCan = options.delayMicros && *options.delayMicros == 0;
    if (asFastAsItCan) return std::nullopt;
    return std::string("0");
}

void chooseRasteriserThreads(const Options& options) {
    const std::optional<std::string> value = rasteriserThreadsFor(options, std::getenv(variable));
    if (value) setenv(variable, value->c_str(), 0);
}
