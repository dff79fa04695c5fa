// velstrade: the traffic-world screen saver as an X11 program, standalone or
// as an XScreenSaver hack, or natively on a Wayland compositor. This file
// owns the process: its descriptors and signals, the options, where log
// lines go, and the exit status. The whole
// flow of control:
//
//   main
//     openStandardDescriptors             fds 0-2 on /dev/null where closed
//     installSignalHandlers               TERM/INT: stop (at once until the loop runs), USR1: rebuild;
//                                         all set with them blocked, then unblocked
//     openProcessLog                      stderr written without waiting: lines that do not fit are counted
//     parseOptions                        bad option or value (a window id too): usage, exit 2
//     writeStandardOutput                 --help, --version: a failed write or close is exit 1
//     useProcessLog                       event lines: stamped on stderr (+ syslog)
//     chooseWaylandTarget                 -root, a compositor, nothing pointing at X11: the Wayland form
//     runWaylandSaver                     host/wayland/WaylandSaver.cpp: a layer surface and a view per
//                                         output, paced by frame callbacks; else, or with no layer shell:
//     runX11Saver                         host/x11/X11Saver.cpp
//       chooseDrawTarget                  -window-id > -root (XSCREENSAVER_WINDOW | root) > own window
//       XOpenDisplay                      faults: one line, exit 1; a lost server: exit 1 at any moment
//       dropSentEvents                    what other clients send is dropped as it is read (not a close, q, Esc)
//       cutConnectionOnLateStop           a stop not done in 40 ms shuts the connection: what waits fails
//       displayRefreshHz                  XRandR; 60 Hz when unknown; -delay wins
//       chooseRasteriserThreads           LP_NUM_THREADS=0 when one thread keeps up, before GL loads
//       chooseScreenPixelFormat           once for the screen, the first GLX call; every view's window takes it
//       createOwnWindow                   on the format's visual; or the root, or the given window
//       runInWindow
//         X11EngineHost                   the windows views go in: the target itself, or with -root
//           screenMonitors, placeViews    a child window per monitor it covers (host/x11/Monitors.cpp)
//         Engine::start                   host/engine/Engine.cpp; a view per window, by the factory
//           VelstradeView::create         base init, pixel format, surface, world, subview,
//                                         setUpOpenGL, interval 0.0001 s
//           view->setFrameSize            the first size
//           view->startAnimation
//         glutFontsInit                   once per process, same display
//         Engine::run                     until stop, --frames, close, q/Esc, window gone
//           X11EngineHost::takeEvents     signals; a batch: ConfigureNotify, Expose (the server's), DestroyNotify,
//                                         close, keys, RandR
//           (rebuild)                     every view down, then made again (a new world each)
//           (monitors changed)            every view down, replaceWindows, a view in each new window
//           view->setFrameSize            on every real size change
//           for each view that can be seen, at its own clock:
//             view->animateOneFrame       tick: marks the view only
//             beginDamageFrame            damageRedrawOn asked: the frame is recorded, or goes straight to GL
//             view->displayIfNeeded       at most once per frame slot
//               VelstradeView::drawRect   context current, frameStep: one step of the one world
//             FpsOverlay::draw            -fps: the view's rate and load
//             presentFrame                the record sent (whole or the damage), then presented: the
//                                         damage boxes alone (glXCopySubBufferMESA), or whole
//           X11EngineHost::waitUntil      poll: X connection + signal wake-up, until any view's tick or slot
//         writeScreenshot                 --screenshot: every view's frame where its window lies
//         Engine::tearDown                the views go
//     reportEnd                           also from runX11Saver for a stop that cut the connection
//       writeStandardOutput               --stats report: totals, then each view's frames; waits for
//                                         its reader, unless a stop is asked
//       logSaverLine                      notice, error: one line each, outside text escaped
//
// Depends on the options, the signals, the log sink, the --stats report and the X11 and Wayland hosts.
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/Options.h"
#include "host/Output.h"
#include "host/ProcessLog.h"
#include "host/Signals.h"
#include "host/StatsReport.h"
#include "host/wayland/WaylandSaver.h"
#include "host/wayland/WaylandTarget.h"
#include "host/x11/X11Saver.h"

#ifndef VELSTRADE_VERSION
#define VELSTRADE_VERSION "unknown"
#endif

namespace {

// Mesa's software renderer frees and allocates its working buffers anew on
// every frame. With glibc's default trim threshold the top of the heap goes
// back to the kernel each time and comes back as fresh zeroed pages on the
// next frame: about a third of each frame on llvmpipe went to page faults.
// Keeping that memory costs no more than the peak the process reaches anyway.
constexpr int heapTrimThresholdBytes = 64 << 20;

// Writes `text` whole to standard output and closes it; false, with the
// reason in `error`, when a write or the close fails. It waits for a reader
// that is slow to take it, though not once a stop is asked.
bool writeStandardOutput(const std::string& text, std::string& error) {
    Output out = openOutput(STDOUT_FILENO);
    std::size_t at = 0;
    while (error.empty() && at < text.size()) {
        const ssize_t n = writeNow(out, text.data() + at, text.size() - at);
        if (n > 0) {
            at += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            error = std::strerror(errno);
        } else if (stopAsked()) {
            error = "a stop came while it was full";
        } else {
            waitWritable(out, -1, signalWakeFd());
        }
    }
    closeOutput(out);
    if (close(STDOUT_FILENO) != 0 && error.empty()) error = std::strerror(errno);
    return error.empty();
}

int standardOutputStatus(const std::string& text) {
    std::string error;
    if (writeStandardOutput(text, error)) return 0;
    logSaverLine("cannot write to standard output: " + error);
    return 1;
}

int finish(int status) {
    finishProcessLog();
    return status;
}

// The saver's end: --stats on standard output, then the notice and the
// fault's line; the exit status.
int reportEnd(const Options& options, const SaverResult& result) {
    int status = result.fault ? 1 : 0;
    if (options.stats && standardOutputStatus(statsReport(result)) != 0) status = 1;
    if (!result.notice.empty()) logSaverLine(result.notice);
    if (result.fault && !result.error.empty()) logSaverLine(result.error);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // First, before anything opens a descriptor or a signal can be missed.
    if (!openStandardDescriptors()) return 1;
    const bool handled = installSignalHandlers();
    openProcessLog();
    if (!handled) {
        logSaverLine("cannot set up signal handling");
        return finish(1);
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParseResult parsed = parseOptions(args);
    if (!parsed.ok) {
        logSaverLine(parsed.error);
        logSaverText(usageText(argv[0]));
        return finish(2);
    }
    const Options& options = parsed.options;
    if (options.help) return finish(standardOutputStatus(usageText(argv[0])));
    if (options.version) return finish(standardOutputStatus(std::string("velstrade ") + VELSTRADE_VERSION + "\n"));

    mallopt(M_TRIM_THRESHOLD, heapTrimThresholdBytes);
    useProcessLog(options.syslog);
    // -root on a Wayland compositor draws there natively; everything else
    // is the X11 form.
    const WaylandTarget wayland = chooseWaylandTarget(
        options, {std::getenv("WAYLAND_SOCKET"), std::getenv("WAYLAND_DISPLAY"), std::getenv("XSCREENSAVER_WINDOW"),
                  std::getenv("SWAYLOCK_PLUGIN_OUTPUT_NAME")});
    bool noLayerShell = false;
    SaverResult result;
    if (wayland.native) result = runWaylandSaver(options, wayland.outputName, &noLayerShell);
    if (!wayland.native || noLayerShell) result = runX11Saver(options, reportEnd);
    return finish(reportEnd(options, result));
}
