// The saver on a Wayland compositor, start to end: the connection, EGL, a
// layer surface and a view on each output (or the one named), GLUT on
// Xwayland for the text, the engine's loop on a WaylandEngineHost, and
// after it the screenshot of every output at its place in the layout.
// Reports how it ended as the X11 form does; main turns that into the exit
// status. Depends on the options and the Wayland host's files.
#pragma once

#include <string>

#include "host/Options.h"
#include "host/x11/X11Saver.h"

// `outputName`: the one output to draw on; empty, every output.
SaverResult runWaylandSaver(const Options& options, const std::string& outputName);
