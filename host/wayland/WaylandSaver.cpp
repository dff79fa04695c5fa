// The saver on a Wayland compositor as a form of the run: connection, EGL,
// windows, the text from GLUT's font records, the screenshot of every output
// at its place, teardown. Depends on the Wayland host's files and the
// drawing layer's fonts; no X11.
#include "host/wayland/WaylandSaver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "draw/GlutFonts.h"
#include "host/process/Ending.h"
#include "host/process/ProcessLog.h"
#include "host/wayland/OutputWindow.h"
#include "host/wayland/WaylandDisplay.h"
#include "host/wayland/WaylandEngineHost.h"
#include "host/wayland/WaylandGl.h"

namespace {

const char noContextText[] = "cannot make an OpenGL context through EGL on the Wayland compositor";

// An output's top left corner in pixels: its logical place times its pixels
// per logical unit, the scale it is shown at, fractional (1.5: a place of
// 1024 is pixel 1536) where the compositor tells its logical size, else the
// integer scale. Outputs of one scale lie edge to edge as in the layout.
int pixelPlace(int logical, int pixels, int logicalSize, int scale) {
    if (logicalSize > 0 && pixels > 0) {
        return static_cast<int>(std::lround(static_cast<double>(logical) * pixels / logicalSize));
    }
    return logical * scale;
}
int pixelX(const WaylandOutput& o) { return pixelPlace(o.x, o.modeWidth, o.logicalWidth, o.scale); }
int pixelY(const WaylandOutput& o) { return pixelPlace(o.y, o.modeHeight, o.logicalHeight, o.scale); }

class WaylandForm : public SaverForm {
public:
    // libwayland takes WAYLAND_SOCKET out of the environment as it
    // connects: whether the connection was handed over is asked first.
    WaylandForm(const Options& options, std::string outputName)
        : options_(options), outputName_(std::move(outputName)), handedOver_(std::getenv("WAYLAND_SOCKET") != nullptr) {}

    Connection connect(std::string* error) override {
        wayland_ = std::make_unique<WaylandDisplay>();
        if (!wayland_->connect(options_.overlayLayer, error)) return Connection::failed;
        if (wayland_->layerShell() == nullptr && wayland_->wmBase() == nullptr) return Connection::notHere;
        if (wayland_->layerShell() == nullptr && !options_.overlayLayer) {
            logSaverLine("the compositor has no layer shell, which a background needs: the saver is shown "
                         "fullscreen on every output instead");
        }
        // The text comes from the font records of the GLUT library the
        // saver links, drawn as glutBitmapCharacter draws them: no X
        // display, no glutInit.
        std::string why;
        if (!glutFontsFromLibrary(&why)) {
            *error = "cannot read the text's fonts: " + why;
            return Connection::failed;
        }
        return Connection::made;
    }

    // The outputs' layout and rates, as for the X11 form's root.
    std::optional<DrawingPlan> plan() override {
        int left = 0, top = 0, right = 0, bottom = 0;
        double refreshHz = 0;
        bool any = false;
        for (const auto& output : wayland_->outputs()) {
            if (!outputName_.empty() && output->name != outputName_) continue;
            const int x = pixelX(*output), y = pixelY(*output);
            left = any ? std::min(left, x) : x;
            top = any ? std::min(top, y) : y;
            right = std::max(right, x + output->modeWidth);
            bottom = std::max(bottom, y + output->modeHeight);
            refreshHz = std::max(refreshHz, output->refreshHz);
            any = true;
        }
        if (!any) return std::nullopt;
        plannedRefreshHz_ = refreshHz;
        return DrawingPlan{right - left, bottom - top, refreshHz};
    }

    // The GL driver loads with EGL.
    bool loadGl(std::string* error) override {
        egl_ = std::make_unique<EglDisplay>();
        return egl_->open(wayland_->display(), error);
    }

    EngineHost* startHost(std::string* error) override {
        host_ = std::make_unique<WaylandEngineHost>(*wayland_, *egl_, outputName_, options_.overlayLayer);
        if (!host_->start(error)) return nullptr;
        return host_.get();
    }

    // The refresh of the first output drawn on; with none yet, the fastest
    // of those the plan was made on.
    Pacing pacing() const override {
        const bool sightUnknown = wayland_->framesCoveredSurfaces();
        if (!host_->windows().empty()) return {host_->windows().front()->output().refreshHz, true, sightUnknown};
        return {plannedRefreshHz_, true, sightUnknown};
    }

    std::string viewFailure(ViewWindow*) override { return noContextText; }

    // The fonts were read at the connection. From here a stop goes through
    // the loop, which never waits on the compositor for long: its
    // connection is not one the late stop cuts. A frame still busy in the GL
    // driver when the late stop comes ends there, with the report of the
    // frames before it.
    Text textReady(std::string*) override { return Text::ready; }

    double firstFrameSeconds() const override { return host_ ? host_->firstFrameSeconds() : -1; }

    // Outputs that go leave the saver waiting for others: only the
    // compositor's going ends the loop without a stop. As a lost X server is
    // for the X11 form: one line, status 1. A connection handed over (by a
    // lock screen that runs the saver behind it) closes when the one who
    // handed it is done: that is the saver's end, as a stop is.
    void loopEnded(SaverResult& result) override {
        if (result.engine.outcome != EngineResult::windowGone || !host_->compositorGone() || handedOver_) return;
        result.fault = true;
        result.error = "lost the connection to the Wayland compositor";
    }

    // Every output's last frame where the output's pixels lie in the layout,
    // from the top left of them all.
    std::string placeScreenshot(Engine&, long frames, std::vector<PlacedFrame>* placed) override {
        shown_.clear();
        int left = 0, top = 0;
        std::vector<PlacedFrame> at;
        for (const auto& window : host_->windows()) {
            const ShmBuffer* buffer = window->shownBuffer();
            if (!window->usable() || buffer == nullptr) continue;
            const WaylandOutput& output = window->output();
            const PlacedFrame p{pixelX(output), pixelY(output), buffer->width, buffer->height, shown_.size()};
            left = at.empty() ? p.x : std::min(left, p.x);
            top = at.empty() ? p.y : std::min(top, p.y);
            at.push_back(p);
            shown_.push_back(buffer);
        }
        if (frames == 0 || at.empty()) return "no screenshot written: no frame was drawn";
        for (PlacedFrame& p : at) {
            p.x -= left;
            p.y -= top;
            placed->push_back(p);
        }
        return {};
    }

    // XRGB8888 is B, G, R, X in memory.
    bool readScreenshotFrame(Engine&, const PlacedFrame& frame, std::vector<std::uint8_t>* rgb,
                             std::string*) override {
        const ShmBuffer& b = *shown_[frame.source];
        rgb->resize(static_cast<std::size_t>(b.width) * b.height * 3);
        const std::uint8_t* from = b.pixels;
        std::uint8_t* to = rgb->data();
        for (std::size_t i = 0; i < static_cast<std::size_t>(b.width) * b.height; ++i, from += 4, to += 3) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
        return true;
    }

    // The views, windows and EGL go in the loop's phase, main's end after
    // them: tearing a view down makes its context current, and the driver
    // may wait there for the compositor to give a buffer back, which it
    // keeps while the output is covered (a second or more, seen). The
    // report is whole by now, so a late stop ends the process with it.
    ProcessPhase teardownPhase() const override { return ProcessPhase::looping; }

    void tearDown() override {
        host_.reset();
        egl_.reset();
        wayland_.reset();
    }

private:
    const Options& options_;
    const std::string outputName_;
    const bool handedOver_;  // WAYLAND_SOCKET
    double plannedRefreshHz_ = 0;
    std::unique_ptr<WaylandDisplay> wayland_;
    std::unique_ptr<EglDisplay> egl_;
    std::unique_ptr<WaylandEngineHost> host_;
    std::vector<const ShmBuffer*> shown_;  // the screenshot's buffers, as placed
};

}  // namespace

std::unique_ptr<SaverForm> makeWaylandForm(const Options& options, const std::string& outputName) {
    return std::make_unique<WaylandForm>(options, outputName);
}
