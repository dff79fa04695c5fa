// When the engine ticks and when it redraws. Ticks come at the view's
// animation interval and only mark the view; marks coalesce, and a redraw
// comes at most once per frame slot: one refresh period after the last
// frame began, or, with a delay, that long after the last frame ended (as
// XScreenSaver's -delay means it). Times are seconds on a monotonic clock.
// Pure arithmetic: no X11, no clock of its own, so tests can drive it.
#pragma once

#include <optional>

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
