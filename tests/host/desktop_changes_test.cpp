// The real velstrade binary against what the desktop changes under its
// window: another client that replaces the window's _NET_WM_STATE as fast as
// the X server takes it, or makes it long; a keyboard map changed (a layout,
// an option, keys swapped). Part of the fault-injection table; each case on
// a private Xvfb of its own.
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/OnPrivateServer.h"
#include "support/SaverHarness.h"
#include "support/StateFlood.h"

namespace {

using namespace harness;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A world that logs no event of its own in the first seconds.
const char quietSeed[] = "44";


// ---- Window manager states ----------------------------------------------------

// The seconds of a --stats line ("view 1 unseen: 3.012 s" -> 3.012); -1 when missing.
double statsSeconds(const std::string& out, const std::string& name) {
    const std::size_t at = out.find(name + ": ");
    return at == std::string::npos ? -1 : std::atof(out.c_str() + at + name.size() + 2);
}

// Sets the window's _NET_WM_STATE to `count` states of the test's own,
// then _NET_WM_STATE_HIDDEN when `hidden`.
void setWmState(Display* d, ::Window window, int count, bool hidden) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("_VELSTRADE_TEST_STATE_" + std::to_string(i));
    if (hidden) names.push_back("_NET_WM_STATE_HIDDEN");
    std::vector<char*> list;
    for (std::string& name : names) list.push_back(name.data());
    std::vector<Atom> atoms(names.size());
    if (!atoms.empty()) XInternAtoms(d, list.data(), static_cast<int>(list.size()), False, atoms.data());
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    XSync(d, False);
}

// Another client changes the window manager state of the saver's window:
// replaced as fast as the server takes it, the saver reads it once a batch
// of events (the last state wins), so its memory stays flat and its frames
// keep coming, where one read per change grew it by gigabytes and stopped
// it; and a hidden state counts however many others come before it.
struct WmStateCase {
    const char* name;
    int floodMs;      // replaced this long first; 0: no flood
    int statesFirst;  // of the test's own, before the last state
    bool hidden;      // the last state has _NET_WM_STATE_HIDDEN
};

void PrintTo(const WmStateCase& c, std::ostream* os) { *os << c.name; }

class WindowManagerState : public OnPrivateServer, public ::testing::WithParamInterface<WmStateCase> {};

TEST_P(WindowManagerState, IsReadOnceABatchAndWhole) {
    const WmStateCase& c = GetParam();
    TestWindow window(320, 180);
    ASSERT_TRUE(window.ok());
    const ::Window target = std::strtoul(window.id().c_str(), nullptr, 16);
    Saver saver({"-window-id", window.id(), "--seed", quietSeed, "--stats"});
    ASSERT_TRUE(window.waitFor(10, 40, red)) << saver.err();
    if (c.floodMs > 0) {
        StateFlood flood(display(), target);
        sleepMs(1500);  // the flood at its height
        const long settledKb = residentKb(saver.pid());
        sleepMs(c.floodMs - 1500);
        const bool drawing = window.waitForNewFrame(5);
        const long endKb = residentKb(saver.pid());
        flood.stop();
        EXPECT_GT(flood.changes(), 10000) << "a flood";
#ifndef VELSTRADE_SANITIZED_BINARY
        // The sanitized saver reads more slowly than the server sends, and
        // its allocator holds every event buffer it frees in quarantine: it
        // draws next to nothing and grows by the quarantine's size, so it is
        // held to the state it ends in only.
        EXPECT_TRUE(drawing) << "no new frame during the flood; " << flood.changes() << " changes";
        ASSERT_GT(settledKb, 0);
        // A queue of the changes grew by hundreds of megabytes a second.
        EXPECT_LE(endKb - settledKb, floodGrowthBoundKb(flood.changes()))
            << "from " << settledKb << " kB to " << endKb << " kB with " << flood.changes() << " changes";
#else
        (void)drawing;
        (void)settledKb;
        (void)endKb;
#endif
        // What the server still holds for it read, it draws again.
        ASSERT_TRUE(window.waitForNewFrame(30)) << "no new frame after the flood";
        // The server may still hold much of the flood for it, read a batch
        // a turn. Its picture at a new size shows it has read every change
        // sent before the resize, so the last state below comes alone: the
        // road at x = 1200 drawn where the window grew (black till then).
        window.resize(640, 360);
        ASSERT_TRUE(window.waitFor(480, 270, white, 60)) << "not drawn at the new size after the flood";
    }
    Display* d = XOpenDisplay(display().c_str());
    ASSERT_NE(nullptr, d);
    setWmState(d, target, c.statesFirst, c.hidden);
    XCloseDisplay(d);
    sleepMs(500);  // read by now
    ASSERT_EQ(-1, saver.wait(0)) << saver.err();
    EXPECT_EQ(!c.hidden, window.waitForNewFrame(c.hidden ? 1.5 : 5)) << (c.hidden ? "drew while hidden" : "stopped");
    saver.signal(SIGTERM);
    const int status = saver.wait(10);
    EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128;
    EXPECT_EQ(0, status) << saver.err();
    const double unseen = statsSeconds(saver.out(), "view 1 unseen");
    if (c.hidden) {
        EXPECT_GT(unseen, 1.5) << saver.out();
    } else {
        EXPECT_LT(unseen, 0.5) << saver.out();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowManagerState,
    ::testing::Values(WmStateCase{.name = "FloodEndingShown", .floodMs = 6000, .statesFirst = 2, .hidden = false},
                      WmStateCase{.name = "FloodEndingHidden", .floodMs = 6000, .statesFirst = 2, .hidden = true},
                      WmStateCase{.name = "HiddenAfterAHundredStates", .floodMs = 0, .statesFirst = 100,
                                  .hidden = true},
                      WmStateCase{.name = "HiddenAfterFiveThousandStates", .floodMs = 0, .statesFirst = 5000,
                                  .hidden = true},
                      WmStateCase{.name = "FiveThousandStatesNotHidden", .floodMs = 0, .statesFirst = 5000,
                                  .hidden = false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The keyboard's map -----------------------------------------------------------

// The saver's own window on a server of the test's own; 0 when none shows
// within `seconds`.
::Window ownSaverWindow(Display* d, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        ::Window root, parent, *children = nullptr, found = 0;
        unsigned int n = 0;
        XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n);
        for (unsigned int i = 0; i < n && found == 0; ++i) {
            char* name = nullptr;
            XWindowAttributes wa;
            if (XFetchName(d, children[i], &name) && name != nullptr) {
                if (std::string(name) == "Velstrade" && XGetWindowAttributes(d, children[i], &wa) &&
                    wa.map_state == IsViewable) {
                    found = children[i];
                }
                XFree(name);
            }
        }
        if (children) XFree(children);
        if (found != 0) return found;
        sleepMs(20);
    }
    return 0;
}

// The keyboard's map changes under the saver's own window: q and Esc are
// the keys that give them now, every one of them, and a key that gave q
// before and does not now is no stop. The keys are sent (a sent q or Esc is
// taken from anyone), with the key codes of the new map.
struct KeyboardCase {
    const char* name;
    std::vector<std::string> setxkbmap;  // its arguments; none: the map swapped by XChangeKeyboardMapping
    int notAStop;                        // a key code sent first that must not stop it; 0: none
    int stop;                            // the key code sent then, which stops it
};

void PrintTo(const KeyboardCase& c, std::ostream* os) { *os << c.name; }

class KeyboardMapChanged : public OnPrivateServer, public ::testing::WithParamInterface<KeyboardCase> {};

TEST_P(KeyboardMapChanged, StopsOnTheKeysThatGiveQOrEscNow) {
    const KeyboardCase& c = GetParam();
    Saver saver({"-display", display(), "-geometry", "320x180", "--seed", quietSeed});
    Display* d = XOpenDisplay(display().c_str());
    ASSERT_NE(nullptr, d);
    const ::Window own = ownSaverWindow(d, 15);
    ASSERT_NE(0u, own) << saver.err();
    sleepMs(500);  // drawing, its stop keys read
    if (c.setxkbmap.empty()) {
        // q and a trade places: 24 and 38 on the evdev keyboard Xvfb has.
        KeySym a[] = {XK_a, XK_A}, q[] = {XK_q, XK_Q};
        XChangeKeyboardMapping(d, 24, 2, a, 1);
        XChangeKeyboardMapping(d, 38, 2, q, 1);
        XSync(d, False);
    } else {
        std::vector<std::string> argv{"setxkbmap", "-display", display()};
        argv.insert(argv.end(), c.setxkbmap.begin(), c.setxkbmap.end());
        ASSERT_EQ(0, runProgram(argv)) << "setxkbmap (scripts/install-deps.sh installs x11-xkb-utils)";
        // The server tells its clients of a new XKB map a moment after
        // setxkbmap has ended, not in order with what comes after it.
        sleepMs(1000);
    }
    const auto press = [&](int keycode) {
        XEvent e = {};
        e.xkey.type = KeyPress;
        e.xkey.window = own;
        e.xkey.root = DefaultRootWindow(d);
        e.xkey.keycode = static_cast<unsigned>(keycode);
        e.xkey.same_screen = True;
        XSendEvent(d, own, False, KeyPressMask, &e);
        XSync(d, False);
    };
    if (c.notAStop != 0) {
        press(c.notAStop);
        sleepMs(700);
        EXPECT_EQ(-1, saver.wait(0)) << "key code " << c.notAStop << " stopped it; " << saver.err();
    }
    press(c.stop);
    const int status = saver.wait(10);
    XCloseDisplay(d);
    EXPECT_NE(-1, status) << "key code " << c.stop << " did not stop it";
    EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128;
    if (status != -1) {
        EXPECT_EQ(0, status) << saver.err();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyboardMapChanged,
    ::testing::Values(KeyboardCase{.name = "QAndASwapped", .setxkbmap = {}, .notAStop = 24, .stop = 38},
                      KeyboardCase{.name = "FrenchLayout", .setxkbmap = {"fr"}, .notAStop = 24, .stop = 38},
                      KeyboardCase{.name = "CapsLockAsEscape", .setxkbmap = {"us", "-option", "caps:escape"},
                                   .notAStop = 0, .stop = 66},
                      KeyboardCase{.name = "EscapeBesideCapsLockAsEscape",
                                   .setxkbmap = {"us", "-option", "caps:escape"}, .notAStop = 0, .stop = 9}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
