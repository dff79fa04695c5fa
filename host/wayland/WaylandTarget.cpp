// The choice between the Wayland form and the X11 one. Depends on the
// options only.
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
