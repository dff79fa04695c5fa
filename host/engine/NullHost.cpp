// The null host's pixel formats and contexts, which only note what was
// asked, and its engine host's clock and script. Depends on the toolkit
// stand-in and the engine's host interface only.
#include "host/engine/NullHost.h"

#include <limits>

#include "host/view/NoX11.h"

namespace {

class NullContext : public OpenGLContext {
public:
    explicit NullContext(NullWindow& window) : window_(window) {}
    ~NullContext() override { window_.contextGone(); }
    void makeCurrentContext() override { window_.note("makeCurrent"); }
    void update() override { window_.note("update"); }
    void flushBuffer() override { window_.note("flush"); }
    void flushBoxes(const std::vector<PixelBox>&) override { window_.note("flushBoxes"); }
    Presenting presenting() const override { return window_.presenting(); }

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

NullEngineHost::NullEngineHost(Size size, double refreshHz) { addWindow(size, refreshHz); }

NullWindow& NullEngineHost::addWindow(Size size, double refreshHz) {
    windows_.push_back(std::make_unique<NullWindow>(size, refreshHz));
    return *windows_.back();
}

int NullEngineHost::liveContexts() const {
    int live = 0;
    for (const auto& window : windows_) live += window->liveContexts();
    return live;
}

std::vector<ViewWindow*> NullEngineHost::viewWindows() {
    std::vector<ViewWindow*> usable;
    for (const auto& window : windows_) {
        if (window->usable()) usable.push_back(window.get());
    }
    return usable;
}

void NullEngineHost::replaceWindows() {
    if (onReplace) onReplace(*this);
}

HostEvents NullEngineHost::takeEvents() {
    HostEvents events;
    auto due = script_.begin();
    if (due != script_.end() && (due->first <= frames_ || idle_)) {
        events = due->second;
        script_.erase(due);
    }
    for (ViewWindow* window : events.gone) static_cast<NullWindow*>(window)->setUsable(false);
    if (events.windowGone) {
        for (const auto& window : windows_) window->setUsable(false);
    }
    idle_ = false;
    events.stop = events.stop || stopRequested_;
    return events;
}

void NullEngineHost::waitUntil(double wakeAt) {
    ++waits_;
    // A window coming into sight or going out of it wakes the engine.
    auto change = sight_.begin();
    if (change != sight_.end() && change->first <= wakeAt) {
        if (change->first > now_) now_ = change->first;
        windows_[change->second.first]->setSeen(change->second.second);
        sight_.erase(change);
        return;
    }
    // With no frame due, only the script can wake the engine: its next
    // events come at once, whatever the frame count; with none left, nothing
    // ever would, and the run ends rather than hang.
    if (wakeAt == std::numeric_limits<double>::infinity()) {
        idle_ = true;
        if (script_.empty()) stopRequested_ = true;
        return;
    }
    if (wakeAt > now_) now_ = wakeAt;
}

void NullEngineHost::framePresented(ViewWindow& window, long frames) {
    frames_ = frames;
    if (onFrame) onFrame(window, frames, now_);
}
