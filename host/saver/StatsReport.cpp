// The --stats report, as text: one "name: value" line each.
#include "host/saver/StatsReport.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// printf onto the end of `text`.
void appendf(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& text, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length > 0) text.append(line, std::min(static_cast<std::size_t>(length), sizeof line - 1));
}

}  // namespace

std::string statsReport(const SaverResult& result) {
    const EngineResult& engine = result.engine;
    const double meanMs = engine.frames > 0 ? 1000.0 * engine.frameSecondsTotal / engine.frames : 0;
    std::string report;
    appendf(report, "frames: %ld\nmean frame time: %.3f ms\nworld build time: %.3f ms\nworlds built: %d\n",
            engine.frames, meanMs, 1000.0 * result.worldBuildSeconds, result.worldsBuilt);
    for (std::size_t i = 0; i < engine.views.size(); ++i) {
        const ViewStats& view = engine.views[i];
        appendf(report, "view %zu: %ld frames, %.0fx%.0f, ", i + 1, view.frames, view.size.width, view.size.height);
        // Why the rate is half the refresh, when it is.
        const char* why = powerSavingText(view.halvedFor);
        if (result.pacedByCompositor && why != nullptr) {
            appendf(report, "paced by the compositor, at most %.2f Hz (%s)\n", 1.0 / view.framePeriodSeconds, why);
        } else if (result.pacedByCompositor) {
            appendf(report, "paced by the compositor\n");
        } else if (view.framePeriodSeconds > 0 && why != nullptr) {
            appendf(report, "paced at %.2f Hz (%s)\n", 1.0 / view.framePeriodSeconds, why);
        } else if (view.framePeriodSeconds > 0) {
            appendf(report, "paced at %.2f Hz\n", 1.0 / view.framePeriodSeconds);
        } else {
            appendf(report, "unpaced\n");
        }
    }
    // Where the compositor asks for frames of covered windows too, a view
    // asked for frames may still have been covered: what it was unseen is
    // a lower bound, and none at all is no knowledge.
    for (std::size_t i = 0; i < engine.views.size(); ++i) {
        const double unseen = engine.views[i].unseenSeconds;
        if (!result.sightUnknown) {
            appendf(report, "view %zu unseen: %.3f s\n", i + 1, unseen);
        } else if (unseen > 0) {
            appendf(report, "view %zu unseen: at least %.3f s (the compositor asks for frames of covered windows)\n",
                    i + 1, unseen);
        } else {
            appendf(report, "view %zu unseen: unknown (the compositor asks for frames of covered windows)\n", i + 1);
        }
    }
    if (result.firstFrameSeconds >= 0) {
        appendf(report, "first frame after process start: %.1f ms\n", 1000.0 * result.firstFrameSeconds);
    }
    if (result.refreshHz > 0) {
        appendf(report, "display refresh: %.2f Hz\n", result.refreshHz);
    } else {
        appendf(report, "display refresh: unknown\n");
    }
    return report;
}
