// The frame step: the exact call sequence of a frame, the 64-frame light
// cycle, the collision pass with its renumbering, and the car turns.
#include "SimFixture.h"
#include "support/SimDriver.h"

#include "draw/GlutFonts.h"
#include "glrec/GlRecorder.h"
#include "sim/FrameStep.h"
#include "sim/World.h"
#include "sim/WorldBuild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using glrec::Fn;
using simtest::emptyWorld;

const char banner[] = "Made with Nuvaro Quellworks BorlandC-to-OpenGL library";

int argumentCount(Fn fn) {
    switch (fn) {
    case Fn::Begin: case Fn::Clear: case Fn::MatrixMode: case Fn::Disable: return 1;
    case Fn::Vertex2f: case Fn::RasterPos2f: return 2;
    case Fn::Color3f: case Fn::Translatef: return 3;
    case Fn::ClearColor: return 4;
    case Fn::Ortho: return 6;
    default: return 0;
    }
}

// The recorded calls, one entry each, with runs of vertices shown as a count
// and runs of characters as their text.
std::vector<std::string> condensedCalls() {
    std::vector<std::string> out;
    const std::vector<glrec::Call>& calls = glrec::calls();
    for (std::size_t k = 0; k < calls.size();) {
        const glrec::Call& c = calls[k];
        if (c.fn == Fn::Vertex2f) {
            std::size_t n = 0;
            while (k + n < calls.size() && calls[k + n].fn == Fn::Vertex2f) ++n;
            out.push_back("vertices " + std::to_string(n));
            k += n;
            continue;
        }
        if (c.fn == Fn::BitmapCharacter) {
            std::string text;
            while (k < calls.size() && calls[k].fn == Fn::BitmapCharacter)
                text += static_cast<char>(calls[k++].a[0]);
            out.push_back("text " + text);
            continue;
        }
        std::string line = glrec::name(c.fn);
        for (int a = 0; a < argumentCount(c.fn); ++a) {
            char number[32];
            std::snprintf(number, sizeof number, " %.9g", c.a[a]);
            line += number;
        }
        out.push_back(line);
        ++k;
    }
    return out;
}

std::vector<std::string> frameOpening() {
    std::vector<std::string> want = {
        "glMatrixMode 5889", "glLoadIdentity", "glOrtho 0 1600 900 0 0 1", "glDisable 2929",
        "glMatrixMode 5888", "glLoadIdentity", "glTranslatef 0.375 0.375 0",
        "glClearColor 0 0 0 0", "glClear 16384", "glColor3f 1 0 0",
    };
    for (int cell : {1, 2, 4, 8}) {
        char raster[64];
        std::snprintf(raster, sizeof raster, "glRasterPos2f %d %d", cell * 8, cell * 13);
        want.push_back(raster);
        want.push_back(std::string("text ") + banner);
    }
    want.insert(want.end(), {"glBegin 6", "vertices 361", "glEnd", "glColor3f 1 1 1"});
    return want;
}

// One road of three points, one rectangle car on its middle point, one light
// in state go well away from the car, one filling station and one casino.
TEST(FrameSequence, EveryCallOfOneFrameInOrder) {
    ASSERT_TRUE(glutFontsInit(nullptr));
    emptyWorld();
    simtest::addRoad({100, 200, 110, 200, 120, 200});
    append(carArray, carCount, simtest::carAt(0, 1, 1));
    append(trafficLights, pointCount, simtest::lightAt(500, 300, go, 0, 0, 0, 0));
    append(fillStations, fillStationCount, NQFillingStation{1, 1});
    append(casinoArray, casinoCount, NQCasino{1, 1});
    int hitCount = 5;
    simdriver::LogCapture log;
    frameStep(hitCount);

    std::vector<std::string> want = frameOpening();
    want.insert(want.end(), {
        "glBegin 3", "vertices 3", "glEnd",                                    // the road
        "glColor3f 0.330000013 0.670000017 0.330000013",                       // the car
        "glBegin 9", "vertices 4", "glEnd",
        "glColor3f 0.330000013 0.330000013 0.330000013", "glBegin 6", "vertices 361", "glEnd",
        "glBegin 6", "vertices 361", "glEnd",
        "glColor3f 0 1 0", "glBegin 6", "vertices 361", "glEnd",               // go: bottom lamp
        "glColor3f 0.330000013 0.330000013 0.330000013", "glBegin 6", "vertices 361", "glEnd",
        "glBegin 6", "vertices 361", "glEnd",
        "glBegin 1", "vertices 2", "glEnd",                                    // the pole
        "glFlush",
    });
    EXPECT_EQ(condensedCalls(), want);
    EXPECT_EQ(hitCount, 6);
    EXPECT_TRUE(log.lines().empty());

    // The road's points as they are, and the car turned along the road.
    const std::vector<glrec::Primitive> shapes = glrec::primitives();
    ASSERT_GE(shapes.size(), 3u);
    EXPECT_EQ(shapes[1].xy, (std::vector<float>{100, 200, 110, 200, 120, 200}));
    EXPECT_EQ(shapes[2].xy, (std::vector<float>{90, 185, 130, 185, 130, 215, 90, 215}));
    // The car was drawn at point 1 and has stepped to point 2 for the next frame.
    EXPECT_EQ(carArray[0].x, 110.0f);
    EXPECT_EQ(carArray[0].pointIndex, 2);
    emptyWorld();
}

TEST(FrameSequence, WithNoCarsEverythingElseIsDrawnAndNothingLogged) {
    ASSERT_TRUE(glutFontsInit(nullptr));
    emptyWorld();
    simtest::addRoad({100, 200, 110, 200});
    append(trafficLights, pointCount, simtest::lightAt(500, 300, stop, 0, 0, 0, 0));
    int hitCount = 0;
    simdriver::LogCapture log;
    frameStep(hitCount);
    std::vector<std::string> calls = condensedCalls();
    std::vector<std::string> opening = frameOpening();
    ASSERT_GT(calls.size(), opening.size() + 3);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + opening.size()), opening);
    EXPECT_EQ(calls[opening.size()], "glBegin 3");  // the road, then straight to the light
    EXPECT_EQ(calls[opening.size() + 3], "glColor3f 1 0 0");
    EXPECT_EQ(calls.back(), "glFlush");
    EXPECT_TRUE(log.lines().empty());
    emptyWorld();
}

// The simulation and this test share the one rand() generator, so the
// expected states are drawn afresh from the seed after each change.
std::vector<int> drawnStates(unsigned seed, int skip) {
    std::srand(seed);
    for (int draw = 0; draw < skip; ++draw) std::rand();
    std::vector<int> states;
    for (int l = 0; l < 16; ++l) states.push_back(std::rand() % 5);
    return states;
}

std::vector<int> lightStates() {
    std::vector<int> states;
    for (int l = 0; l < pointCount; ++l) states.push_back(trafficLights[l].state);
    return states;
}

TEST(LightCycle, EverySixtyFourthFrameGivesEveryLightANewState) {
    const unsigned seed = 4242;
    const int worldDraws = 16 + 14 + 14;
    int hitCount = 0;
    buildWorld(hitCount, seed);
    const std::vector<int> before = lightStates();

    glrec::setRecording(false);
    for (int frame = 1; frame <= 63; ++frame) {
        frameStep(hitCount);
        ASSERT_EQ(hitCount, frame);
        ASSERT_EQ(lightStates(), before) << "frame " << frame;
    }
    frameStep(hitCount);
    EXPECT_EQ(hitCount, 0);
    EXPECT_EQ(lightStates(), drawnStates(seed, worldDraws));  // leaves rand() where the frame did
    const std::vector<int> second = lightStates();
    for (int frame = 65; frame < 128; ++frame) frameStep(hitCount);
    EXPECT_EQ(hitCount, 63);
    EXPECT_EQ(lightStates(), second);
    frameStep(hitCount);
    EXPECT_EQ(hitCount, 0);
    EXPECT_EQ(lightStates(), drawnStates(seed, worldDraws + 16));
    glrec::setRecording(true);
    glrec::reset();
}

// Cars stand still on points of two horizontal roads (road 1 lies 0.5 below
// road 0), told apart by their money (100 + their first number); a crash names the lower number first.
struct CrashCase {
    const char* name;
    std::vector<std::pair<int, int>> cars;  // road, point
    std::vector<std::string> lines;
    std::vector<float> survivors;  // money of the cars left, in number order
};

TEST(CollisionPass, CrashedCarsLeaveAndTheRestMoveDown) {
    const CrashCase cases[] = {
        {.name = "two cars on one point", .cars = {{0, 5}, {0, 5}}, .lines = {"Столкновение машин 0 и 1"},
         .survivors = {}},
        {.name = "0.5 apart in y do not crash", .cars = {{0, 5}, {1, 5}}, .lines = {}, .survivors = {0, 1}},
        {.name = "one point apart in x do not crash", .cars = {{0, 5}, {0, 6}}, .lines = {}, .survivors = {0, 1}},
        {.name = "three on one point: the third survives as car 0", .cars = {{0, 5}, {0, 5}, {0, 5}},
         .lines = {"Столкновение машин 0 и 1"}, .survivors = {2}},
        {.name = "four on one point: two crashes of 0 and 1", .cars = {{0, 5}, {0, 5}, {0, 5}, {0, 5}},
         .lines = {"Столкновение машин 0 и 1", "Столкновение машин 0 и 1"}, .survivors = {}},
        {.name = "0 with 2, then 1 with 3 renumbered as 0 and 1", .cars = {{0, 5}, {0, 7}, {0, 5}, {0, 7}},
         .lines = {"Столкновение машин 0 и 2", "Столкновение машин 0 и 1"}, .survivors = {}},
        {.name = "crash behind a survivor", .cars = {{0, 1}, {0, 5}, {0, 8}, {0, 5}},
         .lines = {"Столкновение машин 1 и 3"}, .survivors = {0, 2}},
    };
    for (const CrashCase& c : cases) {
        SCOPED_TRACE(c.name);
        emptyWorld();
        simtest::addHorizontalRoad(10, 100);
        simtest::addHorizontalRoad(10, 100.5f);
        for (std::size_t k = 0; k < c.cars.size(); ++k) {
            NQCircle car = simtest::carAt(c.cars[k].first, c.cars[k].second, 1);
            car.moving = false;
            car.money = static_cast<float>(100 + k);
            append(carArray, carCount, car);
        }
        glrec::setRecording(false);
        simdriver::LogCapture log;
        int hitCount = 0;
        frameStep(hitCount);
        glrec::setRecording(true);
        EXPECT_EQ(log.lines(), c.lines);
        std::vector<float> left;
        for (int k = 0; k < carCount; ++k) left.push_back(carArray[k].money - 100);
        EXPECT_EQ(left, c.survivors);
    }
    emptyWorld();
}

// A car removed in its turn is followed in the same frame by the car that
// moved into its number; every car takes exactly one turn.
TEST(CarTurns, CarMovingIntoARemovedNumberStillTakesItsTurn) {
    emptyWorld();
    simtest::addHorizontalRoad(10, 100);
    NQCircle empty = simtest::carAt(0, 2, 1);
    empty.petrol = 0;
    append(carArray, carCount, empty);
    append(carArray, carCount, simtest::carAt(0, 4, 1));
    NQCircle broke = simtest::carAt(0, 6, 1);
    broke.money = 0;
    append(carArray, carCount, broke);
    append(carArray, carCount, simtest::carAt(0, 8, -1));
    glrec::setRecording(false);
    simdriver::LogCapture log;
    int hitCount = 0;
    frameStep(hitCount);
    glrec::setRecording(true);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Нет бензина у машины 0",
                                                     "Нет денег у водителя машины 1"}));
    ASSERT_EQ(carCount, 2);
    EXPECT_EQ(carArray[0].pointIndex, 5);  // one step each, no more
    EXPECT_EQ(carArray[1].pointIndex, 7);
    emptyWorld();
}

// The world's first frames: car 0 drives right along road 0 and car 1 left
// along road 1, one point a frame, as long as no light is in reach.
TEST(WorldFrames, CarsStepOnePointPerFrameFromTheirStarts) {
    simdriver::Run run = simdriver::runHeadless(77u, 100);
    EXPECT_EQ(run.firstOffRoadFrame, 0);
    ASSERT_EQ(carCount, 2);
    EXPECT_EQ(carArray[0].roadIndex, 0);
    EXPECT_EQ(carArray[0].pointIndex, 100);
    EXPECT_EQ(carArray[1].roadIndex, 1);
    EXPECT_EQ(carArray[1].pointIndex, 1499);
    EXPECT_EQ(carArray[0].x, 99.0f);  // drawn in frame 100 at point 99
}

}  // namespace
