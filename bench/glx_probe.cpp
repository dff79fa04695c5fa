// An LD_PRELOAD library that the benchmark loads into each program it runs
// (the saver, the same-geometry program, the clear-only program), so that
// all three are measured the same way, from outside their own code:
//  - the first frame on screen: the first XSync after the first glFlush has
//    returned, on the monotonic clock, less the moment the benchmark exec'd
//    the program (VELSTRADE_PROBE_EXEC_NS, monotonic nanoseconds);
//  - frames, and from frame 30 on: wall time, the process's CPU time (every
//    thread, from getrusage) and the X server's (VELSTRADE_PROBE_XPID: the
//    CPU time of all its threads, from /proc/PID/task/*/schedstat);
//  - the GLX config queries: glXGetFBConfigs, glXChooseFBConfig and
//    glXGetFBConfigAttrib calls;
//  - from frame 30 on, each frame's CPU time (from the flush before it to
//    its own) by its place in the world's 64-frame light cycle: the mean of
//    the dearest place, the light frame, against the median place's, a car
//    frame.
// At exit (or _exit) it writes one line of key=value pairs to
// VELSTRADE_PROBE_OUT (to stderr when unset). Depends on GLX's and Xlib's
// declarations, the dynamic loader and /proc.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

constexpr long measuredFrom = 30;

std::atomic<long> g_getConfigs{0};
std::atomic<long> g_chooseConfig{0};
std::atomic<long> g_getAttrib{0};
long g_frames = 0;
constexpr int cycleFrames = 64;  // the world's lamps change once a cycle
double g_cycleCpuS[cycleFrames] = {};
long g_cycleCount[cycleFrames] = {};
double g_lastFlushCpuS = -1;
double g_firstFrameS = -1;
double g_fromS = -1, g_fromCpuS = -1, g_fromServerCpuS = -1;

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

double monotonicS() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double cpuS() {
    rusage u = {};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of every thread of the X server; -1 when not given or gone.
double serverCpuS() {
    const char* pid = std::getenv("VELSTRADE_PROBE_XPID");
    if (pid == nullptr) return -1;
    const std::string tasks = std::string("/proc/") + pid + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return -1;
    double total = 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        FILE* f = std::fopen((tasks + "/" + e->d_name + "/schedstat").c_str(), "r");
        if (f == nullptr) continue;
        unsigned long long ns = 0;
        if (std::fscanf(f, "%llu", &ns) == 1) total += static_cast<double>(ns) / 1e9;
        std::fclose(f);
    }
    closedir(dir);
    return total;
}

// Written once: at the process's _exit (the saver ends that way, so no
// destructor runs), or from the destructor below for a program that returns
// from main.
std::atomic<bool> g_reported{false};

void writeReport() {
    if (g_reported.exchange(true)) return;
    const double end = monotonicS(), endCpu = cpuS(), endServer = serverCpuS();
    double execS = -1;
    if (const char* exec = std::getenv("VELSTRADE_PROBE_EXEC_NS")) execS = std::atof(exec) / 1e9;
    const double span = g_fromS > 0 ? end - g_fromS : 0;
    const long measured = g_frames > measuredFrom ? g_frames - measuredFrom : 0;
    const bool paced = span > 0 && measured > 0;
    const bool serverKnown = paced && g_fromServerCpuS >= 0 && endServer >= 0;
    // The light frame's place in the cycle: the dearest mean; a car frame's,
    // the median of the places' means.
    double means[cycleFrames];
    int places = 0;
    for (int i = 0; i < cycleFrames; ++i)
        if (g_cycleCount[i] > 0) means[places++] = g_cycleCpuS[i] / static_cast<double>(g_cycleCount[i]);
    double peakUs = -1, medianUs = -1;
    if (places == cycleFrames) {
        std::sort(means, means + places);
        peakUs = 1e6 * means[places - 1];
        medianUs = 1e6 * (means[places / 2 - 1] + means[places / 2]) / 2;
    }
    char line[640];
    const int n = std::snprintf(
        line, sizeof line,
        "first_frame_ms=%.3f frames=%ld fps=%.3f cpu_pct=%.2f server_cpu_pct=%.2f getFBConfigs=%ld "
        "chooseFBConfig=%ld getFBConfigAttrib=%ld cycle_peak_us=%.1f cycle_median_us=%.1f\n",
        g_firstFrameS >= 0 && execS > 0 ? 1000.0 * (g_firstFrameS - execS) : -1.0, g_frames,
        paced ? static_cast<double>(measured) / span : -1.0, paced ? 100.0 * (endCpu - g_fromCpuS) / span : -1.0,
        serverKnown ? 100.0 * (endServer - g_fromServerCpuS) / span : -1.0, g_getConfigs.load(),
        g_chooseConfig.load(), g_getAttrib.load(), peakUs, medianUs);
    if (n <= 0) return;
    const char* out = std::getenv("VELSTRADE_PROBE_OUT");
    FILE* f = out ? std::fopen(out, "w") : nullptr;
    if (f != nullptr) {
        std::fputs(line, f);
        std::fclose(f);
    } else if (write(STDERR_FILENO, line, static_cast<size_t>(n)) < 0) {
        // Nowhere left to say it.
    }
}

struct Report {
    ~Report() { writeReport(); }
} g_report;

}  // namespace

extern "C" {

GLXFBConfig* glXGetFBConfigs(Display* dpy, int screen, int* nelements) {
    static auto real = next<GLXFBConfig* (*)(Display*, int, int*)>("glXGetFBConfigs");
    ++g_getConfigs;
    return real(dpy, screen, nelements);
}

GLXFBConfig* glXChooseFBConfig(Display* dpy, int screen, const int* attribList, int* nitems) {
    static auto real = next<GLXFBConfig* (*)(Display*, int, const int*, int*)>("glXChooseFBConfig");
    ++g_chooseConfig;
    return real(dpy, screen, attribList, nitems);
}

int glXGetFBConfigAttrib(Display* dpy, GLXFBConfig config, int attribute, int* value) {
    static auto real = next<int (*)(Display*, GLXFBConfig, int, int*)>("glXGetFBConfigAttrib");
    ++g_getAttrib;
    return real(dpy, config, attribute, value);
}

// Every program measured ends each frame with glFlush (the single-buffered
// frame of the saver and of both bare programs).
void glFlush() {
    static auto real = next<void (*)()>("glFlush");
    real();
    if (++g_frames == measuredFrom) {
        g_fromS = monotonicS();
        g_fromCpuS = cpuS();
        g_fromServerCpuS = serverCpuS();
    }
    if (g_frames >= measuredFrom) {
        const double now = cpuS();
        if (g_lastFlushCpuS >= 0) {
            g_cycleCpuS[g_frames % cycleFrames] += now - g_lastFlushCpuS;
            ++g_cycleCount[g_frames % cycleFrames];
        }
        g_lastFlushCpuS = now;
    }
}

int XSync(Display* display, Bool discard) {
    static auto real = next<int (*)(Display*, Bool)>("XSync");
    const int result = real(display, discard);
    if (g_frames >= 1 && g_firstFrameS < 0) g_firstFrameS = monotonicS();
    return result;
}

void _exit(int status) {
    static auto real = next<void (*)(int)>("_exit");
    writeReport();
    real(status);
    __builtin_unreachable();
}

}  // extern "C"
