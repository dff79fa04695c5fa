// The saver on an X display, start to end: the draw target, the display,
// the rasteriser threads, the window, the view, GLUT; the engine's loop on
// an X11EngineHost; after the loop, the screenshot. Depends on Xlib and the
// host's X11 files; GL only through them.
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
#include <new>
#include <optional>
#include <vector>

#include "draw/GlutFonts.h"
#include "host/ProcessClock.h"
#include "host/ProcessLog.h"
#include "host/Signals.h"
#include "host/x11/Monitors.h"
#include "host/x11/RasteriserThreads.h"
#include "host/x11/Screenshot.h"
#include "host/x11/SentEvents.h"
#include "host/x11/X11EngineHost.h"
#include "host/x11/X11ViewWindow.h"
#include "host/view/RedrawChoice.h"
#include "host/view/VelstradeView.h"

namespace {

std::string hexId(unsigned long id) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

SaverResult faultWith(std::string error) {
    SaverResult result;
    result.fault = true;
    result.error = std::move(error);
    return result;
}

const char lostServerText[] = "lost the connection to the X server";
const char lostServerLine[] = "velstrade: lost the connection to the X server\n";

// How long a stop may take before it cuts the X connection: a frame and
// the teardown usually end within it, unless a round trip waits on a server
// that is stopped or swamped; one that does not still ends as the stop
// would, through the cut.
constexpr double lateStopSeconds = 0.04;
// A stop that is to write a screenshot first lets the frame in progress
// end and reads every view's frame back, which on a large root or a loaded
// machine takes a good part of a second: it has this long.
constexpr double screenshotStopSeconds = 5.0;

// The saver from the start of the loop to its end, for a stop that had to
// cut the connection: it ends the process from what stands then.
struct Running {
    const Options* options = nullptr;
    SaverEnd end = nullptr;
    Engine* engine = nullptr;
    const X11EngineHost* host = nullptr;
    const SaverResult* result = nullptr;
    bool looping = false;            // result->engine is not filled in yet
    bool screenshotPending = false;  // asked for and not yet written
};
Running g_running;

// A stop that cut the connection: the process ends as the stop would, with
// the report of the frames drawn so far; a screenshot not written yet is
// not, since its frames were behind the connection.
[[noreturn]] void endLateStop() {
    int status = 0;
    if (g_running.options != nullptr && g_running.result != nullptr) {
        SaverResult result = *g_running.result;
        if (g_running.looping) {
            result.engine = g_running.engine->resultSoFar();
            result.firstFrameSeconds = g_running.host->firstFrameSeconds();
        }
        if (g_running.screenshotPending) {
            result.fault = false;
            result.error.clear();
            result.notice = "no screenshot written: the X server did not answer in time after the stop";
        }
        status = g_running.end(*g_running.options, result);
    }
    finishProcessLog();
    _exit(status);
}

// Xlib gives up on a connection, and with it the process: the X server
// went away, or Xlib failed on a connection that still stands (out of
// memory, say), which is said as such with the system's reason; or a late
// stop cut it. Nothing is left to tear down, so leave at once.
int onConnectionFailed(Display* display) {
    const int reason = errno;
    if (lateStopCut()) endLateStop();
    claimLastLine();
    if (display != nullptr && !connectionClosed(ConnectionNumber(display))) {
        logSaverLine(std::string("Xlib failed on the connection to the X server: ") + std::strerror(reason));
    } else {
        logSaverLine(lostServerText);
    }
    _exit(1);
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
std::string viewFailure(Display* display, X11ViewWindow& window) {
    const std::string named = "window " + hexId(window.xid());
    XWindowAttributes wa;
    if (connectionClosed(ConnectionNumber(display))) return lostServerText;
    if (!queryWindow(display, window.xid(), &wa)) return named + " was destroyed during start-up";
    if (window.failure() == X11ViewWindow::noDriver) return window.driverError();
    if (window.failure() == X11ViewWindow::noPixelFormat) return named + " has no GLX-capable visual";
    return named + ": cannot create an OpenGL context on its visual";
}

// The last frame as a PNG, when one was asked for and can be had: each
// view's frame read from its own context, put where its window lies in the
// target, on an image as large as the views reach. Sizes are the server's
// at this moment: no event that a client sent says them.
void writeScreenshot(const std::string& path, Engine& engine, X11EngineHost& host, SaverResult& result) {
    const std::string gone = "no screenshot written: window " + hexId(host.target()) + " was destroyed";
    if (host.xWindows().empty() || !host.xWindows().front()->usable()) {
        result.notice = gone;
        return;
    }
    if (result.engine.frames == 0 || engine.viewCount() == 0) {
        result.notice = "no screenshot written: no frame was drawn";
        return;
    }
    struct Shown {
        const X11ViewWindow* window;
        int width, height;
    };
    std::vector<Shown> shown;
    int width = 0, height = 0;
    for (const auto& window : host.xWindows()) {
        XWindowAttributes wa;
        if (!window->usable() || !queryWindow(window->display(), window->xid(), &wa)) continue;
        shown.push_back({window.get(), wa.width, wa.height});
        width = std::max(width, window->x() + wa.width);
        height = std::max(height, window->y() + wa.height);
    }
    if (shown.empty()) {
        result.notice = gone;
        return;
    }
    // The stop that ended the loop gets its screenshot; one asked for while
    // it is written ends the process at once, and the old file stays whole.
    setStopEndsProcess(true);
    result.fault = true;
    std::vector<std::uint8_t> image, frame;
    try {
        image.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    } catch (const std::bad_alloc&) {
        result.error = "cannot write " + path + ": " + std::strerror(ENOMEM) + " for an image of " +
                       std::to_string(width) + " x " + std::to_string(height);
        return;
    }
    for (std::size_t i = 0; i < engine.viewCount(); ++i) {
        OpenGLContext* context = engine.view(i)->presentingContext();
        const auto it = std::find_if(shown.begin(), shown.end(),
                                     [&](const Shown& s) { return s.window == engine.windowOf(i); });
        if (context == nullptr || it == shown.end()) continue;
        context->makeCurrentContext();
        const int w = it->width, h = it->height;
        if (!readLastFrame(w, h, context->presenting() != Presenting::asDrawn, &frame, &result.error)) {
            result.error = "cannot write " + path + ": " + result.error;
            return;
        }
        for (int y = 0; y < h; ++y) {
            const int ty = it->window->y() + y;
            if (ty < 0 || ty >= height) continue;
            for (int x = 0; x < w; ++x) {
                const int tx = it->window->x() + x;
                if (tx < 0 || tx >= width) continue;
                for (int c = 0; c < 3; ++c) {
                    image[(static_cast<std::size_t>(ty) * width + tx) * 3 + c] =
                        frame[(static_cast<std::size_t>(y) * w + x) * 3 + c];
                }
            }
        }
    }
    result.fault = !writePng(path, width, height, image, &result.error);
}

// The saver in one window: views, GLUT, the loop, the screenshot, teardown.
SaverResult runInWindow(const Options& options, Display* display, ::Window xid, bool own, bool perMonitor,
                        double refreshHz, const ScreenPixelFormat& format) {
    XWindowAttributes wa;
    if (!queryWindow(display, xid, &wa)) return faultWith("window " + hexId(xid) + " does not exist");
    if (!own) XSelectInput(display, xid, StructureNotifyMask | ExposureMask);
    X11EngineHost host(display, xid, own, format, perMonitor, refreshHz);

    SaverResult result;
    result.refreshHz = refreshHz;
    // The views are the saver's: each builds the world, seeded as asked.
    const std::optional<unsigned> seed = options.seed;
    const bool fullRedraw = options.fullRedraw;
    ViewFactory views = [seed, fullRedraw, &result](ViewWindow& window, Rect frame, bool isPreview) {
        std::unique_ptr<VelstradeView> view = VelstradeView::create(&window, frame, isPreview, seed);
        if (view) {
            view->chooseRedraw(fullRedraw);
            result.worldBuildSeconds = view->worldBuildSeconds();
            ++result.worldsBuilt;
        }
        return std::unique_ptr<ScreenSaverView>(std::move(view));
    };
    Engine engine(host, views, {options.frames, options.showFps, options.delayMicros});
    // The view chooses the pixel format; when it cannot, it logs its own
    // line and the saver adds why.
    auto failed = [&] {
        SaverResult fault = faultWith(viewFailure(display, *static_cast<X11ViewWindow*>(engine.failedWindow())));
        fault.engine = result.engine;
        return fault;
    };
    if (!engine.start()) return failed();
    // GLUT, started once the screen's GL was set up, has had the views'
    // start-up to come up in.
    std::string error;
    if (!glutFontsInit(DisplayString(display), &error)) {
        if (connectionClosed(ConnectionNumber(display))) return faultWith(lostServerText);
        return faultWith("cannot start GLUT for the text: " + error);
    }
    // From here a stop request goes through the loop, which tears down. A
    // rebuild asked for during start-up is done already: the world is new.
    setStopEndsProcess(false);
    if (takeSignalRequests().stop) return result;

    g_running.engine = &engine;
    g_running.host = &host;
    g_running.result = &result;
    g_running.looping = true;
    g_running.screenshotPending = !options.screenshotPath.empty();
    result.engine = engine.run();
    result.firstFrameSeconds = host.firstFrameSeconds();
    g_running.looping = false;
    if (result.engine.outcome == EngineResult::viewFailed) {
        g_running = {};
        return failed();
    }
    if (!options.screenshotPath.empty()) writeScreenshot(options.screenshotPath, engine, host, result);
    g_running.screenshotPending = false;
    engine.tearDown();
    g_running.result = nullptr;
    return result;
}

}  // namespace

SaverResult runX11Saver(const Options& options, SaverEnd end) {
    g_running.options = &options;
    g_running.end = end;
    const DrawTarget target = chooseDrawTarget(options, std::getenv("XSCREENSAVER_WINDOW"));
    if (target.kind == DrawTarget::invalid) return faultWith(target.error);

    const char* name = options.displayName.empty() ? nullptr : options.displayName.c_str();
    XSetIOErrorHandler(onConnectionFailed);  // the server may go while the connection is made
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        const char* shown = name ? name : std::getenv("DISPLAY");
        return faultWith(std::string("cannot open display \"") + (shown ? shown : "") + "\"" +
                         (shown ? "" : " (DISPLAY is not set)"));
    }
    dropSentEvents(display);
    guardLostServer(ConnectionNumber(display), lostServerLine);
    cutConnectionOnLateStop(ConnectionNumber(display),
                            options.screenshotPath.empty() ? lateStopSeconds : screenshotStopSeconds, endLateStop);
    trapXErrors();

    // The GL driver loads at the first GLX call: its thread count is set
    // before, from the window the saver will draw in and its frame rate.
    const ::Window measured = measuredWindow(target, DefaultRootWindow(display));
    std::optional<DrawingSize> measuredSize;
    XWindowAttributes wa;
    const bool exists = target.kind != DrawTarget::ownWindow && queryWindow(display, measured, &wa);
    if (exists) measuredSize = {wa.width, wa.height};
    const DrawingSize size = drawingSize(target, options, measuredSize);
    const double refreshHz = displayRefreshHz(display, measured);
    chooseRasteriserThreads(options.delayMicros, refreshHz, size.width, size.height, options.fullRedraw);

    // The pixel format is chosen once for the screen, before the window:
    // our own window is made on its visual; a window that exists already
    // (the root, one given by id) has its visual, and the choice is made on
    // that. This is the first GLX call.
    SaverResult result;
    std::string error;
    ::Window window = 0;
    bool own = false;
    // A back buffer for -db, and for damage redraw to present its boxes from.
    const bool backBuffer = options.doubleBuffer || damageRedrawExpected(options.fullRedraw);
    ScreenPixelFormat format;
    format.secondBuffer = backBuffer;
    switch (target.kind) {
        case DrawTarget::givenWindow:
        case DrawTarget::rootWindow:
            window = measured;
            if (exists && wa.c_class == InputOutput) {
                format = chooseScreenPixelFormat(display, XScreenNumberOfScreen(wa.screen),
                                                 VelstradeView::pixelFormatAttributes, backBuffer,
                                                 XVisualIDFromVisual(wa.visual));
            }
            break;
        default:
            own = true;
            format = chooseScreenPixelFormat(display, DefaultScreen(display), VelstradeView::pixelFormatAttributes,
                                             backBuffer);
            window = createOwnWindow(display, options.windowWidth, options.windowHeight, options.placement, format,
                                     &error);
            break;
    }
    format.swapsWhole = options.doubleBuffer;
    // GL is set up on the screen once a config was found: GLUT's start-up
    // (a connection of its own, and GL on it) goes on beside the window's
    // and the views'. It comes after the screen's: two GL set-ups at once are
    // not safe in Mesa. The saver's connection, kept open to the end, then
    // holds the process's last GLX screen, whose closing at exit would unload
    // Mesa's driver.
    if (format.config != nullptr) glutFontsStart(DisplayString(display));
    if (own && window == 0) {
        result = faultWith(error);
    } else {
        if (own) waitUntilMapped(display, window, 2.0);
        result = runInWindow(options, display, window, own, target.perMonitor, refreshHz, format);
    }
    // GLUT's thread ends before the process does. A run that ended before
    // its text was needed starts no GLUT now: a connection and GL of their
    // own, only for freeglut to close them again at exit.
    glutFontsJoin();
    g_running.result = &result;  // what a cut in the last round trip reports
    // The connection stays open until the process ends: closing it unloads
    // Mesa's driver, whose process-lifetime allocations would then show up
    // as leaks of an unknown module under LeakSanitizer.
    static Display* keptOpen = nullptr;
    keptOpen = display;
    // After a stop, nothing more is asked of the server, which frees our
    // window when the process ends: a round trip would wait behind whatever
    // a client that floods the window has made the server queue for us.
    if (!takeSignalRequests().stop) {
        if (own && window != 0) XDestroyWindow(display, window);
        XSync(keptOpen, False);
    }
    g_running.result = nullptr;
    return result;
}
