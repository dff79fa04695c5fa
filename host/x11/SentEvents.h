// Events that other clients send, which the saver does not take from
// them. Depends on Xlib.
#pragma once

#include <X11/Xlib.h>

// From now on the events that other clients send (XSendEvent: send_event
// set) are dropped as Xlib reads them, before they reach its queue, except
// the two the saver takes from anyone: a close request (WM_DELETE_WINDOW)
// and a key that closes its own window (q, Esc). What a window shows, its size, whether it is mapped, seen or gone
// are the server's word alone; and a client that floods a window with them
// costs the time to read them, never memory or turns of the loop. Once per
// display, before its first event.
void dropSentEvents(Display* display);
