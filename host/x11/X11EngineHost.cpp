// The X11 engine host's events and its sleep. Depends on Xlib and the
// signal wake-up.
#include "host/x11/X11EngineHost.h"

#include <X11/keysym.h>
#include <poll.h>

#include <cmath>

#include "host/ProcessClock.h"
#include "host/Signals.h"

double X11EngineHost::now() { return monotonicSeconds(); }

HostEvents X11EngineHost::takeEvents() {
    HostEvents events;
    const SignalRequests requests = takeSignalRequests();
    events.stop = requests.stop;
    events.rebuild = requests.rebuild;
    const ::Window window = window_.xid();
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        switch (event.type) {
            case ConfigureNotify:
                if (event.xconfigure.window == window) {
                    pendingSize_ = {static_cast<float>(event.xconfigure.width),
                                    static_cast<float>(event.xconfigure.height)};
                    resizePending_ = true;
                }
                break;
            case DestroyNotify:
                if (event.xdestroywindow.window == window) window_.markGone();
                break;
            case Expose:
                events.exposed = true;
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
        if (lastXErrorResource() == window && !queryWindow(display_, window, &wa)) window_.markGone();
    }
    events.windowGone = !window_.usable();
    if (resizePending_ && window_.usable()) {
        resizePending_ = false;
        const Size now = window_.size();
        if (pendingSize_.width != now.width || pendingSize_.height != now.height) {  // same size: nothing
            window_.setSize(pendingSize_);
            events.resized = pendingSize_;
        }
    }
    return events;
}

void X11EngineHost::waitUntil(double wakeAt) {
    XFlush(display_);
    if (XPending(display_) > 0) return;
    const double waitSeconds = wakeAt - monotonicSeconds();
    if (waitSeconds <= 0) return;
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {signalWakeFd(), POLLIN, 0}};
    poll(fds, 2, static_cast<int>(std::ceil(waitSeconds * 1000.0)));
}

void X11EngineHost::framePresented(long frames) {
    if (frames != 1) return;
    XSync(display_, False);  // on screen, not only queued
    firstFrameSeconds_ = secondsSinceProcessStart();
}

