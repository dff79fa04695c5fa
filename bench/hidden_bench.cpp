// hidden_bench VELSTRADE [SECONDS [ROUNDS]]: what a saver that nobody can
// see costs, on the current display (bench/hidden_bench.sh runs it on a
// 1600 x 900 Xvfb with llvmpipe). The saver runs paced at the display's
// refresh in a 1600 x 900 window of the bench's own; for SECONDS each
// (default 5) the bench reads its CPU use from /proc/PID/stat while the
// window is shown, unmapped, and covered whole by an override-redirect
// window; then ROUNDS times (default 5) it hides the window and shows it
// again, and takes the time from the map to the next frame (the red ellipse
// back in the window the map painted black).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/SceneWindows.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int width = 1600, height = 900;
constexpr int ellipseX = 50, ellipseY = 200;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::stringstream text;
    text << in.rdbuf();
    const std::string stat = text.str();
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) return -1;
    long utime = 0, stime = 0;
    if (std::sscanf(stat.c_str() + end + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime,
                    &stime) != 2) {
        return -1;
    }
    return utime + stime;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

bool isRed(Display* d, Window w) {
    XImage* image = XGetImage(d, w, ellipseX, ellipseY, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return ((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) < 50 && (p & 0xff) < 50;
}

// Asked often: the times measured are the frames' own.
bool waitFor(const std::function<bool()>& done, double seconds) {
    return pollUntil(done, seconds, std::chrono::microseconds(500));
}

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: hidden_bench VELSTRADE [SECONDS [ROUNDS]]\n");
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 2;
    XSetErrorHandler(ignoreErrors);
    const Window window = blackWindow(d, DefaultRootWindow(d), 0, 0, width, height, true);
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window);

    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
        execl(argv[1], argv[1], "-window-id", id, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (!waitFor([&] { return isRed(d, window); }, 60)) {
        std::fprintf(stderr, "hidden_bench: the saver drew nothing\n");
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return 1;
    }
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    auto cpuShare = [&] {
        const long before = cpuTicks(pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return 100.0 * static_cast<double>(cpuTicks(pid) - before) / tick / seconds;
    };
    const double shown = cpuShare();
    XUnmapWindow(d, window);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double unmapped = cpuShare();
    XMapRaised(d, window);
    XSync(d, False);
    const Window cover = blackWindow(d, DefaultRootWindow(d), 0, 0, width, height, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double covered = cpuShare();
    XDestroyWindow(d, cover);
    XSync(d, False);

    std::vector<double> comeBack;
    for (int i = 0; i < rounds; ++i) {
        XUnmapWindow(d, window);
        XSync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The map paints the window black: only a new frame makes it red.
        XMapRaised(d, window);
        XSync(d, False);
        const auto start = Clock::now();
        waitFor([&] { return viewable(d, window); }, 10);
        if (waitFor([&] { return isRed(d, window); }, 10)) comeBack.push_back(secondsSince(start));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    XDestroyWindow(d, window);
    XCloseDisplay(d);

    std::printf("velstrade paced, 1600x900, CPU over %.0f s each (%% of a core):\n", seconds);
    std::printf("  %-36s %8.1f\n", "shown", shown);
    std::printf("  %-36s %8.1f\n", "unmapped", unmapped);
    std::printf("  %-36s %8.1f\n", "covered by an override-redirect window", covered);
    std::printf("  hidden / shown: %.4f (unmapped), %.4f (covered)\n", shown > 0 ? unmapped / shown : -1.0,
                shown > 0 ? covered / shown : -1.0);
    std::printf("next frame after the window is mapped again: median %.1f ms, worst %.1f ms (%zu of %d rounds)\n",
                1000.0 * median(comeBack),
                comeBack.empty() ? -1.0 : 1000.0 * *std::max_element(comeBack.begin(), comeBack.end()),
                comeBack.size(), rounds);
    return 0;
}
