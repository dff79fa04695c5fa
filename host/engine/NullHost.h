// The null host: a window with no display behind it, and an engine host
// around it with a clock of its own, for unit tests and benchmarks that run
// the saver with GL going wherever the executable links it (the recording
// stand-in, say). Counts what views and the engine ask of it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/engine/Engine.h"
#include "host/view/Toolkit.h"

class NullWindow : public ViewWindow, public GlPlatform {
public:
    explicit NullWindow(Size size = {1600, 900}) : size_(size) {}

    // ViewWindow
    Size size() const override { return size_; }
    bool usable() const override { return usable_; }
    GlPlatform& gl() override { return *this; }

    // GlPlatform
    std::unique_ptr<OpenGLPixelFormat> choosePixelFormat(const std::uint32_t* attributes) override;
    std::unique_ptr<OpenGLContext> createContext(const OpenGLPixelFormat& format) override;

    void setSize(Size size) { size_ = size; }
    // Knobs for the failure paths.
    void setUsable(bool usable) { usable_ = usable; }
    void setPixelFormatsAvailable(bool available) { formatsAvailable_ = available; }
    void setContextsAvailable(bool available) { contextsAvailable_ = available; }

    // What happened, in order: "pixelFormat", "context", "makeCurrent",
    // "update", "flush", "contextGone".
    const std::vector<std::string>& events() const { return events_; }
    void clearEvents() { events_.clear(); }
    // The attribute list of the last pixel format request, zero included.
    const std::vector<std::uint32_t>& lastAttributes() const { return lastAttributes_; }
    int liveContexts() const { return liveContexts_; }

    void note(const char* event) { events_.emplace_back(event); }
    void contextGone() { --liveContexts_; note("contextGone"); }

private:
    Size size_;
    bool usable_ = true;
    bool formatsAvailable_ = true;
    bool contextsAvailable_ = true;
    std::vector<std::string> events_;
    std::vector<std::uint32_t> lastAttributes_;
    int liveContexts_ = 0;
};

// The engine's host with no display. Its clock stands still while the
// engine works and jumps to each wake-up, so a run of N frames takes no
// time; events are handed out as scripted, by frames presented.
class NullEngineHost : public EngineHost {
public:
    explicit NullEngineHost(Size size = {1600, 900}) : window_(size) {}

    NullWindow& nullWindow() { return window_; }
    ViewWindow& window() override { return window_; }
    double now() override { return now_; }
    HostEvents takeEvents() override;
    void waitUntil(double wakeAt) override;
    void framePresented(long frames) override;

    // `events` come at the engine's next look once `frames` frames are
    // presented (0: at its first look).
    void after(long frames, HostEvents events) { script_[frames] = events; }
    // Called with the count and the clock after every presented frame.
    std::function<void(long frames, double now)> onFrame;
    // Asks the engine to stop at its next look.
    void requestStop() { stopRequested_ = true; }

    long waits() const { return waits_; }

private:
    NullWindow window_;
    double now_ = 0;
    long frames_ = 0;
    long waits_ = 0;
    bool stopRequested_ = false;
    std::map<long, HostEvents> script_;
};
