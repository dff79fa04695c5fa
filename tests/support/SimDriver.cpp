// The headless driver: the saver's own engine and view on the null host,
// with the GL calls going to the recording stand-in; the simulation alone,
// with no host, as the reference for runs of several views.
#include "SimDriver.h"

#include "draw/GlutFonts.h"
#include "glrec/GlRecorder.h"
#include "host/engine/Engine.h"
#include "host/engine/NullHost.h"
#include "host/view/VelstradeView.h"
#include "sim/FrameStep.h"
#include "sim/World.h"
#include "sim/WorldBuild.h"

#include <algorithm>
#include <sstream>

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
    host.onFrame = [&](ViewWindow&, long frame, double) {
        run.framesRun = frame;
        if (!recordGl) glrec::reset();
        if (!carsOnRoads()) {
            run.firstOffRoadFrame = frame;
            host.requestStop();
        }
    };
    Engine engine(host, saverViews(seed), {frames, false, 0L});
    if (engine.start()) {
        engine.run();
        run.hitCount = static_cast<VelstradeView*>(engine.view(0))->frameCounter();
    }
    engine.tearDown();
    glrec::setRecording(true);
    run.carsLeft = carCount;
    run.lines = capture.lines();
    return run;
}

ViewFactory saverViews(std::optional<unsigned> seed) {
    return [seed](ViewWindow& window, Rect frame, bool isPreview) -> std::unique_ptr<ScreenSaverView> {
        return VelstradeView::create(&window, frame, isPreview, seed);
    };
}

bool WorldState::Car::operator==(const Car& o) const {
    return roadIndex == o.roadIndex && pointIndex == o.pointIndex && direction == o.direction &&
           moving == o.moving && x == o.x && y == o.y && money == o.money && petrol == o.petrol;
}

WorldState worldState() {
    WorldState world;
    for (int c = 0; c < carCount; ++c) {
        const NQCircle& car = carArray[c];
        world.cars.push_back({car.roadIndex, car.pointIndex, car.direction, car.moving, car.x, car.y, car.money,
                              car.petrol});
    }
    for (int l = 0; l < pointCount; ++l) world.lights.push_back(trafficLights[l].state);
    return world;
}

std::string describe(const WorldState& world) {
    std::ostringstream out;
    for (const WorldState::Car& car : world.cars) {
        out << "car road " << car.roadIndex << " point " << car.pointIndex << " dir " << car.direction << " at "
            << car.x << "," << car.y << " petrol " << car.petrol << " money " << car.money << "; ";
    }
    out << "lights";
    for (int state : world.lights) out << ' ' << state;
    return out.str();
}

Stepped stepAlone(unsigned int seed, const std::vector<int>& stepOf) {
    Stepped stepped;
    LogCapture capture;
    glutFontsInit(nullptr);
    glrec::reset();
    glrec::setRecording(false);
    const int views = stepOf.empty() ? 1 : 1 + *std::max_element(stepOf.begin(), stepOf.end());
    stepped.hitCounts.assign(static_cast<std::size_t>(views), 0);
    buildWorld(stepped.hitCounts[0], seed);
    for (int view : stepOf) {
        frameStep(stepped.hitCounts[static_cast<std::size_t>(view)]);
        glrec::reset();
        stepped.afterEach.push_back(worldState());
    }
    glrec::setRecording(true);
    stepped.lines = capture.lines();
    return stepped;
}

}  // namespace simdriver
