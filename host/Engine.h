// The engine: opens the display, picks the window, makes the view and runs
// its life (create, resize, tick, redraw, teardown) until it is told to
// stop. Reports how it ended; main turns that into the exit status.
// Depends on Xlib, GLX, XRandR (through the host files) and the view.
#pragma once

#include <string>

#include "host/Options.h"

struct EngineResult {
    enum Outcome {
        finished,    // frames done, window closed, q/Escape, TERM or INT
        windowGone,  // the window it drew on was destroyed under it
        fault,       // nothing could be shown: `error` says why (may be empty
                     // when the line went to the event log already)
    } outcome = finished;
    std::string error;
    std::string notice;  // a line worth saying that changes nothing (no screenshot, say)

    long frames = 0;
    double frameSecondsTotal = 0;   // inside drawRect and presenting
    double worldBuildSeconds = 0;   // of the last world built
    int worldsBuilt = 0;            // one per view made: USR1 adds one
    double firstFrameSeconds = -1;  // from process start to the first frame on screen
    double refreshHz = 0;           // what XRandR said; 0 unknown
};

EngineResult runEngine(const Options& options);
