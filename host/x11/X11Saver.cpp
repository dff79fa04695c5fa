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
#include "host/power/PowerWatch.h"
#include "host/process/ProcessClock.h"
#include "host/process/Ending.h"
#include "host/process/Signals.h"
#include "host/x11/Monitors.h"
#include "host/saver/PngWriter.h"
#include "host/saver/RasteriserThreads.h"
#include "host/x11/Screenshot.h"
#include "host/x11/TargetSize.h"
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
const char noScreenshotLine[] =
    "velstrade: no screenshot written: the X server did not answer in time after the stop\n";

// How long a stop may take before it cuts the X connections: a frame and
// the teardown usually end within it, unless a round trip waits on a server
// that is stopped or swamped; one that does not still ends as the stop
// would, through the cut.
constexpr double lateStopSeconds = 0.04;
// A stop that is to write a screenshot first lets the frame in progress
// end and reads every view's frame back, which on a large root or a loaded
// machine takes a good part of a second: it has this long.
constexpr double screenshotStopSeconds = 5.0;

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

// What the start-up learned, handed on from step to step.
struct StartUp {
    DrawTarget target;
    Display* display = nullptr;
    ::Window window = 0;  // the target: the views go in it or in its children
    bool own = false;     // made by the saver
    bool exists = false;  // an existing target answered
    XWindowAttributes attributes{};  // of an existing target, read once
    double refreshHz = 0;
    ScreenPixelFormat format;
};

// The ending's report from what stands now: the process's end, should a
// handler have to make it. A screenshot not written yet is not, if the end
// comes through the cut: its frames were behind the connection.
void prepareEnd(const Options& options, SaverEnd end, const SaverResult& result, bool screenshotPending) {
    EndReport report = end(options, result);
    if (screenshotPending) report.cutLines = noScreenshotLine;
    prepareEndReport(report);
}

// GLUT comes up on a thread of its own (a connection of its own, and GL on
// it) beside the window's and the views' start-up. It comes after the
// screen's GL: two GL set-ups at once are not safe in Mesa. Xlib is safe on
// both threads: the process called XInitThreads before its first Xlib call.
void startGlut(const StartUp& up) {
    if (up.format.config != nullptr) glutFontsStart(DisplayString(up.display));
}

// Waits for GLUT's start-up to end (at once when it ended already, or never
// began); from then on a late stop cuts GLUT's connection with the saver's.
bool joinGlut(Display* display, std::string* error) {
    const bool ready = glutFontsInit(DisplayString(display), error);
    holdConnectionsToPeerOf(ConnectionNumber(display));
    return ready;
}

// At the end: waits for GLUT's start-up if one runs, and starts none. A run
// that ended before its text was needed makes no connection and GL of
// GLUT's only to leave them.
void endGlut(Display* display) {
    glutFontsJoin();
    holdConnectionsToPeerOf(ConnectionNumber(display));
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

// The saver in one window: views, GLUT joined, the loop, the screenshot,
// teardown.
SaverResult runInWindow(const Options& options, SaverEnd end, const StartUp& up) {
    Display* display = up.display;
    if (!up.own && !up.exists) return faultWith("window " + hexId(up.window) + " does not exist");
    if (!up.own) XSelectInput(display, up.window, StructureNotifyMask | ExposureMask);
    X11EngineHost host(display, up.window, up.own, up.format, up.target.perMonitor, up.refreshHz);

    SaverResult result;
    result.refreshHz = up.refreshHz;
    const bool screenshot = !options.screenshotPath.empty();
    const ViewFactory views = saverViews(options, result);
    EngineSettings settings{options.frames, options.showFps, options.delayMicros, {}};
    if (!options.fullRateOnBattery) settings.powerSaving = watchPower();
    // After every frame the ending's report counts it.
    settings.afterFrame = [&](const EngineResult& soFar) {
        SaverResult now = result;
        now.engine = soFar;
        now.firstFrameSeconds = host.firstFrameSeconds();
        prepareEnd(options, end, now, screenshot);
    };
    Engine engine(host, views, settings);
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
    if (!joinGlut(display, &error)) {
        if (connectionClosed(ConnectionNumber(display))) return faultWith(lostServerText);
        return faultWith("cannot start GLUT for the text: " + error);
    }
    // From here a stop request goes through the loop, which tears down. A
    // rebuild asked for during start-up is done already: the world is new.
    // A stop before the first frame ends counts every view, at none.
    result.engine = engine.resultSoFar();
    prepareEnd(options, end, result, screenshot);
    setProcessPhase(ProcessPhase::looping);
    if (takeSignalRequests().stop) return result;

    result.engine = engine.run();
    result.firstFrameSeconds = host.firstFrameSeconds();
    if (result.engine.outcome == EngineResult::viewFailed) {
        const SaverResult fault = failed();
        prepareEnd(options, end, fault, false);
        setProcessPhase(ProcessPhase::ending);
        return fault;
    }
    if (screenshot) {
        // The stop that ended the loop gets its screenshot; one asked for
        // while it is written ends the process at once, with the report as
        // it stands and the old file whole.
        prepareEnd(options, end, result, true);
        setProcessPhase(ProcessPhase::writingScreenshot);
        writeScreenshot(options.screenshotPath, engine, host, result);
    }
    prepareEnd(options, end, result, false);
    setProcessPhase(ProcessPhase::ending);
    engine.tearDown();
    return result;
}

// The target window's attributes, once: they say whether it exists, its
// size, screen and visual, for every step after.
void readTargetWindow(StartUp& up) {
    if (up.target.kind == DrawTarget::ownWindow) return;
    up.window = measuredWindow(up.target, DefaultRootWindow(up.display));
    up.exists = queryWindow(up.display, up.window, &up.attributes);
}

// The GL driver loads at the first GLX call: its thread count is set
// before, from the window the saver will draw in and its frame rate.
void chooseThreads(const Options& options, StartUp& up) {
    std::optional<DrawingSize> measuredSize;
    if (up.exists) measuredSize = {up.attributes.width, up.attributes.height};
    const DrawingSize size = drawingSize(up.target, options, measuredSize);
    up.refreshHz = displayRefreshHz(up.display, measuredWindow(up.target, DefaultRootWindow(up.display)));
    chooseRasteriserThreads(options, up.refreshHz, size.width, size.height);
}

// The pixel format is chosen once for the screen, before the window: our
// own window is made on its visual; a window that exists already (the
// root, one given by id) has its visual, and the choice is made on that.
// This is the first GLX call.
void choosePixelFormat(const Options& options, StartUp& up) {
    // A back buffer for -db, and for damage redraw to present its boxes from.
    const bool backBuffer = options.doubleBuffer || damageRedrawExpected(options.fullRedraw);
    up.format.secondBuffer = backBuffer;
    if (up.target.kind == DrawTarget::ownWindow) {
        up.format = chooseScreenPixelFormat(up.display, DefaultScreen(up.display),
                                            VelstradeView::pixelFormatAttributes, backBuffer);
    } else if (up.exists && up.attributes.c_class == InputOutput) {
        up.format = chooseScreenPixelFormat(up.display, XScreenNumberOfScreen(up.attributes.screen),
                                            VelstradeView::pixelFormatAttributes, backBuffer,
                                            XVisualIDFromVisual(up.attributes.visual));
    }
    up.format.swapsWhole = options.doubleBuffer;
}

// From the display's opening to the end of the views: every step hands
// what it learned to the next.
SaverResult runOnDisplay(const Options& options, SaverEnd end, StartUp& up) {
    readTargetWindow(up);
    chooseThreads(options, up);
    choosePixelFormat(options, up);
    std::string error;
    if (up.target.kind == DrawTarget::ownWindow) {
        up.own = true;
        up.window = createOwnWindow(up.display, options.windowWidth, options.windowHeight, options.placement,
                                    up.format, &error);
    }
    startGlut(up);
    if (up.own && up.window == 0) return faultWith(error);
    if (up.own) waitUntilMapped(up.display, up.window, 2.0);
    return runInWindow(options, end, up);
}

}  // namespace

ViewFactory saverViews(const Options& options, SaverResult& result,
                       std::function<void(ViewWindow& window, VelstradeView& view)> made) {
    const std::optional<unsigned> seed = options.seed;
    const bool fullRedraw = options.fullRedraw;
    return [seed, fullRedraw, &result, made](ViewWindow& window, Rect frame, bool isPreview) {
        std::unique_ptr<VelstradeView> view = VelstradeView::create(&window, frame, isPreview, seed);
        if (view) {
            view->chooseRedraw(fullRedraw);
            if (made) made(window, *view);
            result.worldBuildSeconds = view->worldBuildSeconds();
            ++result.worldsBuilt;
        }
        return std::unique_ptr<ScreenSaverView>(std::move(view));
    };
}

SaverResult runX11Saver(const Options& options, SaverEnd end) {
    // Before any other Xlib call: GLUT's start-up uses Xlib on a thread of
    // its own while the saver's thread does.
    XInitThreads();
    StartUp up;
    up.target = chooseDrawTarget(options, std::getenv("XSCREENSAVER_WINDOW"));
    if (up.target.kind == DrawTarget::invalid) return faultWith(up.target.error);

    const char* name = options.displayName.empty() ? nullptr : options.displayName.c_str();
    XSetIOErrorHandler(onConnectionFailed);  // the server may go while the connection is made
    up.display = XOpenDisplay(name);
    if (up.display == nullptr) {
        const char* shown = name ? name : std::getenv("DISPLAY");
        return faultWith(std::string("cannot open display \"") + (shown ? shown : "") + "\"" +
                         (shown ? "" : " (DISPLAY is not set)"));
    }
    dropSentEvents(up.display);
    holdConnection(ConnectionNumber(up.display));
    setLateStopSeconds(options.screenshotPath.empty() ? lateStopSeconds : screenshotStopSeconds);
    trapXErrors();

    SaverResult result = runOnDisplay(options, end, up);
    endGlut(up.display);  // GLUT's thread ends before the process does
    prepareEnd(options, end, result, false);
    setProcessPhase(ProcessPhase::ending);
    // After a stop, nothing more is asked of the server, which frees our
    // window when the process ends: a round trip would wait behind whatever
    // a client that floods the window has made the server queue for us.
    // The connection is never closed: the process ends with _exit, and
    // closing it would unload Mesa's driver before the leak check.
    if (!takeSignalRequests().stop) {
        if (up.own && up.window != 0) XDestroyWindow(up.display, up.window);
        XSync(up.display, False);
    }
    return result;
}
