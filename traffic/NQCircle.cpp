// The car: made at a road point, drawn there as a turned rectangle or an
// upright ellipse; drawing also refreshes the car's position from its road.
#include "NQRoad.h"

#include "draw/OpenGLDraw2D.h"

#include "draw/GLCalls.h"

#include <cmath>

NQCircle::NQCircle(carShape_t shape, int halfLength, int halfWidth, int roadIndex, int pointIndex,
                   float red, float green, float blue, int roadLength)
    : shape(shape),
      pointIndex(pointIndex),
      halfLength(halfLength),
      halfWidth(halfWidth),
      red(red),
      green(green),
      blue(blue),
      // A car in the first half of its road drives toward the far end.
      direction(pointIndex < roadLength / 2 ? 1 : -1),
      moving(true),
      roadIndex(roadIndex),
      petrol(1.0),
      money(100.0f) {}

void NQCircle::draw(bool useOwnColour, NQRoad* roads) {
    if (useOwnColour)
        glColor3f(red, green, blue);
    else
        glColor3f(1, 1, 1);

    NQRoad& road = roads[roadIndex];
    x = road.points[2 * pointIndex];
    y = road.points[2 * pointIndex + 1];

    const float a = road.proizv(pointIndex);
    const double X = x, Y = y, L = halfLength, W = halfWidth;
    const double c = std::cos(static_cast<double>(a));
    const double s = std::sin(static_cast<double>(a));
    // Corners 1 and 2 on one long side, 3 and 4 on the other, once around.
    const float corners[8] = {
        static_cast<float>(X - L * c + W * s), static_cast<float>(Y - L * s - W * c),
        static_cast<float>(X + L * c + W * s), static_cast<float>(Y + L * s - W * c),
        static_cast<float>(X + L * c - W * s), static_cast<float>(Y + L * s + W * c),
        static_cast<float>(X - L * c - W * s), static_cast<float>(Y - L * s + W * c),
    };

    setfillstyle(filledStyle);

    // Only a car on the plane is drawn; NaN fails every comparison.
    if (!(y >= 0 && y < 900 && x >= 0 && x < 1600)) return;

    switch (shape) {
    case shapeEllipse:
        fillellipse(x, y, static_cast<float>(halfLength), static_cast<float>(halfWidth));
        break;
    case shapeRectangle:
    case shapeQuad:
        fillpoly(4, corners);
        break;
    default:
        break;
    }
}
