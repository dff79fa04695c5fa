// virtual_input [--seat NAME] PIPE: a keyboard and a pointer of its own on a
// wlroots compositor's seat (the first, or the one named), made at once and
// kept until told to quit, so a test can make them before the program it
// drives starts. On KWin, which offers no virtual keyboard or pointer, one
// fake input device of its own that is both (KWin has one seat: no --seat
// there). Says "ready" once the compositor has them; then, per line
// written to the named pipe PIPE (by any number of writers in turn), does
// "key" (x pressed and let go), "motion" (10, 10 across) or "button" (the
// left one clicked) and says "done" once the compositor has it, or ends at
// "quit". virtual_input --kinds says which kinds of device it can make
// ("wlroots", and "fake-input" when built with that protocol's code).
// Depends on libwayland-client and the virtual keyboard and pointer
// protocols' code.
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "virtual-keyboard-client-protocol.h"
#include "virtual-pointer-client-protocol.h"
#if VIRTUAL_INPUT_FAKE_INPUT
#include "fake-input-client-protocol.h"
#endif

namespace {

struct Seat {
    wl_seat* seat;
    std::string name;
};

struct Globals {
    std::vector<Seat> seats;
    zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
    zwlr_virtual_pointer_manager_v1* pointers = nullptr;
#if VIRTUAL_INPUT_FAKE_INPUT
    // Bound at once: KWin makes the device as the client binds it.
    org_kde_kwin_fake_input* fake = nullptr;
    std::uint32_t fakeVersion = 0;
#endif
};

void onSeatCapabilities(void*, wl_seat*, std::uint32_t) {}
void onSeatName(void* data, wl_seat* seat, const char* name) {
    for (Seat& s : static_cast<Globals*>(data)->seats) {
        if (s.seat == seat) s.name = name;
    }
}
const wl_seat_listener seatListener = {onSeatCapabilities, onSeatName};

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              [[maybe_unused]] std::uint32_t version) {
    Globals& g = *static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0) {
        auto* seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 2));
        g.seats.push_back({seat, ""});
        wl_seat_add_listener(seat, &seatListener, &g);
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        g.keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        g.pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
#if VIRTUAL_INPUT_FAKE_INPUT
    else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
        // Keys came in version 4.
        g.fakeVersion = version < 4 ? version : 4;
        g.fake = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, g.fakeVersion));
    }
#endif
}
void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

// The system's US layout, by the names the compositor's keymap compiler
// looks up in its own data.
const char keymapText[] =
    "xkb_keymap {\n"
    "  xkb_keycodes { include \"evdev+aliases(qwerty)\" };\n"
    "  xkb_types { include \"complete\" };\n"
    "  xkb_compat { include \"complete\" };\n"
    "  xkb_symbols { include \"pc+us+inet(evdev)\" };\n"
    "};\n";

// The keymap in a memory file, as the protocol hands it over, its ending
// zero counted in the size.
int keymapFile() {
    const int fd = memfd_create("virtual-input-keymap", MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (write(fd, keymapText, sizeof keymapText) != static_cast<ssize_t>(sizeof keymapText)) {
        close(fd);
        return -1;
    }
    return fd;
}

std::uint32_t nowMillis() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// The lines written to a named pipe, by one writer after another.
class PipeLines {
public:
    explicit PipeLines(std::string path) : path_(std::move(path)) {}
    ~PipeLines() {
        if (from_) std::fclose(from_);
        std::free(text_);
    }
    PipeLines(const PipeLines&) = delete;
    PipeLines& operator=(const PipeLines&) = delete;

    // The next line, waiting for a writer; at one's end the pipe is opened
    // again for the next. False when it cannot be opened.
    bool next(std::string* line) {
        for (;;) {
            if (from_ == nullptr) {
                const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0 || (from_ = fdopen(fd, "r")) == nullptr) return false;
            }
            const ssize_t got = getline(&text_, &size_, from_);
            if (got > 0) {
                line->assign(text_, static_cast<std::size_t>(got));
                while (!line->empty() && line->back() == '\n') line->pop_back();
                return true;
            }
            std::fclose(from_);
            from_ = nullptr;
        }
    }

private:
    std::string path_;
    FILE* from_ = nullptr;
    char* text_ = nullptr;
    std::size_t size_ = 0;
};

int fail(const std::string& why) {
    std::cerr << "virtual_input: " << why << "\n";
    return 1;
}

// The devices made: the wlroots keyboard and pointer, or KWin's fake input
// device standing for both.
struct Devices {
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    zwlr_virtual_pointer_v1* pointer = nullptr;
#if VIRTUAL_INPUT_FAKE_INPUT
    org_kde_kwin_fake_input* fake = nullptr;
#endif
};

void pressKey(const Devices& d) {
#if VIRTUAL_INPUT_FAKE_INPUT
    if (d.fake != nullptr) {
        org_kde_kwin_fake_input_keyboard_key(d.fake, KEY_X, WL_KEYBOARD_KEY_STATE_PRESSED);
        org_kde_kwin_fake_input_keyboard_key(d.fake, KEY_X, WL_KEYBOARD_KEY_STATE_RELEASED);
        return;
    }
#endif
    zwp_virtual_keyboard_v1_key(d.keyboard, nowMillis(), KEY_X, WL_KEYBOARD_KEY_STATE_PRESSED);
    zwp_virtual_keyboard_v1_key(d.keyboard, nowMillis(), KEY_X, WL_KEYBOARD_KEY_STATE_RELEASED);
}

void movePointer(const Devices& d) {
#if VIRTUAL_INPUT_FAKE_INPUT
    if (d.fake != nullptr) {
        org_kde_kwin_fake_input_pointer_motion(d.fake, wl_fixed_from_int(10), wl_fixed_from_int(10));
        return;
    }
#endif
    zwlr_virtual_pointer_v1_motion(d.pointer, nowMillis(), wl_fixed_from_int(10), wl_fixed_from_int(10));
    zwlr_virtual_pointer_v1_frame(d.pointer);
}

void clickButton(const Devices& d) {
#if VIRTUAL_INPUT_FAKE_INPUT
    if (d.fake != nullptr) {
        org_kde_kwin_fake_input_button(d.fake, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
        org_kde_kwin_fake_input_button(d.fake, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
        return;
    }
#endif
    zwlr_virtual_pointer_v1_button(d.pointer, nowMillis(), BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(d.pointer);
    zwlr_virtual_pointer_v1_button(d.pointer, nowMillis(), BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(d.pointer);
}

void destroy(const Devices& d) {
    if (d.pointer != nullptr) zwlr_virtual_pointer_v1_destroy(d.pointer);
    if (d.keyboard != nullptr) zwp_virtual_keyboard_v1_destroy(d.keyboard);
#if VIRTUAL_INPUT_FAKE_INPUT
    if (d.fake != nullptr) org_kde_kwin_fake_input_destroy(d.fake);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    std::string seatName, pipe;
    if (argc == 2 && std::string(argv[1]) == "--kinds") {
        std::cout << "wlroots\n";
#if VIRTUAL_INPUT_FAKE_INPUT
        std::cout << "fake-input\n";
#endif
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--seat") {
        seatName = argv[2];
        pipe = argv[3];
    } else if (argc == 2) {
        pipe = argv[1];
    } else {
        return fail("usage: virtual_input [--seat NAME] PIPE | --kinds");
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return fail("cannot connect to the Wayland compositor");
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &g);
    if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0) {
        return fail("the compositor closed the connection");
    }
    Devices devices;
    if (g.keyboards != nullptr && g.pointers != nullptr) {
        const Seat* seat = nullptr;
        for (const Seat& s : g.seats) {
            if (seat == nullptr && (seatName.empty() || s.name == seatName)) seat = &s;
        }
        if (seat == nullptr) return fail("no seat " + (seatName.empty() ? std::string("at all") : seatName));
        devices.keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(g.keyboards, seat->seat);
        const int keymap = keymapFile();
        if (keymap < 0) return fail("cannot make the keymap's file");
        zwp_virtual_keyboard_v1_keymap(devices.keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, keymap, sizeof keymapText);
        close(keymap);
        devices.pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.pointers, seat->seat);
    }
#if VIRTUAL_INPUT_FAKE_INPUT
    else if (g.fake != nullptr) {
        if (!seatName.empty()) return fail("a fake input device has no seat to choose");
        if (g.fakeVersion < 4) return fail("the fake input device has no keys before version 4");
        devices.fake = g.fake;
        org_kde_kwin_fake_input_authenticate(devices.fake, "virtual_input", "a test's keyboard and pointer");
    }
#endif
    else {
        return fail("no virtual keyboard or pointer manager");
    }
    if (wl_display_roundtrip(display) < 0) return fail("the compositor refused the devices");
    std::cout << "ready" << std::endl;

    PipeLines lines(pipe);
    std::string line;
    for (;;) {
        if (!lines.next(&line)) return fail("cannot read " + pipe);
        if (line == "quit") break;
        if (line == "key") {
            pressKey(devices);
        } else if (line == "motion") {
            movePointer(devices);
        } else if (line == "button") {
            clickButton(devices);
        } else {
            return fail("no such input: " + line);
        }
        if (wl_display_roundtrip(display) < 0) return fail("the compositor closed the connection");
        std::cout << "done" << std::endl;
    }
    destroy(devices);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
