// The engine: runs the life of a set of screen-saver views on a host
// (create, resize, tick, redraw, rebuild, re-place, teardown) until it is
// told to stop. Written once against EngineHost, which the X11 host
// (host/x11/X11EngineHost.h), the Wayland host (host/wayland/
// WaylandEngineHost.h) and the null host (host/engine/NullHost.h)
// implement; views come from the factory whoever runs it hands in. With it
// the frame clock that paces each view and the frame-rate overlay. Depends
// on the toolkit stand-in and the drawing layer's text; no X11.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "host/view/Toolkit.h"

// Why frames come at half the display's rate: the machine runs on battery,
// or its power profile is set to save power. `none`: the full rate.
enum class PowerSaving { none, onBattery, powerSaver };
// For --stats and -fps: "on battery", "power-saver profile"; null for none.
// Inline: what --stats prints links no engine.
inline const char* powerSavingText(PowerSaving saving) {
    switch (saving) {
        case PowerSaving::onBattery:
            return "on battery";
        case PowerSaving::powerSaver:
            return "power-saver profile";
        case PowerSaving::none:
            break;
    }
    return nullptr;
}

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
    // Half the refresh rate, to save power; a delay, when given, stays as
    // it is. The next slot keeps its time: the new period counts from it.
    void setHalved(bool halved);
    bool halved() const { return halved_; }

    bool tickDue(double now) const { return now >= nextTickAt_; }
    void ticked(double now) { nextTickAt_ = now + tickSeconds_; }

    // A frame may start up to `seconds` before its slot; the slot it takes
    // is still its own, so the rate stays the period's.
    void setSlack(double seconds) { slackSeconds_ = seconds; }
    bool frameDue(double now) const { return now >= nextFrameAt_ - slackSeconds_; }
    void frameDrawn(double startedAt, double endedAt);

    // When to wake next: the frame slot when a redraw is waiting, else the
    // next tick (a tick before the slot would only mark the view again).
    double wakeAt(bool redrawWaiting) const;

private:
    double refreshPeriodSeconds_;
    double periodSeconds_;
    bool byDelay_;
    bool halved_ = false;
    double tickSeconds_ = 1.0 / 30.0;
    double slackSeconds_ = 0;
    double nextTickAt_ = 0;
    double nextFrameAt_ = 0;
};

// The -fps overlay of one view: its frames per second over the last second
// and its load, the share of that second it spent drawing (at a steady
// rate, of each frame slot), drawn in the lower left corner after the frame
// step, on the plane it left set up.
class FpsOverlay {
public:
    // Counts a frame drawn from `startedAt` to `endedAt` (seconds, monotonic).
    void frameDrawn(double startedAt, double endedAt);
    // `saving`: why the rate is halved, said after the figures.
    void draw(PowerSaving saving = PowerSaving::none) const;
    double fps() const { return fps_; }
    double load() const { return load_; }

private:
    double windowStart_ = -1;
    int framesInWindow_ = 0;
    double busyInWindow_ = 0;
    double fps_ = 0;
    double load_ = 0;
};

// What happened on the host since the engine last asked.
struct HostEvents {
    bool stop = false;        // TERM or INT, the window closed, q or Escape
    bool rebuild = false;     // USR1: new views, and with them a new world
    bool windowGone = false;  // the window the views are shown in was destroyed
    bool replace = false;     // the monitors changed: every view goes, the host
                              // re-makes its windows, a view in each
    std::vector<ViewWindow*> gone;     // these views' windows went; the others draw on
    std::vector<ViewWindow*> added;    // new windows, a view each; the others draw on
    std::vector<ViewWindow*> resized;  // their new size is the window's size()
    std::vector<ViewWindow*> exposed;  // part of these must be drawn again
};

// What the engine needs of the host it runs on.
class EngineHost {
public:
    virtual ~EngineHost() = default;
    // The windows to show views in, one view each, in order. Asked at the
    // start and after every replaceWindows.
    virtual std::vector<ViewWindow*> viewWindows() = 0;
    // Whether the loop goes on with no view at all, waiting for windows to
    // come (outputs that come back, or the one named, not there yet); else
    // the loop ends once every window is gone.
    virtual bool waitsForWindows() const { return false; }
    // Called for a `replace` once every view and its context are gone: the
    // host destroys the windows it made and makes the new ones.
    virtual void replaceWindows() {}
    // Seconds on a monotonic clock.
    virtual double now() = 0;
    virtual HostEvents takeEvents() = 0;
    // Sleeps until `wakeAt` (on now()'s clock; infinity: no frame is due),
    // or until something happens.
    virtual void waitUntil(double wakeAt) = 0;
    // A finished frame of the view in `window` was handed to the screen;
    // `frames` counts it among the frames of every view.
    virtual void framePresented(ViewWindow& window, long frames) {
        (void)window;
        (void)frames;
    }
};

// Makes a view in `window` with the frame, or gives null (the view says why).
using ViewFactory = std::function<std::unique_ptr<ScreenSaverView>(ViewWindow& window, Rect frame, bool isPreview)>;

struct EngineResult;

struct EngineSettings {
    std::optional<long> frames;       // stop after this many frames of all views
    bool showFps = false;
    std::optional<long> delayMicros;  // wins over each window's refresh rate
    // Told the result so far after each frame, so a process that must end
    // in the middle of the next can still report it.
    std::function<void(const EngineResult& soFar)> afterFrame = {};
    // Asked once a turn, and must answer at once: whether to draw at half
    // the display's rate to save power (unset: never; -delay wins).
    std::function<PowerSaving()> powerSaving = {};
};

// One view's figures, for --stats.
struct ViewStats {
    long frames = 0;
    Size size;
    double framePeriodSeconds = 0;
    double unseenSeconds = 0;  // while nobody could see its window
    PowerSaving halvedFor = PowerSaving::none;  // at the end: why paced at half the refresh
};

struct EngineResult {
    enum Outcome {
        finished,    // frames done, a stop request, the window closed
        windowGone,  // the window the views were shown in, or every view's own, was destroyed
        viewFailed,  // a view could not be made: the view logged why
    } outcome = finished;
    long frames = 0;               // of all views
    double frameSecondsTotal = 0;  // inside drawRect and presenting, all views
    int viewsMade = 0;
    std::vector<ViewStats> views;  // those standing at the end, in order
};

class Engine {
public:
    Engine(EngineHost& host, ViewFactory factory, EngineSettings settings);
    ~Engine();  // tears the views down, if they still stand

    // Makes a view in each of the host's windows at its size and starts its
    // animation; false when one could not be made.
    bool start();
    // The loop, until a stop request, the frame count, the window gone or a
    // view that could not be made. Stops the animation and leaves the views
    // standing, so their last frames can still be read.
    EngineResult run();
    // What run would say if it ended now, with every view's count so far;
    // for a process that must end while a frame is still being drawn.
    EngineResult resultSoFar();
    // The views standing, in the order of the host's windows.
    std::size_t viewCount() const { return views_.size(); }
    ScreenSaverView* view(std::size_t i) const { return views_[i].view.get(); }
    ViewWindow* windowOf(std::size_t i) const { return views_[i].window; }
    long framesOf(std::size_t i) const { return views_[i].frames; }
    // The window whose view could not be made, when start or run said so.
    ViewWindow* failedWindow() const { return failedWindow_; }
    // Destroys every view.
    void tearDown();

private:
    // One view and what the engine keeps of it.
    struct Driven {
        ViewWindow* window = nullptr;
        std::unique_ptr<ScreenSaverView> view;
        FrameClock clock{0, std::nullopt};
        FpsOverlay fps;
        long frames = 0;
        double unseenSince = -1;  // since when its window is unseen; -1 while seen
        double unseenSeconds = 0;
    };

    bool makeViews();
    bool makeView(ViewWindow* window);
    void drawFrame(Driven& driven);
    // Whether the view's window can be seen, noting when that changes.
    bool seen(Driven& driven);
    void noteStats();
    // Asks whether to save power, and halves or restores every clock.
    void followPowerSaving();

    EngineHost& host_;
    ViewFactory factory_;
    EngineSettings settings_;
    std::vector<Driven> views_;
    ViewWindow* failedWindow_ = nullptr;
    EngineResult result_;
    PowerSaving saving_ = PowerSaving::none;
};
