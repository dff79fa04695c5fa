// EGL's display, config and contexts for the Wayland host, and the
// framebuffer each context draws into. The framebuffer calls come through
// eglGetProcAddress. Depends on EGL (with its Wayland platform) and GL.
#include "host/wayland/WaylandGl.h"

#include <EGL/eglext.h>
#include <GL/glext.h>

#include <cstring>
#include <vector>

namespace {

// The framebuffer object calls, found once the display is open.
struct FramebufferCalls {
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
    PFNGLFRAMEBUFFERPARAMETERIPROC framebufferParameteri = nullptr;  // GL 4.3; may be missing
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
    PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
};
// One table for the whole process, shared by all contexts. Its pointers are null until
// EglDisplay::open has filled them, so open must succeed before a FramebufferContext is created.
FramebufferCalls g_fb;

template <typename Call>
bool find(Call& call, const char* name) {
    call = reinterpret_cast<Call>(eglGetProcAddress(name));
    return call != nullptr;
}

// Mesa draws a window's framebuffer with its rows flipped, as the window
// system keeps them, and a framebuffer object's unflipped: a line along a
// pixel edge can then fall on the pixels on the other side of it (the X11
// form's vertical roads came out dashed at 1280 x 720 on Mesa 22.3). Asked
// to flip its rows as well, the framebuffer object is drawn pixel for pixel
// as the window is; reads and the rest of GL see no difference.
bool flipsRowsAsAWindow() {
    if (g_fb.framebufferParameteri == nullptr) return false;
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (extensions == nullptr) return false;
    const std::string all = std::string(" ") + extensions + " ";
    return all.find(" GL_MESA_framebuffer_flip_y ") != std::string::npos;
}

bool findFramebufferCalls() {
    find(g_fb.framebufferParameteri, "glFramebufferParameteri");
    return find(g_fb.genFramebuffers, "glGenFramebuffers") && find(g_fb.deleteFramebuffers, "glDeleteFramebuffers") &&
           find(g_fb.bindFramebuffer, "glBindFramebuffer") && find(g_fb.genRenderbuffers, "glGenRenderbuffers") &&
           find(g_fb.deleteRenderbuffers, "glDeleteRenderbuffers") &&
           find(g_fb.bindRenderbuffer, "glBindRenderbuffer") &&
           find(g_fb.renderbufferStorage, "glRenderbufferStorage") &&
           find(g_fb.framebufferRenderbuffer, "glFramebufferRenderbuffer") &&
           find(g_fb.checkFramebufferStatus, "glCheckFramebufferStatus");
}

// Matches whole names in the space-separated list, since strstr alone would also accept a longer
// name that merely contains this one: looking for "EGL_KHR_surfaceless_context" must not stop at
// "EGL_KHR_surfaceless_context2", where the character after the match is '2' and not a space or
// the end.
bool hasExtension(EGLDisplay display, const char* name) {
    const char* list = eglQueryString(display, EGL_EXTENSIONS);
    if (list == nullptr) return false;
    const std::size_t n = std::strlen(name);
    for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + n, name)) {
        // The test for the list's start comes first, so at[-1] is never read before the string.
        if ((at == list || at[-1] == ' ') && (at[n] == ' ' || at[n] == '\0')) return true;
    }
    return false;
}

// Gives 0 when the query fails, so a config whose colour sizes cannot be read fails open's test
// for 8 bits and is passed over.
EGLint attribute(EGLDisplay display, EGLConfig config, EGLint name) {
    EGLint value = 0;
    eglGetConfigAttrib(display, config, name, &value);
    return value;
}

}  // namespace

// The display is not terminated: that unloads Mesa's driver, whose
// process-lifetime allocations would then show up as leaks of an unknown
// module under LeakSanitizer. The process ends soon after anyway.
EglDisplay::~EglDisplay() = default;

bool EglDisplay::open(void* waylandDisplay, std::string* error) {
    display_ = eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, waylandDisplay, nullptr);
    EGLint major = 0, minor = 0;
    if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, &major, &minor)) {
        // Also covers a display that was found but would not initialise: display() then reads as
        // none.
        display_ = EGL_NO_DISPLAY;
        *error = "cannot start EGL on the Wayland compositor's connection";
        return false;
    }
    // EGL's default API is OpenGL ES, and the binding belongs to the calling thread.
    // FramebufferContext::create relies on it to get desktop GL, so it has to run on the thread
    // that called open.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        *error = "EGL offers no desktop OpenGL";
        return false;
    }
    // Contexts draw into framebuffers of their own: no surface type matters
    // (Mesa's Wayland platform has no pbuffers).
    surfaceless_ = hasExtension(display_, "EGL_KHR_surfaceless_context");
    // The surface type is spelled out because EGL would otherwise ask for window support. The
    // sizes are minimums, not exact values, which is why the loop below checks for 8 again.
    const EGLint wanted[] = {EGL_SURFACE_TYPE, surfaceless_ ? EGL_DONT_CARE : EGL_PBUFFER_BIT,
                             EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                             EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 16,
                             EGL_NONE};
    EGLint count = 0;
    // The first call only counts; the second fills the list and sets count to what was written. If
    // the first fails, count stays 0, the list is empty and the search ends with no config.
    eglChooseConfig(display_, wanted, nullptr, 0, &count);
    std::vector<EGLConfig> configs(static_cast<std::size_t>(count > 0 ? count : 0));
    if (count > 0) eglChooseConfig(display_, wanted, configs.data(), count, &count);
    // eglChooseConfig puts deeper colour first (10 bits a channel): the
    // saver's pixels are 8 bits a channel, as on X11. No alpha is best, an
    // alpha channel will do.
    int best = -1;
    for (int i = 0; i < count; ++i) {
        const EGLConfig c = configs[static_cast<std::size_t>(i)];
        if (attribute(display_, c, EGL_RED_SIZE) != 8 || attribute(display_, c, EGL_GREEN_SIZE) != 8 ||
            attribute(display_, c, EGL_BLUE_SIZE) != 8) {
            continue;
        }
        const EGLint alpha = attribute(display_, c, EGL_ALPHA_SIZE);
        // The first match is taken, then replaced only by one without alpha when the current best
        // has some. With alpha sizes 8, 0, 0 the choice goes from index 0 to 1 and stays there,
        // keeping EGL's order among equals.
        if (best < 0 || (alpha == 0 && attribute(display_, configs[static_cast<std::size_t>(best)], EGL_ALPHA_SIZE))) {
            best = i;
        }
    }
    if (best < 0) {
        *error = "EGL has no desktop OpenGL config with 8 bits of red, green and blue";
        return false;
    }
    config_ = configs[static_cast<std::size_t>(best)];
    if (!findFramebufferCalls()) {
        *error = "the GL driver has no framebuffer objects";
        return false;
    }
    return true;
}

// Each early return destroys the half-made object, and its destructor releases just what exists by
// then. The display and window are held by reference and must outlive the context.
std::unique_ptr<FramebufferContext> FramebufferContext::create(EglDisplay& egl, FramePresenter& window) {
    std::unique_ptr<FramebufferContext> made(new FramebufferContext(egl, window));
    // Desktop GL with the fixed-function pipeline: a compatibility profile.
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    made->context_ = eglCreateContext(egl.display(), egl.config(), EGL_NO_CONTEXT, attributes);
    if (made->context_ == EGL_NO_CONTEXT) return nullptr;
    if (!egl.surfaceless()) {
        // The pbuffer is there only so that the context can be current; drawing goes to the
        // framebuffer, so one pixel is enough.
        const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        made->pbuffer_ = eglCreatePbufferSurface(egl.display(), egl.config(), size);
        if (made->pbuffer_ == EGL_NO_SURFACE) return nullptr;
    }
    const Size size = window.pixelSize();
    // GL calls need a current context, so this precedes makeFramebuffer. No framebuffer exists
    // yet, so none is bound here.
    made->makeCurrentContext();
    if (!made->makeFramebuffer(static_cast<int>(size.width), static_cast<int>(size.height))) return nullptr;
    return made;
}

FramebufferContext::~FramebufferContext() {
    if (context_ != EGL_NO_CONTEXT) {
        // GL objects can be deleted only with their context current. It is then released, because
        // EGL puts off destroying a context that is still current. Afterwards the thread has no
        // current context, and another must be made current before it draws.
        makeCurrentContext();
        dropFramebuffer();
        eglMakeCurrent(egl_.display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(egl_.display(), context_);
    }
    if (pbuffer_ != EGL_NO_SURFACE) eglDestroySurface(egl_.display(), pbuffer_);
}

void FramebufferContext::makeCurrentContext() {
    // When the context is already current, its framebuffer binding is left as it stands; only a
    // switch binds framebuffer_ again.
    if (eglGetCurrentContext() == context_) return;
    // Without a pbuffer, pbuffer_ is EGL_NO_SURFACE, which the surfaceless extension permits.
    eglMakeCurrent(egl_.display(), pbuffer_, pbuffer_, context_);
    if (framebuffer_ != 0) g_fb.bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
}

bool FramebufferContext::makeFramebuffer(int width, int height) {
    width_ = width > 0 ? width : 1;
    height_ = height > 0 ? height : 1;
    g_fb.genFramebuffers(1, &framebuffer_);
    g_fb.bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    if (flipsRowsAsAWindow()) g_fb.framebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_FLIP_Y_MESA, GL_TRUE);
    g_fb.genRenderbuffers(1, &colour_);
    g_fb.bindRenderbuffer(GL_RENDERBUFFER, colour_);
    g_fb.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width_, height_);
    g_fb.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    g_fb.genRenderbuffers(1, &depth_);
    g_fb.bindRenderbuffer(GL_RENDERBUFFER, depth_);
    g_fb.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width_, height_);
    g_fb.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    if (g_fb.checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    // Black until the first frame, and GL's default clear colour after.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    return true;
}

void FramebufferContext::dropFramebuffer() {
    if (framebuffer_ == 0) return;
    g_fb.bindFramebuffer(GL_FRAMEBUFFER, 0);
    g_fb.deleteRenderbuffers(1, &colour_);
    g_fb.deleteRenderbuffers(1, &depth_);
    g_fb.deleteFramebuffers(1, &framebuffer_);
    // Zero marks that there is nothing to bind or delete, for makeCurrentContext and for a
    // repeated drop.
    framebuffer_ = colour_ = depth_ = 0;
}

void FramebufferContext::update() {
    const Size size = window_.pixelSize();
    // An unchanged size keeps the framebuffer and its picture, which damage redraw builds on.
    // After a change the picture is gone, and the next frame has to be drawn whole.
    if (static_cast<int>(size.width) == width_ && static_cast<int>(size.height) == height_) return;
    makeCurrentContext();
    dropFramebuffer();
    makeFramebuffer(static_cast<int>(size.width), static_cast<int>(size.height));
}

void FramebufferContext::flushBuffer() {
    makeCurrentContext();
    window_.sendFrame(nullptr);
}

void FramebufferContext::flushBoxes(const std::vector<PixelBox>& boxes) {
    makeCurrentContext();
    window_.sendFrame(&boxes);
}
