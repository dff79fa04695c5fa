// The engine: runs the saver view's life on a host (create, resize, tick,
// redraw, rebuild, teardown) until it is told to stop. Written once against
// EngineHost, which the X11 host (host/x11/X11Saver.cpp) and the null host
// (host/engine/NullHost.h) both implement; with it the frame clock that paces
// it and the frame-rate overlay. Depends on the toolkit stand-in, the saver's
// view and the drawing layer's text; no X11.
#pragma once

#include <optional>

#include "host/view/VelstradeView.h"

// When the engine ticks and when it redraws. Ticks come at the view's
// animation interval and only mark the view; marks coalesce, and a redraw
// comes at most once per frame slot: slots follow one another a refresh
// period apart from the first frame on, or, with a delay, the next comes
// that long after the last frame ended (as XScreenSaver's -delay means it).
// Times are seconds on a monotonic clock.
// Pure arithmetic, no clock of its own, so tests can drive it.
class FrameClock {
public:
    // refreshHz: the display's refresh rate; delayMicros, when set, wins.
    FrameClock(double refreshHz, std::optional<long> delayMicros);

    void setTickInterval(double seconds) { tickSeconds_ = seconds; }
    double framePeriodSeconds() const { return periodSeconds_; }

    bool tickDue(double now) const { return now >= nextTickAt_; }
    void ticked(double now) { nextTickAt_ = now + tickSeconds_; }

    bool frameDue(double now) const { return now >= nextFrameAt_; }
    void frameDrawn(double startedAt, double endedAt);

    // When to wake next: the frame slot when a redraw is waiting, else the
    // next tick (a tick before the slot would only mark the view again).
    double wakeAt(bool redrawWaiting) const;

private:
    double periodSeconds_;
    bool byDelay_;
    double tickSeconds_ = 1.0 / 30.0;
    double nextTickAt_ = 0;
    double nextFrameAt_ = 0;
};

// The -fps overlay: frames per second over the last second, drawn in the
// lower left corner after the frame step, on the plane it left set up.
class FpsOverlay {
public:
    // Counts a frame that ended at `now` (seconds, monotonic).
    void frameDrawn(double now);
    void draw() const;

private:
    double windowStart_ = -1;
    int framesInWindow_ = 0;
    double fps_ = 0;
};

// What happened on the host since the engine last asked.
struct HostEvents {
    bool stop = false;        // TERM or INT, the window closed, q or Escape
    bool rebuild = false;     // USR1: a new view, and with it a new world
    bool windowGone = false;  // the window was destroyed under the view
    bool exposed = false;     // part of the window must be drawn again
    std::optional<Size> resized;  // the window's new size, when it changed
};

// What the engine needs of the host it runs on.
class EngineHost {
public:
    virtual ~EngineHost() = default;
    virtual ViewWindow& window() = 0;
    // Seconds on a monotonic clock.
    virtual double now() = 0;
    virtual HostEvents takeEvents() = 0;
    // Sleeps until `wakeAt` (on now()'s clock), or until something happens.
    virtual void waitUntil(double wakeAt) = 0;
    // A finished frame was handed to the screen; `frames` counts it.
    virtual void framePresented(long frames) { (void)frames; }
};

struct EngineSettings {
    std::optional<unsigned> worldSeed;  // none: seeded from the clock
    std::optional<long> frames;         // stop after this many frames
    bool showFps = false;
    FrameClock clock{0, std::nullopt};
};

struct EngineResult {
    enum Outcome {
        finished,    // frames done, a stop request, the window closed
        windowGone,  // the window it drew on was destroyed under it
        viewFailed,  // no view could be made: the view logged why
    } outcome = finished;
    long frames = 0;
    double frameSecondsTotal = 0;  // inside drawRect and presenting
    double worldBuildSeconds = 0;  // of the last world built
    int worldsBuilt = 0;           // one per view made: a rebuild adds one
};

class Engine {
public:
    Engine(EngineHost& host, EngineSettings settings);
    ~Engine();  // tears the view down, if it still stands

    // Makes the first view at the window's size and starts its animation;
    // false when the view could not be made.
    bool start();
    // The loop, until a stop request, the frame count, the window gone or a
    // rebuild whose view could not be made. Stops the animation and leaves
    // the view standing, so its last frame can still be read.
    EngineResult run();
    // The view while it stands; null before start and after tearDown.
    VelstradeView* view() const { return view_.get(); }
    // Destroys the view.
    void tearDown();

private:
    bool makeView();
    void drawFrame();

    EngineHost& host_;
    EngineSettings settings_;
    FpsOverlay fps_;
    std::unique_ptr<VelstradeView> view_;
    EngineResult result_;
};
