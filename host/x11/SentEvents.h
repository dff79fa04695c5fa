// Events that other clients send, which the saver does not take from
// them; window states noted as they are read; and the keys that stop it,
// as the keyboard is mapped now. Depends on Xlib.
#pragma once

#include <X11/Xlib.h>

#include <vector>

// From now on the events that other clients send (XSendEvent: send_event
// set) are dropped as Xlib reads them, before they reach its queue, except
// the two the saver takes from anyone: a close request (WM_DELETE_WINDOW)
// and a key that closes its own window (q, Esc). What a window shows, its size, whether it is mapped, seen or gone
// are the server's word alone; and a client that floods a window with them
// costs the time to read them, never memory or turns of the loop. Once per
// display, before its first event. Reads the stop keys (readStopKeys).
// A PropertyNotify from the server is not queued either: a change of a
// window's _NET_WM_STATE is noted, so that however many come between two
// looks, the state is read once (takeWindowStateChanges).
void dropSentEvents(Display* display);

// The windows whose _NET_WM_STATE changed since the last call, each once.
std::vector<::Window> takeWindowStateChanges();

// The key codes that give q, Q or Escape, every one of them at any level
// of the keyboard's map as the server has it now.
void readStopKeys(Display* display);
bool isStopKey(unsigned keycode);
// The keyboard's map changed (a MappingNotify, or an XKB event, was read)
// since readStopKeys: until it is read again every sent key is kept, to be
// judged by the new map.
bool stopKeysStale();
