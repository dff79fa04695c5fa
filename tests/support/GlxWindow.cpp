/*
 * Opens an X window with a current GLX context and hands back what was drawn in it as RGB bytes.
 * The constructor works through display, visual, window and context, and stops at the first
 * failure with a message in error_; ok_ turns true only at the end. The destructor therefore copes
 * with any part being absent. Windows share one display connection, and reading back needs this
 * window's context to be current.
 */
#include "support/GlxWindow.h"

#include <algorithm>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

struct GlxWindow::Impl {
    Display* display = nullptr;
    Window window = 0;
    Colormap colormap = 0;
    GLXContext context = nullptr;
};

GlxWindow::GlxWindow(int width, int height) : impl_(new Impl), width_(width), height_(height) {
    Impl& g = *impl_;
    // One connection for the whole test process, never closed: closing it
    // unloads Mesa's driver, whose remaining allocations then look leaked.
    static Display* const shared = XOpenDisplay(nullptr);
    g.display = shared;
    if (!g.display) {
        error_ = "cannot open display";
        return;
    }
    // GLX_DOUBLEBUFFER is left out, which asks for a single-buffered visual; that is why drawing
    // and reading use GL_FRONT below.
    int attributes[] = {GLX_RGBA, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                        GLX_DEPTH_SIZE, 16, None};
    XVisualInfo* visual = glXChooseVisual(g.display, DefaultScreen(g.display), attributes);
    if (!visual) {
        error_ = "no GLX visual";
        return;
    }
    Window root = RootWindow(g.display, visual->screen);
    g.colormap = XCreateColormap(g.display, root, visual->visual, AllocNone);
    XSetWindowAttributes swa{};
    swa.colormap = g.colormap;
    // The visual may differ from the root window's; without its own colormap and border pixel,
    // XCreateWindow could then fail with BadMatch.
    swa.border_pixel = 0;
    g.window = XCreateWindow(g.display, root, 0, 0, width, height, 0, visual->depth, InputOutput,
                             visual->visual, CWColormap | CWBorderPixel, &swa);
    XMapWindow(g.display, g.window);
    XSync(g.display, False);
    g.context = glXCreateContext(g.display, visual, nullptr, True);
    XFree(visual);
    if (!g.context || !glXMakeCurrent(g.display, g.window, g.context)) {
        error_ = "cannot make a GLX context current";
        return;
    }
    glViewport(0, 0, width, height);
    glDrawBuffer(GL_FRONT);
    glReadBuffer(GL_FRONT);
    ok_ = true;
}

GlxWindow::~GlxWindow() {
    Impl& g = *impl_;
    if (g.display) {
        if (g.context) {
            // The context is released before it and its window are destroyed.
            glXMakeCurrent(g.display, None, nullptr);
            glXDestroyContext(g.display, g.context);
        }
        if (g.window) XDestroyWindow(g.display, g.window);
        if (g.colormap) XFreeColormap(g.display, g.colormap);
        XSync(g.display, False);
    }
    delete impl_;
}

std::vector<std::uint8_t> GlxWindow::readPixels() {
    glFinish();
    std::vector<std::uint8_t> bottomUp(static_cast<std::size_t>(width_) * height_ * 3);
    // The default alignment of 4 would pad rows: at width 5, 15 bytes become 16 and the buffer is
    // too small.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<std::uint8_t> topDown(bottomUp.size());
    const std::size_t row = static_cast<std::size_t>(width_) * 3;
    for (int y = 0; y < height_; ++y)
        std::copy_n(&bottomUp[(height_ - 1 - y) * row], row, &topDown[y * row]);
    return topDown;
}

// No bounds check; in a frame 4 wide, (1, 2) starts at byte (2 * 4 + 1) * 3 = 27.
GlxWindow::Rgb GlxWindow::at(const std::vector<std::uint8_t>& frame, int width, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return Rgb{frame[i], frame[i + 1], frame[i + 2]};
}
