// Sent events dropped as Xlib reads them, and the stop keys they are judged
// by. Depends on Xlib's extension interface (its wire-to-event hooks) and
// XKB's event base.
#include "host/x11/SentEvents.h"

#include <algorithm>  // before Xlibint.h, whose min and max are macros
#include <bitset>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlibint.h>
#include <X11/Xproto.h>
#include <X11/keysym.h>

namespace {

// Xlib's own conversions of the core events, which dropSentEvents wraps;
// one display is filtered in a process. XKB's events are wrapped too: Xlib
// turns a change of the XKB keyboard map into a MappingNotify of its own.
using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
WireToEvent g_coreWireToEvent[LASTEvent] = {};
WireToEvent g_xkbWireToEvent = nullptr;
Atom g_wmProtocols = None, g_wmDelete = None, g_netWmState = None;
std::vector<Window> g_stateChanged;  // the few windows whose states are watched
std::bitset<256> g_stopKeys;  // by key code: q, Q or Escape at some level
bool g_stopKeysStale = false;

// Whether a sent event is one the saver takes: a close request, or a key
// that closes its own window. Only these can pile up, one stop each.
bool takenWhenSent(const XEvent& event) {
    if (event.type == ClientMessage) {
        return event.xclient.message_type == g_wmProtocols && event.xclient.format == 32 &&
               static_cast<Atom>(event.xclient.data.l[0]) == g_wmDelete;
    }
    if (event.type == KeyPress) return g_stopKeysStale || isStopKey(event.xkey.keycode);
    return false;
}

// False drops the event: Xlib then puts it back on its free list unqueued.
Bool convertUnlessSent(Display* display, XEvent* event, xEvent* wire) {
    const int type = wire->u.u.type & 0x7f;
    if (!g_coreWireToEvent[type](display, event, wire)) return False;
    if ((wire->u.u.type & 0x80) == 0) {
        if (type == MappingNotify) g_stopKeysStale = true;
        if (type != PropertyNotify) return True;
        const Window window = event->xproperty.window;
        if (event->xproperty.atom == g_netWmState &&
            std::find(g_stateChanged.begin(), g_stateChanged.end(), window) == g_stateChanged.end()) {
            g_stateChanged.push_back(window);
        }
        return False;
    }
    return takenWhenSent(*event);
}

// XKB's events share one type; the kind is in the detail byte.
Bool convertXkbEvent(Display* display, XEvent* event, xEvent* wire) {
    if (wire->u.u.detail == XkbMapNotify || wire->u.u.detail == XkbNewKeyboardNotify) g_stopKeysStale = true;
    return g_xkbWireToEvent(display, event, wire);
}

}  // namespace

void readStopKeys(Display* display) {
    g_stopKeysStale = false;
    g_stopKeys.reset();
    int first = 0, last = 0, perCode = 0;
    XDisplayKeycodes(display, &first, &last);
    if (first < 0 || last < first || last > 255) return;
    KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &perCode);
    if (syms == nullptr) return;
    for (int code = first; code <= last; ++code) {
        for (int level = 0; level < perCode; ++level) {
            const KeySym sym = syms[(code - first) * perCode + level];
            if (sym == XK_q || sym == XK_Q || sym == XK_Escape) g_stopKeys.set(static_cast<std::size_t>(code));
        }
    }
    XFree(syms);
}

bool isStopKey(unsigned keycode) { return keycode < g_stopKeys.size() && g_stopKeys.test(keycode); }

bool stopKeysStale() { return g_stopKeysStale; }

std::vector<Window> takeWindowStateChanges() {
    std::vector<Window> changed;
    changed.swap(g_stateChanged);
    return changed;
}

void dropSentEvents(Display* display) {
    g_wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    g_wmDelete = XInternAtom(display, "WM_DELETE_WINDOW", False);
    g_netWmState = XInternAtom(display, "_NET_WM_STATE", False);
    // Xlib sets XKB up (and its event conversion) at its first keyboard
    // call; the wrap comes after it.
    XKeysymToKeycode(display, XK_Escape);
    readStopKeys(display);
    for (int type = KeyPress; type < LASTEvent; ++type) {
        if (type == GenericEvent) continue;  // cookies: converted elsewhere
        g_coreWireToEvent[type] = XESetWireToEvent(display, type, convertUnlessSent);
    }
    int opcode = 0, eventBase = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(display, &opcode, &eventBase, &errorBase, &major, &minor)) {
        g_xkbWireToEvent = XESetWireToEvent(display, eventBase, convertXkbEvent);
    }
}
