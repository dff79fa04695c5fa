// The X11/GLX host window: the view's pixel format from the screen's, contexts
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

#include "host/x11/PixelFormat.h"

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
    bool swap;          // frames go to the back buffer and are swapped in
};

class GlxContext : public OpenGLContext {
public:
    GlxContext(X11ViewWindow& window, GLXContext context, bool drawToFront, bool swap)
        : window_(window), context_(context), drawToFront_(drawToFront), swap_(swap) {}
    ~GlxContext() override {
        Display* d = window_.display();
        if (glXGetCurrentContext() == context_) glXMakeCurrent(d, None, nullptr);
        glXDestroyContext(d, context_);
    }
    void makeCurrentContext() override {
        if (!window_.usable()) return;
        if (glXGetCurrentContext() == context_ && glXGetCurrentDrawable() == window_.xid()) return;
        glXMakeCurrent(window_.display(), window_.xid(), context_);
        if (drawToFront_) {
            // A single-buffer request on a visual that only has double-buffered
            // configs: draw where the screen shows it.
            glDrawBuffer(GL_FRONT);
            glReadBuffer(GL_FRONT);
        }
    }
    // GLX drawables follow their window's size by themselves.
    void update() override {}
    bool swapsBuffers() const override { return swap_; }
    void flushBuffer() override {
        if (swap_ && window_.usable()) glXSwapBuffers(window_.display(), window_.xid());
    }

private:
    X11ViewWindow& window_;
    GLXContext context_;
    bool drawToFront_;
    bool swap_;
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
        format_ = chooseScreenPixelFormat(display_, screen, attributes, format_.secondBuffer, visual);
    }
    if (format_.config == nullptr) {
        driverError_ = format_.unreadable;
        if (!driverError_.empty()) failure_ = noDriver;
        return nullptr;
    }
    failure_ = noFailure;
    const bool swap = format_.configDouble && (format_.secondBuffer || request.doubleBuffer);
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
    return std::make_unique<GlxContext>(*this, context, glx.configDouble && !glx.swap, glx.swap);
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
