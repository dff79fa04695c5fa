// The headless driver: the saver's own engine and view on the null host,
// with the GL calls going to the recording stand-in.
#include "SimDriver.h"

#include "draw/GlutFonts.h"
#include "glrec/GlRecorder.h"
#include "host/engine/Engine.h"
#include "host/engine/NullHost.h"
#include "sim/World.h"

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
    // As fast as it can: the view builds the world with the seed and runs
    // one frame step per redraw; the null host's clock takes no time.
    NullEngineHost host;
    host.onFrame = [&](long frame, double) {
        run.framesRun = frame;
        if (!recordGl) glrec::reset();
        if (!carsOnRoads()) {
            run.firstOffRoadFrame = frame;
            host.requestStop();
        }
    };
    Engine engine(host, {seed, frames, false, FrameClock(0, 0L)});
    if (engine.start()) {
        engine.run();
        run.hitCount = engine.view()->frameCounter();
    }
    engine.tearDown();
    glrec::setRecording(true);
    run.carsLeft = carCount;
    run.lines = capture.lines();
    return run;
}

}  // namespace simdriver
