// views_bench VELSTRADE WxH (bench/views_bench.sh runs it on an Xvfb split
// into two monitors of W x H side by side): paced CPU of -root with a view
// on each monitor against one view in a W x H window, with the saver's own
// llvmpipe thread choice and with one thread for both. Depends on POSIX.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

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
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s VELSTRADE WxH\n", argv[0]);
        return 2;
    }
    return views(argv[1], argv[2]);
}
