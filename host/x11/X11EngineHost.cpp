// The X11 engine host's windows, events and sleep. Depends on Xlib and the
// signal wake-up.
#include "host/x11/X11EngineHost.h"

#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/ProcessClock.h"
#include "host/Signals.h"

X11EngineHost::X11EngineHost(Display* display, ::Window target, bool own, bool secondBuffer, double refreshHz)
    : display_(display), target_(target), own_(own), wmDelete_(own ? deleteWindowAtom(display) : None) {
    windows_.push_back(std::make_unique<X11ViewWindow>(display, target, secondBuffer));
    windows_.back()->setRefreshHz(refreshHz);
}

X11EngineHost::~X11EngineHost() = default;

std::vector<ViewWindow*> X11EngineHost::viewWindows() {
    std::vector<ViewWindow*> windows;
    for (const auto& window : windows_) windows.push_back(window.get());
    return windows;
}

X11ViewWindow* X11EngineHost::windowOf(::Window xid) {
    for (const auto& window : windows_) {
        if (window->xid() == xid) return window.get();
    }
    return nullptr;
}

double X11EngineHost::now() { return monotonicSeconds(); }

HostEvents X11EngineHost::takeEvents() {
    HostEvents events;
    const SignalRequests requests = takeSignalRequests();
    events.stop = requests.stop;
    events.rebuild = requests.rebuild;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        switch (event.type) {
            case ConfigureNotify:
                if (event.xconfigure.window == target_) {
                    pendingSize_ = {static_cast<float>(event.xconfigure.width),
                                    static_cast<float>(event.xconfigure.height)};
                    resizePending_ = true;
                }
                break;
            case DestroyNotify:
                if (event.xdestroywindow.window == target_) targetGone_ = true;
                break;
            case Expose:
                if (X11ViewWindow* window = windowOf(event.xexpose.window)) {
                    if (std::find(events.exposed.begin(), events.exposed.end(), window) == events.exposed.end()) {
                        events.exposed.push_back(window);
                    }
                }
                break;
            case ClientMessage:
                if (own_ && static_cast<Atom>(event.xclient.data.l[0]) == wmDelete_) events.stop = true;
                break;
            case KeyPress: {
                const KeySym key = XLookupKeysym(&event.xkey, 0);
                if (own_ && (key == XK_q || key == XK_Q || key == XK_Escape)) events.stop = true;
                break;
            }
            default:
                break;
        }
    }
    // An error on our window may mean it went away without us hearing of it.
    if (xErrorCount() != seenErrors_) {
        seenErrors_ = xErrorCount();
        XWindowAttributes wa;
        if (lastXErrorResource() == target_ && !queryWindow(display_, target_, &wa)) targetGone_ = true;
    }
    if (targetGone_) {
        for (const auto& window : windows_) window->markGone();
        events.windowGone = true;
        return events;
    }
    if (resizePending_) {
        resizePending_ = false;
        X11ViewWindow& window = *windows_.front();
        const Size now = window.size();
        if (pendingSize_.width != now.width || pendingSize_.height != now.height) {  // same size: nothing
            window.setSize(pendingSize_);
            events.resized.push_back(&window);
        }
    }
    return events;
}

void X11EngineHost::waitUntil(double wakeAt) {
    XFlush(display_);
    if (XPending(display_) > 0) return;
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
