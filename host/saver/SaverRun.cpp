// The saver's run for every form. The flow, with the phase a stop meets:
//
//   runSaver
//     form.connect                 notHere: nothing (main tries the next form)
//     setLateStopSeconds           0.04 s, 5 s with --screenshot
//     form.plan                    the size and refresh to draw at
//     chooseRasteriserThreads      before the GL driver loads
//     form.loadGl                  the driver, the own window, the fonts started
//     form.startHost               the host's windows
//     Engine::start                a view per window, by saverViews
//     form.textReady               the fonts up
//     (looping)                    the end report prepared, every view at no frame
//     Engine::run                  afterFrame: the report prepared again
//     form.loopEnded               a lost compositor, windows gone
//     writeScreenshot              (writingScreenshot) --screenshot: the frames placed, read, written
//     (form.teardownPhase)         the report prepared from the result
//     Engine::tearDown, form.tearDown
//
// Depends on the engine, the saver's view, the process's ending and
// signals, the power watch, the thread rule, the --stats report and the
// PNG writer.
#include "host/saver/SaverRun.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "host/LineText.h"
#include "host/saver/StatsReport.h"
#include "host/power/PowerWatch.h"
#include "host/process/Signals.h"
#include "host/saver/PngWriter.h"
#include "host/saver/RasteriserThreads.h"
#include "host/view/VelstradeView.h"

namespace {

// The ending's report from what stands now: the process's end, should a
// handler have to make it. A screenshot not written yet is not, if the end
// comes through the cut: its frames were behind the connection.
void prepareEnd(const Options& options, const SaverResult& result, const char* cutLine) {
    EndReport report = endReport(options, result);
    if (cutLine != nullptr) report.cutLines = cutLine;
    prepareEndReport(report);
}

std::string outOfMemoryFor(const std::string& path, int width, int height) {
    return "cannot write " + path + ": " + std::strerror(ENOMEM) + " for an image of " + std::to_string(width) +
           " x " + std::to_string(height);
}

// The last frame as a PNG, when one was asked for and can be had: each
// frame the form places, where it lies, on an image as large as they reach.
void writeScreenshot(const std::string& path, Engine& engine, SaverForm& form, SaverResult& result) {
    std::vector<PlacedFrame> placed;
    const std::string nothing = form.placeScreenshot(engine, result.engine.frames, &placed);
    if (!nothing.empty()) {
        result.notice = nothing;
        return;
    }
    int width = 0, height = 0;
    for (const PlacedFrame& p : placed) {
        width = std::max(width, p.x + p.width);
        height = std::max(height, p.y + p.height);
    }
    result.fault = true;
    std::vector<std::uint8_t> image, frame;
    try {
        image.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    } catch (const std::bad_alloc&) {
        result.error = outOfMemoryFor(path, width, height);
        return;
    }
    for (const PlacedFrame& p : placed) {
        if (!form.readScreenshotFrame(engine, p, &frame, &result.error)) {
            result.error = "cannot write " + path + ": " + result.error;
            return;
        }
        if (frame.empty()) continue;
        for (int y = 0; y < p.height; ++y) {
            const int ty = p.y + y;
            if (ty < 0 || ty >= height) continue;
            for (int x = 0; x < p.width; ++x) {
                const int tx = p.x + x;
                if (tx < 0 || tx >= width) continue;
                for (int c = 0; c < 3; ++c) {
                    image[(static_cast<std::size_t>(ty) * width + tx) * 3 + c] =
                        frame[(static_cast<std::size_t>(y) * p.width + x) * 3 + c];
                }
            }
        }
    }
    result.fault = !writePng(path, width, height, image, &result.error);
}

// From the views' start to the end of the loop, on the form's host; they stand when
// it returns, for the screenshot and teardown. `cutLine`: what a cut during
// the screenshot says, when one is to be written.
void runViews(const Options& options, SaverForm& form, Engine& engine, SaverResult& result, const char* cutLine) {
    if (!engine.start()) {
        result.fault = true;
        result.error = form.viewFailure(engine.failedWindow());
        return;
    }
    // A stop while the text's fonts come up counts every view, at none.
    result.engine = engine.resultSoFar();
    prepareEnd(options, result, cutLine);
    std::string error;
    switch (form.textReady(&error)) {
        case SaverForm::Text::ready:
            break;
        case SaverForm::Text::failed:
            result.fault = true;
            result.error = "cannot start GLUT for the text: " + error;
            return;
        case SaverForm::Text::connectionLost:
            result.fault = true;
            result.error = error;
            return;
    }
    // From here a stop request goes through the loop, which tears down. A
    // rebuild asked for during start-up is done already: the world is new.
    // A stop before the first frame ends counts every view, at none.
    result.engine = engine.resultSoFar();
    prepareEnd(options, result, cutLine);
    setProcessPhase(ProcessPhase::looping);
    if (takeSignalRequests().stop) return;

    result.engine = engine.run();
    result.firstFrameSeconds = form.firstFrameSeconds();
    if (result.engine.outcome == EngineResult::viewFailed) {
        result.fault = true;
        result.error = form.viewFailure(engine.failedWindow());
        return;
    }
    form.loopEnded(result);
    if (!result.fault && !options.screenshotPath.empty()) {
        // The stop that ended the loop gets its screenshot; one asked for
        // while it is written ends the process at once, with the report as
        // it stands and the old file whole.
        prepareEnd(options, result, cutLine);
        setProcessPhase(ProcessPhase::writingScreenshot);
        writeScreenshot(options.screenshotPath, engine, form, result);
    }
}

// From the connection to the views' end: every failure a fault, every end
// through the form's teardown.
void runConnected(const Options& options, SaverForm& form, SaverResult& result) {
    if (const std::optional<DrawingPlan> plan = form.plan()) {
        chooseRasteriserThreads(options, plan->refreshHz, plan->width, plan->height);
    }
    std::string error;
    if (!form.loadGl(&error)) {
        result = faultWith(error);
        return;
    }
    EngineHost* host = form.startHost(&error);
    if (host == nullptr) {
        result = faultWith(error);
        return;
    }
    const Pacing pacing = form.pacing();
    result.refreshHz = pacing.refreshHz;
    result.pacedByCompositor = pacing.byCompositor;
    result.sightUnknown = pacing.sightUnknown;
    EngineSettings settings{options.frames, options.showFps, options.delayMicros, {}};
    // Half the rate on battery, or in the power-saver profile.
    if (!options.fullRateOnBattery) settings.powerSaving = watchPower();
    const char* cutLine = options.screenshotPath.empty() ? nullptr : form.screenshotCutLine();
    // After every frame the ending's report counts it.
    settings.afterFrame = [&](const EngineResult& soFar) {
        SaverResult now = result;
        now.engine = soFar;
        now.firstFrameSeconds = form.firstFrameSeconds();
        prepareEnd(options, now, cutLine);
    };
    Engine engine(*host, saverViews(options, result), settings);
    runViews(options, form, engine, result, cutLine);
    prepareEnd(options, result, nullptr);
    setProcessPhase(form.teardownPhase());
    engine.tearDown();
}

}  // namespace

SaverResult faultWith(std::string error) {
    SaverResult result;
    result.fault = true;
    result.error = std::move(error);
    return result;
}

std::optional<SaverResult> runSaver(const Options& options, SaverForm& form) {
    std::string error;
    switch (form.connect(&error)) {
        case SaverForm::Connection::made:
            break;
        case SaverForm::Connection::failed:
            return faultWith(error);
        case SaverForm::Connection::notHere:
            return std::nullopt;
    }
    setLateStopSeconds(options.screenshotPath.empty() ? lateStopSeconds : screenshotStopSeconds);
    SaverResult result;
    runConnected(options, form, result);
    // Whatever ended it, the form lets go in the teardown's phase, with the
    // report of the result prepared.
    prepareEnd(options, result, nullptr);
    setProcessPhase(form.teardownPhase());
    form.tearDown();
    prepareEnd(options, result, nullptr);
    setProcessPhase(ProcessPhase::ending);
    return result;
}

ViewFactory saverViews(const Options& options, SaverResult& result) {
    const std::optional<unsigned> seed = options.seed;
    const bool fullRedraw = options.fullRedraw;
    return [seed, fullRedraw, &result](ViewWindow& window, Rect frame, bool isPreview) {
        std::unique_ptr<VelstradeView> view = VelstradeView::create(&window, frame, isPreview, seed);
        if (view) {
            view->chooseRedraw(fullRedraw);
            result.worldBuildSeconds = view->worldBuildSeconds();
            ++result.worldsBuilt;
        }
        return std::unique_ptr<ScreenSaverView>(std::move(view));
    };
}

EndReport endReport(const Options& options, const SaverResult& result) {
    EndReport report;
    report.status = result.fault ? 1 : 0;
    if (options.stats) report.standardOutput = statsReport(result);
    if (!result.notice.empty()) report.lines += "velstrade: " + escapedForLine(result.notice) + "\n";
    if (result.fault && !result.error.empty()) report.lines += "velstrade: " + escapedForLine(result.error) + "\n";
    return report;
}
