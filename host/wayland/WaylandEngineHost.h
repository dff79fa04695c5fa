// The engine's host on a Wayland compositor: an output window and a view on
// every output (or the one named), each made and unmade as its output comes
// and goes while the others draw on;
// its events (stop, rebuild, sizes, the overlay's input) and its sleep in
// poll() on the connection and the signal wake-up. Depends on
// libwayland-client, the engine's interfaces and the signals.
#pragma once

#include <wayland-client.h>

#include <memory>
#include <string>
#include <vector>

#include "host/engine/Engine.h"
#include "host/wayland/OutputWindow.h"
#include "host/wayland/WaylandDisplay.h"
#include "host/wayland/WaylandGl.h"

class WaylandEngineHost : public EngineHost {
public:
    // `outputName`: the one output to draw on; empty, every output.
    // `overlay`: above every window, and input ends the saver.
    WaylandEngineHost(WaylandDisplay& wayland, EglDisplay& egl, std::string outputName, bool overlay);
    ~WaylandEngineHost() override;

    // Makes the windows and waits until the compositor has sized them;
    // false with `error` set when the compositor went. With no output to
    // draw on yet (none, or not the one named) it says so in a line and
    // waits for one in the loop.
    bool start(std::string* error);

    std::vector<ViewWindow*> viewWindows() override;
    double now() override;
    HostEvents takeEvents() override;
    void waitUntil(double wakeAt) override;
    void framePresented(ViewWindow& window, long frames) override;
    // Outputs come and go: with none to draw on, the saver waits for one.
    bool waitsForWindows() const override { return true; }

    // The windows views are in, in the engine's order.
    const std::vector<std::unique_ptr<OutputWindow>>& windows() const { return windows_; }
    double firstFrameSeconds() const { return firstFrameSeconds_; }
    // Whether the compositor went away during the run.
    bool compositorGone() const { return wayland_.broken(); }

private:
    WindowRole role() const;
    bool wanted(const WaylandOutput& output) const;
    bool hasWindow(const WaylandOutput& output) const;
    void makeWindows();
    void awaitConfigures();
    void dropGoneWindows();

    WaylandDisplay& wayland_;
    EglDisplay& egl_;
    std::string outputName_;
    bool overlay_;
    std::vector<std::unique_ptr<OutputWindow>> windows_;
    std::vector<std::unique_ptr<OutputWindow>> gone_;  // told to the engine, deleted at the next look
    double firstFrameSeconds_ = -1;
};
