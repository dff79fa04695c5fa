// The frame step: clear, banner and red ellipse, the 64-frame light cycle,
// roads and cars, the collision pass, lights and sites, the car turns, flush.
// One call is one frame and advances the shared world by one step.
#include "FrameStep.h"

#include "CarRules.h"
#include "EventLog.h"
#include "World.h"
#include "draw/OpenGLDraw2D.h"

#include "draw/GLCalls.h"

#include "SimTraps.h"

namespace {

const char banner[] = "Made with Nuvaro Quellworks BorlandC-to-OpenGL library";
constexpr int lightCycleFrames = 64;

void lightCycle(int& hitCount) {
    ++hitCount;
    if (hitCount != lightCycleFrames) return;
    hitCount = 0;
    for (int l = 0; l < pointCount; ++l) trafficLights[l].changeState();
}

// Two cars on exactly the same point crash and both leave. The pass goes on
// with the car that moved into the lower number; cars before it had already
// been compared with every later car.
void collisionPass() {
    for (int i = 0; i < carCount; ++i) {
        for (int j = i + 1; j < carCount; ++j) {
            if (carArray[i].x != carArray[j].x || carArray[i].y != carArray[j].y) continue;
            logEvent("Столкновение машин %d и %d", i, j);
            removeCar(i);
            removeCar(j - 1);
            j = i;  // compare the car now at number i with every car after it
        }
    }
}

void carTurns() {
    int c = 0;
    while (c < carCount)
        if (!applyCarRules(c)) ++c;
}

}  // namespace

void frameStep(int& hitCount) {
    initgraph(nullptr, nullptr, nullptr);
    glClearColor(0, 0, 0, 0);
    cleardevice();

    glColor3f(1, 0, 0);
    const int bannerCells[4] = {1, 2, 4, 8};
    for (int cell : bannerCells) {
        gotoxy(cell, cell);
        outtext(banner);
    }
    setfillstyle(filledStyle);
    fillellipse(50, 200, 40, 30);

    lightCycle(hitCount);

    glColor3f(1, 1, 1);
    for (int r = 0; r < roadCount; ++r) roadArray[r].draw(false);
    for (int c = 0; c < carCount; ++c) carArray[c].draw(true, roadArray);

    collisionPass();

    for (int l = 0; l < pointCount; ++l) trafficLights[l].draw(roadArray);
    for (int s = 0; s < fillStationCount; ++s) fillStations[s].draw();
    for (int k = 0; k < casinoCount; ++k) casinoArray[k].draw();

    carTurns();

    glFlush();
}
