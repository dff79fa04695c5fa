// The saver on an X display as a form of the run: the draw target, the
// display, the rasteriser thread measure, the window, the views' host, GLUT,
// the screenshot's frames, teardown. Depends on Xlib and the host's X11
// files; GL only through them.
#include "host/x11/X11Saver.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "draw/GlutFonts.h"
#include "host/process/Ending.h"
#include "host/process/ProcessClock.h"
#include "host/process/Signals.h"
#include "host/view/RedrawChoice.h"
#include "host/view/VelstradeView.h"
#include "host/x11/Monitors.h"
#include "host/x11/Screenshot.h"
#include "host/x11/SentEvents.h"
#include "host/x11/TargetSize.h"
#include "host/x11/X11EngineHost.h"
#include "host/x11/X11ViewWindow.h"

namespace {

std::string hexId(unsigned long id) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

const char lostServerText[] = "lost the connection to the X server";
const char lostServerLine[] = "velstrade: lost the connection to the X server\n";
const char noScreenshotLine[] =
    "velstrade: no screenshot written: the X server did not answer in time after the stop\n";

// Xlib gives up on a connection, and with it the process: the X server
// went away, or Xlib failed on a connection that still stands (out of
// memory, say), which is said as such with the system's reason; or a late
// stop cut it, and the process ends as the stop would. Nothing is left to
// tear down, so leave at once, with what the ending has prepared: this may
// run on any thread, in the middle of anything.
int onConnectionFailed(Display* display) {
    const int reason = errno;
    if (connectionsCut()) endWithReport(true);
    if (display == nullptr || connectionClosed(ConnectionNumber(display))) endWithLine(lostServerLine);
    static const char head[] = "velstrade: Xlib failed on the connection to the X server: ";
    const char* why = strerrordesc_np(reason);
    if (why == nullptr) why = "unknown error";
    char line[sizeof head + 128];
    const std::size_t whyLength = std::min(std::strlen(why), sizeof line - sizeof head - 1);
    std::memcpy(line, head, sizeof head - 1);
    std::memcpy(line + sizeof head - 1, why, whyLength);
    line[sizeof head - 1 + whyLength] = '\n';
    line[sizeof head + whyLength] = '\0';
    endWithLine(line);
}

// Waits for our own window's MapNotify, so the first frame is seen, for at
// most `seconds`; past that it draws anyway, and the first frames may be lost.
void waitUntilMapped(Display* display, ::Window window, double seconds) {
    const double deadline = monotonicSeconds() + seconds;
    XEvent event;
    while (!XCheckTypedWindowEvent(display, window, MapNotify, &event)) {
        const double left = deadline - monotonicSeconds();
        if (left <= 0) return;
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {signalWakeFd(), POLLIN, 0}};
        poll(fds, 2, static_cast<int>(std::ceil(left * 1000.0)));
        XPending(display);  // reads what arrived; notices a lost server
    }
}

// Why the view could not be made, in the saver's own words.
std::string whyViewFailed(Display* display, X11ViewWindow& window) {
    const std::string named = "window " + hexId(window.xid());
    XWindowAttributes wa;
    if (connectionClosed(ConnectionNumber(display))) return lostServerText;
    if (!queryWindow(display, window.xid(), &wa)) return named + " was destroyed during start-up";
    if (window.failure() == X11ViewWindow::noDriver) return window.driverError();
    if (window.failure() == X11ViewWindow::noPixelFormat) return named + " has no GLX-capable visual";
    return named + ": cannot create an OpenGL context on its visual";
}

class X11Form : public SaverForm {
public:
    explicit X11Form(const Options& options) : options_(options) {}

    Connection connect(std::string* error) override {
        // Before any other Xlib call: GLUT's start-up uses Xlib on a thread
        // of its own while the saver's thread does.
        XInitThreads();
        target_ = chooseDrawTarget(options_, std::getenv("XSCREENSAVER_WINDOW"));
        if (target_.kind == DrawTarget::invalid) {
            *error = target_.error;
            return Connection::failed;
        }
        const char* name = options_.displayName.empty() ? nullptr : options_.displayName.c_str();
        XSetIOErrorHandler(onConnectionFailed);  // the server may go while the connection is made
        display_ = XOpenDisplay(name);
        if (display_ == nullptr) {
            const char* shown = name ? name : std::getenv("DISPLAY");
            *error = std::string("cannot open display \"") + (shown ? shown : "") + "\"" +
                     (shown ? "" : " (DISPLAY is not set)");
            return Connection::failed;
        }
        dropSentEvents(display_);
        holdConnection(ConnectionNumber(display_));
        trapXErrors();
        return Connection::made;
    }

    // The target window's attributes, once: they say whether it exists, its
    // size, screen and visual, for every step after. The GL driver loads at
    // the first GLX call: its thread count is measured before, on the window
    // the saver will draw in and its frame rate.
    std::optional<DrawingPlan> plan() override {
        if (target_.kind != DrawTarget::ownWindow) {
            window_ = measuredWindow(target_, DefaultRootWindow(display_));
            exists_ = queryWindow(display_, window_, &attributes_);
        }
        std::optional<DrawingSize> measuredSize;
        if (exists_) measuredSize = {attributes_.width, attributes_.height};
        const DrawingSize size = drawingSize(target_, options_, measuredSize);
        refreshHz_ = displayRefreshHz(display_, measuredWindow(target_, DefaultRootWindow(display_)));
        return DrawingPlan{size.width, size.height, refreshHz_};
    }

    bool loadGl(std::string* error) override {
        choosePixelFormat();
        if (target_.kind == DrawTarget::ownWindow) {
            own_ = true;
            window_ = createOwnWindow(display_, options_.windowWidth, options_.windowHeight, options_.placement,
                                      format_, error);
        }
        // GLUT comes up on a thread of its own (a connection of its own,
        // and GL on it) beside the window's and the views' start-up. It
        // comes after the screen's GL: two GL set-ups at once are not safe
        // in Mesa. Xlib is safe on both threads: connect called XInitThreads.
        if (format_.config != nullptr) glutFontsStart(DisplayString(display_));
        if (own_ && window_ == 0) return false;
        if (own_) waitUntilMapped(display_, window_, 2.0);
        if (!own_ && !exists_) {
            *error = "window " + hexId(window_) + " does not exist";
            return false;
        }
        if (!own_) XSelectInput(display_, window_, StructureNotifyMask | ExposureMask);
        return true;
    }

    EngineHost* startHost(std::string*) override {
        host_ = std::make_unique<X11EngineHost>(display_, window_, own_, format_, target_.perMonitor, refreshHz_);
        return host_.get();
    }

    Pacing pacing() const override { return {refreshHz_, false}; }

    // The view chooses the pixel format; when it cannot, it logs its own
    // line and the saver adds why.
    std::string viewFailure(ViewWindow* window) override {
        for (const auto& w : host_->xWindows()) {
            if (w.get() == window) return whyViewFailed(display_, *w);
        }
        return lostServerText;
    }

    // GLUT, started once the screen's GL was set up, has had the views'
    // start-up to come up in; from then on a late stop cuts its connection
    // with the saver's.
    Text textReady(std::string* error) override {
        const bool ready = glutFontsInit(DisplayString(display_), error);
        holdConnectionsToPeerOf(ConnectionNumber(display_));
        if (ready) return Text::ready;
        if (connectionClosed(ConnectionNumber(display_))) {
            *error = lostServerText;
            return Text::connectionLost;
        }
        return Text::failed;
    }

    double firstFrameSeconds() const override { return host_ ? host_->firstFrameSeconds() : -1; }

    // Each view's window where it lies in the target. Sizes are the
    // server's at this moment: no event that a client sent says them.
    std::string placeScreenshot(Engine& engine, long frames, std::vector<PlacedFrame>* placed) override {
        const std::string gone = "no screenshot written: window " + hexId(host_->target()) + " was destroyed";
        if (host_->xWindows().empty() || !host_->xWindows().front()->usable()) return gone;
        if (frames == 0 || engine.viewCount() == 0) return "no screenshot written: no frame was drawn";
        shown_.clear();
        for (const auto& window : host_->xWindows()) {
            XWindowAttributes wa;
            // A window larger than GL draws holds no frame of its own.
            if (!window->usable() || window->tooLarge() || !queryWindow(window->display(), window->xid(), &wa)) {
                continue;
            }
            placed->push_back({window->x(), window->y(), wa.width, wa.height, shown_.size()});
            shown_.push_back(window.get());
        }
        return placed->empty() ? gone : std::string();
    }

    // Read from the view's own context.
    bool readScreenshotFrame(Engine& engine, const PlacedFrame& frame, std::vector<std::uint8_t>* rgb,
                             std::string* error) override {
        rgb->clear();
        for (std::size_t i = 0; i < engine.viewCount(); ++i) {
            OpenGLContext* context = engine.view(i)->presentingContext();
            if (context == nullptr || engine.windowOf(i) != shown_[frame.source]) continue;
            context->makeCurrentContext();
            return readLastFrame(frame.width, frame.height, context->presenting() != Presenting::asDrawn, rgb,
                                 error);
        }
        return true;
    }

    const char* screenshotCutLine() const override { return noScreenshotLine; }

    void tearDown() override {
        host_.reset();
        // GLUT's thread ends before the process does: waits for its
        // start-up if one runs, and starts none. A run that ended before
        // its text was needed makes no connection and GL of GLUT's only to
        // leave them.
        glutFontsJoin();
        holdConnectionsToPeerOf(ConnectionNumber(display_));
        // After a stop, nothing more is asked of the server, which frees
        // our window when the process ends: a round trip would wait behind
        // whatever a client that floods the window has made the server
        // queue for us. The connection is never closed: the process ends
        // with _exit, and closing it would unload Mesa's driver before the
        // leak check.
        if (!takeSignalRequests().stop) {
            if (own_ && window_ != 0) XDestroyWindow(display_, window_);
            XSync(display_, False);
        }
    }

private:
    // The pixel format is chosen once for the screen, before the window:
    // our own window is made on its visual; a window that exists already
    // (the root, one given by id) has its visual, and the choice is made on
    // that. This is the first GLX call.
    void choosePixelFormat() {
        // A back buffer for -db, and for damage redraw to present its boxes from.
        const bool backBuffer = options_.doubleBuffer || damageRedrawExpected(options_.fullRedraw);
        format_.secondBuffer = backBuffer;
        if (target_.kind == DrawTarget::ownWindow) {
            format_ = chooseScreenPixelFormat(display_, DefaultScreen(display_), VelstradeView::pixelFormatAttributes,
                                              backBuffer);
        } else if (exists_ && attributes_.c_class == InputOutput) {
            format_ = chooseScreenPixelFormat(display_, XScreenNumberOfScreen(attributes_.screen),
                                              VelstradeView::pixelFormatAttributes, backBuffer,
                                              XVisualIDFromVisual(attributes_.visual));
        }
        format_.swapsWhole = options_.doubleBuffer;
    }

    const Options& options_;
    DrawTarget target_;
    Display* display_ = nullptr;
    ::Window window_ = 0;  // the target: the views go in it or in its children
    bool own_ = false;     // made by the saver
    bool exists_ = false;  // an existing target answered
    XWindowAttributes attributes_{};  // of an existing target, read once
    double refreshHz_ = 0;
    ScreenPixelFormat format_;
    std::unique_ptr<X11EngineHost> host_;
    std::vector<const X11ViewWindow*> shown_;  // the screenshot's windows, as placed
};

}  // namespace

std::unique_ptr<SaverForm> makeX11Form(const Options& options) { return std::make_unique<X11Form>(options); }
