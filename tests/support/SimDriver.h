// A headless driver for the simulation: runs the saver's engine and view on
// the null host for N frames with a seed, against the recording GL stand-in
// (tests/glrec), collecting the event log lines; and, as the reference for
// runs of several views, the simulation alone stepped frame by frame with
// no host at all. Serves the unit tests, the soak and the benchmarks.
#pragma once

#include "sim/EventLog.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/engine/Engine.h"

namespace simdriver {

// Collects every event line while it lives; restores the default sink after.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines() const { return lines_; }
    void clear() { lines_.clear(); }

private:
    std::vector<std::string> lines_;
};

// True when every live car stands on a point 0 ... count - 1 of a live road.
bool carsOnRoads();

struct Run {
    long framesRun = 0;
    long firstOffRoadFrame = 0;  // 0 when every car stayed on its road
    int carsLeft = 0;
    int hitCount = 0;
    std::vector<std::string> lines;
};

// Makes the view (which builds the world with `seed`) and runs `frames`
// frames through the engine. GL calls are
// only counted, not kept, unless `recordGl` is set. Checks after every frame
// that every car stands on its road and stops at the first frame where one
// does not (the car would be drawn off its road in the next frame).
Run runHeadless(unsigned int seed, long frames, bool recordGl = false);

// The factory that hands the engine the saver's view, its world built with
// `seed` (none: from the clock).
ViewFactory saverViews(std::optional<unsigned> seed);

// What the world store holds that moves: every car, every light's state.
struct WorldState {
    struct Car {
        int roadIndex, pointIndex, direction;
        bool moving;
        float x, y, money;
        double petrol;
        bool operator==(const Car& o) const;
    };
    std::vector<Car> cars;
    std::vector<int> lights;
    bool operator==(const WorldState& o) const { return cars == o.cars && lights == o.lights; }
    bool operator!=(const WorldState& o) const { return !(*this == o); }
};
WorldState worldState();
std::string describe(const WorldState& world);

// The simulation alone: the world built with `seed`, then one frame step
// per entry of `stepOf`, each counted in the hitCount of the view that entry
// names (0, 1, ...), as views sharing the one world count their own frames.
struct Stepped {
    std::vector<WorldState> afterEach;  // the world after every step
    std::vector<int> hitCounts;         // of each view at the end
    std::vector<std::string> lines;
};
Stepped stepAlone(unsigned int seed, const std::vector<int>& stepOf);

}  // namespace simdriver
