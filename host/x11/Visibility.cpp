// The sight rule and the window's facts as X events report them. Depends on
// Xlib.
#include "host/x11/Visibility.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

bool sightOf(const SightFacts& facts) {
    return facts.mapState == MapState::viewable && !facts.wmHidden && facts.obscured != Obscured::fully &&
           !facts.monitorsOff;
}

bool monitorsOffBy(const MonitorPower& power) {
    constexpr int on = 0, off = 3;
    return power.answered && power.enabled && power.level > on && power.level <= off;
}

bool WindowSight::seenButForMonitors() const {
    SightFacts facts = facts_;
    facts.monitorsOff = false;
    return sightOf(facts);
}

void WindowSight::start(Display* display, ::Window window) {
    display_ = display;
    window_ = window;
    XWindowAttributes wa;
    if (!XGetWindowAttributes(display, window, &wa)) return;  // gone: the host finds out on its own
    root_ = wa.root;
    char names[][24] = {"_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"};
    char* list[] = {names[0], names[1]};
    Atom atoms[2] = {None, None};
    XInternAtoms(display, list, 2, False, atoms);
    netWmState_ = atoms[0];
    netWmStateHidden_ = atoms[1];
    // The root has no window manager state, and its properties change all
    // the time: only what covers it counts.
    const long more = window == root_ ? VisibilityChangeMask
                                      : StructureNotifyMask | VisibilityChangeMask | PropertyChangeMask;
    XSelectInput(display, window, wa.your_event_mask | more);
    facts_.mapState = wa.map_state == IsViewable     ? MapState::viewable
                      : wa.map_state == IsUnviewable ? MapState::unviewable
                                                     : MapState::unmapped;
    watchAncestors();
}

// The window and its ancestors below the root, each watched for its map
// state and its window manager state. An ancestor may be a window the host
// watches too (the saver's target, above a view's child window): what is
// asked of it is added to what is already selected. Windows no longer above
// the window keep the selection: their events are let pass.
void WindowSight::watchAncestors() {
    std::vector<Watched> chain;
    if (window_ != root_) chain.push_back({window_, false});
    ::Window at = window_;
    while (at != root_) {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, at, &root, &parent, &children, &count)) break;
        if (children != nullptr) XFree(children);
        if (parent == 0 || parent == root_) break;
        chain.push_back({parent, false});
        at = parent;
    }
    for (std::size_t i = 1; i < chain.size(); ++i) {
        XWindowAttributes wa;
        if (!XGetWindowAttributes(display_, chain[i].window, &wa)) continue;
        const long wanted = StructureNotifyMask | PropertyChangeMask;
        if ((wa.your_event_mask & wanted) != wanted) {
            XSelectInput(display_, chain[i].window, wa.your_event_mask | wanted);
        }
    }
    chain_ = std::move(chain);
    for (Watched& w : chain_) readWmHidden(w);
    facts_.wmHidden = anyWmHidden();
}

void WindowSight::readMapState() {
    XWindowAttributes wa;
    if (!XGetWindowAttributes(display_, window_, &wa)) return;
    facts_.mapState = wa.map_state == IsViewable     ? MapState::viewable
                      : wa.map_state == IsUnviewable ? MapState::unviewable
                                                     : MapState::unmapped;
    // A window that is not viewable has no visibility; the server says it
    // anew once the window is viewable again.
    if (facts_.mapState != MapState::viewable) facts_.obscured = Obscured::unobscured;
}

// The whole list, however long, a piece at a time: a hidden state after
// any number of others counts.
bool WindowSight::readWmHidden(Watched& watched) {
    constexpr long pieceAtoms = 1024;
    watched.wmHidden = false;
    for (long offset = 0;;) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, watched.window, netWmState_, offset, pieceAtoms, False, XA_ATOM, &type,
                               &format, &count, &after, &data) != Success) {
            return false;
        }
        const bool atoms = data != nullptr && type == XA_ATOM && format == 32;
        if (atoms) {
            const Atom* list = reinterpret_cast<const Atom*>(data);  // format 32 comes as longs
            watched.wmHidden = std::find(list, list + count, netWmStateHidden_) != list + count;
        }
        if (data != nullptr) XFree(data);
        if (!atoms || watched.wmHidden || after == 0 || count == 0) break;
        offset += static_cast<long>(count);  // in 32-bit units, as the request counts
    }
    return watched.wmHidden;
}

bool WindowSight::anyWmHidden() const {
    return std::any_of(chain_.begin(), chain_.end(), [](const Watched& w) { return w.wmHidden; });
}

WindowSight::Watched* WindowSight::watched(::Window window) {
    for (Watched& w : chain_) {
        if (w.window == window) return &w;
    }
    return nullptr;
}

void WindowSight::take(const XEvent& event) {
    if (display_ == nullptr) return;
    switch (event.type) {
        case MapNotify:
            if (watched(event.xmap.window)) mapChanged_ = true;
            break;
        case UnmapNotify:
            if (watched(event.xunmap.window)) mapChanged_ = true;
            break;
        case ReparentNotify:
            if (watched(event.xreparent.window)) parentChanged_ = true;
            break;
        case VisibilityNotify:
            if (event.xvisibility.window == window_) {
                const int state = event.xvisibility.state;
                facts_.obscured = state == VisibilityFullyObscured       ? Obscured::fully
                                  : state == VisibilityPartiallyObscured ? Obscured::partially
                                                                         : Obscured::unobscured;
            }
            break;
        case Expose:
            // The server exposes only what shows: the window is not covered
            // whatever the last VisibilityNotify said.
            if (event.xexpose.window == window_ && facts_.obscured == Obscured::fully) {
                facts_.obscured = Obscured::partially;
            }
            break;
        default:
            break;
    }
}

void WindowSight::stateChanged(::Window window) {
    if (Watched* w = watched(window)) w->stateChanged = true;
}

void WindowSight::readChanges() {
    if (display_ == nullptr) return;
    if (parentChanged_) {
        watchAncestors();  // reads every window manager state anew
        mapChanged_ = true;
    } else {
        bool stateChanged = false;
        for (Watched& w : chain_) {
            if (!w.stateChanged) continue;
            readWmHidden(w);
            stateChanged = true;
        }
        if (stateChanged) facts_.wmHidden = anyWmHidden();
    }
    if (mapChanged_) readMapState();
    parentChanged_ = mapChanged_ = false;
    for (Watched& w : chain_) w.stateChanged = false;
}
