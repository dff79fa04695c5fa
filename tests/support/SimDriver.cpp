// The headless driver: world construction and frame steps with the GL calls
// going to the recording stand-in.
#include "SimDriver.h"

#include "draw/GlutFonts.h"
#include "glrec/GlRecorder.h"
#include "sim/FrameStep.h"
#include "sim/World.h"
#include "sim/WorldBuild.h"

namespace simdriver {

LogCapture::LogCapture() {
    setLogSink([this](const std::string& message) { lines_.push_back(message); });
}

LogCapture::~LogCapture() { setLogSink(LogSink()); }

bool carsOnRoads() {
    if (carCount < 0 || carCount > carCapacity) return false;
    for (int c = 0; c < carCount; ++c) {
        const NQCircle& car = carArray[c];
        if (car.roadIndex < 0 || car.roadIndex >= roadCount) return false;
        if (car.pointIndex < 0 || car.pointIndex >= roadArray[car.roadIndex].count) return false;
    }
    return true;
}

Run runHeadless(unsigned int seed, long frames, bool recordGl) {
    Run run;
    LogCapture capture;
    glutFontsInit(nullptr);  // the stand-in's glutInit: the banner's characters are submitted
    glrec::reset();
    glrec::setRecording(recordGl);
    buildWorld(run.hitCount, seed);
    for (long f = 1; f <= frames; ++f) {
        frameStep(run.hitCount);
        run.framesRun = f;
        if (!recordGl) glrec::reset();
        if (!carsOnRoads()) {
            run.firstOffRoadFrame = f;
            break;
        }
    }
    glrec::setRecording(true);
    run.carsLeft = carCount;
    run.lines = capture.lines();
    return run;
}

}  // namespace simdriver
