// What --stats prints at the saver's end: the run's totals, a line per view,
// each view's time unseen, the first frame and the display's refresh rate,
// in that order (the man page's --stats lists the same lines). Depends on
// the saver's result (host/saver/SaverResult.h) alone.
#pragma once

#include <string>

#include "host/saver/SaverResult.h"

// A view's frames count from when the view was made: each new world (USR1,
// monitors that change) makes new views, whose counts start again; frames:
// counts the whole run.
std::string statsReport(const SaverResult& result);
