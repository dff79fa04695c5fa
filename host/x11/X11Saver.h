// The X11 form of the saver: it opens the display, picks the window by
// XScreenSaver's rules (-window-id, else -root on XSCREENSAVER_WINDOW or the
// root, else a window of its own), and gives the run (host/saver/SaverRun.h)
// its GLX views on an X11 host whose events are the window's. Depends on the
// options and the run's form only here; Xlib, GLX and XRandR inside.
#pragma once

#include <memory>

#include "host/Options.h"
#include "host/saver/SaverForm.h"

std::unique_ptr<SaverForm> makeX11Form(const Options& options);
