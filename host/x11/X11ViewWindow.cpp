// The X11/GLX host window: the window's frame buffer configs, contexts made
// for direct rendering first, X error trapping, the saver's own window and
// the child windows views get on a monitor each. Depends on Xlib, GLX and
// PixelFormat.h.
#include "host/x11/X11ViewWindow.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "host/x11/PixelFormat.h"

namespace {

unsigned long g_errorResource = 0;
unsigned long g_errorCount = 0;

int noteXError(Display*, XErrorEvent* event) {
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

int attrib(Display* d, GLXFBConfig c, int name) {
    int value = 0;
    glXGetFBConfigAttrib(d, c, name, &value);
    return value;
}

// What the choice needs of one config. One without an X visual, not RGBA or
// not drawable in a window is never chosen (choosePixelFormatConfig skips it
// before it looks at anything else), so the rest of it is not read: each
// glXGetFBConfigAttrib costs microseconds, and a screen has hundreds of
// configs.
FbConfigInfo readConfigInfo(Display* d, GLXFBConfig c) {
    FbConfigInfo info;
    info.visualId = static_cast<unsigned long>(attrib(d, c, GLX_VISUAL_ID));
    if (info.visualId == 0) return info;
    info.rgba = (attrib(d, c, GLX_RENDER_TYPE) & GLX_RGBA_BIT) != 0;
    if (!info.rgba) return info;
    info.windowCapable = (attrib(d, c, GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT) != 0;
    if (!info.windowCapable) return info;
    info.doubleBuffer = attrib(d, c, GLX_DOUBLEBUFFER) != 0;
    info.colourBits = attrib(d, c, GLX_RED_SIZE) + attrib(d, c, GLX_GREEN_SIZE) + attrib(d, c, GLX_BLUE_SIZE);
    info.depthBits = attrib(d, c, GLX_DEPTH_SIZE);
    info.stencilBits = attrib(d, c, GLX_STENCIL_SIZE);
    info.samples = attrib(d, c, GLX_SAMPLES);
    const int caveat = attrib(d, c, GLX_CONFIG_CAVEAT);
    info.caveat = caveat == GLX_SLOW_CONFIG             ? FbConfigInfo::slow
                  : caveat == GLX_NON_CONFORMANT_CONFIG ? FbConfigInfo::nonConformant
                                                        : FbConfigInfo::none;
    return info;
}

// The configs of the screen read last, with what was read of each. Start-up
// chooses twice on the same screen (our own window's visual, then the view's
// format on that visual); the second choice reuses the table when GLX hands
// out the same configs again, as it does while the connection stands.
struct ConfigTable {
    Display* display = nullptr;
    int screen = -1;
    std::vector<GLXFBConfig> configs;
    std::vector<FbConfigInfo> infos;
};

const ConfigTable& configTable(Display* d, int screen, const GLXFBConfig* configs, int count) {
    static ConfigTable table;
    const std::size_t n = static_cast<std::size_t>(count);
    if (table.display == d && table.screen == screen && table.configs.size() == n &&
        std::equal(table.configs.begin(), table.configs.end(), configs)) {
        return table;
    }
    table.display = d;
    table.screen = screen;
    table.configs.assign(configs, configs + n);
    table.infos.clear();
    table.infos.reserve(n);
    for (GLXFBConfig c : table.configs) table.infos.push_back(readConfigInfo(d, c));
    return table;
}

// The best config on the screen for the words; visualId 0 takes any visual.
GLXFBConfig chooseConfig(Display* d, int screen, unsigned long visualId, const std::uint32_t* words,
                         bool secondBuffer, bool* configDouble) {
    int errorBase = 0, eventBase = 0;
    if (!glXQueryExtension(d, &errorBase, &eventBase)) return nullptr;
    int count = 0;
    GLXFBConfig* configs = glXGetFBConfigs(d, screen, &count);
    if (configs == nullptr) return nullptr;
    const ConfigTable& table = configTable(d, screen, configs, count);
    XFree(configs);
    const int index = choosePixelFormatConfig(readPixelFormatAttributes(words), table.infos, visualId,
                                              DefaultDepth(d, screen), secondBuffer);
    if (index < 0) return nullptr;
    *configDouble = table.infos[static_cast<std::size_t>(index)].doubleBuffer;
    return table.configs[static_cast<std::size_t>(index)];
}

}  // namespace

void trapXErrors() { XSetErrorHandler(noteXError); }
unsigned long lastXErrorResource() { return g_errorResource; }
unsigned long xErrorCount() { return g_errorCount; }

bool queryWindow(Display* display, ::Window window, XWindowAttributes* attributes) {
    XSync(display, False);
    const unsigned long before = g_errorCount;
    const Status ok = XGetWindowAttributes(display, window, attributes);
    XSync(display, False);
    return ok != 0 && g_errorCount == before;
}

X11ViewWindow::X11ViewWindow(Display* display, ::Window window, bool secondBuffer)
    : display_(display), window_(window), secondBuffer_(secondBuffer) {}

std::unique_ptr<OpenGLPixelFormat> X11ViewWindow::choosePixelFormat(const std::uint32_t* attributes) {
    XWindowAttributes wa;
    failure_ = noPixelFormat;
    if (gone_ || !queryWindow(display_, window_, &wa) || wa.c_class != InputOutput) return nullptr;
    bool configDouble = false;
    GLXFBConfig config = chooseConfig(display_, XScreenNumberOfScreen(wa.screen), XVisualIDFromVisual(wa.visual),
                                      attributes, secondBuffer_, &configDouble);
    if (config == nullptr) {
        // GLX finds nothing on a connection whose server has gone: the round
        // trip lets Xlib notice, and the lost-server handler ends the process.
        XSync(display_, False);
        return nullptr;
    }
    failure_ = noFailure;
    const bool swap = configDouble && (secondBuffer_ || readPixelFormatAttributes(attributes).doubleBuffer);
    return std::make_unique<GlxPixelFormat>(*this, config, configDouble, swap);
}

std::unique_ptr<OpenGLContext> X11ViewWindow::createContext(const OpenGLPixelFormat& format) {
    const auto& glx = static_cast<const GlxPixelFormat&>(format);
    // Direct rendering first; an indirect context is better than none.
    GLXContext context = glXCreateNewContext(display_, glx.config, GLX_RGBA_TYPE, nullptr, True);
    if (context == nullptr) context = glXCreateNewContext(display_, glx.config, GLX_RGBA_TYPE, nullptr, False);
    XSync(display_, False);
    failure_ = context == nullptr ? noContext : noFailure;
    if (context == nullptr) return nullptr;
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
                         const std::uint32_t* attributes, bool secondBuffer, std::string* error) {
    const int screen = DefaultScreen(display);
    int errorBase = 0, eventBase = 0;
    if (!glXQueryExtension(display, &errorBase, &eventBase)) {
        XSync(display, False);
        *error = "the display has no GLX extension";
        return 0;
    }
    bool configDouble = false;
    GLXFBConfig config = chooseConfig(display, screen, 0, attributes, secondBuffer, &configDouble);
    XVisualInfo* visual = config ? glXGetVisualFromFBConfig(display, config) : nullptr;
    if (visual == nullptr) {
        XSync(display, False);  // as above: a lost server is said as such
        *error = "the display has no GLX visual with RGBA colour and a 16-bit depth buffer";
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
