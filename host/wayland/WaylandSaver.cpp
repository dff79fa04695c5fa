// The saver on a Wayland compositor: connection, the text's fonts, EGL,
// windows, views, the loop, the screenshot, teardown. Depends on the Wayland
// host's files, the engine, the saver's view, GLUT's fonts and the PNG writer.
#include "host/wayland/WaylandSaver.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "draw/GlutFonts.h"
#include "host/process/ProcessLog.h"
#include "host/process/Ending.h"
#include "host/process/Signals.h"
#include "host/view/VelstradeView.h"
#include "host/wayland/LayerWindow.h"
#include "host/wayland/WaylandDisplay.h"
#include "host/wayland/WaylandEngineHost.h"
#include "host/wayland/WaylandGl.h"
#include "host/saver/PngWriter.h"
#include "host/saver/RasteriserThreads.h"

namespace {

// The end report as it stands, for a stop that must end the process from
// a handler.
void prepareEnd(const Options& options, SaverEnd end, const SaverResult& result) {
    prepareEndReport(end(options, result));
}

SaverResult faultWith(std::string error) {
    SaverResult result;
    result.fault = true;
    result.error = std::move(error);
    return result;
}

// Every output's last frame where the output lies in the layout (its
// logical place times its scale), on an image as large as they reach.
void writeScreenshot(const std::string& path, WaylandEngineHost& host, SaverResult& result) {
    struct Shown {
        const ShmBuffer* buffer;
        int x, y;
    };
    std::vector<Shown> shown;
    int left = 0, top = 0, right = 0, bottom = 0;
    for (const auto& window : host.windows()) {
        const ShmBuffer* buffer = window->shownBuffer();
        if (!window->usable() || buffer == nullptr) continue;
        const WaylandOutput& output = window->output();
        const Shown s{buffer, output.x * output.scale, output.y * output.scale};
        if (shown.empty()) {
            left = s.x;
            top = s.y;
        }
        left = std::min(left, s.x);
        top = std::min(top, s.y);
        right = std::max(right, s.x + buffer->width);
        bottom = std::max(bottom, s.y + buffer->height);
        shown.push_back(s);
    }
    if (result.engine.frames == 0 || shown.empty()) {
        result.notice = "no screenshot written: no frame was drawn";
        return;
    }
    const int width = right - left, height = bottom - top;
    std::vector<std::uint8_t> image;
    try {
        image.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    } catch (const std::bad_alloc&) {
        result.fault = true;
        result.error = "cannot write " + path + ": " + std::strerror(ENOMEM) + " for an image of " +
                       std::to_string(width) + " x " + std::to_string(height);
        return;
    }
    for (const Shown& s : shown) {
        const ShmBuffer& b = *s.buffer;
        for (int y = 0; y < b.height; ++y) {
            const std::uint8_t* from = b.pixels + static_cast<std::size_t>(y) * b.width * 4;
            std::uint8_t* to =
                image.data() + (static_cast<std::size_t>(s.y - top + y) * width + (s.x - left)) * 3;
            for (int x = 0; x < b.width; ++x, from += 4, to += 3) {
                // XRGB8888 is B, G, R, X in memory.
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
            }
        }
    }
    result.fault = !writePng(path, width, height, image, &result.error);
}

}  // namespace

SaverResult runWaylandSaver(const Options& options, const std::string& outputName, SaverEnd end,
                            bool* noLayerShell) {
    *noLayerShell = false;
    WaylandDisplay wayland;
    std::string error;
    if (!wayland.connect(options.overlayLayer, &error)) return faultWith(error);
    if (wayland.layerShell() == nullptr) {
        *noLayerShell = true;
        return {};
    }
    // The text's fonts come from the GLUT library's records: no X display,
    // no glutInit.
    if (!glutFontsFromLibrary(&error)) return faultWith("cannot read the text's fonts: " + error);
    // The GL driver loads with EGL: llvmpipe's thread count is set before,
    // from the outputs' layout and rates, as for the X11 form's root.
    int left = 0, top = 0, right = 0, bottom = 0;
    double refreshHz = 0;
    bool any = false;
    for (const auto& output : wayland.outputs()) {
        if (!outputName.empty() && output->name != outputName) continue;
        const int x = output->x * output->scale, y = output->y * output->scale;
        left = any ? std::min(left, x) : x;
        top = any ? std::min(top, y) : y;
        right = std::max(right, x + output->modeWidth);
        bottom = std::max(bottom, y + output->modeHeight);
        refreshHz = std::max(refreshHz, output->refreshHz);
        any = true;
    }
    if (any) chooseRasteriserThreads(options, refreshHz, right - left, bottom - top);
    EglDisplay egl;
    if (!egl.open(wayland.display(), &error)) return faultWith(error);
    WaylandEngineHost host(wayland, egl, outputName, options.overlayLayer);
    SaverResult result;
    if (!host.start(&error)) return faultWith(error);
    result.refreshHz = host.windows().front()->output().refreshHz;
    result.pacedByCompositor = true;
    // The window copies to the compositor only what the view redrew.
    const ViewFactory views = saverViews(options, result, [](ViewWindow& window, VelstradeView& view) {
        static_cast<LayerWindow&>(window).followDamage(&view.damageRedraw());
    });
    EngineSettings settings{options.frames, options.showFps, options.delayMicros, {}};
    // After every frame the ending's report counts it.
    settings.afterFrame = [&](const EngineResult& soFar) {
        SaverResult now = result;
        now.engine = soFar;
        now.firstFrameSeconds = host.firstFrameSeconds();
        prepareEnd(options, end, now);
    };
    Engine engine(host, views, settings);
    if (!engine.start()) return faultWith("cannot make an OpenGL context through EGL on the Wayland compositor");
    // From here a stop goes through the loop, which never waits on the
    // compositor for long: its connection is not one the late stop cuts. A
    // frame still busy in the GL driver when the late stop comes ends
    // there, with the report of the frames before it.
    setLateStopSeconds(options.screenshotPath.empty() ? 0.04 : 5.0);
    // A stop before the first frame ends counts every view, at none.
    result.engine = engine.resultSoFar();
    prepareEnd(options, end, result);
    setProcessPhase(ProcessPhase::looping);
    if (takeSignalRequests().stop) return result;

    result.engine = engine.run();
    result.firstFrameSeconds = host.firstFrameSeconds();
    if (result.engine.outcome == EngineResult::viewFailed) {
        return faultWith("cannot make an OpenGL context through EGL on the Wayland compositor");
    }
    if (result.engine.outcome == EngineResult::windowGone && host.compositorGone()) {
        // As a lost X server is for the X11 form: one line, status 1.
        SaverResult lost = faultWith("lost the connection to the Wayland compositor");
        lost.engine = result.engine;
        return lost;
    }
    if (result.engine.outcome == EngineResult::windowGone) result.notice = "every output the saver drew on went away";
    if (!options.screenshotPath.empty()) {
        // A stop while it is written ends the process at once, with the
        // report as it stands and the old file whole.
        prepareEnd(options, end, result);
        setProcessPhase(ProcessPhase::writingScreenshot);
        writeScreenshot(options.screenshotPath, host, result);
    }
    // The views, windows and EGL go in the loop's phase, main's end after
    // them: tearing a view down makes its context current, and the driver
    // may wait there for the compositor to give a buffer back, which it
    // keeps while the output is covered (a second or more, seen). The
    // report is whole by now, so a late stop ends the process with it.
    prepareEnd(options, end, result);
    setProcessPhase(ProcessPhase::looping);
    engine.tearDown();
    return result;
}
