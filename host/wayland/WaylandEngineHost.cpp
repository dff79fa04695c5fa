// The Wayland engine host's windows, events, the overlay's end and sleep.
// Depends on libwayland-client, the output windows and the signal wake-up.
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

// Round trips start-up waits for the compositor to size new surfaces.
constexpr int configureRoundTrips = 4;

}  // namespace

WaylandEngineHost::WaylandEngineHost(WaylandDisplay& wayland, EglDisplay& egl, std::string outputName, bool overlay)
    : wayland_(wayland), egl_(egl), outputName_(std::move(outputName)), overlay_(overlay) {}

WaylandEngineHost::~WaylandEngineHost() {
    gone_.clear();
    windows_.clear();
}

// On the layer shell where there is one; without it, a fullscreen window,
// which input ends where the overlay was asked for.
WindowRole WaylandEngineHost::role() const {
    if (wayland_.layerShell() == nullptr) return WindowRole::fullscreen;
    return overlay_ ? WindowRole::overlay : WindowRole::background;
}

bool WaylandEngineHost::wanted(const WaylandOutput& output) const {
    // An empty name takes every output. Before done, the name and scale may not have arrived, so
    // neither the comparison nor a window made then could rely on them.
    return output.done && !output.removed && (outputName_.empty() || output.name == outputName_);
}

bool WaylandEngineHost::hasWindow(const WaylandOutput& output) const {
    // Looks only in windows_, not in gone_: an output that is still there after its surface was
    // closed gets a new window from makeWindows in the same look.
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
    // Stops as soon as no usable window lacks its size. One still unsized after the last round
    // trip is not lost: takeEvents reports it as added once it is configured.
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

// Asking has an effect: each window returned is marked as having a view, so takeEvents will not
// report it in added. The caller must therefore make views for all of them.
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
    // Frees the windows the previous look reported in events.gone; their views must be destroyed
    // by now.
    gone_.clear();
    // Collected first, because forget erases from the very vector this loop walks. An output with
    // a window left is passed over, since the window refers to it.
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
    // Input on any seat ends the overlay (the seats are followed only then).
    if (wayland_.seats().takeInput()) events.stop = true;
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
    // If any callback ran, return without sleeping, so that the caller can look at what it
    // changed.
    if (wl_display_dispatch_pending(display) > 0) return;
    // prepare_read fails while events are queued, so the queue is emptied first. Once it succeeds,
    // it must be ended by one read_events or cancel_read, as happens after the poll.
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) > 0) return;
    }
    // Requests still buffered must reach the compositor before the sleep, or the answer being
    // waited for might not come.
    wl_display_flush(display);
    // A frame asked for and not called back: wake when it is overdue, so the
    // engine notes the output unseen from then on.
    const double now = monotonicSeconds();
    for (const auto& window : windows_) {
        const double at = window->unseenAt();
        // Only a deadline still ahead counts: one already past would give a timeout of 0 at every
        // call and turn the sleep into a busy loop. A window with no callback outstanding gives
        // infinity and changes nothing.
        if (at > now) wakeAt = std::min(wakeAt, at);
    }
    // Without a wake-up time, poll waits for the compositor or a signal alone.
    int timeoutMs = -1;
    if (wakeAt != std::numeric_limits<double>::infinity()) {
        const double waitSeconds = wakeAt - now;
        // Rounded up, so that the sleep does not end just short of the time and repeat with zero
        // timeouts: 0.0163 s gives 17 ms. A time already reached gives 0, which only checks the
        // descriptors.
        timeoutMs = waitSeconds <= 0 ? 0 : static_cast<int>(std::ceil(waitSeconds * 1000.0));
    }
    pollfd fds[2] = {{wayland_.fd(), POLLIN, 0}, {signalWakeFd(), POLLIN, 0}};
    poll(fds, 2, timeoutMs);
    // A hang-up or error goes to the read too, which lets libwayland record the failure that
    // broken() reports. Events read here are only queued; the next dispatch runs their callbacks.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        wl_display_read_events(display);
    } else {
        // Reached when the time ran out or a signal came; the prepared read has to be given up.
        wl_display_cancel_read(display);
    }
}

// Each window's first frame: the compositor may place the pointer on it
// (an output that came under the pointer, too).
void WaylandEngineHost::framePresented(ViewWindow& window, long frames) {
    if (frames == 1) firstFrameSeconds_ = secondsSinceProcessStart();
    for (const auto& shown : windows_)
        if (shown.get() == &window && shown->takeFirstShown()) wayland_.seats().surfaceShown(monotonicSeconds());
}
