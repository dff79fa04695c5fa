// The X11/GLX view window: the view's pixel format from the screen's, contexts
// made for direct rendering first and never bound to a window larger than
// the driver draws, X error trapping, the saver's own window and the child
// windows views get on a monitor each. Depends on Xlib, GLX,
// ScreenPixelFormat.h and the process log (the line for a window too large).
#include "host/x11/X11ViewWindow.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include "draw/DamageRedraw.h"
#include "host/process/ProcessLog.h"
#include "host/x11/PixelFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// X's own bound on a window's side: no GL limit said yet.
constexpr int largestWindowSide = 32767;
constexpr int llvmpipeTileSide = 64;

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
    GlxContext(X11ViewWindow& window, GLXContext context, GLXPbuffer standIn, bool configDouble, bool swap,
               CopySubBuffer copy)
        : window_(window), context_(context), standIn_(standIn), configDouble_(configDouble), swap_(swap),
          copy_(copy) {}
    ~GlxContext() override {
        Display* d = window_.display();
        if (glXGetCurrentContext() == context_) glXMakeCurrent(d, None, nullptr);
        glXDestroyContext(d, context_);
        if (standIn_ != 0) glXDestroyPbuffer(d, standIn_);
    }
    // While the window is larger than the driver draws, the context is
    // current on its stand-in (or on nothing): bound to the window, the
    // driver would size its buffers to it.
    void makeCurrentContext() override {
        if (!window_.usable()) return;
        Display* d = window_.display();
        if (window_.tooLarge()) {
            if (glXGetCurrentContext() == context_ && glXGetCurrentDrawable() == standIn_) return;
            if (standIn_ != 0) {
                glXMakeContextCurrent(d, standIn_, standIn_, context_);
            } else if (glXGetCurrentContext() == context_) {
                glXMakeCurrent(d, None, nullptr);
            }
            return;
        }
        if (glXGetCurrentContext() == context_ && glXGetCurrentDrawable() == window_.xid()) return;
        glXMakeCurrent(d, window_.xid(), context_);
        if (configDouble_ && presenting() == Presenting::asDrawn) drawToFront();
    }
    // GLX drawables follow their window's size by themselves, but Mesa's
    // software drawables take a new size up only at a swap (or a flush of
    // a single buffer). So at a new size the back buffer, which holds what
    // the window shows, is swapped in once: the next frame is drawn at the
    // new size, whole, and its back buffer is looked at again.
    void update() override {
        if (window_.tooLarge()) return;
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
        if (!window_.usable() || window_.tooLarge()) return;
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
        if (!window_.usable() || window_.tooLarge()) return;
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
    GLXPbuffer standIn_;  // 1 x 1, on the window's config; 0: none
    bool configDouble_;
    bool swap_;
    CopySubBuffer copy_;
    Size size_;            // at the last update
    int checksAhead_ = 1;  // the first frame
    bool backBufferLost_ = false;
};

// A 1 x 1 pbuffer on `config`, for a context to be current on away from
// its window; 0 where the config makes none.
GLXPbuffer makeStandIn(Display* display, GLXFBConfig config) {
    int types = 0;
    if (glXGetFBConfigAttrib(display, config, GLX_DRAWABLE_TYPE, &types) != Success || (types & GLX_PBUFFER_BIT) == 0) {
        return 0;
    }
    const int attributes[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
    const unsigned long before = g_errorCount;
    const GLXPbuffer pbuffer = glXCreatePbuffer(display, config, attributes);
    XSync(display, False);
    return g_errorCount == before ? pbuffer : 0;
}

// The largest drawable `context` draws, asked on its stand-in: GL's
// viewport, texture and renderbuffer limits (a window's buffers are
// textures to llvmpipe). Leaves no context current; false when it cannot
// be asked.
bool askDrawableLimit(Display* display, GLXContext context, GLXPbuffer standIn, int* width, int* height) {
    if (standIn == 0 || !glXMakeContextCurrent(display, standIn, standIn, context)) return false;
    GLint viewport[2] = {0, 0}, texture = 0, renderbuffer = 0;
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);  // an error where GL has no renderbuffers
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
    }
    glXMakeContextCurrent(display, None, None, nullptr);
    int w = largestWindowSide, h = largestWindowSide;
    for (const GLint limit : {texture, renderbuffer}) {
        if (limit <= 0) continue;
        w = std::min(w, static_cast<int>(limit));
        h = std::min(h, static_cast<int>(limit));
    }
    if (viewport[0] > 0) w = std::min(w, static_cast<int>(viewport[0]));
    if (viewport[1] > 0) h = std::min(h, static_cast<int>(viewport[1]));
    *width = w;
    *height = h;
    return true;
}

}  // namespace

bool drawableFits(int width, int height, int limitWidth, int limitHeight) {
    if (width > limitWidth || height > limitHeight) return false;
    const auto tiled = [](int side) {
        return static_cast<std::uint64_t>((side + llvmpipeTileSide - 1) / llvmpipeTileSide * llvmpipeTileSide);
    };
    return tiled(width) * tiled(height) * 4 < (std::uint64_t{1} << 32);
}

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
    : display_(display), window_(window), format_(format), limitWidth_(largestWindowSide),
      limitHeight_(largestWindowSide) {}

bool X11ViewWindow::tooLarge() const {
    return !drawableFits(static_cast<int>(windowSize_.width), static_cast<int>(windowSize_.height), limitWidth_,
                         limitHeight_);
}

bool X11ViewWindow::takeSize(Size size) {
    const bool wasTooLarge = tooLarge();
    const Size before = size_;
    windowSize_ = size;
    if (!tooLarge()) {
        size_ = size;
    } else if (before.width == 0 && before.height == 0) {
        // Too large from the start: the view is made at what it could draw.
        size_ = {std::min(size.width, static_cast<float>(limitWidth_)),
                 std::min(size.height, static_cast<float>(limitHeight_))};
    }
    if (tooLarge() && !wasTooLarge) sayTooLarge();
    return size_.width != before.width || size_.height != before.height;
}

void X11ViewWindow::setDrawableLimit(int width, int height) {
    const bool wasTooLarge = tooLarge();
    limitWidth_ = width;
    limitHeight_ = height;
    if (tooLarge() && !wasTooLarge) sayTooLarge();
}

void X11ViewWindow::sayTooLarge() const {
    char line[200];
    std::snprintf(line, sizeof line,
                  "window 0x%lx is %.0f x %.0f, larger than the GL driver draws (%d x %d): nothing is drawn in it "
                  "until it is smaller",
                  window_, windowSize_.width, windowSize_.height, limitWidth_, limitHeight_);
    logEventLine(line);
}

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
    const GLXPbuffer standIn = makeStandIn(display_, glx.config);
    int width = 0, height = 0;
    if (askDrawableLimit(display_, context, standIn, &width, &height)) setDrawableLimit(width, height);
    return std::make_unique<GlxContext>(*this, context, standIn, glx.configDouble, glx.swap, copy);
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
