// The null host's pixel formats and contexts, which only note what was
// asked, and its engine host's clock and script. Depends on the toolkit
// stand-in and the engine's host interface only.
#include "host/engine/NullHost.h"

#include "host/view/NoX11.h"

namespace {

class NullContext : public OpenGLContext {
public:
    explicit NullContext(NullWindow& window) : window_(window) {}
    ~NullContext() override { window_.contextGone(); }
    void makeCurrentContext() override { window_.note("makeCurrent"); }
    void update() override { window_.note("update"); }
    void flushBuffer() override { window_.note("flush"); }

private:
    NullWindow& window_;
};

}  // namespace

std::unique_ptr<OpenGLPixelFormat> NullWindow::choosePixelFormat(const std::uint32_t* attributes) {
    note("pixelFormat");
    lastAttributes_.clear();
    for (const std::uint32_t* word = attributes; ; ++word) {
        lastAttributes_.push_back(*word);
        if (*word == 0) break;
    }
    if (!formatsAvailable_) return nullptr;
    return std::make_unique<OpenGLPixelFormat>(*this);
}

std::unique_ptr<OpenGLContext> NullWindow::createContext(const OpenGLPixelFormat&) {
    note("context");
    if (!contextsAvailable_) return nullptr;
    ++liveContexts_;
    return std::make_unique<NullContext>(*this);
}

HostEvents NullEngineHost::takeEvents() {
    HostEvents events;
    auto due = script_.begin();
    if (due != script_.end() && due->first <= frames_) {
        events = due->second;
        script_.erase(due);
    }
    if (events.windowGone) window_.setUsable(false);
    if (events.resized) window_.setSize(*events.resized);
    events.stop = events.stop || stopRequested_;
    return events;
}

void NullEngineHost::waitUntil(double wakeAt) {
    ++waits_;
    if (wakeAt > now_) now_ = wakeAt;
}

void NullEngineHost::framePresented(long frames) {
    frames_ = frames;
    if (onFrame) onFrame(frames, now_);
}
