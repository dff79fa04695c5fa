// What a view needs of the window it lives in, and of the GL system behind
// it: pixel formats and contexts. The X11/GLX host (XHostWindow.h) and the null
// host (NullHost.h) implement it. No X11 here.
#pragma once

#include <cstdint>
#include <memory>

#include "host/View.h"

class OpenGLPixelFormat;

// An OpenGL context bound to the window of the host it came from.
class OpenGLContext {
public:
    virtual ~OpenGLContext() = default;
    // Afterwards GL calls on this thread draw into the window.
    virtual void makeCurrentContext() = 0;
    // Follows the window's new size.
    virtual void update() = 0;
    // Hands the finished frame to the screen: a buffer swap when the pixel
    // format has a second buffer, nothing more otherwise (frames end with
    // glFlush of their own).
    virtual void flushBuffer() = 0;
    // Whether flushBuffer swaps: the last frame then stays in the back buffer.
    virtual bool swapsBuffers() const { return false; }
};

// The GL side of a host window.
class GlPlatform {
public:
    virtual ~GlPlatform() = default;
    // A pixel format for a zero-terminated attribute list (OpenGLView.h
    // gives the words), or null when the window can take none.
    virtual std::unique_ptr<OpenGLPixelFormat> choosePixelFormat(const std::uint32_t* attributes) = 0;
    // A context for the pixel format, or null.
    virtual std::unique_ptr<OpenGLContext> createContext(const OpenGLPixelFormat& format) = 0;
};

// A pixel format: which platform made it, and its platform data.
class OpenGLPixelFormat {
public:
    explicit OpenGLPixelFormat(GlPlatform& platform) : platform_(platform) {}
    virtual ~OpenGLPixelFormat() = default;
    OpenGLPixelFormat(const OpenGLPixelFormat&) = delete;
    OpenGLPixelFormat& operator=(const OpenGLPixelFormat&) = delete;
    GlPlatform& platform() const { return platform_; }

    // The toolkit's initWithAttributes: on the window the view lives in.
    static std::unique_ptr<OpenGLPixelFormat> initWithAttributes(const std::uint32_t* attributes,
                                                                 HostWindow* window);

private:
    GlPlatform& platform_;
};

// The window a view tree is shown in.
class HostWindow {
public:
    virtual ~HostWindow() = default;
    virtual Size size() const = 0;
    // False once the window is gone: views can no longer be made in it.
    virtual bool usable() const = 0;
    virtual GlPlatform& gl() = 0;
};
