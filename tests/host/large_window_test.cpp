// Another client resizes the saver's window far past what the GL driver
// draws (32766 x 32766, near X's largest), or hands it one that large: the
// saver says so in one line, draws nothing there and goes on; resized to
// 320 x 180, it draws again at once,
// and TERM ends it with status 0 and its report. Its own window and a
// window given by id; on a private Xvfb each, under the sanitizers too.
// llvmpipe drew into such a window with 32-bit tile offsets that overflow
// past 32704 x 32704, and crashed.
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/OnPrivateServer.h"
#include "support/SaverHarness.h"

namespace {

using namespace harness;

// The top-level window of process `pid` (its _NET_WM_PID) on `d`; 0 when
// none shows within `seconds`.
::Window windowOfProcess(Display* d, pid_t pid, double seconds) {
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        ::Window root, parent, *children = nullptr, found = 0;
        unsigned int n = 0;
        XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n);
        for (unsigned int i = 0; i < n && found == 0; ++i) {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                   &after, &data) == Success &&
                data != nullptr) {
                if (count == 1 && *reinterpret_cast<long*>(data) == pid) found = children[i];
                XFree(data);
            }
        }
        if (children) XFree(children);
        if (found != 0) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

// Whether what `window` shows at 320 x 180 changes within `seconds`: a new
// frame (the cars and lamps change every frame or two).
bool newFrameWithin(::Window window, double seconds) {
    const Image before = grabWindow(window, 0, 0, 320, 180);
    if (before.rgb.empty()) return false;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const Image now = grabWindow(window, 0, 0, 320, 180);
        if (!now.rgb.empty() && now.rgb != before.rgb) return true;
    }
    return false;
}

// Waits until the saver's stderr holds `text`; false after `seconds`.
bool errHolds(const Saver& saver, const std::string& text, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        if (saver.err().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

struct LargeWindowCase {
    const char* name;
    bool givenById;   // -window-id on a window of the test's, else the saver's own window
    bool largeFirst;  // the given window is that large before the saver starts
};

void PrintTo(const LargeWindowCase& c, std::ostream* os) { *os << c.name; }

class WindowResizedPastTheDriver : public OnPrivateServer, public ::testing::WithParamInterface<LargeWindowCase> {};

TEST_P(WindowResizedPastTheDriver, IsNotDrawnThenDrawsAgainAtItsSize) {
    const LargeWindowCase& c = GetParam();
    std::unique_ptr<TestWindow> given;
    std::vector<std::string> args{"--stats"};
    if (c.givenById) {
        given = c.largeFirst ? std::make_unique<TestWindow>(32766, 32766) : std::make_unique<TestWindow>(320, 180);
        ASSERT_TRUE(given->ok());
        args.insert(args.end(), {"-window-id", given->id()});
    } else {
        args.insert(args.end(), {"-geometry", "320x180+0+0"});
    }
    Saver saver(Launch{.args = args, .env = {}, .unset = {"XSCREENSAVER_WINDOW"}, .closedFds = {},
                       .stderrReaderGone = false});
    const std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(display().c_str()), XCloseDisplay);
    Display* d = connection.get();
    ASSERT_NE(nullptr, d);
    const ::Window window = c.givenById ? std::stoul(given->id(), nullptr, 0) : windowOfProcess(d, saver.pid(), 20);
    ASSERT_NE(0u, window) << saver.err();
    // A saver that crashed takes its window with it: a resize after is
    // then an error of the test's, seen by the checks, not the test's end.
    const XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (!c.largeFirst) {
        EXPECT_TRUE(newFrameWithin(window, 20)) << "no frames before the resize; " << saver.err();
        XResizeWindow(d, window, 32766, 32766);
        XSync(d, False);
    }
    EXPECT_TRUE(errHolds(saver, "is 32766 x 32766, larger than the GL driver draws", 20)) << saver.err();
    // Still there a while later, drawing nothing in it.
    EXPECT_EQ(-1, saver.wait(1)) << "ended at the large size; " << saver.err();

    XResizeWindow(d, window, 320, 180);
    XSync(d, False);
    EXPECT_TRUE(newFrameWithin(window, 20)) << "no frames once it was small again; " << saver.err();

    saver.signal(SIGTERM);
    const int status = saver.wait(20);
    XSync(d, False);
    XSetErrorHandler(before);
    EXPECT_FALSE(saver.signalled()) << "ended by signal " << status - 128 << "; " << saver.err();
    EXPECT_EQ(0, status) << saver.err();
    const std::string out = saver.out();
    EXPECT_EQ(0u, out.rfind("frames: ", 0)) << out;
    EXPECT_NE(std::string::npos, out.find("view 1: ")) << out;
}

INSTANTIATE_TEST_SUITE_P(Targets, WindowResizedPastTheDriver,
                         ::testing::Values(LargeWindowCase{"OwnWindow", false, false},
                                           LargeWindowCase{"GivenById", true, false},
                                           LargeWindowCase{"GivenByIdLargeFromTheStart", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
