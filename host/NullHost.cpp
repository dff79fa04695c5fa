// The null host's pixel formats and contexts: they only note what was asked.
// Depends on HostWindow.h only.
#include "host/NullHost.h"

namespace {

// Stands in for a real window so views can run with no display: requests for formats and contexts
// are noted as events in the window, and a context reports its calls there through a plain
// reference, so the window must outlive its contexts.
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
    // The closing zero is stored too; a null list would crash here.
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
    // Counted only on success, balancing the decrement in contextGone.
    ++liveContexts_;
    return std::make_unique<NullContext>(*this);
}
