// The engine's host on one X window, the target the saver was given (its
// own, the root, XScreenSaver's, or one given by id): the windows views go
// in (X11ViewWindow), the target itself or, with -root, a child of it on
// each monitor it covers; its events (sizes, destruction, exposure, close
// requests and keys, monitors that change, and the process's stop and
// rebuild requests, what tells whether each window can be seen, and the
// keyboard's map), a bounded batch per turn, sizes and exposures only as
// the server reports them, and what asks the server again (the monitors,
// window states, the stop keys) read once after the batch; DPMS asked about the monitors while a window could otherwise be
// seen; and its sleep in poll() on the X connection and the signal wake-up
// until the next tick, slot or DPMS look. Depends on Xlib, libXext's DPMS,
// the engine's interfaces, the monitors and the signals.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <vector>

#include "host/engine/Engine.h"
#include "host/x11/MonitorLayout.h"
#include "host/x11/X11ViewWindow.h"

class X11EngineHost : public EngineHost {
public:
    // `format`: the pixel format chosen for the target's screen (with -db
    // in it), which every window of a view is handed. `perMonitor`: a view
    // on each monitor the target covers (-root), and the views re-made when
    // the monitors change; else one view in the target. `refreshHz`: the
    // rate under the target, for a view that is on no known monitor.
    X11EngineHost(Display* display, ::Window target, bool own, const ScreenPixelFormat& format, bool perMonitor,
                  double refreshHz);
    ~X11EngineHost() override;  // the child windows it made go

    std::vector<ViewWindow*> viewWindows() override;
    void replaceWindows() override;
    double now() override;
    HostEvents takeEvents() override;
    void waitUntil(double wakeAt) override;
    void framePresented(ViewWindow& window, long frames) override;

    // Every view draws whether or not anyone can see its window, from now
    // on: for a host whose frames are read back rather than looked at.
    void drawUnseen();

    // The windows the views are in, in the engine's order; none that is
    // known to be destroyed.
    const std::vector<std::unique_ptr<X11ViewWindow>>& xWindows() const { return windows_; }
    ::Window target() const { return target_; }
    double firstFrameSeconds() const { return firstFrameSeconds_; }

private:
    std::vector<ViewPlace> currentPlaces();
    void makeWindows();
    void destroyWindows();
    X11ViewWindow* windowOf(::Window xid);
    void dropWindow(X11ViewWindow* window);
    void lookAtMonitors();
    bool monitorsWorthAsking();

    Display* display_;
    ::Window target_;
    bool own_;
    ScreenPixelFormat format_;
    bool perMonitor_;
    double refreshHz_;
    Atom wmDelete_;
    int monitorEventBase_ = -1;
    ::Window root_ = 0;
    Size targetSize_{};
    std::vector<ViewPlace> places_;  // where the windows are, or are to be made
    std::vector<std::unique_ptr<X11ViewWindow>> windows_;
    // Windows destroyed by another client, out of windows_ at once; kept
    // until the engine has let their views go.
    std::vector<std::unique_ptr<X11ViewWindow>> destroyed_;
    bool targetGone_ = false;
    unsigned long seenErrors_ = 0;
    double firstFrameSeconds_ = -1;
    bool followSight_ = true;  // views draw only while their windows can be seen
    bool dpms_ = false;        // the server has DPMS and the display can use it
    double nextMonitorLook_ = 0;
};
