// Every seat of the compositor and the keyboards, pointers and touch screens
// each has now, followed as seats come and go and their capabilities change:
// the overlay's input, a key, button or touch pressed or the pointer moved on
// any of them. Depends on libwayland-client and the process's clock.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <vector>

class WaylandSeats;

// One seat and the devices got from it; each null while the seat lacks it.
struct WaylandSeat {
    WaylandSeats* seats = nullptr;
    std::uint32_t global = 0;  // its registry name
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    wl_touch* touch = nullptr;
    // Where the pointer entered a surface of ours: a motion there, soon
    // after a surface first showed, is the compositor placing it.
    bool entered = false;
    wl_fixed_t enteredX = 0, enteredY = 0;
};

class WaylandSeats {
public:
    WaylandSeats() = default;
    ~WaylandSeats();
    WaylandSeats(const WaylandSeats&) = delete;
    WaylandSeats& operator=(const WaylandSeats&) = delete;

    // A wl_seat global: bound at once with its listener, so its first
    // capabilities are not lost in the round trip that announced it.
    void add(wl_registry* registry, std::uint32_t name, std::uint32_t version);
    // A global that went; false when it was no seat of these.
    bool remove(std::uint32_t name);

    // Lets every seat go, before the connection closes.
    void clear();

    // A surface of ours showed for the first time (at monotonic seconds
    // `now`): until then, and for a second from then, the pointer entering
    // it, and a motion to the place where it entered, are no movement of the
    // user's (a compositor sends them as it maps the surface under the
    // pointer). Later they are: the user's move or click makes the pointer
    // enter where the compositor did not place it on the surface at its
    // mapping, or on a seat that came after.
    void surfaceShown(double now);

    // Whether input came since the last call.
    bool takeInput();
    std::size_t count() const { return seats_.size(); }

    // The listeners' ends.
    void capabilities(WaylandSeat& seat, std::uint32_t capabilities);
    void inputCame() { input_ = true; }
    void entered(WaylandSeat& seat, wl_fixed_t x, wl_fixed_t y, double now);
    void moved(const WaylandSeat& seat, wl_fixed_t x, wl_fixed_t y, double now);

private:
    std::vector<std::unique_ptr<WaylandSeat>> seats_;
    bool input_ = false;
    bool shown_ = false;       // a surface of ours has shown
    double placingUntil_ = 0;  // monotonic seconds
};
