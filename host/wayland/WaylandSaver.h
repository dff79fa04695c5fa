// The saver on a Wayland compositor, start to end: connection, EGL, windows,
// views, the text from GLUT's font records, the engine's loop and the screenshot
// of every output at its place; reports how it ended as the X11 form does.
// Depends on the options and the Wayland host's files.
#pragma once

#include <string>

#include "host/Options.h"
#include "host/x11/X11Saver.h"

// `outputName`: the one output to draw on; empty, every output. A compositor
// without the layer shell (GNOME's) sets `noLayerShell` and returns at once:
// the X11 form under Xwayland is the saver there.
// `end` says how the saver ended, for the ending to prepare as runX11Saver
// does.
SaverResult runWaylandSaver(const Options& options, const std::string& outputName, SaverEnd end,
                            bool* noLayerShell);
