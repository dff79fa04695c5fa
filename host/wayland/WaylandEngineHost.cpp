// The Wayland engine host's windows, events, input and sleep. Depends on
// libwayland-client, the output windows and the signal wake-up.
#include "host/wayland/WaylandEngineHost.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/process/ProcessClock.h"
#include "host/process/ProcessLog.h"
#include "host/process/Signals.h"

namespace {

WaylandEngineHost& hostOf(void* data) { return *static_cast<WaylandEngineHost*>(data); }

// The overlay's input: a key pressed, a button pressed, the pointer moved.
void onKeymap(void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) { close(fd); }
void onKeyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void onKeyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void onKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t state) {
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) hostOf(data).inputCame();
}
void onModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void onRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener keyboardListener = {onKeymap, onKeyboardEnter, onKeyboardLeave,
                                               onKey,    onModifiers,     onRepeatInfo};

void onPointerEnter(void* data, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
    hostOf(data).pointerEntered(x, y);
}
void onPointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {}
void onMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) { hostOf(data).pointerMoved(x, y); }
void onButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t state) {
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) hostOf(data).inputCame();
}
void onAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void onFrame(void*, wl_pointer*) {}
void onAxisSource(void*, wl_pointer*, std::uint32_t) {}
void onAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void onAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
void onAxisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
// Filled by name: newer releases of the protocol add events at the end,
// which a seat bound at version 5 is never sent.
wl_pointer_listener makePointerListener() {
    wl_pointer_listener listener{};
    listener.enter = onPointerEnter;
    listener.leave = onPointerLeave;
    listener.motion = onMotion;
    listener.button = onButton;
    listener.axis = onAxis;
    listener.frame = onFrame;
    listener.axis_source = onAxisSource;
    listener.axis_stop = onAxisStop;
    listener.axis_discrete = onAxisDiscrete;
    listener.axis_value120 = onAxisValue120;
    return listener;
}
const wl_pointer_listener pointerListener = makePointerListener();

void onCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
    hostOf(data).seatCapabilities(seat, capabilities);
}
void onSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener = {onCapabilities, onSeatName};

// Round trips start-up waits for the compositor to size new surfaces.
constexpr int configureRoundTrips = 4;

}  // namespace

WaylandEngineHost::WaylandEngineHost(WaylandDisplay& wayland, EglDisplay& egl, std::string outputName, bool overlay)
    : wayland_(wayland), egl_(egl), outputName_(std::move(outputName)), overlay_(overlay) {
    if (overlay_ && wayland_.seat() != nullptr) wl_seat_add_listener(wayland_.seat(), &seatListener, this);
}

WaylandEngineHost::~WaylandEngineHost() {
    gone_.clear();
    windows_.clear();
    if (keyboard_) wl_keyboard_release(keyboard_);
    if (pointer_) wl_pointer_release(pointer_);
}

void WaylandEngineHost::seatCapabilities(wl_seat* seat, std::uint32_t capabilities) {
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && keyboard_ == nullptr) {
        keyboard_ = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(keyboard_, &keyboardListener, this);
    }
    if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && pointer_ == nullptr) {
        pointer_ = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(pointer_, &pointerListener, this);
    }
}

void WaylandEngineHost::pointerEntered(wl_fixed_t x, wl_fixed_t y) {
    enteredX_ = x;
    enteredY_ = y;
}

// A compositor may send a motion to the place the pointer entered as it maps
// the overlay: no movement of the user's.
void WaylandEngineHost::pointerMoved(wl_fixed_t x, wl_fixed_t y) {
    if (x != enteredX_ || y != enteredY_) inputCame_ = true;
}

// On the layer shell where there is one; without it, a fullscreen window,
// which input ends where the overlay was asked for.
WindowRole WaylandEngineHost::role() const {
    if (wayland_.layerShell() == nullptr) return WindowRole::fullscreen;
    return overlay_ ? WindowRole::overlay : WindowRole::background;
}

bool WaylandEngineHost::wanted(const WaylandOutput& output) const {
    return output.done && !output.removed && (outputName_.empty() || output.name == outputName_);
}

bool WaylandEngineHost::hasWindow(const WaylandOutput& output) const {
    return std::any_of(windows_.begin(), windows_.end(), [&](const auto& w) { return &w->output() == &output; });
}

void WaylandEngineHost::makeWindows() {
    for (const auto& output : wayland_.outputs()) {
        if (wanted(*output) && !hasWindow(*output)) {
            windows_.push_back(std::make_unique<OutputWindow>(wayland_, *output, egl_, role()));
        }
    }
}

void WaylandEngineHost::awaitConfigures() {
    for (int i = 0; i < configureRoundTrips; ++i) {
        const bool waiting = std::any_of(windows_.begin(), windows_.end(),
                                         [](const auto& w) { return w->usable() && !w->configured(); });
        if (!waiting || wl_display_roundtrip(wayland_.display()) < 0) return;
    }
}

bool WaylandEngineHost::start(std::string* error) {
    makeWindows();
    awaitConfigures();
    wayland_.takeOutputChanges();
    if (wayland_.broken()) {
        *error = "the Wayland compositor closed the connection";
        return false;
    }
    if (!viewWindows().empty()) return true;
    if (!outputName_.empty()) {
        std::string names;
        for (const auto& output : wayland_.outputs()) names += (names.empty() ? "" : ", ") + output->name;
        logSaverLine("the Wayland compositor has no output " + outputName_ + " yet (it has " +
                     (names.empty() ? std::string("none") : names) + "): waiting for it");
    } else {
        logSaverLine("the Wayland compositor has no output to draw on yet: waiting for one");
    }
    return true;
}

std::vector<ViewWindow*> WaylandEngineHost::viewWindows() {
    std::vector<ViewWindow*> windows;
    for (const auto& window : windows_) {
        if (window->usable() && window->configured()) {
            windows.push_back(window.get());
            window->setHasView(true);
        }
    }
    return windows;
}

void WaylandEngineHost::dropGoneWindows() {
    gone_.clear();
    std::vector<const WaylandOutput*> unused;
    for (const auto& output : wayland_.outputs()) {
        if (output->removed && !hasWindow(*output)) unused.push_back(output.get());
    }
    for (const WaylandOutput* output : unused) wayland_.forget(*output);
}

double WaylandEngineHost::now() { return monotonicSeconds(); }

HostEvents WaylandEngineHost::takeEvents() {
    HostEvents events;
    const SignalRequests requests = takeSignalRequests();
    events.stop = requests.stop;
    events.rebuild = requests.rebuild;
    dropGoneWindows();
    wl_display_dispatch_pending(wayland_.display());
    if (wayland_.broken()) {
        for (const auto& window : windows_) window->closed();
        events.windowGone = true;
        return events;
    }
    if (inputCame_) events.stop = true;
    // Outputs that went, and surfaces the compositor closed, take their
    // views; the windows go at the next look, once the views are gone.
    wayland_.takeOutputChanges();
    for (auto it = windows_.begin(); it != windows_.end();) {
        OutputWindow& window = **it;
        if (window.output().removed) window.closed();
        if (!window.usable()) {
            events.gone.push_back(&window);
            gone_.push_back(std::move(*it));
            it = windows_.erase(it);
            continue;
        }
        if (window.takeResize() && window.hasView()) events.resized.push_back(&window);
        // A window the compositor has sized gets its view; the others draw on.
        if (window.configured() && !window.hasView()) {
            window.setHasView(true);
            events.added.push_back(&window);
        }
        ++it;
    }
    // An output that came: a window there, which the compositor sizes
    // before its view is made (at a later look).
    makeWindows();
    return events;
}

void WaylandEngineHost::waitUntil(double wakeAt) {
    wl_display* display = wayland_.display();
    if (wl_display_dispatch_pending(display) > 0) return;
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) > 0) return;
    }
    wl_display_flush(display);
    // A frame asked for and not called back: wake when it is overdue, so the
    // engine notes the output unseen from then on.
    const double now = monotonicSeconds();
    for (const auto& window : windows_) {
        const double at = window->unseenAt();
        if (at > now) wakeAt = std::min(wakeAt, at);
    }
    int timeoutMs = -1;
    if (wakeAt != std::numeric_limits<double>::infinity()) {
        const double waitSeconds = wakeAt - now;
        timeoutMs = waitSeconds <= 0 ? 0 : static_cast<int>(std::ceil(waitSeconds * 1000.0));
    }
    pollfd fds[2] = {{wayland_.fd(), POLLIN, 0}, {signalWakeFd(), POLLIN, 0}};
    poll(fds, 2, timeoutMs);
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        wl_display_read_events(display);
    } else {
        wl_display_cancel_read(display);
    }
}

void WaylandEngineHost::framePresented(ViewWindow&, long frames) {
    if (frames == 1) firstFrameSeconds_ = secondsSinceProcessStart();
}
