// Windows of a scene that a test or benchmark sets up around the saver on
// an X server: black ones to draw in or to cover with, and whether one can
// be seen. Depends on Xlib only.
#pragma once

#include <X11/Xlib.h>

// A black window in `parent`, mapped on top of its siblings and synced, so
// the server has it before the caller goes on. An override-redirect one
// bypasses any window manager.
Window blackWindow(Display* display, Window parent, int x, int y, int width, int height, bool overrideRedirect);

// Whether the window and all its ancestors are mapped.
bool viewable(Display* display, Window window);
