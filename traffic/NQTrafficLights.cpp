// The traffic light: a random state and a picture of five lamps over a pole.
#include "NQRoad.h"

#include "draw/OpenGLDraw2D.h"

#include "draw/GLCalls.h"

#include <cstdlib>

namespace {

struct Rgb {
    float r, g, b;
    bool operator!=(const Rgb& o) const { return r != o.r || g != o.g || b != o.b; }
};

const Rgb darkGrey{0.33f, 0.33f, 0.33f};

// Lamps in drawing order: top, middle, bottom, left, right. Lamp i belongs to
// state i; a state outside 0 ... 3 lights the right lamp, as `turn` does.
struct Lamp {
    float dx, dy;
    Rgb lit;
};
const Lamp lamps[5] = {
    {-10, -40, {1, 0, 0}},           // stop: red
    {-10, -30, {1, 1, 0}},           // uTurn: yellow
    {-10, -20, {0, 1, 0}},           // go: green
    {-20, -20, {0, 0, 1}},           // turnAndReverse: blue
    {0, -20, {0.67f, 0.67f, 0.67f}}, // turn: light grey
};

}  // namespace

NQTrafficLights::NQTrafficLights(float x, float y, int roadA, int roadB, int pointOnA, int pointOnB)
    : x(x), y(y), pointOnA(pointOnA), pointOnB(pointOnB), roadA(roadA), roadB(roadB) {
    changeState();
}

void NQTrafficLights::changeState() { state = static_cast<LightState>(std::rand() % 5); }

void NQTrafficLights::draw(NQRoad*) {
    setfillstyle(filledStyle);
    const int litLamp = state >= 0 && state <= 3 ? state : 4;
    bool first = true;
    Rgb current{};
    auto colour = [&](const Rgb& c) {
        if (first || c != current) glColor3f(c.r, c.g, c.b);
        first = false;
        current = c;
    };
    for (int i = 0; i < 5; ++i) {
        colour(i == litLamp ? lamps[i].lit : darkGrey);
        fillellipse(x + lamps[i].dx, y + lamps[i].dy, 5.0f, 5.0f);
    }
    colour(darkGrey);
    line(x - 10, y - 15, x - 10, y);
}
