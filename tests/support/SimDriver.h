// A headless driver for the simulation: runs the saver's engine and view on
// the null host for N frames with a seed, against the recording GL stand-in
// (tests/glrec), collecting the event log lines. Serves the unit tests, the
// soak and the benchmarks.
#pragma once

#include "sim/EventLog.h"

#include <string>
#include <vector>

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

}  // namespace simdriver
