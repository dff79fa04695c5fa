// The connection to a Wayland compositor and the globals the saver uses
// (compositor, shared memory, layer shell, the seats), and its outputs with
// their names, places, scales and refresh rates, noting those that come and
// go. Depends on libwayland-client and the generated protocol code.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/wayland/WaylandSeats.h"

struct zwlr_layer_shell_v1;
struct xdg_wm_base;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct wp_viewporter;
struct wp_fractional_scale_manager_v1;

// One output as the compositor describes it; `done` once it has said all.
class WaylandDisplay;

struct WaylandOutput {
    WaylandDisplay* display = nullptr;  // the connection it came on
    std::uint32_t global = 0;  // its registry name
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    std::string name;           // "HEADLESS-1", "eDP-1"
    int x = 0, y = 0;           // logical place in the output layout
    int scale = 1;              // integer buffer scale
    int modeWidth = 0, modeHeight = 0;  // pixels of its current mode
    int logicalWidth = 0, logicalHeight = 0;  // its size in the layout; 0 unknown
    double refreshHz = 0;       // of its current mode; 0 unknown
    bool done = false;
    bool removed = false;       // its global went
};

class WaylandDisplay {
public:
    WaylandDisplay() = default;
    ~WaylandDisplay();
    WaylandDisplay(const WaylandDisplay&) = delete;
    WaylandDisplay& operator=(const WaylandDisplay&) = delete;

    // Connects (WAYLAND_SOCKET, else WAYLAND_DISPLAY) and waits for the
    // globals and every output's description; false with `error` set, one
    // line, when there is no compositor, or it lacks a compositor or shared
    // memory. Whether it has the layer shell, layerShell() says. With
    // `wantSeats` every seat is followed from the first round trip on.
    bool connect(bool wantSeats, std::string* error);

    wl_display* display() const { return display_; }
    int fd() const { return wl_display_get_fd(display_); }
    wl_compositor* compositor() const { return compositor_; }
    wl_shm* shm() const { return shm_; }
    zwlr_layer_shell_v1* layerShell() const { return layerShell_; }
    // The toplevel windows' shell, for fullscreen windows where there is no
    // layer shell; null when the compositor has neither.
    xdg_wm_base* wmBase() const { return wmBase_; }
    // A buffer's size told apart from its scale, and the compositor's
    // preferred fractional scale for a surface; null where not offered.
    wp_viewporter* viewporter() const { return viewporter_; }
    wp_fractional_scale_manager_v1* fractionalScales() const { return fractionalScales_; }
    // Whether the compositor asks for frames of a surface it keeps covered:
    // KWin does under X windows (Xwayland's), so there its frame callbacks
    // tell no sight. Known by globals of KWin's own.
    bool framesCoveredSurfaces() const { return framesCovered_; }
    // Every seat and its devices; none unless connect wanted them.
    WaylandSeats& seats() { return seats_; }

    // Every output the compositor has announced, removed ones included
    // until forgotten.
    const std::vector<std::unique_ptr<WaylandOutput>>& outputs() const { return outputs_; }
    WaylandOutput* outputOf(const wl_output* output) const;
    // Whether outputs came or went since the last call.
    bool takeOutputChanges();
    // Drops an output whose global went, once nothing uses it.
    void forget(const WaylandOutput& output);
    // Whether the connection failed (the compositor went away).
    bool broken() const { return wl_display_get_error(display_) != 0; }

    // The registry's callbacks.
    void globalAdded(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
    void globalRemoved(std::uint32_t name);
    void outputDone(WaylandOutput& output);

private:
    void describe(WaylandOutput& output);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    zwlr_layer_shell_v1* layerShell_ = nullptr;
    xdg_wm_base* wmBase_ = nullptr;
    wp_viewporter* viewporter_ = nullptr;
    wp_fractional_scale_manager_v1* fractionalScales_ = nullptr;
    zxdg_output_manager_v1* xdgOutputs_ = nullptr;
    WaylandSeats seats_;
    bool wantSeats_ = false;
    bool framesCovered_ = false;
    bool changed_ = false;
    std::vector<std::unique_ptr<WaylandOutput>> outputs_;
};
