// Windows of a scene that a test or benchmark sets up around the saver on
// an X server: black ones to draw in or to cover with, whether one can be
// seen, and the wait for what the scene is to show. Depends on Xlib only.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>

// A black window in `parent`, mapped on top of its siblings and synced, so
// the server has it before the caller goes on. An override-redirect one
// bypasses any window manager.
Window blackWindow(Display* display, Window parent, int x, int y, int width, int height, bool overrideRedirect);

// Whether the window and all its ancestors are mapped.
bool viewable(Display* display, Window window);

// Asks `done` every `step` until it says so (true) or `seconds` have gone
// (false).
bool pollUntil(const std::function<bool()>& done, double seconds, std::chrono::microseconds step);
