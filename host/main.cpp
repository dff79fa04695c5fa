// velstrade: the traffic-world screen saver as an X11 program, standalone or
// as an XScreenSaver hack. This file owns the process: its descriptors and
// signals, the options, where log lines go, and the exit status. The whole
// flow of control:
//
//   main
//     openStandardDescriptors             fds 0-2 on /dev/null where closed
//     installSignalHandlers               TERM/INT: stop (at once until the loop runs), USR1: rebuild
//     parseOptions                        bad option or value: usage, exit 2; bad window id: exit 1
//     useProcessLog                       event lines: stamped on stderr (+ syslog)
//     runX11Saver                         host/x11/X11Saver.cpp
//       chooseDrawTarget                  -window-id > -root (XSCREENSAVER_WINDOW | root) > own window
//       XOpenDisplay                      faults: one line, exit 1; a lost server: exit 1 at any moment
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
//           X11EngineHost::takeEvents     signals, ConfigureNotify, DestroyNotify, Expose, close, keys, RandR
//           (rebuild)                     every view down, then made again (a new world each)
//           (monitors changed)            every view down, replaceWindows, a view in each new window
//           view->setFrameSize            on every real size change
//           for each view that can be seen, at its own clock:
//             view->animateOneFrame       tick: marks the view only
//             view->displayIfNeeded       at most once per frame slot
//               VelstradeView::drawRect   context current, frameStep: one step of the one world
//             FpsOverlay::draw            -fps: the view's rate and load
//             flushBuffer                 -db: swap
//           X11EngineHost::waitUntil      poll: X connection + signal wake-up, until any view's tick or slot
//         writeScreenshot                 --screenshot: every view's frame where its window lies
//         Engine::tearDown                the views go
//     --stats report                      totals, then each view's frames
//
// Depends on the options, the signals, the log sink and the X11 host.
#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/Options.h"
#include "host/ProcessLog.h"
#include "host/Signals.h"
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

}  // namespace

int main(int argc, char** argv) {
    // First, before anything opens a descriptor or a signal can be missed.
    if (!openStandardDescriptors()) return 1;
    if (!installSignalHandlers()) {
        std::fprintf(stderr, "velstrade: cannot set up signal handling\n");
        return 1;
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParseResult parsed = parseOptions(args);
    if (parsed.fault) {
        std::fprintf(stderr, "velstrade: %s\n", parsed.error.c_str());
        return 1;
    }
    if (!parsed.ok) {
        std::fprintf(stderr, "velstrade: %s\n%s", parsed.error.c_str(), usageText(argv[0]).c_str());
        return 2;
    }
    const Options& options = parsed.options;
    if (options.help) {
        std::fputs(usageText(argv[0]).c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("velstrade %s\n", VELSTRADE_VERSION);
        return 0;
    }

    mallopt(M_TRIM_THRESHOLD, heapTrimThresholdBytes);
    useProcessLog(options.syslog);
    const SaverResult result = runX11Saver(options);
    const EngineResult& engine = result.engine;

    if (options.stats) {
        const double meanMs = engine.frames > 0 ? 1000.0 * engine.frameSecondsTotal / engine.frames : 0;
        std::printf("frames: %ld\nmean frame time: %.3f ms\nworld build time: %.3f ms\nworlds built: %d\n",
                    engine.frames, meanMs, 1000.0 * result.worldBuildSeconds, result.worldsBuilt);
        for (std::size_t i = 0; i < engine.views.size(); ++i) {
            const ViewStats& view = engine.views[i];
            std::printf("view %zu: %ld frames, %.0fx%.0f, ", i + 1, view.frames, view.size.width, view.size.height);
            if (view.framePeriodSeconds > 0) {
                std::printf("paced at %.2f Hz\n", 1.0 / view.framePeriodSeconds);
            } else {
                std::printf("unpaced\n");
            }
        }
        if (result.firstFrameSeconds >= 0) {
            std::printf("first frame after process start: %.1f ms\n", 1000.0 * result.firstFrameSeconds);
        }
        std::printf("display refresh: %.2f Hz%s\n", result.refreshHz, result.refreshHz > 0 ? "" : " (unknown)");
        std::fflush(stdout);
    }
    if (!result.notice.empty()) std::fprintf(stderr, "velstrade: %s\n", result.notice.c_str());
    if (result.fault) {
        if (!result.error.empty()) std::fprintf(stderr, "velstrade: %s\n", result.error.c_str());
        return 1;
    }
    return 0;
}
