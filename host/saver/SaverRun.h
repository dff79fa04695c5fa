// The saver's run, written once for every form: the thread count, GL, the
// views, the engine's loop, the screenshot and teardown, with every change
// of the process's phase and every end report prepared for a stop that must
// end the process from a handler. Depends on the engine, the saver's view,
// the process's ending and signals and the PNG writer; no window system.
#pragma once

#include <optional>

#include "host/Options.h"
#include "host/engine/Engine.h"
#include "host/process/Ending.h"
#include "host/saver/SaverForm.h"
#include "host/saver/SaverResult.h"

// How long a stop may take before it cuts the connections: a frame and the
// teardown usually end within it, unless a round trip waits on a display
// that is stopped or swamped; one that does not still ends as the stop
// would, through the cut.
constexpr double lateStopSeconds = 0.04;
// A stop that is to write a screenshot first lets the frame in progress end
// and reads every view's frame back, which on a large root or a loaded
// machine takes a good part of a second: it has this long.
constexpr double screenshotStopSeconds = 5.0;

// The saver shown by `form`, start to end; nothing when the form cannot
// show it here (the next form is tried).
std::optional<SaverResult> runSaver(const Options& options, SaverForm& form);

// The saver's views: each builds the world, seeded as asked, redraws as
// the options say, and is counted in `result`.
ViewFactory saverViews(const Options& options, SaverResult& result);

// The saver's end as it goes out: --stats for standard output, then the
// notice and the fault's line; the exit status.
EndReport endReport(const Options& options, const SaverResult& result);

// A result that says only what failed.
SaverResult faultWith(std::string error);
