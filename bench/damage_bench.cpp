// What damage redraw's own work costs: recording a frame of the saver and
// comparing it with the last one (looking at its items, their boxes and
// hashes, and finding the damage), without sending anything to GL, and
// then with the weighing and the sending to the stand-in. Over a
// recorded pair of frames of the seed-1 world on the 1600 x 900 plane: one
// where only the cars moved, one where every light changed too. The frame
// is replayed into the recorder from a record, so the frame step's own
// simulation is not in the figure. On the recording GL stand-in.
#include "glrec/GlRecorder.h"

#include <benchmark/benchmark.h>

#include "draw/DamageRedraw.h"
#include "draw/GlutFonts.h"
#include "sim/FrameStep.h"
#include "sim/World.h"
#include "sim/WorldBuild.h"
// Last: frameGL and the table.
#include "draw/GLCalls.h"

namespace {

enum class Pair { carsMoved, everyLightChanged };

struct RecordedPair {
    DamageRedraw damage;  // its last frame is the pair's first
    FrameRecord second;
};

// The world's first frame, sent whole, then the second as recorded.
void recordPair(Pair pair, RecordedPair& out) {
    glrec::setRecording(false);
    glrec::reset();
    glutFontsInit(nullptr);
    int hitCount = 0;
    buildWorld(hitCount, 1u);
    DamageRedraw& d = out.damage;
    d.enabled = true;
    setDamageViewport(d, 1600, 900);
    beginFrameRecord(d, nullptr);
    frameStep(hitCount);
    endFrameRecord(d);
    if (pair == Pair::everyLightChanged)
        for (int l = 0; l < pointCount; ++l)
            trafficLights[l].state = static_cast<LightState>((trafficLights[l].state + 1) % 5);
    beginFrameRecord(d, nullptr);
    frameStep(hitCount);
    compareFrameRecord(d);  // ends the recording: the record is whole from here
    out.second = d.current;
}

void BM_RecordAndCompare(benchmark::State& state) {
    const Pair pair = static_cast<Pair>(state.range(0));
    RecordedPair recorded;
    recordPair(pair, recorded);
    DamageRedraw& d = recorded.damage;
    std::size_t boxes = 0;
    for (auto _ : state) {
        beginFrameRecord(d, nullptr);
        sendWhole(recorded.second, *frameGL);
        const std::vector<PixelBox> damage = compareFrameRecord(d);
        boxes = damage.size();
        benchmark::DoNotOptimize(damage.data());
    }
    state.SetLabel(pair == Pair::carsMoved ? "cars moved" : "every light changed");
    state.counters["calls"] = static_cast<double>(recorded.second.calls.size());
    state.counters["vertices"] = static_cast<double>(recorded.second.vertices.size() / 2);
    state.counters["items"] = static_cast<double>(d.current.items.size());
    state.counters["boxes"] = static_cast<double>(boxes);
    glrec::setRecording(true);
}
BENCHMARK(BM_RecordAndCompare)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The whole of damage redraw's frame, sending included: recorded, compared,
// weighed against the whole frame and sent in its passes to the stand-in.
// The pair's frames take turns, so each is compared with the other, as a
// car frame (or a light frame) is with the one before it. `sent` counts the
// vertices one such frame gives GL, `passes` its boxes.
void BM_RecordCompareAndSend(benchmark::State& state) {
    const Pair pair = static_cast<Pair>(state.range(0));
    RecordedPair recorded;
    recordPair(pair, recorded);
    const FrameRecord first = recorded.damage.last;
    DamageRedraw d;
    d.enabled = true;
    setDamageViewport(d, 1600, 900);
    beginFrameRecord(d, nullptr);
    sendWhole(first, *frameGL);
    endFrameRecord(d);
    const FrameRecord* frames[2] = {&recorded.second, &first};
    // One frame counted call by call, then the timed ones only counted.
    glrec::setRecording(true);
    glrec::reset();
    beginFrameRecord(d, nullptr);
    sendWhole(recorded.second, *frameGL);
    endFrameRecord(d);
    const std::size_t sent = glrec::only(glrec::Fn::Vertex2f).size();
    const std::size_t passes = d.lastDamage.size();
    glrec::setRecording(false);
    int turn = 1;
    for (auto _ : state) {
        beginFrameRecord(d, nullptr);
        sendWhole(*frames[turn], *frameGL);
        endFrameRecord(d);
        turn ^= 1;
    }
    state.SetLabel(pair == Pair::carsMoved ? "cars moved" : "every light changed");
    state.counters["sent"] = static_cast<double>(sent);
    state.counters["passes"] = static_cast<double>(passes);
    state.counters["whole"] = static_cast<double>(d.framesWhole);
    glrec::setRecording(true);
}
BENCHMARK(BM_RecordCompareAndSend)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
