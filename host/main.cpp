// velstrade: the traffic-world screen saver as an X11 program, standalone or
// as an XScreenSaver hack, or natively on a Wayland compositor. This file
// owns the process: its descriptors and signals, the options, where log
// lines go, and the exit status. The whole flow of control:
//
//   setUpProcess                        before main and every library's constructor (.preinit_array):
//     openStandardDescriptors             fds 0-2 on /dev/null where closed
//     installSignalHandlers               TERM/INT/HUP: stop, USR1: rebuild, ALRM: the late stop's cut,
//                                         SEGV/BUS: sent ones a stop, faults to the ending; set with the
//                                         requests blocked, then unblocked (host/process/Signals.cpp)
//     openEnding                          the end's state record and outputs (host/process/Ending.cpp):
//                                         phase starting; a stop before the first report waits for it
//   main
//     openProcessLog                      stderr written without waiting: lines that do not fit are counted
//     parseOptions                        bad option or value (a window id too): usage, exit 2
//     writeStandardOutput                 --help, --version: a failed write or close is exit 1
//     prepareEndReport                    the report of no frame: a stop from here on ends with it
//     useProcessLog, setLogSink           event lines: stamped on stderr (+ syslog)
//     chooseWaylandTarget                 -root, a compositor, nothing pointing at X11: the Wayland form first
//     runFirstForm                        the forms table: each wanted form in turn, until one can show it
//       makeWaylandForm | makeX11Form     host/wayland/WaylandSaver.cpp, host/x11/X11Saver.cpp
//       runSaver                          host/saver/SaverRun.cpp, the run written once:
//         form.connect                    X11: XInitThreads, chooseDrawTarget, XOpenDisplay (faults: one
//                                         line, exit 1; a lost server: exit 1 at any moment through
//                                         onConnectionFailed), dropSentEvents, holdConnection, trapXErrors;
//                                         Wayland: the compositor; with neither the layer shell nor
//                                         xdg-shell: not here, the X11 form next
//         setLateStopSeconds              a stop not done in 40 ms (5 s with --screenshot) cuts the
//                                         connections held: what waits fails, and in the loop the process
//                                         ends with the report so far
//         form.plan                       the size drawn at and the refresh (XRandR, the outputs; 60 Hz
//                                         when unknown; -delay wins)
//         chooseRasteriserThreads         LP_NUM_THREADS=0 when one thread keeps up, before GL loads
//         form.loadGl                     X11: the pixel format, once for the screen (the first GLX call),
//                                         the own window on its visual, GLUT started on a thread of its
//                                         own; Wayland: EGL (its text from GLUT's font records, read at
//                                         the connection: no X display)
//         form.startHost                  X11EngineHost (a child window per monitor with -root,
//                                         host/x11/Monitors.cpp, MonitorLayout.cpp) | WaylandEngineHost
//                                         (a window over each output: a layer surface, or fullscreen)
//         Engine::start                   host/engine/Engine.cpp; a view per window, by saverViews
//           VelstradeView::create         base init, pixel format, surface, world, subview,
//                                         setUpOpenGL, interval 0.0001 s
//           view->setFrameSize            the first size
//           view->startAnimation
//         form.textReady                  GLUT's thread joined; its connection held to be cut too
//         (phase looping)                 a stop goes through the loop; the end report prepared,
//                                         every view in it at no frame
//         Engine::run                     until stop, --frames, close, q/Esc, window gone
//           host->takeEvents              signals; a batch: sizes, exposes, windows gone, close, keys,
//                                         monitors or outputs changed
//           (rebuild)                     every view down, then made again (a new world each)
//           (monitors changed)            every view down, replaceWindows, a view in each new window
//           view->setFrameSize            on every real size change
//           for each view that can be seen, at its own clock:
//             view->animateOneFrame       tick: marks the view only
//             beginDamageFrame            as damage redraw was decided (again when the window presents
//                                         otherwise): the frame is recorded, or goes straight to GL
//             view->displayIfNeeded       at most once per frame slot
//               VelstradeView::drawRect   context current, frameStep: one step of the one world
//             FpsOverlay::draw            -fps: the view's rate and load
//             presentFrame                the record sent (whole or the damage), then presented: the
//                                         damage boxes alone (glXCopySubBufferMESA, or the boxes copied
//                                         to the compositor's buffer), or whole
//             afterFrame                  the end report prepared again, with this frame
//           host->waitUntil               poll: the connection + signal wake-up, until a tick or slot
//         form.loopEnded                  Wayland: the compositor lost (exit 1), every output gone (notice)
//         writeScreenshot                 --screenshot, phase writingScreenshot: form.placeScreenshot,
//                                         each frame read where it lies; a new stop ends the process at once
//         (form.teardownPhase)            the end report prepared from the result; ending on X11, looping
//                                         on Wayland (the driver may wait on the compositor there)
//         Engine::tearDown                the views go
//         form.tearDown                   the host's windows, GLUT's thread joined, the own window
//                                         destroyed unless a stop came; Wayland: EGL and the connection
//     prepareEndReport, writeEnd          phase ending, also for a fault before the display opened
//       writeStandardOutput               --stats report: totals, then each view's frames; waits for
//                                         its reader, unless a stop is asked
//       logSaverText                      notice, error: one line each, outside text escaped
//     finishProcessLog, endProcess        the connections cut, the leak check, _exit: no exit handler
//                                         waits on the X server
//
// Depends on the options, the process's signals, ending and log, the run
// (host/saver/) and the two forms, which only main knows by name.
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/LineText.h"
#include "host/Options.h"
#include "host/process/Ending.h"
#include "host/process/Output.h"
#include "host/process/ProcessLog.h"
#include "host/process/Signals.h"
#include "host/saver/SaverRun.h"
#include "host/wayland/WaylandSaver.h"
#include "host/wayland/WaylandTarget.h"
#include "host/x11/X11Saver.h"
#include "sim/EventLog.h"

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

// Writes the end main has come to; its exit status.
int writeEnd(const EndReport& report) {
    int status = report.status;
    if (!report.standardOutput.empty() && standardOutputStatus(report.standardOutput) != 0) status = 1;
    logSaverText(report.lines);
    return status;
}

[[noreturn]] void finish(int status) {
    finishProcessLog();
    endProcess(status);
}

// The forms of the saver, tried in order: the first whose platform can
// show it runs it. -root on a Wayland compositor draws there natively (on
// the layer shell, or fullscreen without it); everything else is the X11
// form.
struct FormRow {
    bool (*wanted)(const WaylandTarget& wayland);
    std::unique_ptr<SaverForm> (*make)(const Options& options, const WaylandTarget& wayland);
};
const FormRow forms[] = {
    {[](const WaylandTarget& wayland) { return wayland.native; },
     [](const Options& options, const WaylandTarget& wayland) { return makeWaylandForm(options, wayland.outputName); }},
    {[](const WaylandTarget&) { return true; },
     [](const Options& options, const WaylandTarget&) { return makeX11Form(options); }},
};

SaverResult runFirstForm(const Options& options, const WaylandTarget& wayland) {
    for (const FormRow& row : forms) {
        if (!row.wanted(wayland)) continue;
        const std::unique_ptr<SaverForm> form = row.make(options, wayland);
        if (std::optional<SaverResult> result = runSaver(options, *form)) return *result;
    }
    return faultWith("no form of the saver can show it here");
}

// The process's descriptors and handlers, before anything opens a
// descriptor or a signal can be missed: the dynamic loader runs this before
// any library's constructor and before main, so a stop is caught from the
// first instruction of the program's own. Only the loader's mapping and
// relocation come before it, where nothing can catch a signal.
bool g_descriptorsOpen = false;
bool g_handled = false;

void setUpProcess(int, char**, char**) {
    g_descriptorsOpen = openStandardDescriptors();
    if (!g_descriptorsOpen) return;
    g_handled = installSignalHandlers();
    openEnding();
}

__attribute__((section(".preinit_array"), used)) void (*const g_setUpProcess)(int, char**, char**) = setUpProcess;

}  // namespace

int main(int argc, char** argv) {
    if (!g_descriptorsOpen) return 1;
    const bool handled = g_handled;
    openProcessLog();
    if (!handled) {
        logSaverLine("cannot set up signal handling");
        finish(1);
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParseResult parsed = parseOptions(args);
    if (!parsed.ok) {
        logSaverLine(parsed.error);
        logSaverText(usageText(argv[0]));
        finish(2);
    }
    const Options& options = parsed.options;
    if (options.help) finish(standardOutputStatus(usageText(argv[0])));
    if (options.version) finish(standardOutputStatus(std::string("velstrade ") + VELSTRADE_VERSION + "\n"));

    // A stop that comes before the run has a report of its own ends with
    // this one: no frame, no view, no first frame.
    prepareEndReport(endReport(options, SaverResult{}));
    mallopt(M_TRIM_THRESHOLD, heapTrimThresholdBytes);
    useProcessLog(options.syslog);
    setLogSink(logEventLine);
    const WaylandTarget wayland = chooseWaylandTarget(
        options, {std::getenv("WAYLAND_SOCKET"), std::getenv("WAYLAND_DISPLAY"), std::getenv("XSCREENSAVER_WINDOW"),
                  std::getenv("SWAYLOCK_PLUGIN_OUTPUT_NAME")});
    const SaverResult result = runFirstForm(options, wayland);
    // Whatever ended the saver, a stop from here on goes through this end.
    const EndReport report = endReport(options, result);
    prepareEndReport(report);
    setProcessPhase(ProcessPhase::ending);
    finish(writeEnd(report));
}
