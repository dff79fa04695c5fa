// Whether anyone can see the window a view draws in. The rule (sightOf) is
// pure: it takes what the X server last said of the window and gives the
// answer. WindowSight follows the window on the server: its map state (an
// unmapped ancestor makes it unviewable, as in a settings dialog's preview
// that is not shown), _NET_WM_STATE_HIDDEN on its top-level window, and
// VisibilityNotify; the monitors' power state comes from the engine's X11
// host, which asks DPMS. Compositors send no VisibilityNotify (or say
// Unobscured always), so the map state and the window manager's hidden state
// are what the saver relies on; full obscurity is only ever an extra reason
// to stop. Xlib types only by their tags: no X11 macros leak from here.
#pragma once

#include <vector>

struct _XDisplay;
union _XEvent;

// The map_state of XWindowAttributes: unviewable is mapped itself, under an
// unmapped ancestor.
enum class MapState { unmapped, unviewable, viewable };
// The state of the last VisibilityNotify.
enum class Obscured { unobscured, partially, fully };

struct SightFacts {
    MapState mapState = MapState::viewable;
    bool wmHidden = false;  // _NET_WM_STATE_HIDDEN on the top-level window
    Obscured obscured = Obscured::unobscured;
    bool monitorsOff = false;  // DPMS: standby, suspend or off
};

// Whether the window can be seen: viewable, not hidden by the window
// manager, not fully covered, on monitors that are on.
bool sightOf(const SightFacts& facts);

// What DPMS said of the monitors: whether it answered, whether it is
// enabled, and the power level in DPMS's own numbers (0 on, 1 standby,
// 2 suspend, 3 off).
struct MonitorPower {
    bool answered = false;
    bool enabled = false;
    int level = 0;
};
// Off for the sight rule: standby, suspend or off, while DPMS is enabled.
// No answer, or DPMS disabled: on, as the monitors never go off then.
bool monitorsOffBy(const MonitorPower& power);
// How often DPMS is asked, while the monitors are on (to notice them going
// off) and while they are off (to draw again once they come on, which no
// event of DPMS 1.1 announces): once a second, one round trip each.
constexpr double monitorLookSeconds = 1.0;

// One window's facts as the server reports them. Start selects the events it
// needs on the window (keeping the mask the caller set) and on each of its
// ancestors below the root; take hands it every event that arrives, and
// readChanges, after a batch of them, asks the server once for what they
// said had changed (the map state, the window manager state of each window,
// the ancestors), so that a flood of changes costs one look a batch.
class WindowSight {
public:
    void start(_XDisplay* display, unsigned long window);
    // Notes what the event says; the visibility it says is taken at once.
    void take(const _XEvent& event);
    // The _NET_WM_STATE of `window` changed (its PropertyNotify is not
    // queued: dropSentEvents notes it).
    void stateChanged(unsigned long window);
    // Reads what the events taken since the last call said had changed.
    void readChanges();
    void setMonitorsOff(bool off) { facts_.monitorsOff = off; }

    const SightFacts& facts() const { return facts_; }
    bool canBeSeen() const { return sightOf(facts_); }
    // Everything but the monitors says the window could be seen: only then
    // is DPMS worth asking.
    bool seenButForMonitors() const;

private:
    struct Watched {
        unsigned long window;
        bool wmHidden;
        bool stateChanged = false;  // a _NET_WM_STATE change not read yet
    };
    void watchAncestors();
    void readMapState();
    bool readWmHidden(Watched& watched);
    bool anyWmHidden() const;
    Watched* watched(unsigned long window);

    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
    unsigned long root_ = 0;
    unsigned long netWmState_ = 0, netWmStateHidden_ = 0;
    // The window itself first, then its ancestors up to the child of the root.
    std::vector<Watched> chain_;
    SightFacts facts_;
    bool mapChanged_ = false;     // a map or unmap not read yet
    bool parentChanged_ = false;  // a reparent: the ancestors to watch anew
};
