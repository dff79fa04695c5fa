// velstrade: the traffic-world screen saver as an X11 program, standalone or
// as an XScreenSaver hack. This file reads the options and decides the exit
// status; Engine.cpp runs the saver. The whole flow of control:
//
//   main
//     parseOptions                        bad option or value: usage, exit 2
//     usePlatformLog                      event lines: stderr (+ syslog)
//     runEngine
//       chooseDrawTarget                  -window-id > -root (XSCREENSAVER_WINDOW | root) > own window
//       XOpenDisplay, createOwnWindow     faults: one line, exit 1
//       glutFontsInit                     once per process, same display
//       Session::run
//         probe the window's GLX visual
//         displayRefreshHz                XRandR; 60 Hz when unknown; -delay wins
//         VelstradeView::create           base init, pixel format, surface, world, subview,
//                                         setUpOpenGL, interval 0.0001 s
//         view->setFrameSize              first size; again on every real ConfigureNotify
//         view->startAnimation
//         loop until TERM/INT, --frames, close, q/Esc, window destroyed
//           takeSignalRequests            USR1: tear down, create a new view (new world)
//           handleEvents                  ConfigureNotify, DestroyNotify, Expose, close, keys
//           view->animateOneFrame         tick: marks the view only
//           view->displayIfNeeded         at most once per frame slot
//             VelstradeView::drawRect     context current, frameStep
//             FpsOverlay::draw            -fps
//             flushBuffer                 -db: swap
//           poll                          X connection + signal pipe, until tick or slot
//         finish                          stopAnimation, --screenshot, teardown
//     --stats report
//
// Depends on the engine, the options and Xlib (for the lost-server handler).
#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/Engine.h"
#include "host/Options.h"
#include "host/PlatformLog.h"
#include "host/RasteriserThreads.h"
#include "host/Signals.h"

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

    chooseRasteriserThreads(options);  // before anything loads the GL driver
    mallopt(M_TRIM_THRESHOLD, heapTrimThresholdBytes);
    usePlatformLog(options.syslog);
    const EngineResult result = runEngine(options);

    if (options.stats) {
        const double meanMs = result.frames > 0 ? 1000.0 * result.frameSecondsTotal / result.frames : 0;
        std::printf("frames: %ld\nmean frame time: %.3f ms\nworld build time: %.3f ms\nworlds built: %d\n", result.frames,
                    meanMs, 1000.0 * result.worldBuildSeconds, result.worldsBuilt);
        if (result.firstFrameSeconds >= 0) {
            std::printf("first frame after process start: %.1f ms\n", 1000.0 * result.firstFrameSeconds);
        }
        std::printf("display refresh: %.2f Hz%s\n", result.refreshHz, result.refreshHz > 0 ? "" : " (unknown)");
        std::fflush(stdout);
    }
    if (!result.notice.empty()) std::fprintf(stderr, "velstrade: %s\n", result.notice.c_str());
    if (result.outcome == EngineResult::fault) {
        if (!result.error.empty()) std::fprintf(stderr, "velstrade: %s\n", result.error.c_str());
        return 1;
    }
    return 0;
}
