// The simulation's costs: the junction search, grid against plain scan (with
// their ratio), a whole world construction, and one frame step with 2 and 10
// cars on the recording GL stand-in (simulation and call submission, calls
// counted, not kept).
#include "glrec/GlRecorder.h"
#include "sim/FrameStep.h"
#include "sim/Placement.h"
#include "sim/World.h"
#include "sim/WorldBuild.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

namespace {

double secondsOf(void (*search)(), int runs) {
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < runs; ++r) search();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count() / runs;
}

void BM_JunctionPlain(benchmark::State& state) {
    int hitCount = 0;
    buildWorld(hitCount, 1u);
    for (auto _ : state) {
        junctionScanPlain();
        benchmark::DoNotOptimize(pointCount);
    }
}
BENCHMARK(BM_JunctionPlain)->Unit(benchmark::kMillisecond);

// Reports the plain scan's time, measured here too, and how many times faster
// the grid search is.
void BM_JunctionGrid(benchmark::State& state) {
    int hitCount = 0;
    buildWorld(hitCount, 1u);
    const double plain = secondsOf(junctionScanPlain, 3);
    for (auto _ : state) {
        junctionScan();
        benchmark::DoNotOptimize(pointCount);
    }
    const double grid = secondsOf(junctionScan, 200);
    state.counters["plain_ms"] = plain * 1e3;
    state.counters["grid_us"] = grid * 1e6;
    state.counters["ratio"] = plain / grid;
}
BENCHMARK(BM_JunctionGrid)->Unit(benchmark::kMicrosecond);

void BM_BuildWorld(benchmark::State& state) {
    int hitCount = 0;
    for (auto _ : state) {
        buildWorld(hitCount, 1u);
        benchmark::DoNotOptimize(roadArray[0].points);
    }
}
BENCHMARK(BM_BuildWorld)->Unit(benchmark::kMicrosecond);

// The world's two cars plus eight more spread over the roads, far from each
// other; every iteration starts from the same cars, so none crash or leave.
void BM_FrameStep(benchmark::State& state) {
    const int cars = static_cast<int>(state.range(0));
    int hitCount = 0;
    buildWorld(hitCount, 1u);
    const int extra[8][2] = {{2, 100}, {3, 200}, {4, 50}, {5, 700}, {6, 120},
                             {0, 1000}, {1, 600}, {2, 1400}};
    for (int k = 0; carCount < cars && k < 8; ++k)
        append(carArray, carCount,
               NQCircle(k % 2 ? shapeEllipse : shapeRectangle, 20, 15, extra[k][0], extra[k][1],
                        0.5f, 0.5f, 0.9f, roadArray[extra[k][0]].count));
    NQCircle start[carCapacity];
    std::memcpy(static_cast<void*>(start), static_cast<const void*>(carArray), sizeof start);
    const int startCount = carCount;
    glrec::setRecording(false);
    glrec::reset();
    for (auto _ : state) {
        std::memcpy(static_cast<void*>(carArray), static_cast<const void*>(start), sizeof start);
        carCount = startCount;
        frameStep(hitCount);
    }
    state.counters["gl_calls"] =
        benchmark::Counter(static_cast<double>(glrec::callCount()), benchmark::Counter::kAvgIterations);
    glrec::setRecording(true);
}
BENCHMARK(BM_FrameStep)->Arg(2)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
