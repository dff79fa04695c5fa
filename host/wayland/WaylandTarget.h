// Whether the saver draws natively on a Wayland compositor, and on which of
// its outputs: -root with a compositor to reach (WAYLAND_SOCKET or
// WAYLAND_DISPLAY) and nothing pointing at X11; one output when -output or
// a lock screen's SWAYLOCK_PLUGIN_OUTPUT_NAME names it. Pure: the caller
// hands in the environment. Depends on the options only.
#pragma once

#include <string>

#include "host/Options.h"

struct WaylandEnvironment {
    const char* waylandSocket = nullptr;       // WAYLAND_SOCKET: a connection handed over
    const char* waylandDisplay = nullptr;      // WAYLAND_DISPLAY
    const char* xscreensaverWindow = nullptr;  // XSCREENSAVER_WINDOW
    const char* lockOutputName = nullptr;      // SWAYLOCK_PLUGIN_OUTPUT_NAME
};

struct WaylandTarget {
    bool native = false;     // layer surfaces on the compositor, not an X window
    std::string outputName;  // empty: every output
};

WaylandTarget chooseWaylandTarget(const Options& options, const WaylandEnvironment& environment);

// What in the environment keeps the saver from reaching the compositor, as
// one line, before it tries: a WAYLAND_SOCKET that is no descriptor number,
// or no XDG_RUNTIME_DIR to find WAYLAND_DISPLAY's socket in (a display given
// as a whole path needs none). Empty when nothing is seen wrong.
std::string waylandEnvironmentFault(const char* waylandSocket, const char* waylandDisplay, const char* runtimeDir);
