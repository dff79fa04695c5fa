// The Wayland form of the saver: a window and a view on every output of the
// compositor (or the one named), on the layer shell or, without it, a
// fullscreen toplevel, paced by its frame callbacks, the text from GLUT's
// font records (no X display); the run (host/saver/SaverRun.h) does the
// rest. A compositor with neither shell is not this form's: the X11 form
// under Xwayland is tried there. Depends on the options and the run's form.
#pragma once

#include <memory>
#include <string>

#include "host/Options.h"
#include "host/saver/SaverForm.h"

// `outputName`: the one output to draw on; empty, every output.
std::unique_ptr<SaverForm> makeWaylandForm(const Options& options, const std::string& outputName);
