// saver_bench VELSTRADE [FRAMES [STARTS]]: the saver's figures on the current
// display (bench/saver_bench.sh runs it on a 1600 x 900 Xvfb with llvmpipe).
//  1. bare GL: a 1600 x 900 single-buffered GLX window that only clears and
//     flushes, FRAMES times, as fast as it can, in a child process;
//  2. the saver unpaced (-delay 0) for FRAMES frames in the same size;
//  3. the saver paced at the display's refresh for 5 seconds, then TERM,
//     once with its own choice of llvmpipe threads (LP_NUM_THREADS unset)
//     and once with LP_NUM_THREADS set to the core count, Mesa's default;
//  4. the same in a 640 x 360 window: how much of the cost is per pixel;
//  5. start-up: the bare program and the saver (unpaced, and paced with its
//     own thread choice), one frame each, taken in turns STARTS times; the
//     median time to first frame of each.
// For each: wall time, CPU time from wait4, frames per second, CPU ms per
// frame, peak resident memory; for the saver also its time to first frame.
// saver_bench --views VELSTRADE WxH (bench/views_bench.sh runs it on an Xvfb
// split into two monitors of W x H side by side): paced CPU of -root with a
// view on each monitor against one view in a W x H window, with the saver's
// own llvmpipe thread choice and with one thread for both.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "host/ProcessClock.h"

namespace {

using Clock = std::chrono::steady_clock;

int bareGl(long frames) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 2;
    int attributes[] = {GLX_RGBA, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 16, None};
    XVisualInfo* vi = glXChooseVisual(d, DefaultScreen(d), attributes);
    if (vi == nullptr) return 2;
    XSetWindowAttributes wa = {};
    wa.colormap = XCreateColormap(d, RootWindow(d, vi->screen), vi->visual, AllocNone);
    Window w = XCreateWindow(d, RootWindow(d, vi->screen), 0, 0, 1600, 900, 0, vi->depth, InputOutput, vi->visual,
                             CWColormap, &wa);
    XMapWindow(d, w);
    XSync(d, False);
    GLXContext c = glXCreateContext(d, vi, nullptr, True);
    glXMakeCurrent(d, w, c);
    glViewport(0, 0, 1600, 900);
    double firstFrameS = -1;
    for (long i = 0; i < frames; ++i) {
        glClearColor(0, 0, static_cast<float>(i % 2), 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glFlush();
        if (i == 0) {
            XSync(d, False);  // on screen, not only queued: as the saver counts it
            firstFrameS = secondsSinceProcessStart();  // as the saver measures its own
        }
    }
    glFinish();
    XSync(d, False);
    std::printf("first frame after process start: %.1f ms\n", 1000.0 * firstFrameS);
    return 0;
}

struct Run {
    double wallS = 0, cpuS = 0;
    long maxRssKb = 0;
    std::string out;
};

// The child's LP_NUM_THREADS: unset, or set to this value.
using ThreadsEnv = std::pair<bool, std::string>;
const ThreadsEnv threadsUnset{false, ""};

Run spawn(const std::vector<std::string>& args, double termAfterS, const ThreadsEnv& threads = threadsUnset) {
    std::fflush(stdout);  // or the child's copy of what is still buffered goes out a second time
    const std::string outPath = "/tmp/saver_bench." + std::to_string(getpid());
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(outPath.c_str(), "w", stdout)) _exit(127);
        if (threads.first) {
            setenv("LP_NUM_THREADS", threads.second.c_str(), 1);
        } else {
            unsetenv("LP_NUM_THREADS");
        }
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (termAfterS > 0) {
        usleep(static_cast<useconds_t>(termAfterS * 1e6));
        kill(pid, SIGTERM);
    }
    int status = 0;
    rusage usage = {};
    wait4(pid, &status, 0, &usage);
    Run run;
    run.wallS = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpuS = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.maxRssKb = usage.ru_maxrss;
    if (FILE* f = std::fopen(outPath.c_str(), "r")) {
        char buffer[4096];
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
        run.out.assign(buffer, n);
        std::fclose(f);
    }
    unlink(outPath.c_str());
    return run;
}

double statValue(const std::string& out, const char* key) {
    const std::size_t at = out.find(key);
    return at == std::string::npos ? -1 : std::atof(out.c_str() + at + std::string(key).size());
}

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Paced for five seconds: two views against one, CPU per second and frames.
int views(const std::string& saver, const std::string& monitorSize) {
    const double seconds = 5.0;
    const ThreadsEnv oneThread{true, "0"};
    const std::string title = "paced run, 5 s, monitors of " + monitorSize;
    std::printf("%-52s %10s %12s %12s\n", title.c_str(), "frames/s", "CPU % core", "CPU ms/f");
    auto row = [&](const char* name, const Run& r) {
        const double f = statValue(r.out, "frames: ");
        std::printf("%-52s %10.1f %12.1f %12.2f\n", name, f / r.wallS, 100.0 * r.cpuS / r.wallS,
                    f > 0 ? 1000.0 * r.cpuS / f : -1.0);
        return r.cpuS / r.wallS;
    };
    for (const auto& [label, threads] : {std::pair{"own thread choice", threadsUnset}, {"LP_NUM_THREADS=0", oneThread}}) {
        const Run one = spawn({saver, "--stats", "-geometry", monitorSize}, seconds, threads);
        const Run two = spawn({saver, "--stats", "-root"}, seconds, threads);
        const std::string oneName = "one view, " + monitorSize + " window (" + label + ")";
        const std::string twoName = std::string("-root, a view on each monitor (") + label + ")";
        const double a = row(oneName.c_str(), one), b = row(twoName.c_str(), two);
        std::printf("  two views against one: CPU ratio %.3f (goal: at most 2.1); frames/s are of all views\n",
                    a > 0 ? b / a : -1.0);
        const std::size_t at = two.out.find("view 1: ");
        if (at != std::string::npos) std::printf("%s", two.out.substr(at, two.out.find("first frame") - at).c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--bare") return bareGl(std::atol(argv[2]));
    if (argc >= 4 && std::string(argv[1]) == "--views") return views(argv[2], argv[3]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: saver_bench VELSTRADE [FRAMES [STARTS]]\n");
        return 2;
    }
    const std::string saver = argv[1];
    const long frames = argc > 2 ? std::atol(argv[2]) : 600;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 2;
    self[n] = '\0';

    const long starts = argc > 3 ? std::atol(argv[3]) : 7;
    const ThreadsEnv mesaDefault{true, std::to_string(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)))};

    const Run bare = spawn({self, "--bare", std::to_string(frames)}, 0);
    const Run unpaced = spawn({saver, "-delay", "0", "--frames", std::to_string(frames), "--stats"}, 0);
    const char firstFrameKey[] = "first frame after process start: ";
    const double pacedSeconds = 5.0;
    const Run paced = spawn({saver, "--stats"}, pacedSeconds);
    const double pacedFrames = statValue(paced.out, "frames: ");
    const Run pacedAllThreads = spawn({saver, "--stats"}, pacedSeconds, mesaDefault);
    const double pacedAllThreadsFrames = statValue(pacedAllThreads.out, "frames: ");
    const Run small = spawn({saver, "--stats", "-geometry", "640x360"}, 5.0);
    const double smallFrames = statValue(small.out, "frames: ");

    std::vector<double> bareStarts, saverStarts, pacedStarts;
    for (long i = 0; i < starts; ++i) {
        bareStarts.push_back(statValue(spawn({self, "--bare", "1"}, 0).out, firstFrameKey));
        saverStarts.push_back(
            statValue(spawn({saver, "-delay", "0", "--frames", "1", "--stats"}, 0).out, firstFrameKey));
        pacedStarts.push_back(statValue(spawn({saver, "--frames", "1", "--stats"}, 0).out, firstFrameKey));
    }
    const double bareStart = median(bareStarts), saverStart = median(saverStarts);
    const double pacedStart = median(pacedStarts);

    std::printf("%-34s %10s %10s %12s %10s\n", "run (1600x900 unless named)", "frames/s", "CPU ms/f", "CPU % core", "RSS MiB");
    auto row = [](const char* name, const Run& r, double f) {
        std::printf("%-34s %10.1f %10.2f %12.1f %10.1f\n", name, f / r.wallS, 1000.0 * r.cpuS / f,
                    100.0 * r.cpuS / r.wallS, r.maxRssKb / 1024.0);
    };
    row("bare GL clear + flush, unpaced", bare, static_cast<double>(frames));
    row("velstrade -delay 0 (unpaced)", unpaced, static_cast<double>(frames));
    if (pacedFrames > 0) row("velstrade paced at refresh, 5 s", paced, pacedFrames);
    if (pacedAllThreadsFrames > 0) {
        const std::string name = "  same, LP_NUM_THREADS=" + mesaDefault.second;
        row(name.c_str(), pacedAllThreads, pacedAllThreadsFrames);
    }
    if (smallFrames > 0) row("velstrade paced, 640x360, 5 s", small, smallFrames);
    std::printf("\nvelstrade unpaced: mean frame time %.2f ms (wall, inside the loop)\n",
                statValue(unpaced.out, "mean frame time: "));
    std::printf("time to first frame on screen: %.1f ms after process start (unpaced run), %.1f ms (paced run)\n",
                statValue(unpaced.out, "first frame after process start: "),
                statValue(paced.out, "first frame after process start: "));
    std::printf("start-up, median of %ld in turns: first frame %.1f ms (velstrade -delay 0) vs %.1f ms (bare GL), "
                "ratio %.3f; paced velstrade %.1f ms, ratio %.3f\n",
                starts, saverStart, bareStart, bareStart > 0 ? saverStart / bareStart : -1.0, pacedStart,
                bareStart > 0 ? pacedStart / bareStart : -1.0);
    if (pacedFrames > 0 && pacedAllThreadsFrames > 0) {
        const double own = 100.0 * paced.cpuS / paced.wallS;
        const double all = 100.0 * pacedAllThreads.cpuS / pacedAllThreads.wallS;
        // frames/s above count start-up and teardown in the wall time; from
        // the first frame to the TERM the rate is the pacing's own.
        auto steadyRate = [&](const Run& r, double f) {
            const double first = statValue(r.out, firstFrameKey) / 1000.0;
            return first > 0 && first < pacedSeconds ? (f - 1) / (pacedSeconds - first) : -1.0;
        };
        std::printf("paced CPU: %.1f %% of a core at %.1f frames/s (own thread choice) vs %.1f %% at %.1f frames/s "
                    "(LP_NUM_THREADS=%s), ratio %.3f; from the first frame to TERM %.1f vs %.1f frames/s\n",
                    own, pacedFrames / paced.wallS, all, pacedAllThreadsFrames / pacedAllThreads.wallS,
                    mesaDefault.second.c_str(), all > 0 ? own / all : -1.0, steadyRate(paced, pacedFrames),
                    steadyRate(pacedAllThreads, pacedAllThreadsFrames));
    }
    std::printf("world build: %.2f ms; display refresh as reported: %.2f Hz (0: unknown, paced at 60)\n",
                statValue(unpaced.out, "world build time: "), statValue(paced.out, "display refresh: "));
    return 0;
}
