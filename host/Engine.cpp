// The engine loop. One pass: take signals, take X events (size changes,
// destruction, close requests), tick when due, redraw when a redraw waits
// and its frame slot has come, then sleep in poll() on the X connection and
// the signal pipe until the next tick or slot. Depends on Xlib and the host
// files; GL only for the screenshot read-back and the overlay.
#include "host/Engine.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "draw/GlutFonts.h"
#include "host/DrawTarget.h"
#include "host/FpsOverlay.h"
#include "host/FrameClock.h"
#include "host/RefreshRate.h"
#include "host/Screenshot.h"
#include "host/Signals.h"
#include "host/VelstradeView.h"
#include "host/XHostWindow.h"

namespace {

double monotonicNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Seconds since this process started, from its start time in /proc (clock
// ticks since boot) and the boot-time clock.
double secondsSinceProcessStart() {
    FILE* f = std::fopen("/proc/self/stat", "r");
    if (f == nullptr) return -1;
    char buffer[1024];
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = '\0';
    const char* p = std::strrchr(buffer, ')');  // the command name may hold spaces
    if (p == nullptr) return -1;
    unsigned long long startTicks = 0;
    int field = 2;
    for (const char* token = std::strtok(const_cast<char*>(p + 1), " "); token; token = std::strtok(nullptr, " ")) {
        if (++field == 22) {
            startTicks = std::strtoull(token, nullptr, 10);
            break;
        }
    }
    timespec boot;
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const double now = static_cast<double>(boot.tv_sec) + static_cast<double>(boot.tv_nsec) / 1e9;
    return now - static_cast<double>(startTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string hexId(unsigned long id) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

EngineResult faultWith(std::string error) {
    EngineResult result;
    result.outcome = EngineResult::fault;
    result.error = std::move(error);
    return result;
}

const char lostServerText[] = "lost the connection to the X server";
const char lostServerLine[] = "velstrade: lost the connection to the X server\n";

// The X server went away: nothing is left to tear down, so leave at once.
int onServerGone(Display*) {
    if (write(STDERR_FILENO, lostServerLine, sizeof lostServerLine - 1) < 0) {
        // Nothing more to say where stderr is gone too.
    }
    _exit(1);
}

// Waits for our own window's MapNotify, so the first frame is seen, for at
// most `seconds`; past that it draws anyway, and the first frames may be lost.
void waitUntilMapped(Display* display, ::Window window, double seconds) {
    const double deadline = monotonicNow() + seconds;
    XEvent event;
    while (!XCheckTypedWindowEvent(display, window, MapNotify, &event)) {
        const double left = deadline - monotonicNow();
        if (left <= 0) return;
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {signalWakeFd(), POLLIN, 0}};
        poll(fds, 2, static_cast<int>(std::ceil(left * 1000.0)));
        XPending(display);  // reads what arrived; notices a lost server
    }
}

// The saver running in one window: its view, clock and frame accounting.
class Session {
public:
    Session(const Options& options, Display* display, ::Window window, bool own)
        : options_(options), display_(display), own_(own), host_(display, window, options.doubleBuffer),
          clock_(0, options.delayMicros) {}

    EngineResult run();

private:
    bool makeView();
    std::string viewFailure() const;
    void handleEvents();
    void drawFrame();
    void finish();

    const Options& options_;
    Display* display_;
    bool own_;
    XHostWindow host_;
    FrameClock clock_;
    FpsOverlay fps_;
    std::unique_ptr<VelstradeView> view_;
    EngineResult result_;
    bool stop_ = false;
    Size pendingSize_{};
    bool resizePending_ = false;
    unsigned long seenErrors_ = 0;
};

bool Session::makeView() {
    const Size size = host_.size();
    view_ = VelstradeView::create(&host_, {0, 0, size.width, size.height}, false);
    if (!view_) return false;
    result_.worldBuildSeconds = VelstradeView::lastWorldBuildSeconds();
    ++result_.worldsBuilt;
    view_->setFrameSize(size);  // the surface gets its size only here
    view_->startAnimation();
    clock_.setTickInterval(view_->animationTimeInterval());
    return true;
}

void Session::handleEvents() {
    const ::Window window = host_.xid();
    const Atom wmDelete = own_ ? deleteWindowAtom(display_) : None;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        switch (event.type) {
            case ConfigureNotify:
                if (event.xconfigure.window == window) {
                    pendingSize_ = {static_cast<float>(event.xconfigure.width),
                                    static_cast<float>(event.xconfigure.height)};
                    resizePending_ = true;
                }
                break;
            case DestroyNotify:
                if (event.xdestroywindow.window == window) host_.markGone();
                break;
            case Expose:
                if (view_) view_->setNeedsDisplay(true);
                break;
            case ClientMessage:
                if (own_ && static_cast<Atom>(event.xclient.data.l[0]) == wmDelete) stop_ = true;
                break;
            case KeyPress: {
                const KeySym key = XLookupKeysym(&event.xkey, 0);
                if (own_ && (key == XK_q || key == XK_Q || key == XK_Escape)) stop_ = true;
                break;
            }
            default:
                break;
        }
    }
    // An error on our window may mean it went away without us hearing of it.
    if (xErrorCount() != seenErrors_) {
        seenErrors_ = xErrorCount();
        XWindowAttributes wa;
        if (lastXErrorResource() == window && !queryWindow(display_, window, &wa)) host_.markGone();
    }
    if (resizePending_ && host_.usable() && view_) {
        resizePending_ = false;
        const Size now = host_.size();
        if (pendingSize_.width != now.width || pendingSize_.height != now.height) {  // same size: nothing
            host_.setSize(pendingSize_);
            view_->setFrameSize(pendingSize_);
            view_->setNeedsDisplay(true);
        }
    }
}

void Session::drawFrame() {
    const double start = monotonicNow();
    if (!view_->displayIfNeeded()) return;
    OpenGLContext* context = view_->surface()->openGLContext();
    if (options_.showFps) fps_.draw();
    context->flushBuffer();
    ++result_.frames;
    if (result_.frames == 1) {
        XSync(display_, False);  // on screen, not only queued
        result_.firstFrameSeconds = secondsSinceProcessStart();
    }
    const double end = monotonicNow();
    fps_.frameDrawn(end);
    result_.frameSecondsTotal += end - start;
    clock_.frameDrawn(start, end);
    if (options_.frames && result_.frames >= *options_.frames) stop_ = true;
}

void Session::finish() {
    if (!view_) return;
    view_->stopAnimation();
    if (!options_.screenshotPath.empty()) {
        if (!host_.usable()) {
            result_.notice = "no screenshot written: window " + hexId(host_.xid()) + " was destroyed";
        } else if (result_.frames == 0) {
            result_.notice = "no screenshot written: no frame was drawn";
        } else {
            OpenGLContext* context = view_->surface()->openGLContext();
            context->makeCurrentContext();
            const Size size = host_.size();
            const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
            std::string error;
            if (!writePng(options_.screenshotPath, w, h, readLastFrame(w, h, context->swapsBuffers()), &error)) {
                result_.outcome = EngineResult::fault;
                result_.error = error;
            }
        }
    }
    view_.reset();  // teardown
}

// Why the view could not be made, in the saver's own words.
std::string Session::viewFailure() const {
    const std::string window = "window " + hexId(host_.xid());
    XWindowAttributes wa;
    if (connectionClosed(ConnectionNumber(display_))) return lostServerText;
    if (!queryWindow(display_, host_.xid(), &wa)) return window + " was destroyed during start-up";
    if (host_.failure() == XHostWindow::noPixelFormat) return window + " has no GLX-capable visual";
    return window + ": cannot create an OpenGL context on its visual";
}

EngineResult Session::run() {
    XWindowAttributes wa;
    if (!queryWindow(display_, host_.xid(), &wa)) return faultWith("window " + hexId(host_.xid()) + " does not exist");
    host_.setSize({static_cast<float>(wa.width), static_cast<float>(wa.height)});
    if (!own_) XSelectInput(display_, host_.xid(), StructureNotifyMask | ExposureMask);
    result_.refreshHz = displayRefreshHz(display_, host_.xid());
    clock_ = FrameClock(result_.refreshHz, options_.delayMicros);

    // The view chooses the pixel format; when it cannot, it logs its own
    // line and the saver adds why.
    if (!makeView()) return faultWith(viewFailure());
    // GLUT only once the view stands: its connection then never holds the
    // process's last GLX screen, whose closing at exit unloads Mesa's driver.
    std::string error;
    if (!glutFontsInit(DisplayString(display_), &error)) {
        if (connectionClosed(ConnectionNumber(display_))) return faultWith(lostServerText);
        return faultWith("cannot start GLUT for the text: " + error);
    }
    // From here a stop request goes through the loop, which tears down. A
    // rebuild asked for during start-up is done already: the world is new.
    setStopEndsProcess(false);
    if (takeSignalRequests().stop) return result_;
    const int xfd = ConnectionNumber(display_);
    while (!stop_) {
        const SignalRequests requests = takeSignalRequests();
        if (requests.stop) break;
        if (requests.rebuild) {
            // A locker's reset: a new view, and with it a new world.
            view_->stopAnimation();
            view_.reset();
            if (!makeView()) return faultWith(viewFailure());
        }
        handleEvents();
        if (!host_.usable()) {
            result_.outcome = EngineResult::windowGone;
            break;
        }
        if (stop_) break;
        const double now = monotonicNow();
        if (view_->isAnimating() && clock_.tickDue(now)) {
            view_->animateOneFrame();
            clock_.ticked(now);
        }
        if (view_->needsDisplay() && clock_.frameDue(monotonicNow())) drawFrame();
        if (stop_) break;

        XFlush(display_);
        if (XPending(display_) > 0) continue;
        const double waitSeconds = clock_.wakeAt(view_->needsDisplay()) - monotonicNow();
        if (waitSeconds <= 0) continue;
        pollfd fds[2] = {{xfd, POLLIN, 0}, {signalWakeFd(), POLLIN, 0}};
        const int timeoutMs = static_cast<int>(std::ceil(waitSeconds * 1000.0));
        poll(fds, 2, timeoutMs);
    }
    finish();
    return result_;
}

}  // namespace

EngineResult runEngine(const Options& options) {
    VelstradeView::setWorldSeed(options.seed);

    const DrawTarget target = chooseDrawTarget(options.root, options.windowId ? &*options.windowId : nullptr,
                                               std::getenv("XSCREENSAVER_WINDOW"));
    if (target.kind == DrawTarget::invalid) return faultWith(target.error);

    const char* name = options.displayName.empty() ? nullptr : options.displayName.c_str();
    XSetIOErrorHandler(onServerGone);  // the server may go while the connection is made
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        const char* shown = name ? name : std::getenv("DISPLAY");
        return faultWith(std::string("cannot open display \"") + (shown ? shown : "") + "\"" +
                         (shown ? "" : " (DISPLAY is not set)"));
    }
    guardLostServer(ConnectionNumber(display), lostServerLine);
    trapXErrors();

    EngineResult result;
    std::string error;
    ::Window window = 0;
    bool own = false;
    switch (target.kind) {
        case DrawTarget::givenWindow: window = target.windowId; break;
        case DrawTarget::rootWindow: window = DefaultRootWindow(display); break;
        default:
            own = true;
            window = createOwnWindow(display, options.windowWidth, options.windowHeight, options.placement,
                                     VelstradeView::pixelFormatAttributes, options.doubleBuffer, &error);
            break;
    }
    if (own && window == 0) {
        result = faultWith(error);
    } else {
        if (own) waitUntilMapped(display, window, 2.0);
        Session session(options, display, window, own);
        result = session.run();
    }
    if (own && window != 0) XDestroyWindow(display, window);
    // The connection stays open until the process ends: closing it unloads
    // Mesa's driver, whose process-lifetime allocations would then show up
    // as leaks of an unknown module under LeakSanitizer.
    static Display* keptOpen = nullptr;
    keptOpen = display;
    XSync(keptOpen, False);
    return result;
}
