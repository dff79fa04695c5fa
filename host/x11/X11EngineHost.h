// The engine's host on one X window: its window (X11ViewWindow), its events
// (the window's size, destruction, exposure, close requests and keys, and the
// process's stop and rebuild requests), and its sleep in poll() on the X
// connection and the signal wake-up until the next tick or slot. Depends on
// Xlib, the engine's interfaces and the signals.
#pragma once

#include <X11/Xlib.h>

#include "host/engine/Engine.h"
#include "host/x11/X11ViewWindow.h"

class X11EngineHost : public EngineHost {
public:
    X11EngineHost(Display* display, ::Window window, bool own, bool secondBuffer)
        : display_(display), own_(own), window_(display, window, secondBuffer),
          wmDelete_(own ? deleteWindowAtom(display) : None) {}

    ViewWindow& window() override { return window_; }
    X11ViewWindow& xWindow() { return window_; }
    double now() override;
    HostEvents takeEvents() override;
    void waitUntil(double wakeAt) override;
    void framePresented(long frames) override;

    double firstFrameSeconds() const { return firstFrameSeconds_; }

private:
    Display* display_;
    bool own_;
    X11ViewWindow window_;
    Atom wmDelete_;
    Size pendingSize_{};
    bool resizePending_ = false;
    unsigned long seenErrors_ = 0;
    double firstFrameSeconds_ = -1;
};

