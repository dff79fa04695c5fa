// Sent events dropped as Xlib reads them. Depends on Xlib's extension
// interface (its wire-to-event hooks).
#include "host/x11/SentEvents.h"

#include <X11/Xlibint.h>
#include <X11/Xproto.h>
#include <X11/keysym.h>

namespace {

// Xlib's own conversions of the core events, which dropSentEvents wraps;
// one display is filtered in a process.
using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
WireToEvent g_coreWireToEvent[LASTEvent] = {};
Atom g_wmProtocols = None, g_wmDelete = None;
KeyCode g_stopKeys[3] = {};  // q, Q, Escape; 0 where the keyboard has none

// Whether a sent event is one the saver takes: a close request, or a key
// that closes its own window. Only these can pile up, one stop each.
bool takenWhenSent(const XEvent& event) {
    if (event.type == ClientMessage) {
        return event.xclient.message_type == g_wmProtocols && event.xclient.format == 32 &&
               static_cast<Atom>(event.xclient.data.l[0]) == g_wmDelete;
    }
    if (event.type == KeyPress) {
        for (KeyCode key : g_stopKeys) {
            if (key != 0 && event.xkey.keycode == key) return true;
        }
    }
    return false;
}

// False drops the event: Xlib then puts it back on its free list unqueued.
Bool convertUnlessSent(Display* display, XEvent* event, xEvent* wire) {
    const int type = wire->u.u.type & 0x7f;
    if (!g_coreWireToEvent[type](display, event, wire)) return False;
    return (wire->u.u.type & 0x80) == 0 || takenWhenSent(*event);
}

}  // namespace

void dropSentEvents(Display* display) {
    g_wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    g_wmDelete = XInternAtom(display, "WM_DELETE_WINDOW", False);
    g_stopKeys[0] = XKeysymToKeycode(display, XK_q);
    g_stopKeys[1] = XKeysymToKeycode(display, XK_Q);
    g_stopKeys[2] = XKeysymToKeycode(display, XK_Escape);
    for (int type = KeyPress; type < LASTEvent; ++type) {
        if (type == GenericEvent) continue;  // cookies: converted elsewhere
        g_coreWireToEvent[type] = XESetWireToEvent(display, type, convertUnlessSent);
    }
}
