// How the saver's run ended, in either form: the engine's result and what
// the run adds to it (a fault's line, a notice, the first frame's time,
// the refresh it was paced at, the worlds built). main turns it into the
// end report and the exit status; --stats prints it. No window system.
#pragma once

#include <string>

#include "host/engine/Engine.h"

struct SaverResult {
    EngineResult engine;
    bool fault = false;   // nothing could be shown, or the screenshot failed
    std::string error;    // for a fault: one line saying why
    std::string notice;   // a line worth saying that changes nothing (no screenshot, say)
    double firstFrameSeconds = -1;  // from process start to the first frame on screen
    double refreshHz = 0;           // what XRandR said; 0 unknown
    bool pacedByCompositor = false; // frames drawn when a Wayland compositor asks
    bool sightUnknown = false;      // it asks for frames of covered windows too:
                                    // unseen time is at least what was told
    double worldBuildSeconds = 0;   // of the last world built
    int worldsBuilt = 0;            // one per view made: every creation builds it
};
