// GL on a Wayland compositor through EGL: the display, the one config
// (desktop GL, 8 bits of red, green and blue, picked by hand), and contexts
// that draw into a framebuffer of their window's size, which keeps its
// picture from frame to frame for damage redraw. Depends on EGL and GL.
#pragma once

#include <EGL/egl.h>
#include <GL/gl.h>

#include <string>

#include "host/view/Toolkit.h"

class EglDisplay {
public:
    EglDisplay() = default;
    ~EglDisplay();  // leaves EGL initialised
    EglDisplay(const EglDisplay&) = delete;
    EglDisplay& operator=(const EglDisplay&) = delete;

    // On the compositor's connection (a wl_display); false with `error` set.
    bool open(void* waylandDisplay, std::string* error);
    EGLDisplay display() const { return display_; }
    EGLConfig config() const { return config_; }
    // Whether a context can be current with no surface at all; else each
    // gets a pixel-sized pbuffer.
    bool surfaceless() const { return surfaceless_; }

private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLConfig config_ = nullptr;
    bool surfaceless_ = false;
};

// Where a framebuffer context hands its finished frames: the window.
class FramePresenter {
public:
    virtual ~FramePresenter() = default;
    // With the context current and its framebuffer bound for reading.
    // `changed`: the only window boxes that differ from the frame before
    // (bottom-left origin); null, the whole frame is new.
    virtual void sendFrame(const std::vector<PixelBox>* changed) = 0;
    virtual Size pixelSize() const = 0;
};

class FramebufferContext : public OpenGLContext {
public:
    // Null when EGL gives no context or GL no framebuffer.
    static std::unique_ptr<FramebufferContext> create(EglDisplay& egl, FramePresenter& window);
    ~FramebufferContext() override;

    void makeCurrentContext() override;
    // Takes the window's pixel size: a new framebuffer, cleared.
    void update() override;
    // The frame goes to the window; nothing is swapped. The framebuffer
    // keeps every frame, so the window copies out only the boxes that
    // changed, when it is told them.
    void flushBuffer() override;
    void flushBoxes(const std::vector<PixelBox>& boxes) override;
    Presenting presenting() const override { return Presenting::boxes; }

private:
    FramebufferContext(EglDisplay& egl, FramePresenter& window) : egl_(egl), window_(window) {}
    bool makeFramebuffer(int width, int height);
    void dropFramebuffer();

    EglDisplay& egl_;
    FramePresenter& window_;
    EGLContext context_ = EGL_NO_CONTEXT;
    EGLSurface pbuffer_ = EGL_NO_SURFACE;
    GLuint framebuffer_ = 0, colour_ = 0, depth_ = 0;
    int width_ = 0, height_ = 0;
};
