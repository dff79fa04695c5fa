// What a hostile client does to a window's window manager state, for tests
// of the real binary: _NET_WM_STATE replaced as fast as the X server takes
// it, from a thread and a connection of its own; and the resident memory of
// a process, to hold the saver to a bound under it. Depends on POSIX and
// Xlib (in StateFlood.cpp only).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>

namespace harness {

class StateFlood {
public:
    // Starts replacing the state of `window` on `display`, with lists of one
    // and two states in turn, none of them hidden.
    StateFlood(const std::string& display, unsigned long window);
    ~StateFlood();  // stops, and waits for the thread
    StateFlood(const StateFlood&) = delete;
    StateFlood& operator=(const StateFlood&) = delete;

    void stop();
    // The changes the server has taken so far.
    long changes() const { return changes_; }

private:
    std::atomic<bool> flooding_{true};
    std::atomic<long> changes_{0};
    std::thread thread_;
};

// The resident memory of a process, in kB; -1 when it cannot be read.
long residentKb(pid_t pid);

// What the saver's resident memory may gain, in kB, under a flood of
// `changes`: the 64 MiB its heap keeps of what the GL driver frees (main's
// trim threshold), flood or not, and 64 bytes a change. That is what the X
// connection holds of an event read and not yet handed on (36 bytes and the
// allocator's share): on a loaded machine the saver is not scheduled for a
// while, and what the server sent meanwhile comes in at its next round trip.
// It holds for any speed of flood. Anything kept per change goes past it
// (an XEvent alone is 192 bytes): a read per change grew by gigabytes.
long floodGrowthBoundKb(long changes);

}  // namespace harness
