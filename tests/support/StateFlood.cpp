// The flood of window manager states and the look at a process's memory.
// Depends on Xlib and /proc.
#include "support/StateFlood.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace harness {

StateFlood::StateFlood(const std::string& display, unsigned long window) {
    thread_ = std::thread([this, display, window] {
        Display* d = XOpenDisplay(display.c_str());
        if (d == nullptr) return;
        const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
        const Atom lists[2][2] = {{XInternAtom(d, "_NET_WM_STATE_ABOVE", False), None},
                                  {XInternAtom(d, "_NET_WM_STATE_STICKY", False),
                                   XInternAtom(d, "_NET_WM_STATE_SKIP_TASKBAR", False)}};
        while (flooding_) {
            for (int i = 0; i < 1000; ++i) {
                XChangeProperty(d, window, state, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(lists[i % 2]), 1 + i % 2);
            }
            XSync(d, False);  // at the server's pace, which is the most it can take
            changes_ += 1000;
        }
        XCloseDisplay(d);
    });
}

StateFlood::~StateFlood() { stop(); }

void StateFlood::stop() {
    flooding_ = false;
    if (thread_.joinable()) thread_.join();
}

long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

long floodGrowthBoundKb(long changes) { return 64 * 1024 + changes * 64 / 1024; }

}  // namespace harness
