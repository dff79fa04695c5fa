// The null host: windows with no display behind them, and an engine host
// around one or more of them with a clock of its own, for unit tests and
// benchmarks that run the saver with GL going wherever the executable links
// it (the recording stand-in, say). Counts what views and the engine ask of
// it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/engine/Engine.h"
#include "host/view/Toolkit.h"

class NullWindow : public ViewWindow, public GlPlatform {
public:
    explicit NullWindow(Size size = {1600, 900}, double refreshHz = 0) : size_(size), refreshHz_(refreshHz) {}

    // ViewWindow
    Size size() const override { return size_; }
    bool usable() const override { return usable_; }
    GlPlatform& gl() override { return *this; }
    double refreshHz() const override { return refreshHz_; }
    bool canBeSeen() const override { return seen_; }
    bool wantsFrame() const override { return wantsFrame_; }

    // GlPlatform
    std::unique_ptr<OpenGLPixelFormat> choosePixelFormat(const std::uint32_t* attributes) override;
    std::unique_ptr<OpenGLContext> createContext(const OpenGLPixelFormat& format) override;

    void setSize(Size size) { size_ = size; }
    void setSeen(bool seen) { seen_ = seen; }
    void setWantsFrame(bool wants) { wantsFrame_ = wants; }
    // Knobs for the failure paths.
    void setUsable(bool usable) { usable_ = usable; }
    void setPixelFormatsAvailable(bool available) { formatsAvailable_ = available; }
    void setContextsAvailable(bool available) { contextsAvailable_ = available; }
    // How its contexts present frames (asDrawn unless set).
    void setPresenting(Presenting presenting) { presenting_ = presenting; }
    Presenting presenting() const { return presenting_; }

    // What happened, in order: "pixelFormat", "context", "makeCurrent",
    // "update", "flush", "flushBoxes", "contextGone".
    const std::vector<std::string>& events() const { return events_; }
    void clearEvents() { events_.clear(); }
    // The attribute list of the last pixel format request, zero included.
    const std::vector<std::uint32_t>& lastAttributes() const { return lastAttributes_; }
    int liveContexts() const { return liveContexts_; }

    void note(const char* event) { events_.emplace_back(event); }
    void contextGone() { --liveContexts_; note("contextGone"); }

private:
    Size size_;
    double refreshHz_;
    bool usable_ = true;
    bool seen_ = true;
    bool wantsFrame_ = true;
    bool formatsAvailable_ = true;
    bool contextsAvailable_ = true;
    Presenting presenting_ = Presenting::asDrawn;
    std::vector<std::string> events_;
    std::vector<std::uint32_t> lastAttributes_;
    int liveContexts_ = 0;
};

// The engine's host with no display: one window at first, more as a test
// adds them, a view in each usable one. Its clock stands still while the
// engine works and jumps to each wake-up, so a run of N frames takes no
// time; events are handed out as scripted, by frames presented. Whether a
// window can be seen changes as scripted by the clock: a change wakes the
// engine's wait, as an X event would.
class NullEngineHost : public EngineHost {
public:
    explicit NullEngineHost(Size size = {1600, 900}, double refreshHz = 0);

    // Another window for a view, at the end of the order.
    NullWindow& addWindow(Size size = {1600, 900}, double refreshHz = 0);
    NullWindow& nullWindow(std::size_t i = 0) { return *windows_[i]; }
    std::size_t windowCount() const { return windows_.size(); }
    // Contexts standing in all windows.
    int liveContexts() const;

    std::vector<ViewWindow*> viewWindows() override;
    void replaceWindows() override;
    double now() override { return now_; }
    HostEvents takeEvents() override;
    void waitUntil(double wakeAt) override;
    void framePresented(ViewWindow& window, long frames) override;

    // `events` come at the engine's next look once `frames` frames of all
    // views are presented (0: at its first look), or as soon as the engine
    // waits with no frame due. A window named in `gone`
    // becomes unusable, and every window when `windowGone` is set.
    void after(long frames, HostEvents events) { script_[frames] = events; }
    // Called with the window, the count and the clock after every presented frame.
    std::function<void(ViewWindow& window, long frames, double now)> onFrame;
    // Called when the engine asks for new windows, with every view gone:
    // what it leaves in the host are the windows the new views go in.
    std::function<void(NullEngineHost& host)> onReplace;
    // Asks the engine to stop at its next look.
    void requestStop() { stopRequested_ = true; }
    // From `seconds` on, window `i` can (or cannot) be seen.
    void seenFrom(double seconds, bool seen, std::size_t i = 0) { sight_.insert({seconds, {i, seen}}); }

    long waits() const { return waits_; }
    // Whether the engine goes on with no window left, waiting for one.
    bool waitForWindows = false;
    bool waitsForWindows() const override { return waitForWindows; }

private:
    std::vector<std::unique_ptr<NullWindow>> windows_;
    double now_ = 0;
    long frames_ = 0;
    long waits_ = 0;
    bool stopRequested_ = false;
    bool idle_ = false;  // the engine waits with no frame due
    std::map<long, HostEvents> script_;
    std::multimap<double, std::pair<std::size_t, bool>> sight_;
};
