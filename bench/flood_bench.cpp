// flood_bench VELSTRADE [SECONDS]: the saver's frame rate while another
// client floods its window with sent events as fast as the server takes
// them, one kind of event at a time, against its rate with no flood (bench/
// flood_bench.sh runs it on a private Xvfb with llvmpipe). The saver reads
// and drops what others send; how many frames it keeps meanwhile depends on
// how fast this machine floods, which the tests cannot hold it to.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/SceneWindows.h"

namespace {

constexpr int width = 320, height = 180;

struct Kind {
    const char* name;
    int type;
    long mask;
};

const Kind kinds[] = {
    {"Expose", Expose, ExposureMask},
    {"ConfigureNotify", ConfigureNotify, StructureNotifyMask},
    {"UnmapNotify", UnmapNotify, StructureNotifyMask},
    {"DestroyNotify", DestroyNotify, StructureNotifyMask},
    {"VisibilityNotify (fully obscured)", VisibilityNotify, VisibilityChangeMask},
};

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

bool isRed(Display* d, Window w) {
    XImage* image = XGetImage(d, w, 10, 40, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return ((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) < 50 && (p & 0xff) < 50;
}

// The saver's frames so far: the first figure of its "frames:" line, which
// it prints at a stop; so each round is a run of its own.
long framesOf(const std::string& out) {
    const std::size_t at = out.find("frames: ");
    return at == std::string::npos ? -1 : std::atol(out.c_str() + at + 8);
}

// One run of `seconds` in `window`, flooded with `kind` (none: nullptr):
// the frames per second and the events sent per second.
bool round(const char* saver, Display* d, Window window, const Kind* kind, double seconds, double* fps,
           double* eventsPerSecond) {
    // Painted black first: only the saver's first frame makes it red.
    XSetWindowBackground(d, window, BlackPixel(d, DefaultScreen(d)));
    XClearWindow(d, window);
    XSync(d, False);
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window);
    const int outFd = memfd_create("flood_bench-stats", 0);  // its stdout, in memory
    if (outFd < 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outFd, 1);
        if (!freopen("/dev/null", "w", stderr)) _exit(127);
        execl(saver, saver, "-window-id", id, "--seed", "1", "--stats", static_cast<char*>(nullptr));
        _exit(127);
    }
    // From its first frame on: the red ellipse near the left edge.
    if (!pollUntil([&] { return isRed(d, window); }, 60, std::chrono::microseconds(500))) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(outFd);
        return false;
    }
    std::atomic<bool> flooding{kind != nullptr};
    std::atomic<long> sent{0};
    std::thread flood([&] {
        if (kind == nullptr) return;
        Display* f = XOpenDisplay(nullptr);
        if (f == nullptr) return;
        XEvent e{};
        e.type = kind->type;
        e.xany.window = window;
        if (kind->type == ConfigureNotify) {
            e.xconfigure.event = e.xconfigure.window = window;
            e.xconfigure.width = 7;
            e.xconfigure.height = 3;
        } else if (kind->type == UnmapNotify) {
            e.xunmap.event = e.xunmap.window = window;
        } else if (kind->type == DestroyNotify) {
            e.xdestroywindow.event = e.xdestroywindow.window = window;
        } else if (kind->type == VisibilityNotify) {
            e.xvisibility.state = VisibilityFullyObscured;
        } else {
            e.xexpose.width = width;
            e.xexpose.height = height;
        }
        while (flooding) {
            for (int i = 0; i < 1000; ++i) XSendEvent(f, window, False, kind->mask, &e);
            XSync(f, False);
            sent += 1000;
        }
        XCloseDisplay(f);
    });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    flooding = false;
    flood.join();
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    lseek(outFd, 0, SEEK_SET);
    while ((n = read(outFd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    close(outFd);
    const long frames = framesOf(text);
    if (frames < 0) return false;
    *fps = static_cast<double>(frames) / seconds;
    *eventsPerSecond = static_cast<double>(sent) / seconds;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: flood_bench VELSTRADE [SECONDS]\n");
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 2;
    XSetErrorHandler(ignoreErrors);
    const Window window = blackWindow(d, DefaultRootWindow(d), 0, 0, width, height, true);
    double quietFps = 0, none = 0;
    if (!round(argv[1], d, window, nullptr, seconds, &quietFps, &none)) {
        std::fprintf(stderr, "flood_bench: the saver gave no report\n");
        return 1;
    }
    std::printf("velstrade paced, %dx%d, frames per second over %.0f s from the first frame:\n", width, height,
                seconds);
    std::printf("  %-36s %8.1f fps\n", "no flood", quietFps);
    for (const Kind& kind : kinds) {
        double fps = 0, events = 0;
        if (!round(argv[1], d, window, &kind, seconds, &fps, &events)) {
            std::printf("  %-36s no report\n", kind.name);
            continue;
        }
        std::printf("  %-36s %8.1f fps, %.2f of no flood, %.1f M events/s sent\n", kind.name, fps,
                    quietFps > 0 ? fps / quietFps : -1.0, events / 1e6);
    }
    XDestroyWindow(d, window);
    XCloseDisplay(d);
    return 0;
}
