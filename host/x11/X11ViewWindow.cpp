// The X11/GLX view window: the view's pixel format from the screen's, contexts
// made for direct rendering first, X error trapping, the saver's own window
// and the child windows views get on a monitor each. Depends on Xlib, GLX
// and ScreenPixelFormat.h.
#include "host/x11/X11ViewWindow.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include "draw/DamageRedraw.h"
#include "host/x11/PixelFormat.h"

#include <cstring>
#include <vector>

namespace {

unsigned long g_errorResource = 0;
unsigned long g_errorCount = 0;
pthread_t g_trappingThread;

// The errors of the thread that set the trap: another thread's connection
// (GLUT's, while it starts) is not the saver's.
int noteXError(Display*, XErrorEvent* event) {
    if (!pthread_equal(pthread_self(), g_trappingThread)) return 0;
    g_errorResource = event->resourceid;
    ++g_errorCount;
    return 0;
}

class GlxPixelFormat : public OpenGLPixelFormat {
public:
    GlxPixelFormat(GlPlatform& platform, GLXFBConfig config, bool configDouble, bool swap)
        : OpenGLPixelFormat(platform), config(config), configDouble(configDouble), swap(swap) {}
    GLXFBConfig config;
    bool configDouble;  // the config has a back buffer
    bool swap;          // without boxes, frames go to the back buffer and are swapped in
};

using CopySubBuffer = void (*)(Display*, GLXDrawable, int x, int y, int width, int height);

// GLX_MESA_copy_sub_buffer where the screen offers it, else null.
CopySubBuffer copySubBufferOf(Display* display, int screen) {
    const char* extensions = glXQueryExtensionsString(display, screen);
    if (extensions == nullptr || std::strstr(extensions, "GLX_MESA_copy_sub_buffer") == nullptr) return nullptr;
    return reinterpret_cast<CopySubBuffer>(
        glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
}

// A context on a config with a back buffer presents boxes of it where GLX
// copies parts of the back buffer out, for as long as the back buffer is
// seen to keep a frame across a present; otherwise it swaps (-db, or a list
// that asks for two buffers) or draws where the screen shows it.
class GlxContext : public OpenGLContext {
public:
    GlxContext(X11ViewWindow& window, GLXContext context, bool configDouble, bool swap, CopySubBuffer copy)
        : window_(window), context_(context), configDouble_(configDouble), swap_(swap), copy_(copy) {}
    ~GlxContext() override {
        Display* d = window_.display();
        if (glXGetCurrentContext() == context_) glXMakeCurrent(d, None, nullptr);
        glXDestroyContext(d, context_);
    }
    void makeCurrentContext() override {
        if (!window_.usable()) return;
        if (glXGetCurrentContext() == context_ && glXGetCurrentDrawable() == window_.xid()) return;
        glXMakeCurrent(window_.display(), window_.xid(), context_);
        if (configDouble_ && presenting() == Presenting::asDrawn) drawToFront();
    }
    // GLX drawables follow their window's size by themselves, but Mesa's
    // software drawables take a new size up only at a swap (or a flush of
    // a single buffer). So at a new size the back buffer, which holds what
    // the window shows, is swapped in once: the next frame is drawn at the
    // new size, whole, and its back buffer is looked at again.
    void update() override {
        const Size size = window_.size();
        if (size.width == size_.width && size.height == size_.height) return;
        const bool first = size_.width == 0 && size_.height == 0;
        size_ = size;
        if (first || presenting() != Presenting::boxes || !window_.usable()) return;
        glXSwapBuffers(window_.display(), window_.xid());
        checksAhead_ = 1;
    }
    Presenting presenting() const override {
        if (!configDouble_) return Presenting::asDrawn;
        if (copy_ != nullptr && !backBufferLost_) return Presenting::boxes;
        return swap_ ? Presenting::wholeFrames : Presenting::asDrawn;
    }
    void flushBuffer() override {
        if (!window_.usable()) return;
        const Presenting way = presenting();
        if (way == Presenting::boxes) {
            const Size size = window_.size();
            const PixelBox all{0, 0, static_cast<int>(size.width), static_cast<int>(size.height)};
            if (checksAhead_ > 0) {
                --checksAhead_;
                presentAndCheck(all);
            } else {
                copy(all);
            }
        } else if (way == Presenting::wholeFrames) {
            glXSwapBuffers(window_.display(), window_.xid());
        }
    }
    void flushBoxes(const std::vector<PixelBox>& boxes) override {
        if (!window_.usable()) return;
        if (presenting() != Presenting::boxes) {
            flushBuffer();
            return;
        }
        for (const PixelBox& box : boxes) copy(box);
    }

private:
    void copy(const PixelBox& b) {
        if (b.area() > 0) copy_(window_.display(), window_.xid(), b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
    }
    void drawToFront() {
        glDrawBuffer(GL_FRONT);
        glReadBuffer(GL_FRONT);
    }
    // Nothing promises that the back buffer keeps its pixels once they are
    // presented, so rows across a whole frame are read back before and
    // after its present: when they differ, this window presents whole
    // frames from now on, and the view's damage redraw asks again
    // (host/view/DamageFrames.h). Eight rows from bottom to top say it as
    // well as the whole frame, and cost nothing beside it at 3840 x 2160.
    void presentAndCheck(const PixelBox& all) {
        constexpr int rows = 8;
        const int width = all.x1, height = all.y1;
        const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
        std::vector<std::uint8_t> before(rowBytes * rows), after(rowBytes * rows);
        auto read = [&](std::vector<std::uint8_t>& into) {
            glReadBuffer(GL_BACK);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            for (int k = 0; k < rows; ++k) {
                const int y = height <= 1 ? 0 : k * (height - 1) / (rows - 1);
                glReadPixels(0, y, width, 1, GL_BGRA, GL_UNSIGNED_BYTE, into.data() + rowBytes * k);
            }
        };
        read(before);
        copy(all);
        read(after);
        if (before != after) {
            backBufferLost_ = true;
            if (presenting() == Presenting::asDrawn) drawToFront();
        }
    }

    X11ViewWindow& window_;
    GLXContext context_;
    bool configDouble_;
    bool swap_;
    CopySubBuffer copy_;
    Size size_;            // at the last update
    int checksAhead_ = 1;  // the first frame
    bool backBufferLost_ = false;
};

}  // namespace

void trapXErrors() {
    g_trappingThread = pthread_self();
    XSetErrorHandler(noteXError);
}
unsigned long lastXErrorResource() { return g_errorResource; }
unsigned long xErrorCount() { return g_errorCount; }

bool queryWindow(Display* display, ::Window window, XWindowAttributes* attributes) {
    XSync(display, False);
    const unsigned long before = g_errorCount;
    const Status ok = XGetWindowAttributes(display, window, attributes);
    XSync(display, False);
    return ok != 0 && g_errorCount == before;
}

X11ViewWindow::X11ViewWindow(Display* display, ::Window window, const ScreenPixelFormat& format)
    : display_(display), window_(window), format_(format) {}

std::unique_ptr<OpenGLPixelFormat> X11ViewWindow::choosePixelFormat(const std::uint32_t* attributes) {
    XWindowAttributes wa;
    failure_ = noPixelFormat;
    if (gone_ || !queryWindow(display_, window_, &wa) || wa.c_class != InputOutput) return nullptr;
    const int screen = XScreenNumberOfScreen(wa.screen);
    const unsigned long visual = XVisualIDFromVisual(wa.visual);
    const PixelFormatRequest request = readPixelFormatAttributes(attributes);
    // The screen's format, chosen before the window was made, answers the
    // saver's own list; only another list, or a window that moved to another
    // visual or screen, needs a choice of its own.
    if (!screenPixelFormatFits(format_, display_, screen, visual, request)) {
        const bool swapsWhole = format_.swapsWhole;
        format_ = chooseScreenPixelFormat(display_, screen, attributes, format_.secondBuffer, visual);
        format_.swapsWhole = swapsWhole;
    }
    if (format_.config == nullptr) {
        driverError_ = format_.unreadable;
        if (!driverError_.empty()) failure_ = noDriver;
        return nullptr;
    }
    failure_ = noFailure;
    const bool swap = format_.configDouble && (format_.swapsWhole || request.doubleBuffer);
    return std::make_unique<GlxPixelFormat>(*this, format_.config, format_.configDouble, swap);
}

std::unique_ptr<OpenGLContext> X11ViewWindow::createContext(const OpenGLPixelFormat& format) {
    const auto& glx = static_cast<const GlxPixelFormat&>(format);
    // Direct rendering first; an indirect context is better than none.
    dlerror();
    GLXContext context = glXCreateNewContext(display_, glx.config, GLX_RGBA_TYPE, nullptr, True);
    if (context == nullptr) context = glXCreateNewContext(display_, glx.config, GLX_RGBA_TYPE, nullptr, False);
    XSync(display_, False);
    failure_ = context == nullptr ? noContext : noFailure;
    if (context == nullptr) {
        // The driver may load only now; the loader then says why it could not.
        const char* why = dlerror();
        if (why != nullptr) {
            driverError_ = std::string("cannot load the GL driver: ") + why;
            failure_ = noDriver;
        }
        return nullptr;
    }
    const CopySubBuffer copy = glx.configDouble ? copySubBufferOf(display_, format_.screen) : nullptr;
    return std::make_unique<GlxContext>(*this, context, glx.configDouble, glx.swap, copy);
}

::Window createViewChild(Display* display, ::Window parent, int x, int y, int width, int height) {
    XWindowAttributes pa;
    const bool topLevel = XGetWindowAttributes(display, parent, &pa) && pa.root == parent;
    XSetWindowAttributes wa = {};
    wa.background_pixmap = None;  // the frame paints every pixel
    wa.override_redirect = topLevel ? True : False;
    wa.event_mask = StructureNotifyMask | ExposureMask;
    const ::Window window = XCreateWindow(display, parent, x, y, static_cast<unsigned>(width),
                                          static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                                          CopyFromParent, CWBackPixmap | CWOverrideRedirect | CWEventMask, &wa);
    XMapWindow(display, window);
    if (topLevel) XLowerWindow(display, window);
    return window;
}

Atom deleteWindowAtom(Display* display) { return XInternAtom(display, "WM_DELETE_WINDOW", False); }

::Window createOwnWindow(Display* display, int width, int height, const WindowPlacement& placement,
                         const ScreenPixelFormat& format, std::string* error) {
    const int screen = format.screen;
    if (!format.glx) {
        *error = "the display has no GLX extension";
        return 0;
    }
    XVisualInfo* visual = format.config ? glXGetVisualFromFBConfig(display, format.config) : nullptr;
    if (visual == nullptr) {
        XSync(display, False);  // a lost server is said as such
        *error = !format.unreadable.empty() ? format.unreadable
                                            : "the display has no GLX visual with RGBA colour and a 16-bit depth buffer";
        return 0;
    }
    const ::Window root = RootWindow(display, screen);
    XSetWindowAttributes wa = {};
    wa.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    wa.background_pixel = BlackPixel(display, screen);
    wa.border_pixel = 0;
    wa.event_mask = StructureNotifyMask | ExposureMask | KeyPressMask;
    int x = placement.x, y = placement.y;
    if (placement.fromRight) x = DisplayWidth(display, screen) - width - placement.x;
    if (placement.fromBottom) y = DisplayHeight(display, screen) - height - placement.y;
    const ::Window window = XCreateWindow(display, root, x, y, static_cast<unsigned>(width),
                                          static_cast<unsigned>(height), 0, visual->depth, InputOutput,
                                          visual->visual, CWColormap | CWBackPixel | CWBorderPixel | CWEventMask,
                                          &wa);
    XFree(visual);
    if (placement.given) {
        // Asked for by the user: the window manager keeps it there.
        XSizeHints hints = {};
        hints.flags = USPosition | USSize;
        hints.x = x;
        hints.y = y;
        hints.width = width;
        hints.height = height;
        XSetWMNormalHints(display, window, &hints);
    }
    XStoreName(display, window, "Velstrade");
    XClassHint hint = {const_cast<char*>("velstrade"), const_cast<char*>("Velstrade")};
    XSetClassHint(display, window, &hint);
    const long pid = static_cast<long>(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    Atom wmDelete = deleteWindowAtom(display);
    XSetWMProtocols(display, window, &wmDelete, 1);
    XMapWindow(display, window);
    return window;
}
