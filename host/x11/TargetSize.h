// The X11 form's draw target measured before anything is drawn: which
// window the rasteriser thread rule (host/saver/RasteriserThreads.h) is
// measured on, and the size the saver will draw at. Pure: window ids are
// numbers here, no X11.
#pragma once

#include <optional>

#include "host/Options.h"

// The window the count is measured on, before anything is drawn: the given
// window, or the root window for -root and, for its refresh rate only, for
// the saver's own window, which is not made yet.
unsigned long measuredWindow(const DrawTarget& target, unsigned long rootWindow);

struct DrawingSize {
    int width = 0;
    int height = 0;
};

// The size the saver will draw at: its own window's, from the options;
// otherwise the measured window's as the server gives it (`measured`), or
// the options' size when the server cannot say.
DrawingSize drawingSize(const DrawTarget& target, const Options& options, std::optional<DrawingSize> measured);
