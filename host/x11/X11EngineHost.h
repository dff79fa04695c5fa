// The engine's host on one X window, the target the saver was given (its
// own, the root, XScreenSaver's, or one given by id): the windows views go
// in (X11ViewWindow), its events (the target's size, destruction, exposure,
// close requests and keys, and the process's stop and rebuild requests),
// and its sleep in poll() on the X connection and the signal wake-up until
// the next tick or slot. Depends on Xlib, the engine's interfaces and the
// signals.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <vector>

#include "host/engine/Engine.h"
#include "host/x11/X11ViewWindow.h"

class X11EngineHost : public EngineHost {
public:
    X11EngineHost(Display* display, ::Window target, bool own, bool secondBuffer, double refreshHz);
    ~X11EngineHost() override;

    std::vector<ViewWindow*> viewWindows() override;
    double now() override;
    HostEvents takeEvents() override;
    void waitUntil(double wakeAt) override;
    void framePresented(ViewWindow& window, long frames) override;

    // The windows the views are in, in the engine's order.
    const std::vector<std::unique_ptr<X11ViewWindow>>& xWindows() const { return windows_; }
    ::Window target() const { return target_; }
    double firstFrameSeconds() const { return firstFrameSeconds_; }

private:
    X11ViewWindow* windowOf(::Window xid);

    Display* display_;
    ::Window target_;
    bool own_;
    Atom wmDelete_;
    std::vector<std::unique_ptr<X11ViewWindow>> windows_;
    Size pendingSize_{};
    bool resizePending_ = false;
    bool targetGone_ = false;
    unsigned long seenErrors_ = 0;
    double firstFrameSeconds_ = -1;
};
