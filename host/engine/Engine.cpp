// The engine loop. One pass: take what happened on the host (requests, size
// changes, the window gone), tick when due, redraw when a redraw waits and
// its frame slot has come, then sleep until the next tick or slot. Depends
// on the host interfaces, the view, GL and the drawing layer; no X11.
#include "host/engine/Engine.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "draw/OpenGLDraw2D.h"
#include "host/view/NoX11.h"

// ---- Frame slots and ticks ---------------------------------------------------

FrameClock::FrameClock(double refreshHz, std::optional<long> delayMicros)
    : periodSeconds_(delayMicros ? static_cast<double>(*delayMicros) / 1e6
                                 : 1.0 / (refreshHz > 1.0 && refreshHz < 1000.0 ? refreshHz : 60.0)),
      byDelay_(delayMicros.has_value()) {}

void FrameClock::frameDrawn(double startedAt, double endedAt) {
    if (byDelay_) {
        nextFrameAt_ = endedAt + periodSeconds_;
        return;
    }
    // The slot this frame was drawn in: the one it was due at, unless it
    // began a whole period or more after that (the first frame, or one after
    // a pause), which starts the slots anew. Counting from the slot rather
    // than from the wake-up keeps late wake-ups from adding up, frame after
    // frame, into a lower rate than the refresh.
    const double slot = startedAt - nextFrameAt_ < periodSeconds_ ? nextFrameAt_ : startedAt;
    // A frame that overran its slot lets the next one start at once rather
    // than queueing a backlog.
    nextFrameAt_ = std::max(slot + periodSeconds_, endedAt);
}

double FrameClock::wakeAt(bool redrawWaiting) const {
    if (redrawWaiting) return nextFrameAt_;
    return std::max(nextTickAt_, 0.0);
}

// ---- The frame-rate overlay -----------------------------------------------

void FpsOverlay::frameDrawn(double now) {
    if (windowStart_ < 0) windowStart_ = now;
    ++framesInWindow_;
    const double elapsed = now - windowStart_;
    if (elapsed >= 1.0) {
        fps_ = framesInWindow_ / elapsed;
        windowStart_ = now;
        framesInWindow_ = 0;
    }
}

void FpsOverlay::draw() const {
    char text[32];
    std::snprintf(text, sizeof text, "FPS: %.1f", fps_);
    glColor3f(0, 0, 0);
    setfillstyle(filledStyle);
    bar(0, 872, 120, 900);
    glColor3f(1, 1, 0);
    outtextxy(8, 892, text);
    glFlush();
}

// ---- The loop ------------------------------------------------------------------


Engine::Engine(EngineHost& host, EngineSettings settings) : host_(host), settings_(std::move(settings)) {}

Engine::~Engine() { tearDown(); }

bool Engine::makeView() {
    const Size size = host_.window().size();
    view_ = VelstradeView::create(&host_.window(), {0, 0, size.width, size.height}, false, settings_.worldSeed);
    if (!view_) return false;
    result_.worldBuildSeconds = view_->worldBuildSeconds();
    ++result_.worldsBuilt;
    view_->setFrameSize(size);  // the surface gets its size only here
    view_->startAnimation();
    settings_.clock.setTickInterval(view_->animationTimeInterval());
    return true;
}

bool Engine::start() { return makeView(); }

void Engine::drawFrame() {
    const double start = host_.now();
    if (!view_->displayIfNeeded()) return;
    OpenGLContext* context = view_->surface()->openGLContext();
    if (settings_.showFps) fps_.draw();
    context->flushBuffer();
    ++result_.frames;
    host_.framePresented(result_.frames);
    const double end = host_.now();
    fps_.frameDrawn(end);
    result_.frameSecondsTotal += end - start;
    settings_.clock.frameDrawn(start, end);
}

EngineResult Engine::run() {
    FrameClock& clock = settings_.clock;
    while (view_) {
        const HostEvents events = host_.takeEvents();
        if (events.windowGone) {
            result_.outcome = EngineResult::windowGone;
            break;
        }
        if (events.stop) break;
        if (events.rebuild) {
            // A locker's reset: a new view, and with it a new world.
            view_->stopAnimation();
            view_.reset();
            if (!makeView()) {
                result_.outcome = EngineResult::viewFailed;
                break;
            }
        }
        if (events.resized) {
            view_->setFrameSize(*events.resized);
            view_->setNeedsDisplay(true);
        }
        if (events.exposed) view_->setNeedsDisplay(true);

        const double now = host_.now();
        if (view_->isAnimating() && clock.tickDue(now)) {
            view_->animateOneFrame();
            clock.ticked(now);
        }
        if (view_->needsDisplay() && clock.frameDue(host_.now())) drawFrame();
        if (settings_.frames && result_.frames >= *settings_.frames) break;
        host_.waitUntil(clock.wakeAt(view_->needsDisplay()));
    }
    if (view_) view_->stopAnimation();
    return result_;
}

void Engine::tearDown() { view_.reset(); }
