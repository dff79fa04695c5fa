// The monitors of an X screen and their refresh rates: RandR 1.5 monitors,
// else the CRTCs that show something, else Xinerama's screens; the RandR
// events that say monitors came, went or changed. Depends on Xlib, XRandR
// and Xinerama; the placement rules are MonitorLayout.h's.
#pragma once

#include <X11/Xlib.h>

#include <vector>

#include "host/x11/MonitorLayout.h"

// The monitors of the screen whose root window is `root`, in the server's
// order; empty when nothing can say.
std::vector<Monitor> screenMonitors(Display* display, ::Window root);

// Asks for RandR's screen, CRTC and output change events on `root`. The
// event base to give isMonitorChange, or -1 when the server has no RandR.
int selectMonitorChanges(Display* display, ::Window root);
// Whether `event` says the monitors may have changed; lets Xlib take note
// of a new screen size.
bool isMonitorChange(XEvent& event, int eventBase);

// The refresh rate of the monitor the window is shown on, from XRandR: the
// CRTC under the window's centre, else the first that shows something.
// In hertz; 0 when the server cannot say (the engine then takes 60).
double displayRefreshHz(Display* display, ::Window window);
