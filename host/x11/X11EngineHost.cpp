// The X11 engine host's windows, events, DPMS looks and sleep. Depends on
// Xlib, libXext's DPMS and the signal wake-up.
#include "host/x11/X11EngineHost.h"

#include <X11/extensions/dpms.h>
#include <poll.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <limits>

#include "host/process/ProcessClock.h"
#include "host/process/Signals.h"
#include "host/x11/Monitors.h"
#include "host/x11/SentEvents.h"

namespace {

// Events taken between two looks at the stop flag within one batch: a few
// microseconds' worth.
constexpr int stopLookEvents = 256;

}  // namespace

X11EngineHost::X11EngineHost(Display* display, ::Window target, bool own, const ScreenPixelFormat& format,
                             bool perMonitor, double refreshHz)
    : display_(display), target_(target), own_(own), format_(format), perMonitor_(perMonitor),
      refreshHz_(refreshHz), wmDelete_(own ? deleteWindowAtom(display) : None) {
    XWindowAttributes wa;
    if (XGetWindowAttributes(display_, target_, &wa)) {
        targetSize_ = {static_cast<float>(wa.width), static_cast<float>(wa.height)};
        root_ = wa.root;
    }
    if (perMonitor_ && root_ != 0) {
        monitorEventBase_ = selectMonitorChanges(display_, root_);
        // RandR 1.5's monitors, set or deleted, say so only by a
        // ConfigureNotify of the root, of the size it had.
        XWindowAttributes ra;
        if (root_ != target_ && XGetWindowAttributes(display_, root_, &ra)) {
            XSelectInput(display_, root_, ra.your_event_mask | StructureNotifyMask);
        }
    }
    int dpmsEvents = 0, dpmsErrors = 0;
    dpms_ = DPMSQueryExtension(display_, &dpmsEvents, &dpmsErrors) && DPMSCapable(display_);
    places_ = currentPlaces();
    makeWindows();
}

X11EngineHost::~X11EngineHost() { destroyWindows(); }

// Where the views go now: the target's rectangle on its screen over the
// screen's monitors.
std::vector<ViewPlace> X11EngineHost::currentPlaces() {
    const int width = static_cast<int>(targetSize_.width), height = static_cast<int>(targetSize_.height);
    XWindowAttributes wa;
    if (!perMonitor_ || !XGetWindowAttributes(display_, target_, &wa)) {
        return {{{0, 0, width, height}, refreshHz_, true}};
    }
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(display_, target_, wa.root, 0, 0, &x, &y, &child);
    return placeViews(screenMonitors(display_, wa.root), {x, y, width, height}, refreshHz_);
}

void X11EngineHost::makeWindows() {
    for (const ViewPlace& place : places_) {
        const ScreenRect& r = place.rect;
        const ::Window xid =
            place.wholeWindow ? target_ : createViewChild(display_, target_, r.x, r.y, r.width, r.height);
        auto window = std::make_unique<X11ViewWindow>(display_, xid, format_);
        window->takeSize({static_cast<float>(r.width), static_cast<float>(r.height)});
        window->setOrigin(r.x, r.y);
        window->setRefreshHz(place.refreshHz);
        if (followSight_) window->watchSight();
        windows_.push_back(std::move(window));
    }
    nextMonitorLook_ = 0;  // new windows: ask at once
    lookAtMonitors();
}

void X11EngineHost::destroyWindows() {
    for (const auto& window : windows_) {
        if (window->xid() != target_ && window->usable()) XDestroyWindow(display_, window->xid());
    }
    windows_.clear();
}

void X11EngineHost::drawUnseen() {
    followSight_ = false;
    dpms_ = false;
    for (const auto& window : windows_) window->sight() = WindowSight();
}

void X11EngineHost::replaceWindows() {
    destroyWindows();
    makeWindows();
}

// Only windows that exist get views: a child another client destroyed
// since it was made, its DestroyNotify not read yet, is dropped here.
std::vector<ViewWindow*> X11EngineHost::viewWindows() {
    std::vector<X11ViewWindow*> gone;
    for (const auto& window : windows_) {
        XWindowAttributes wa;
        if (window->xid() != target_ && !queryWindow(display_, window->xid(), &wa)) gone.push_back(window.get());
    }
    for (X11ViewWindow* window : gone) {
        window->markGone();
        dropWindow(window);
    }
    std::vector<ViewWindow*> windows;
    for (const auto& window : windows_) windows.push_back(window.get());
    return windows;
}

void X11EngineHost::dropWindow(X11ViewWindow* window) {
    const auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == window; });
    if (it == windows_.end()) return;
    destroyed_.push_back(std::move(*it));
    windows_.erase(it);
}

X11ViewWindow* X11EngineHost::windowOf(::Window xid) {
    for (const auto& window : windows_) {
        if (window->xid() == xid) return window.get();
    }
    return nullptr;
}

double X11EngineHost::now() { return monotonicSeconds(); }

// DPMS matters only while some window could be seen but for the monitors.
bool X11EngineHost::monitorsWorthAsking() {
    return dpms_ && std::any_of(windows_.begin(), windows_.end(),
                                [](const auto& window) { return window->sight().seenButForMonitors(); });
}

void X11EngineHost::lookAtMonitors() {
    if (!monitorsWorthAsking()) {
        nextMonitorLook_ = 0;  // once a window could be seen, ask at once
        return;
    }
    const double now = monotonicSeconds();
    if (now < nextMonitorLook_) return;
    CARD16 level = DPMSModeOn;
    BOOL enabled = False;
    const bool answered = DPMSInfo(display_, &level, &enabled);
    const bool off = monitorsOffBy({answered, enabled != False, level});
    for (const auto& window : windows_) window->sight().setMonitorsOff(off);
    nextMonitorLook_ = now + monitorLookSeconds;
}

HostEvents X11EngineHost::takeEvents() {
    HostEvents events;
    destroyed_.clear();  // their views went on the engine's last turn
    const SignalRequests requests = takeSignalRequests();
    events.stop = requests.stop;
    events.rebuild = requests.rebuild;
    bool targetResized = false, layoutChanged = false, keyboardChanged = false;
    XMappingEvent mapping{};
    std::bitset<256> pressed;  // key codes, judged once the map is known
    auto note = [](std::vector<ViewWindow*>& list, ViewWindow* window) {
        if (std::find(list.begin(), list.end(), window) == list.end()) list.push_back(window);
    };
    // One batch a turn: what is queued when the turn begins (XPending reads
    // what has come), taken from the queue without reading again. The batch
    // may be large (a round trip reads all that came before its reply), so
    // a stop ends it; what other clients send never gets this far
    // (dropSentEvents). What must be asked of the server is asked once,
    // after the batch, whatever number of events said it changed.
    for (int queued = XPending(display_); queued > 0; --queued) {
        if (queued % stopLookEvents == 0 && stopPending()) {
            events.stop = true;
            break;
        }
        XEvent event;
        XNextEvent(display_, &event);
        for (const auto& window : windows_) window->sight().take(event);
        if (isMonitorChange(event, monitorEventBase_)) {
            layoutChanged = true;
            continue;
        }
        switch (event.type) {
            case ConfigureNotify: {
                // Sizes come from the server alone (dropSentEvents).
                const XConfigureEvent& c = event.xconfigure;
                const Size size{static_cast<float>(c.width), static_cast<float>(c.height)};
                if (c.window == target_) {
                    targetResized = targetResized || size.width != targetSize_.width ||
                                    size.height != targetSize_.height;
                    targetSize_ = size;
                    layoutChanged = layoutChanged || perMonitor_;  // moved, perhaps onto other monitors
                } else if (c.window == root_) {
                    layoutChanged = true;
                } else if (X11ViewWindow* window = windowOf(c.window)) {
                    // A child of ours that somebody else resized.
                    const Size was = window->windowSize();
                    if ((size.width != was.width || size.height != was.height) && window->takeSize(size)) {
                        note(events.resized, window);
                    }
                }
                break;
            }
            case DestroyNotify:
                if (event.xdestroywindow.window == target_) {
                    targetGone_ = true;
                } else if (X11ViewWindow* window = windowOf(event.xdestroywindow.window)) {
                    // A child of ours that somebody else destroyed.
                    window->markGone();
                    note(events.gone, window);
                    dropWindow(window);
                }
                break;
            case Expose:
                // What the window shows was lost: the server says so
                // (dropSentEvents).
                if (X11ViewWindow* window = windowOf(event.xexpose.window)) note(events.exposed, window);
                break;
            case ClientMessage:
                if (own_ && static_cast<Atom>(event.xclient.data.l[0]) == wmDelete_) events.stop = true;
                break;
            case MappingNotify:
                mapping = event.xmapping;
                keyboardChanged = true;
                break;
            case KeyPress:
                if (event.xkey.keycode < pressed.size()) pressed.set(event.xkey.keycode);
                break;
            default:
                break;
        }
    }
    if (!events.stop) {
        for (const ::Window changed : takeWindowStateChanges()) {
            for (const auto& window : windows_) window->sight().stateChanged(changed);
        }
        for (const auto& window : windows_) window->sight().readChanges();
        if (keyboardChanged) XRefreshKeyboardMapping(&mapping);
        if (stopKeysStale()) readStopKeys(display_);
        for (std::size_t code = 0; own_ && code < pressed.size(); ++code) {
            if (pressed.test(code) && isStopKey(static_cast<unsigned>(code))) events.stop = true;
        }
    }
    // An error on our window may mean it went away without us hearing of it.
    if (xErrorCount() != seenErrors_) {
        seenErrors_ = xErrorCount();
        XWindowAttributes wa;
        if (lastXErrorResource() == target_ && !queryWindow(display_, target_, &wa)) targetGone_ = true;
    }
    lookAtMonitors();
    if (targetGone_) {
        for (const auto& window : windows_) window->markGone();
        events.windowGone = true;
        return events;
    }
    if (!targetResized && !layoutChanged) return events;

    const std::vector<ViewPlace> places = currentPlaces();
    if (places == places_) return events;
    if (places.size() == 1 && places_.size() == 1 && places.front().wholeWindow && places_.front().wholeWindow &&
        !windows_.empty()) {
        // Still one view in the target: it follows the target's size.
        places_ = places;
        X11ViewWindow& window = *windows_.front();
        window.setRefreshHz(places.front().refreshHz);
        if (window.takeSize(targetSize_)) note(events.resized, &window);
        return events;
    }
    // The views are re-made to match: the engine tears the old ones down,
    // then asks for the new windows (replaceWindows).
    places_ = places;
    events.replace = true;
    return events;
}

void X11EngineHost::waitUntil(double wakeAt) {
    XFlush(display_);
    if (XPending(display_) > 0) return;
    if (monitorsWorthAsking()) wakeAt = std::min(wakeAt, nextMonitorLook_);
    int timeoutMs = -1;  // nothing due: until something happens
    if (wakeAt != std::numeric_limits<double>::infinity()) {
        const double waitSeconds = wakeAt - monotonicSeconds();
        if (waitSeconds <= 0) return;
        timeoutMs = static_cast<int>(std::ceil(waitSeconds * 1000.0));
    }
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {signalWakeFd(), POLLIN, 0}};
    poll(fds, 2, timeoutMs);
}

void X11EngineHost::framePresented(ViewWindow&, long frames) {
    if (frames != 1) return;
    XSync(display_, False);  // on screen, not only queued
    firstFrameSeconds_ = secondsSinceProcessStart();
}
