// The long soak: sim_soak SEEDS FRAMES [FIRST_SEED] runs the saver's engine
// and view on the null host for every seed, checking after every frame that
// every car stands on its road. Exit status 1 when, for some seed, a car
// stood off its road after a frame or the run ended early; 2 on a bad
// command line.
#include "support/SimDriver.h"

#include <cstdio>
#include <cstdlib>

namespace {

bool positive(const char* text, long& out) {
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && out > 0;
}

}  // namespace

int main(int argc, char** argv) {
    long seeds = 0, frames = 0, firstSeed = 1;
    if (argc < 3 || argc > 4 || !positive(argv[1], seeds) || !positive(argv[2], frames) ||
        (argc == 4 && !positive(argv[3], firstSeed))) {
        std::fprintf(stderr, "usage: %s SEEDS FRAMES [FIRST_SEED]\n", argv[0]);
        return 2;
    }
    long failed = 0;
    for (long seed = firstSeed; seed < firstSeed + seeds; ++seed) {
        const simdriver::Run run = simdriver::runHeadless(static_cast<unsigned>(seed), frames);
        if (run.firstOffRoadFrame != 0) {
            ++failed;
            std::printf("seed %ld: a car left its road after frame %ld\n", seed, run.firstOffRoadFrame);
        } else if (run.framesRun != frames) {
            ++failed;
            std::printf("seed %ld: the engine stopped after frame %ld of %ld\n", seed, run.framesRun, frames);
        }
    }
    std::printf("soak: %ld seeds x %ld frames, %ld failed\n", seeds, frames, failed);
    return failed == 0 ? 0 : 1;
}
