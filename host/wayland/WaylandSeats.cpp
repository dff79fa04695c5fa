// The seats' listeners and their devices' input, and each device got or let
// go as its seat's capabilities change. Depends on libwayland-client and
// the process's clock.
#include "host/wayland/WaylandSeats.h"

#include <unistd.h>

#include <algorithm>

#include "host/process/ProcessClock.h"

namespace {

// The data pointer of every listener here is the WaylandSeat itself. seats_ holds each one through
// a unique_ptr, so its address stays the same while the vector grows or shrinks.
WaylandSeat& seatOf(void* data) { return *static_cast<WaylandSeat*>(data); }
void came(void* data) { seatOf(data).seats->inputCame(); }

// The descriptor belongs to the client once the event arrives. No key is ever translated, so the
// map goes unread, but without the close each keymap event would leak a descriptor.
void onKeymap(void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) { close(fd); }
// The keys held as the overlay takes the keyboard are not pressed on it.
void onKeyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void onKeyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
// Only a press counts: the release of a key that was already down when the overlay appeared must
// not end the saver.
void onKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t state) {
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) came(data);
}
void onModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void onRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
// libwayland aborts on an event whose listener entry is null, so the events that don't matter here
// need their empty handlers too.
const wl_keyboard_listener keyboardListener = {onKeymap, onKeyboardEnter, onKeyboardLeave,
                                               onKey,    onModifiers,     onRepeatInfo};

void onPointerEnter(void* data, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
    seatOf(data).seats->entered(seatOf(data), x, y, monotonicSeconds());
}
// Once the pointer has left, the recorded entry point excuses no further motion; the next enter
// records a new one.
void onPointerLeave(void* data, wl_pointer*, std::uint32_t, wl_surface*) { seatOf(data).entered = false; }
void onMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    seatOf(data).seats->moved(seatOf(data), x, y, monotonicSeconds());
}
void onButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t state) {
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) came(data);
}
void onAxis(void* data, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) { came(data); }
void onFrame(void*, wl_pointer*) {}
void onAxisSource(void*, wl_pointer*, std::uint32_t) {}
void onAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void onAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
void onAxisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
// Filled by name: newer releases of the protocol add events at the end,
// which a seat bound at version 5 is never sent.
wl_pointer_listener makePointerListener() {
    wl_pointer_listener listener{};
    listener.enter = onPointerEnter;
    listener.leave = onPointerLeave;
    listener.motion = onMotion;
    listener.button = onButton;
    listener.axis = onAxis;
    listener.frame = onFrame;
    listener.axis_source = onAxisSource;
    listener.axis_stop = onAxisStop;
    listener.axis_discrete = onAxisDiscrete;
    listener.axis_value120 = onAxisValue120;
    return listener;
}
const wl_pointer_listener pointerListener = makePointerListener();

void onTouchDown(void* data, wl_touch*, std::uint32_t, std::uint32_t, wl_surface*, std::int32_t, wl_fixed_t,
                 wl_fixed_t) {
    came(data);
}
void onTouchUp(void*, wl_touch*, std::uint32_t, std::uint32_t, std::int32_t) {}
void onTouchMotion(void*, wl_touch*, std::uint32_t, std::int32_t, wl_fixed_t, wl_fixed_t) {}
void onTouchFrame(void*, wl_touch*) {}
void onTouchCancel(void*, wl_touch*) {}
void onTouchShape(void*, wl_touch*, std::int32_t, wl_fixed_t, wl_fixed_t) {}
void onTouchOrientation(void*, wl_touch*, std::int32_t, wl_fixed_t) {}
wl_touch_listener makeTouchListener() {
    wl_touch_listener listener{};
    listener.down = onTouchDown;
    listener.up = onTouchUp;
    listener.motion = onTouchMotion;
    listener.frame = onTouchFrame;
    listener.cancel = onTouchCancel;
    listener.shape = onTouchShape;
    listener.orientation = onTouchOrientation;
    return listener;
}
const wl_touch_listener touchListener = makeTouchListener();

// The compositor sends the whole set of capabilities each time it changes, not the difference.
void onCapabilities(void* data, wl_seat*, std::uint32_t capabilities) {
    seatOf(data).seats->capabilities(seatOf(data), capabilities);
}
void onSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener = {onCapabilities, onSeatName};

// Lets a device go: released where the seat's version has the request
// (keyboards, pointers and touch have it from the same version).
template <typename Device>
void letGo(Device*& device, void (*release)(Device*), void (*destroy)(Device*), wl_seat* seat) {
    // Null is normal here: a seat without touch, say, comes through on each capabilities event.
    if (device == nullptr) return;
    // A release tells the compositor as well, while a destroy frees only the client's proxy.
    // Sending the request to a seat too old to know it would be a protocol error, which ends the
    // connection.
    if (wl_seat_get_version(seat) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
        release(device);
    } else {
        destroy(device);
    }
    // The caller's own pointer is cleared, so the device is got afresh if its capability returns.
    device = nullptr;
}

void letGoOfAll(WaylandSeat& s) {
    letGo(s.keyboard, wl_keyboard_release, wl_keyboard_destroy, s.seat);
    letGo(s.pointer, wl_pointer_release, wl_pointer_destroy, s.seat);
    letGo(s.touch, wl_touch_release, wl_touch_destroy, s.seat);
    s.entered = false;
}

// The devices go first, because letGo reads the version from the seat's proxy, which is gone after
// the release or destroy below.
void unbind(WaylandSeat& s) {
    letGoOfAll(s);
    if (wl_seat_get_version(s.seat) >= WL_SEAT_RELEASE_SINCE_VERSION) {
        wl_seat_release(s.seat);
    } else {
        wl_seat_destroy(s.seat);
    }
    s.seat = nullptr;
}

}  // namespace

WaylandSeats::~WaylandSeats() { clear(); }

// Must run while the connection is still open: the releases are requests sent on it.
void WaylandSeats::clear() {
    for (const auto& seat : seats_) unbind(*seat);
    seats_.clear();
}

void WaylandSeats::add(wl_registry* registry, std::uint32_t name, std::uint32_t version) {
    auto seat = std::make_unique<WaylandSeat>();
    seat->seats = this;
    seat->global = name;
    // Binds at the lower of the offered version and 5: an offer of 8 gives 5, an offer of 3 gives
    // 3. Binding above the offer is a protocol error.
    seat->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
    wl_seat_add_listener(seat->seat, &seatListener, seat.get());
    seats_.push_back(std::move(seat));
}

// Returns false when the name is no seat's, so the caller can look for it among its other globals.
bool WaylandSeats::remove(std::uint32_t name) {
    for (auto it = seats_.begin(); it != seats_.end(); ++it) {
        if ((*it)->global != name) continue;
        // Unbound before the erase, which frees the WaylandSeat that the listeners point to.
        unbind(**it);
        seats_.erase(it);
        return true;
    }
    return false;
}

// Compares the new set with the devices held, so a repeated event changes nothing. Going from
// pointer and keyboard (3) to keyboard alone (2) lets the pointer go and keeps the keyboard.
void WaylandSeats::capabilities(WaylandSeat& s, std::uint32_t capabilities) {
    const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    const bool touch = capabilities & WL_SEAT_CAPABILITY_TOUCH;
    if (keyboard && s.keyboard == nullptr) {
        s.keyboard = wl_seat_get_keyboard(s.seat);
        wl_keyboard_add_listener(s.keyboard, &keyboardListener, &s);
    } else if (!keyboard) {
        letGo(s.keyboard, wl_keyboard_release, wl_keyboard_destroy, s.seat);
    }
    if (pointer && s.pointer == nullptr) {
        s.pointer = wl_seat_get_pointer(s.seat);
        wl_pointer_add_listener(s.pointer, &pointerListener, &s);
    } else if (!pointer) {
        letGo(s.pointer, wl_pointer_release, wl_pointer_destroy, s.seat);
        // A pointer that was let go sends no leave event, so the flag is cleared here.
        s.entered = false;
    }
    if (touch && s.touch == nullptr) {
        s.touch = wl_seat_get_touch(s.seat);
        wl_touch_add_listener(s.touch, &touchListener, &s);
    } else if (!touch) {
        letGo(s.touch, wl_touch_release, wl_touch_destroy, s.seat);
    }
}

// Opens one second in which a pointer's entry is put down to the compositor's placing. Shown at
// 10.0, an entry at 10.4 is ignored and one at 11.2 is input. Each further call starts the second
// again.
void WaylandSeats::surfaceShown(double now) {
    shown_ = true;
    placingUntil_ = now + 1.0;
}

// A compositor that places the pointer on a surface as it maps enters it
// then; one that does not (sway 1.10) enters it only at the user's first
// move or click, and sends that event no motion or button of its own.
void WaylandSeats::entered(WaylandSeat& seat, wl_fixed_t x, wl_fixed_t y, double now) {
    seat.entered = true;
    seat.enteredX = x;
    seat.enteredY = y;
    // Until a surface has been shown, no entry counts, whatever the time.
    if (shown_ && now > placingUntil_) input_ = true;
}

// A motion to exactly the entry point may be just the placing repeated, so within the second it is
// ignored. After an entry at (100, 50), a motion to (101, 50) counts at once, and one to (100, 50)
// only after the second is over.
void WaylandSeats::moved(const WaylandSeat& seat, wl_fixed_t x, wl_fixed_t y, double now) {
    const bool placing = seat.entered && x == seat.enteredX && y == seat.enteredY;
    if (!placing || (shown_ && now > placingUntil_)) input_ = true;
}

// Reading clears the flag, so several events between two calls are reported as one.
bool WaylandSeats::takeInput() {
    const bool came = input_;
    input_ = false;
    return came;
}
