// A view window on an X display with GLX behind it: the window the saver
// draws in (its own, the root, XScreenSaver's, or one given by id), its
// size as the engine last saw it, the pixel format of its screen and
// contexts on it; the refresh rate of its monitor, where it lies in the
// saver's target window and whether it can be seen (Visibility.h). Depends
// on Xlib and GLX.
#pragma once

#include <X11/Xlib.h>

#include <string>

#include "host/view/Toolkit.h"
#include "host/Options.h"
#include "host/x11/ScreenPixelFormat.h"
#include "host/x11/Visibility.h"

class X11ViewWindow : public ViewWindow, public GlPlatform {
public:
    // `format` is the pixel format chosen for the window's screen (with -db
    // in it); the view's request is answered with it.
    X11ViewWindow(Display* display, ::Window window, const ScreenPixelFormat& format);

    Size size() const override { return size_; }
    bool usable() const override { return !gone_; }
    GlPlatform& gl() override { return *this; }
    double refreshHz() const override { return refreshHz_; }
    // Nothing is drawn in a window larger than the GL driver can draw.
    bool canBeSeen() const override { return !tooLarge() && sight_.canBeSeen(); }

    std::unique_ptr<OpenGLPixelFormat> choosePixelFormat(const std::uint32_t* attributes) override;
    std::unique_ptr<OpenGLContext> createContext(const OpenGLPixelFormat& format) override;

    // Why the last pixel format or context could not be made; for noDriver,
    // the line that says so with the system's reason.
    enum Failure { noFailure, noPixelFormat, noContext, noDriver };
    Failure failure() const { return failure_; }
    const std::string& driverError() const { return driverError_; }
    // The format the window answers the view's requests with.
    const ScreenPixelFormat& screenFormat() const { return format_; }

    // The window's size as the server says it. The view's size (size())
    // follows it while the GL driver can draw a drawable that large; past
    // that the view keeps the size it had, draws nothing and its context
    // is bound to no drawable of the window's, so the driver never sizes
    // one beyond its limits; one line says so. Whether the view's size
    // changed.
    bool takeSize(Size size);
    Size windowSize() const { return windowSize_; }
    bool tooLarge() const;
    // The largest drawable the GL driver draws, as a context on the
    // window's pixel format told it (GL's viewport, renderbuffer and
    // texture limits); until then only what llvmpipe's tiles address.
    void setDrawableLimit(int width, int height);
    void setRefreshHz(double hz) { refreshHz_ = hz; }
    // Where the window lies in the saver's target window: (0, 0) when it is
    // the target itself.
    void setOrigin(int x, int y) {
        x_ = x;
        y_ = y;
    }
    int x() const { return x_; }
    int y() const { return y_; }
    void markGone() { gone_ = true; }
    // Follows the window's map, window manager and visibility state from
    // now on (the engine's X11 host hands it the events and DPMS).
    void watchSight() { sight_.start(display_, window_); }
    WindowSight& sight() { return sight_; }
    Display* display() const { return display_; }
    ::Window xid() const { return window_; }

private:
    void sayTooLarge() const;

    Display* display_;
    ::Window window_;
    ScreenPixelFormat format_;
    Size size_;
    Size windowSize_;
    int limitWidth_, limitHeight_;
    double refreshHz_ = 0;
    int x_ = 0, y_ = 0;
    bool gone_ = false;
    Failure failure_ = noFailure;
    WindowSight sight_;
    std::string driverError_;
};

// Whether a drawable of `width` x `height` stays within what the GL driver
// draws: within `limitWidth` x `limitHeight`, and, since llvmpipe addresses
// a colour buffer of 64-pixel tiles with 32-bit byte offsets, under 2^32
// bytes with both sides rounded up to whole tiles (32704 x 32704 fits,
// 32705 x 32705 does not).
bool drawableFits(int width, int height, int limitWidth, int limitHeight);

// X protocol errors are noted, not fatal: the saver checks after the fact
// whether its window still exists. Installs the handler for the process;
// only errors that reach the calling thread are noted (another thread's
// connection, GLUT's while it starts, is not the saver's).
void trapXErrors();
// The resource id of the last noted error and how many were noted.
unsigned long lastXErrorResource();
unsigned long xErrorCount();

// The window's attributes; false when the id names no window.
bool queryWindow(Display* display, ::Window window, XWindowAttributes* attributes);

// A top-level window of its own on the screen of `format` (chosen on any
// visual), on the visual of its config, titled Velstrade, closable by the
// window manager, where `placement` puts it; 0 with `error` set when the
// format has no config.
::Window createOwnWindow(Display* display, int width, int height, const WindowPlacement& placement,
                         const ScreenPixelFormat& format, std::string* error);
// A window for one view inside `parent`, at (x, y) and of the size given,
// on the parent's visual, mapped. A child of the root is a top-level
// window: no window manager frames it, and it lies below every other.
::Window createViewChild(Display* display, ::Window parent, int x, int y, int width, int height);

// The WM_DELETE_WINDOW atom that createOwnWindow registered.
Atom deleteWindowAtom(Display* display);
