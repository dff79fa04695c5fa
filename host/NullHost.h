// The null host: a window with no display behind it, for unit tests and
// benchmarks that drive views with GL going wherever the executable links
// it (the recording stand-in, say). Counts what views ask of it.
#pragma once

#include <string>
#include <vector>

#include "host/HostWindow.h"

class NullWindow : public HostWindow, public GlPlatform {
public:
    explicit NullWindow(Size size = {1600, 900}) : size_(size) {}

    // HostWindow
    Size size() const override { return size_; }
    bool usable() const override { return usable_; }
    GlPlatform& gl() override { return *this; }

    // GlPlatform
    std::unique_ptr<OpenGLPixelFormat> choosePixelFormat(const std::uint32_t* attributes) override;
    std::unique_ptr<OpenGLContext> createContext(const OpenGLPixelFormat& format) override;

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
