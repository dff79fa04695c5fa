// The compositor's globals and its outputs' descriptions, through the
// registry's, wl_output's and xdg-output's listeners. Depends on
// libwayland-client and the generated layer-shell and xdg-output code.
#include "host/wayland/WaylandDisplay.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/wayland/WaylandTarget.h"

#include "layer-shell-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

// The listeners get back the untyped pointer given when they were added. The registry listener is
// added with the WaylandDisplay itself, so this cast holds only for registry callbacks.
WaylandDisplay& displayOf(void* data) { return *static_cast<WaylandDisplay*>(data); }
// Both wl_output's and xdg-output's listeners are added with the WaylandOutput as data. That
// object is held by unique_ptr, so its address stays good when the vector of outputs grows.
WaylandOutput& outputOf(void* data) { return *static_cast<WaylandOutput*>(data); }

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    displayOf(data).globalAdded(registry, name, interface, version);
}
void onGlobalRemove(void* data, wl_registry*, std::uint32_t name) { displayOf(data).globalRemoved(name); }
const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

// The compositor asks whether the client still answers.
void onPing(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener wmBaseListener = {onPing};

void onGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const char*,
                const char*, std::int32_t) {}
// A compositor may announce several modes, and only the current one is kept. The refresh rate
// comes in millihertz, so 59940 becomes 59.94 Hz. The size is in the mode's own pixels, before the
// output's rotation or scale is applied.
void onMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
            std::int32_t refreshMilliHz) {
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    WaylandOutput& output = outputOf(data);
    output.refreshHz = refreshMilliHz / 1000.0;
    output.modeWidth = width;
    output.modeHeight = height;
}
// wl_output sends done after a batch of properties, so by now the fields above hold a consistent
// description.
void onDone(void* data, wl_output*) { outputOf(data).display->outputDone(outputOf(data)); }
// The factor is kept at 1 or more, so sizes multiplied by it never collapse to zero.
void onScale(void* data, wl_output*, std::int32_t factor) { outputOf(data).scale = std::max(1, factor); }
void onName(void* data, wl_output*, const char* name) { outputOf(data).name = name; }
void onDescription(void*, wl_output*, const char*) {}
// The entries stand in the protocol's event order and reach up to version 4's name and
// description, the highest version globalAdded binds. libwayland aborts on an event whose handler
// is null, so events of no interest still need an empty function.
const wl_output_listener outputListener = {onGeometry, onMode, onDone, onScale, onName, onDescription};

void onLogicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
    outputOf(data).x = x;
    outputOf(data).y = y;
}
void onLogicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
    outputOf(data).logicalWidth = width;
    outputOf(data).logicalHeight = height;
}
void onXdgDone(void*, zxdg_output_v1*) {}
// A wl_output below version 4 sends no name, and then this one is used. Where wl_output has
// already given its name, that one stands.
void onXdgName(void* data, zxdg_output_v1*, const char* name) {
    if (outputOf(data).name.empty()) outputOf(data).name = name;
}
void onXdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener xdgOutputListener = {onLogicalPosition, onLogicalSize, onXdgDone, onXdgName,
                                                   onXdgDescription};

}  // namespace

WaylandDisplay::~WaylandDisplay() {
    // Without a connection there is nothing to release. When connect fails after opening one, it
    // leaves the objects made so far in place, and they are released here.
    if (display_ == nullptr) return;
    for (const auto& output : outputs_) {
        if (output->xdgOutput) zxdg_output_v1_destroy(output->xdgOutput);
        if (output->output) wl_output_destroy(output->output);
    }
    // As a member, seats_ would be destroyed only after this body, when the connection is already
    // closed, so it is emptied while the display still lives.
    seats_.clear();
    if (xdgOutputs_) zxdg_output_manager_v1_destroy(xdgOutputs_);
    if (layerShell_) zwlr_layer_shell_v1_destroy(layerShell_);
    if (wmBase_) xdg_wm_base_destroy(wmBase_);
    if (viewporter_) wp_viewporter_destroy(viewporter_);
    if (fractionalScales_) wp_fractional_scale_manager_v1_destroy(fractionalScales_);
    if (shm_) wl_shm_destroy(shm_);
    if (compositor_) wl_compositor_destroy(compositor_);
    if (registry_) wl_registry_destroy(registry_);
    // The destroy calls above only queue their requests; this sends them before the connection
    // closes.
    wl_display_flush(display_);
    wl_display_disconnect(display_);
}

bool WaylandDisplay::connect(bool wantSeats, std::string* error) {
    // Set before the registry is listened to, since globalAdded reads it at the moment a seat is
    // announced.
    wantSeats_ = wantSeats;
    // What is wrong in the environment is said here, in one line, before
    // libwayland would say it in a line of its own or not at all.
    const char* socket = std::getenv("WAYLAND_SOCKET");
    const std::string fault =
        waylandEnvironmentFault(socket, std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR"));
    if (!fault.empty()) {
        *error = "cannot connect to the Wayland compositor: " + fault;
        return false;
    }
    if (socket != nullptr) {
        // WAYLAND_SOCKET holds the number of a descriptor inherited from the parent process. It is
        // checked before wl_display_connect takes it over: it must be open and be a socket.
        struct stat s {};
        if (fstat(std::atoi(socket), &s) != 0 || !S_ISSOCK(s.st_mode)) {
            *error = std::string("cannot connect to the Wayland compositor: WAYLAND_SOCKET is ") + socket +
                     ", which is no open socket here";
            return false;
        }
    }
    // Cleared so that an old error is not reported as this one; if the failed connect sets none,
    // connection refused stands in.
    errno = 0;
    display_ = wl_display_connect(nullptr);
    if (display_ == nullptr) {
        const int why = errno != 0 ? errno : ECONNREFUSED;
        *error = std::string("cannot connect to the Wayland compositor: ") + std::strerror(why);
        return false;
    }
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &registryListener, this);
    // The globals, then what each output says of itself.
    if (wl_display_roundtrip(display_) < 0) {
        *error = "the Wayland compositor closed the connection";
        return false;
    }
    // The binds made during the first round trip went out after its sync request, so the outputs'
    // events are still to come. The xdg-output manager may also have been announced after some
    // outputs, which are described now that every global is known.
    for (const auto& output : outputs_) describe(*output);
    // The first trip brings the answers to requests already sent. Handlers may send further
    // requests while it runs, and the second brings the answers to those.
    if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) {
        *error = "the Wayland compositor closed the connection";
        return false;
    }
    if (compositor_ == nullptr || shm_ == nullptr) {
        *error = "the Wayland compositor offers no wl_compositor or wl_shm";
        return false;
    }
    // The outputs found while connecting are read from outputs(); only later arrivals and removals
    // count as changes.
    changed_ = false;
    return true;
}

void WaylandDisplay::globalAdded(wl_registry* registry, std::uint32_t name, const char* interface,
                                 std::uint32_t version) {
    // Binding above the announced version is a protocol error, and binding above `highest` could
    // bring events the listeners have no entry for. With a highest of 4, a global announced at 6
    // is bound at 4, and one announced at 3 is bound at 3.
    auto bind = [&](const wl_interface* type, std::uint32_t highest) {
        return wl_registry_bind(registry, name, type, std::min(version, highest));
    };
    // KWin's own shadows and application menus, which its clients may all
    // use and wlroots does not offer (it does offer some org_kde_kwin ones).
    if (std::strcmp(interface, "org_kde_kwin_shadow_manager") == 0 ||
        std::strcmp(interface, "org_kde_kwin_appmenu_manager") == 0) {
        framesCovered_ = true;
    }
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        // Version 4 is the first with wl_surface_damage_buffer, which takes damage in buffer
        // pixels.
        compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
        layerShell_ = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 4));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        wmBase_ = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
        xdg_wm_base_add_listener(wmBase_, &wmBaseListener, nullptr);
    } else if (std::strcmp(interface, wp_viewporter_interface.name) == 0) {
        viewporter_ = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
    } else if (std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0) {
        fractionalScales_ = static_cast<wp_fractional_scale_manager_v1*>(
            bind(&wp_fractional_scale_manager_v1_interface, 1));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
        xdgOutputs_ = static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 2));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && wantSeats_) {
        seats_.add(registry, name, version);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        // The output is listed at once but counts as described only when its done event sets the
        // flag.
        auto output = std::make_unique<WaylandOutput>();
        output->display = this;
        output->global = name;
        output->output = static_cast<wl_output*>(bind(&wl_output_interface, 4));
        wl_output_add_listener(output->output, &outputListener, output.get());
        // Before the first round trip ends the manager may not be known yet:
        // connect describes those outputs after it.
        if (xdgOutputs_ != nullptr) describe(*output);
        outputs_.push_back(std::move(output));
    }
}

// Asks for the output's logical place and size, at most once: an output described on arrival comes
// by again in connect's loop, and the second call does nothing. Without the manager the logical
// size stays 0, unknown.
void WaylandDisplay::describe(WaylandOutput& output) {
    if (xdgOutputs_ == nullptr || output.xdgOutput != nullptr) return;
    output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, output.output);
    zxdg_output_v1_add_listener(output.xdgOutput, &xdgOutputListener, &output);
}

// The registry tells only the number of the global that went, so the seats are asked first, then
// the outputs. An output is only marked, since windows may still refer to it; forget destroys it
// later.
void WaylandDisplay::globalRemoved(std::uint32_t name) {
    if (seats_.remove(name)) return;
    for (const auto& output : outputs_) {
        if (output->global == name && !output->removed) {
            output->removed = true;
            changed_ = true;
        }
    }
}

// Done comes again after each later change of mode or scale. Those update the fields in place, and
// only the first marks an output as new.
void WaylandDisplay::outputDone(WaylandOutput& output) {
    if (!output.done) changed_ = true;
    output.done = true;
}

// Finds an output by its protocol object, removed ones included until forgotten; null when none
// matches.
WaylandOutput* WaylandDisplay::outputOf(const wl_output* output) const {
    for (const auto& o : outputs_) {
        if (o->output == output) return o.get();
    }
    return nullptr;
}

// Reading clears the flag, so several arrivals and removals between two calls are reported as one
// change.
bool WaylandDisplay::takeOutputChanges() {
    const bool changed = changed_;
    changed_ = false;
    return changed;
}

// The caller must hold no reference to the output afterwards, as erasing its entry frees it.
void WaylandDisplay::forget(const WaylandOutput& output) {
    for (auto it = outputs_.begin(); it != outputs_.end(); ++it) {
        if (it->get() != &output) continue;
        if (output.xdgOutput) zxdg_output_v1_destroy(output.xdgOutput);
        // Release tells the compositor that the client is done with the output, but exists only
        // from version 3. For an older one, only the client's own object can be destroyed.
        if (wl_output_get_version(output.output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
            wl_output_release(output.output);
        } else {
            wl_output_destroy(output.output);
        }
        outputs_.erase(it);
        // The erase has invalidated both the iterator and `output`, so the loop must not go on.
        return;
    }
}
