// The engine loop. One pass: take what happened on the host (requests, size
// changes, windows gone, added or re-made), tick each view that can be seen
// when its tick is due, redraw each whose redraw waits and whose frame slot
// has come, then sleep until the next tick or slot of any of them. Every view
// has its own clock, at its own monitor's refresh; all share one thread.
// Depends on the host interfaces, the toolkit's views, GL and the drawing
// layer; no X11.
#include "host/engine/Engine.h"

#include "draw/GLCalls.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "draw/OpenGLDraw2D.h"
#include "host/view/DamageFrames.h"
#include "host/view/NoX11.h"

// ---- Frame slots and ticks ---------------------------------------------------

FrameClock::FrameClock(double refreshHz, std::optional<long> delayMicros)
    : refreshPeriodSeconds_(1.0 / (refreshHz > 1.0 && refreshHz < 1000.0 ? refreshHz : 60.0)),
      periodSeconds_(delayMicros ? static_cast<double>(*delayMicros) / 1e6 : refreshPeriodSeconds_),
      byDelay_(delayMicros.has_value()) {}

void FrameClock::setHalved(bool halved) {
    if (byDelay_) return;
    halved_ = halved;
    periodSeconds_ = halved ? 2.0 * refreshPeriodSeconds_ : refreshPeriodSeconds_;
}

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

void FpsOverlay::frameDrawn(double startedAt, double endedAt) {
    if (windowStart_ < 0) windowStart_ = startedAt;
    ++framesInWindow_;
    busyInWindow_ += endedAt - startedAt;
    const double elapsed = endedAt - windowStart_;
    if (elapsed >= 1.0) {
        fps_ = framesInWindow_ / elapsed;
        load_ = busyInWindow_ / elapsed;
        windowStart_ = endedAt;
        framesInWindow_ = 0;
        busyInWindow_ = 0;
    }
}

void FpsOverlay::draw(PowerSaving saving) const {
    char text[80];
    const char* why = powerSavingText(saving);
    if (why != nullptr) {
        std::snprintf(text, sizeof text, "FPS: %.1f  Load: %.0f%%  (%s)", fps_, 100.0 * load_, why);
    } else {
        std::snprintf(text, sizeof text, "FPS: %.1f  Load: %.0f%%", fps_, 100.0 * load_);
    }
    glColor3f(0, 0, 0);
    setfillstyle(filledStyle);
    // Wide enough for the figures, and for the reason after them.
    bar(0, 872, why != nullptr ? 420 : 230, 900);
    glColor3f(1, 1, 0);
    outtextxy(8, 892, text);
    glFlush();
}

// ---- The loop ------------------------------------------------------------------

Engine::Engine(EngineHost& host, ViewFactory factory, EngineSettings settings)
    : host_(host), factory_(std::move(factory)), settings_(settings) {}

Engine::~Engine() { tearDown(); }

bool Engine::makeView(ViewWindow* window) {
    const Size size = window->size();
    Driven driven;
    driven.window = window;
    driven.view = factory_(*window, {0, 0, size.width, size.height}, false);
    if (!driven.view) {
        failedWindow_ = window;
        return false;
    }
    ++result_.viewsMade;
    driven.view->setFrameSize(size);  // the surface gets its size only here
    driven.view->startAnimation();
    driven.clock = FrameClock(window->refreshHz(), settings_.delayMicros);
    driven.clock.setHalved(saving_ != PowerSaving::none);
    driven.clock.setSlack(window->frameSlackSeconds());
    driven.clock.setTickInterval(driven.view->animationTimeInterval());
    views_.push_back(std::move(driven));
    return true;
}

bool Engine::makeViews() {
    for (ViewWindow* window : host_.viewWindows()) {
        if (!makeView(window)) return false;
    }
    return true;
}

bool Engine::start() { return makeViews(); }

void Engine::drawFrame(Driven& driven) {
    const double start = host_.now();
    if (!driven.view->needsDisplay()) return;
    OpenGLContext* context = driven.view->presentingContext();
    DamageFrames* damage = driven.view->damageFrames();
    beginDamageFrame(damage, context);
    driven.view->displayIfNeeded();
    if (context != nullptr && settings_.showFps) driven.fps.draw(driven.clock.halved() ? saving_ : PowerSaving::none);
    presentFrame(damage, context);  // what was recorded goes to GL here, then to the screen
    ++driven.frames;
    ++result_.frames;
    host_.framePresented(*driven.window, result_.frames);
    const double end = host_.now();
    driven.fps.frameDrawn(start, end);
    result_.frameSecondsTotal += end - start;
    driven.clock.frameDrawn(start, end);
    if (settings_.afterFrame) settings_.afterFrame(resultSoFar());
}

bool Engine::seen(Driven& driven) {
    if (!driven.window->canBeSeen()) {
        if (driven.unseenSince < 0) driven.unseenSince = host_.now();
        return false;
    }
    if (driven.unseenSince >= 0) {
        // Seen again: what the window shows now cannot be trusted, so the
        // next frame is drawn whole, as after an exposure.
        driven.unseenSeconds += host_.now() - driven.unseenSince;
        driven.unseenSince = -1;
        forgetDamagePicture(driven.view->damageFrames());
        driven.view->setNeedsDisplay(true);
    }
    return true;
}

void Engine::noteStats() {
    result_.views.clear();
    for (Driven& driven : views_) {
        if (driven.unseenSince >= 0) {
            driven.unseenSeconds += host_.now() - driven.unseenSince;
            driven.unseenSince = host_.now();
        }
        result_.views.push_back({driven.frames, driven.window->size(), driven.clock.framePeriodSeconds(),
                                 driven.unseenSeconds, driven.clock.halved() ? saving_ : PowerSaving::none});
    }
}

void Engine::followPowerSaving() {
    if (!settings_.powerSaving) return;
    const PowerSaving saving = settings_.powerSaving();
    if (saving == saving_) return;
    saving_ = saving;
    for (Driven& driven : views_) driven.clock.setHalved(saving != PowerSaving::none);
}

EngineResult Engine::run() {
    auto findView = [this](const ViewWindow* window) {
        return std::find_if(views_.begin(), views_.end(), [&](const Driven& d) { return d.window == window; });
    };
    const auto framesDone = [this] { return settings_.frames && result_.frames >= *settings_.frames; };
    for (;;) {
        const HostEvents events = host_.takeEvents();
        followPowerSaving();
        if (events.windowGone) {
            result_.outcome = EngineResult::windowGone;
            break;
        }
        if (events.stop) break;
        if (!events.gone.empty()) {
            for (const ViewWindow* window : events.gone) {
                const auto it = findView(window);
                if (it != views_.end()) views_.erase(it);
            }
            if (views_.empty() && !host_.waitsForWindows()) {
                result_.outcome = EngineResult::windowGone;
                break;
            }
        }
        if (events.rebuild || events.replace) {
            // Every old view and its context go before anything new is made:
            // a locker's reset, or monitors that came, went or changed.
            tearDown();
            if (events.replace) host_.replaceWindows();
            if (!makeViews()) {
                result_.outcome = EngineResult::viewFailed;
                break;
            }
            if (views_.empty() && !host_.waitsForWindows()) {
                // Every window the views were to go in is gone.
                result_.outcome = EngineResult::windowGone;
                break;
            }
        }
        bool madeAll = true;
        for (ViewWindow* window : events.added) madeAll = madeAll && makeView(window);
        if (!madeAll) {
            result_.outcome = EngineResult::viewFailed;
            break;
        }
        for (const ViewWindow* window : events.resized) {
            const auto it = findView(window);
            if (it == views_.end()) continue;
            it->view->setFrameSize(window->size());
            it->view->setNeedsDisplay(true);
        }
        for (const ViewWindow* window : events.exposed) {
            const auto it = findView(window);
            if (it == views_.end()) continue;
            forgetDamagePicture(it->view->damageFrames());
            it->view->setNeedsDisplay(true);
        }

        const double now = host_.now();
        for (Driven& driven : views_) {
            if (!seen(driven)) continue;
            if (driven.view->isAnimating() && driven.clock.tickDue(now)) {
                driven.view->animateOneFrame();
                driven.clock.ticked(now);
            }
        }
        for (Driven& driven : views_) {
            if (framesDone()) break;
            if (!driven.window->canBeSeen() || !driven.window->wantsFrame()) continue;
            if (driven.view->needsDisplay() && driven.clock.frameDue(host_.now())) drawFrame(driven);
        }
        if (framesDone()) break;

        // The next slot or tick of any view that can be seen and whose screen
        // takes a frame; with none, the host sleeps until something happens
        // (the compositor asking for a frame, say).
        double wakeAt = std::numeric_limits<double>::infinity();
        for (const Driven& driven : views_) {
            if (!driven.window->canBeSeen() || !driven.window->wantsFrame()) continue;
            const bool waiting = driven.view->needsDisplay();
            if (waiting || driven.view->isAnimating()) wakeAt = std::min(wakeAt, driven.clock.wakeAt(waiting));
        }
        host_.waitUntil(wakeAt);
    }
    for (Driven& driven : views_) driven.view->stopAnimation();
    return resultSoFar();
}

EngineResult Engine::resultSoFar() {
    noteStats();
    return result_;
}

void Engine::tearDown() {
    // In reverse order of making, each view with its surface and context.
    while (!views_.empty()) views_.pop_back();
}
