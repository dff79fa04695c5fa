// The refresh rate of the monitor a window is shown on, from XRandR.
// Depends on Xlib and libXrandr.
#pragma once

#include <X11/Xlib.h>

// In hertz; 0 when the server cannot say (the engine then takes 60).
double displayRefreshHz(Display* display, ::Window window);
