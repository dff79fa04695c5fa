// The saver on an X display: opens it, picks the window by XScreenSaver's
// rules, and runs the engine (host/engine/Engine.h) on an X11 host whose
// events are the window's and the process's signals. Reports how it ended;
// main turns that into the exit status. Depends on the options only here;
// Xlib, GLX and XRandR inside.
#pragma once

#include <string>

#include "host/Options.h"
#include "host/engine/Engine.h"
#include "host/saver/SaverResult.h"
#include "host/process/Ending.h"

// How the process says how the saver ended: the end report and the exit
// status that follow from a result. runX11Saver prepares it with the
// ending after every frame and at every change of phase, so that a stop
// that must end the process from a handler says what main would say.
using SaverEnd = EndReport (*)(const Options& options, const SaverResult& result);

SaverResult runX11Saver(const Options& options, SaverEnd end);

class VelstradeView;
// The saver's views, for either form: each builds the world, seeded as
// asked, redraws as the options say, and is counted in `result`; `made`,
// when given, sees each view made in its window.
ViewFactory saverViews(const Options& options, SaverResult& result,
                       std::function<void(ViewWindow& window, VelstradeView& view)> made = {});
