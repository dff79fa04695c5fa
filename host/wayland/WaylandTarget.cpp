// The choice between the Wayland form and the X11 one, and what in the
// environment keeps the first from its compositor. Depends on the options
// only.
#include "host/wayland/WaylandTarget.h"

namespace {

bool given(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

WaylandTarget chooseWaylandTarget(const Options& options, const WaylandEnvironment& environment) {
    WaylandTarget target;
    // A window given by id, XScreenSaver's window or a named X display all
    // point at X11: those stay the X11 form, as does the saver's own window.
    const bool pointedAtX11 =
        options.windowId.has_value() || !options.displayName.empty() || given(environment.xscreensaverWindow);
    const bool compositor = given(environment.waylandSocket) || given(environment.waylandDisplay);
    target.native = options.root && compositor && !pointedAtX11;
    if (!target.native) return target;
    // The command line wins over what a lock screen hands down.
    target.outputName = !options.outputName.empty()        ? options.outputName
                        : given(environment.lockOutputName) ? environment.lockOutputName
                                                           : "";
    return target;
}

std::string waylandEnvironmentFault(const char* waylandSocket, const char* waylandDisplay, const char* runtimeDir) {
    if (waylandSocket != nullptr) {
        // A decimal descriptor number, as the compositor's launcher writes it.
        const std::string text = waylandSocket;
        const bool digits = !text.empty() && text.size() <= 9 &&
                            text.find_first_not_of("0123456789") == std::string::npos;
        if (!digits) return "WAYLAND_SOCKET is \"" + text + "\", not the number of a connection's descriptor";
        return "";
    }
    if (given(waylandDisplay) && waylandDisplay[0] == '/') return "";
    if (!given(runtimeDir)) {
        return "XDG_RUNTIME_DIR is not set: there is no folder to find the Wayland compositor's socket " +
               std::string(given(waylandDisplay) ? waylandDisplay : "wayland-0") + " in";
    }
    return "";
}
