// saver_bench VELSTRADE BARE_GLX GLX_PROBE [--rounds N] [--seconds S]: the
// saver against its floor on the current display (bench/saver_bench.sh runs
// it on a private 3840 x 2160 Xvfb with llvmpipe). Programs:
//  - the saver (--seed 1), with its default redraw (damage redraw, drawn in
//    a back buffer and presented box by box), with -db, and with
//    --full-redraw where it has that option (the rows are left out
//    otherwise);
//  - same geometry: bare_glx geometry, the saver's frame step with no host;
//  - clear only: bare_glx clear;
//  - two boxes: bare_glx boxes, two 60 x 60 boxes drawn and presented a
//    frame, the limit for this picture;
//  - two boxes to scale: bare_glx scaled-boxes, the same with boxes that
//    grow with the picture, as a car's damage does (for comparison);
//  - two boxes to scale and the car: bare_glx car-boxes, those boxes with
//    the ellipse car drawn in one of them as the saver draws it (for
//    comparison).
// At 320 x 200, 1600 x 900, 2560 x 1440 and 3840 x 2160, each program runs
// twice per round: once from a fresh shader cache folder (cold,
// MESA_SHADER_CACHE_DIR a new folder, removed after) for its first frame
// only, and once on a cache folder every run shares (warm, primed before the
// first round), paced at 60 Hz for S seconds and then stopped with TERM. The
// runs of a round go in a random order, so that load which comes and goes
// falls on every program alike. Every figure comes from glx_probe, loaded
// into each program alike: first frame on screen from exec on the monotonic
// clock; frames per second, CPU of the program and of the X server from frame
// 30 on; the GLX config queries; the saver's light frame (the dearest place
// in the world's 64-frame light cycle, by its mean CPU per frame) against a
// car frame (the median place). Printed: medians with [min-max] over the
// rounds, the total of the program's and the X server's CPU, ratios per
// round against the same-geometry and clear-only programs with their
// ranges, and the verdict against the goals.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Size {
    int width, height;
};
const Size sizes[] = {{320, 200}, {1600, 900}, {2560, 1440}, {3840, 2160}};

enum Program {
    saver, saverDb, saverFull, geometry, clearOnly, twoBoxes, twoBoxesScaled, twoBoxesCar, programCount
};
const char* const programNames[] = {"saver",         "saver -db",          "saver --full-redraw",
                                    "same geometry", "clear only",         "two boxes",
                                    "two boxes to scale", "two boxes to scale and the car"};

struct Paths {
    std::string saver, bare, probe;
};

using Probe = std::map<std::string, double>;

long long monotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::string sizeText(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

std::vector<std::string> argsFor(const Paths& paths, Program program, Size size, long frames) {
    if (program == saver || program == saverDb || program == saverFull) {
        std::vector<std::string> args{paths.saver, "--seed", "1", "-geometry", sizeText(size) + "+0+0"};
        if (program == saverFull) args.push_back("--full-redraw");
        if (program == saverDb) args.push_back("-db");
        if (frames > 0) args.insert(args.end(), {"--frames", std::to_string(frames)});
        return args;
    }
    std::vector<std::string> args{paths.bare, std::to_string(size.width), std::to_string(size.height),
                                  program == geometry         ? "geometry"
                                  : program == twoBoxes       ? "boxes"
                                  : program == twoBoxesScaled ? "scaled-boxes"
                                  : program == twoBoxesCar    ? "car-boxes"
                                                              : "clear"};
    if (frames > 0) args.push_back(std::to_string(frames));
    return args;
}

Probe parseProbe(const std::string& text) {
    Probe probe;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find_first_of(" \n", at);
        const std::string pair = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const std::size_t eq = pair.find('=');
        if (eq != std::string::npos) probe[pair.substr(0, eq)] = std::atof(pair.c_str() + eq + 1);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return probe;
}

// One run: the probe's figures, empty when the program gave none.
Probe run(const Paths& paths, Program program, Size size, const std::string& cacheDir, long frames,
          double termAfterS) {
    char outPath[] = "/tmp/saver_bench.probe.XXXXXX";
    const int outFd = mkstemp(outPath);
    if (outFd < 0) return {};
    close(outFd);
    const std::vector<std::string> args = argsFor(paths, program, size, frames);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
        setenv("LD_PRELOAD", paths.probe.c_str(), 1);
        setenv("VELSTRADE_PROBE_OUT", outPath, 1);
        setenv("MESA_SHADER_CACHE_DIR", cacheDir.c_str(), 1);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        setenv("VELSTRADE_PROBE_EXEC_NS", std::to_string(monotonicNs()).c_str(), 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (termAfterS > 0) {
        usleep(static_cast<useconds_t>(termAfterS * 1e6));
        kill(pid, SIGTERM);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::string text;
    if (FILE* f = std::fopen(outPath, "r")) {
        char buffer[1024];
        const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
        text.assign(buffer, n);
        std::fclose(f);
    }
    unlink(outPath);
    return parseProbe(text);
}

std::string newCacheDir() {
    char dir[] = "/tmp/saver_bench.cache.XXXXXX";
    return mkdtemp(dir) ? dir : "";
}

struct Range {
    double median = -1, low = -1, high = -1;
    bool known() const { return median >= 0; }
};

Range rangeOf(std::vector<double> values) {
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }), values.end());
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

std::string show(Range r, const char* format) {
    if (!r.known()) return "n/a";
    char text[96];
    char f[48];
    std::snprintf(f, sizeof f, "%s [%s-%s]", format, format, format);
    std::snprintf(text, sizeof text, f, r.median, r.low, r.high);
    return text;
}

// The figures of one program at one size, one value per round.
struct Series {
    std::vector<double> warmMs, coldMs, fps, cpuPct, serverPct;
    std::vector<double> lightUs, carUs;  // CPU of a light frame and of a car frame
    // The program's and the X server's CPU together, round by round.
    std::vector<double> totalPct() const {
        std::vector<double> t;
        for (std::size_t i = 0; i < cpuPct.size() && i < serverPct.size(); ++i)
            t.push_back(cpuPct[i] >= 0 && serverPct[i] >= 0 ? cpuPct[i] + serverPct[i] : -1);
        return t;
    }
};

std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i] > 0 && b[i] > 0 ? a[i] / b[i] : -1);
    return r;
}

bool hasFullRedraw(const std::string& saverPath) {
    const std::string command = "'" + saverPath + "' --help 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return false;
    std::string help;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) help += buffer;
    pclose(p);
    return help.find("--full-redraw") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s VELSTRADE BARE_GLX GLX_PROBE [--rounds N] [--seconds S]\n", argv[0]);
        return 2;
    }
    const Paths paths{argv[1], argv[2], argv[3]};
    int rounds = 3;
    double seconds = 4.0;
    for (int i = 4; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1.0, std::atof(argv[i + 1]));
    }
    const bool full = hasFullRedraw(paths.saver);
    std::vector<Program> programs{saver, saverDb, geometry, clearOnly, twoBoxes, twoBoxesScaled, twoBoxesCar};
    if (full) programs.insert(programs.begin() + 2, saverFull);

    const std::string warmDir = newCacheDir();
    for (Size size : sizes) {
        for (Program p : programs) run(paths, p, size, warmDir, 2, 0);  // primes the warm cache
    }

    struct Job {
        Program program;
        int size;
        bool cold;
    };
    std::map<std::pair<int, int>, Series> series;  // (program, size)
    Probe saverStart;
    std::mt19937 random(static_cast<unsigned>(monotonicNs()));
    for (int round = 0; round < rounds; ++round) {
        std::vector<Job> jobs;
        for (Program p : programs) {
            for (int s = 0; s < 4; ++s) {
                jobs.push_back({p, s, true});
                jobs.push_back({p, s, false});
            }
        }
        std::shuffle(jobs.begin(), jobs.end(), random);
        for (const Job& job : jobs) {
            Series& out = series[{job.program, job.size}];
            if (job.cold) {
                const std::string dir = newCacheDir();
                const Probe probe = run(paths, job.program, sizes[job.size], dir, 1, 0);
                std::error_code ignored;
                fs::remove_all(dir, ignored);
                out.coldMs.push_back(probe.count("first_frame_ms") ? probe.at("first_frame_ms") : -1);
            } else {
                const Probe probe = run(paths, job.program, sizes[job.size], warmDir, 0, seconds);
                auto value = [&](const char* key) { return probe.count(key) ? probe.at(key) : -1.0; };
                out.warmMs.push_back(value("first_frame_ms"));
                out.fps.push_back(value("fps"));
                out.cpuPct.push_back(value("cpu_pct"));
                out.serverPct.push_back(value("server_cpu_pct"));
                out.lightUs.push_back(value("cycle_peak_us"));
                out.carUs.push_back(value("cycle_median_us"));
                if (job.program == saver && job.size == 1) saverStart = probe;
            }
        }
        std::fprintf(stderr, "round %d of %d done\n", round + 1, rounds);
    }
    std::error_code ignored;
    fs::remove_all(warmDir, ignored);

    std::printf("Rounds: %d; paced runs %.1f s each; medians [min-max] over the rounds; ratios per round.\n\n",
                rounds, seconds);
    std::printf("First frame on screen from exec, ms\n\n");
    std::printf("| size | cache | saver | same geometry | clear only | saver / same geometry | saver / clear only |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    bool warmFloorMet = true;
    Range worstFloor;
    for (int s = 0; s < 4; ++s) {
        for (bool cold : {false, true}) {
            auto ms = [&](Program p) {
                const Series& x = series[{p, s}];
                return cold ? x.coldMs : x.warmMs;
            };
            const Range floorRatio = rangeOf(ratios(ms(saver), ms(geometry)));
            const Range clearRatio = rangeOf(ratios(ms(saver), ms(clearOnly)));
            std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", sizeText(sizes[s]).c_str(), cold ? "cold" : "warm",
                        show(rangeOf(ms(saver)), "%.0f").c_str(), show(rangeOf(ms(geometry)), "%.0f").c_str(),
                        show(rangeOf(ms(clearOnly)), "%.0f").c_str(), show(floorRatio, "%.2f").c_str(),
                        show(clearRatio, "%.2f").c_str());
            if (!cold) {
                warmFloorMet = warmFloorMet && floorRatio.known() && floorRatio.median <= 1.0;
                if (!worstFloor.known() || floorRatio.median > worstFloor.median) worstFloor = floorRatio;
            }
        }
    }

    std::printf("\nPaced at 60 Hz, from frame 30 on\n\n");
    std::printf("| size | program | frames/s | CPU, %% of a core | X server CPU, %% | total, %% | total / two boxes |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (int s = 0; s < 4; ++s) {
        for (Program p : programs) {
            const Series& x = series[{p, s}];
            std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", sizeText(sizes[s]).c_str(), programNames[p],
                        show(rangeOf(x.fps), "%.1f").c_str(), show(rangeOf(x.cpuPct), "%.1f").c_str(),
                        show(rangeOf(x.serverPct), "%.1f").c_str(), show(rangeOf(x.totalPct()), "%.1f").c_str(),
                        p == twoBoxes ? "1"
                                      : show(rangeOf(ratios(x.totalPct(), series[{twoBoxes, s}].totalPct())), "%.2f")
                                            .c_str());
        }
    }
    std::printf("\nThe saver's CPU per frame, us: a light frame (every 64th, the lamps change) against a car "
                "frame\n\n");
    std::printf("| size | program | light frame | car frame | light / car |\n");
    std::printf("|---|---|---|---|---|\n");
    for (int s = 0; s < 4; ++s) {
        for (Program p : {saver, saverDb}) {
            const Series& x = series[{p, s}];
            std::printf("| %s | %s | %s | %s | %s |\n", sizeText(sizes[s]).c_str(), programNames[p],
                        show(rangeOf(x.lightUs), "%.0f").c_str(), show(rangeOf(x.carUs), "%.0f").c_str(),
                        show(rangeOf(ratios(x.lightUs, x.carUs)), "%.2f").c_str());
        }
    }
    auto startValue = [&](const char* key) { return saverStart.count(key) ? saverStart.at(key) : -1.0; };
    std::printf("\nGLX config queries in the saver's start-up: glXGetFBConfigs %.0f, glXChooseFBConfig %.0f, "
                "glXGetFBConfigAttrib %.0f\n",
                startValue("getFBConfigs"), startValue("chooseFBConfig"), startValue("getFBConfigAttrib"));

    std::printf("\nGoals\n");
    auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    std::printf("- first frame (warm) <= 1.0x the same-geometry program at every size: %s (worst size %s)\n",
                verdict(warmFloorMet), show(worstFloor, "%.2f").c_str());
    auto totalRatio = [&](Program a, Program b, int s) {
        return rangeOf(ratios(series[{a, s}].totalPct(), series[{b, s}].totalPct()));
    };
    if (full) {
        const Range at1600 = totalRatio(saver, saverFull, 1), at3840 = totalRatio(saver, saverFull, 3);
        std::printf("- saver plus X server <= 0.10x the full redraw's total at 1600x900: %s (%s)\n",
                    verdict(at1600.known() && at1600.median <= 0.10), show(at1600, "%.3f").c_str());
        std::printf("- saver plus X server <= 0.06x the full redraw's total at 3840x2160: %s (%s)\n",
                    verdict(at3840.known() && at3840.median <= 0.06), show(at3840, "%.3f").c_str());
    } else {
        std::printf("- saver plus X server against the full redraw: not measured (this velstrade has no "
                    "--full-redraw)\n");
    }
    bool carFloorMet = true, serverMet = true, dbMet = true, lightMet = true;
    Range worstServer, worstDb, worstLight;
    std::string carFloorSizes;
    for (int s = 0; s < 4; ++s) {
        const Range carFloor = totalRatio(saver, twoBoxesCar, s), db = totalRatio(saverDb, saver, s);
        const Range server = rangeOf(series[{saver, s}].serverPct);
        const Range light = rangeOf(ratios(series[{saver, s}].lightUs, series[{saver, s}].carUs));
        const double carFloorGoal = s == 0 ? 1.5 : 1.2;  // 320x200, and 1600x900 and above
        carFloorMet = carFloorMet && carFloor.known() && carFloor.median <= carFloorGoal;
        carFloorSizes += (s == 0 ? "" : ", ") + sizeText(sizes[s]) + " " + show(carFloor, "%.2f");
        serverMet = serverMet && server.known() && server.median <= 1.0;
        dbMet = dbMet && db.known() && db.median <= 1.2;
        lightMet = lightMet && light.known() && light.median <= 3.0;
        if (!worstServer.known() || server.median > worstServer.median) worstServer = server;
        if (!worstDb.known() || db.median > worstDb.median) worstDb = db;
        if (!worstLight.known() || light.median > worstLight.median) worstLight = light;
    }
    std::printf("- saver plus X server <= 1.2x two boxes to scale and the car at 1600x900 and above, <= 1.5x at "
                "320x200: %s (%s)\n",
                verdict(carFloorMet), carFloorSizes.c_str());
    std::printf("- a light frame <= 3x a car frame's CPU at every size: %s (worst size %s)\n", verdict(lightMet),
                show(worstLight, "%.2f").c_str());
    std::printf("- the X server's share <= 1%% of a core at every size: %s (worst size %s)\n", verdict(serverMet),
                show(worstServer, "%.1f").c_str());
    std::printf("- -db within 1.2x of the default (totals) at every size: %s (worst size %s)\n", verdict(dbMet),
                show(worstDb, "%.2f").c_str());
    std::printf("- every frame of the identity test identical: tests/host/damage_identity_test.cpp (ctest -L pixel)\n");

    for (Program floor : {twoBoxes, twoBoxesScaled}) {
        std::printf("%sFor comparison, not a goal: saver plus X server against %s:",
                    floor == twoBoxes ? "\n" : "", programNames[floor]);
        for (int s = 0; s < 4; ++s) {
            std::printf("%s %s %s", s == 0 ? "" : ",", sizeText(sizes[s]).c_str(),
                        show(totalRatio(saver, floor, s), "%.2f").c_str());
        }
        std::printf("\n");
    }
    return 0;
}
