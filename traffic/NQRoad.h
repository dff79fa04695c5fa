// The traffic objects: road, car, traffic light and the two site records.
// Plain records with public fields, copied member by member; objects refer
// to roads and points by index. Drawing goes through draw/OpenGLDraw2D.
#pragma once

#include <cstdint>
#include <cstdio>

// One road: an open polyline of points on the 1600 x 900 plane. Cars hop from
// point to point, so a road is a dense row of points. Copies share `points`.
class NQRoad {
public:
    float* points;  // 2 * count floats: x0, y0, x1, y1, ...
    int count;

    NQRoad() = default;  // sets nothing: table entries start zeroed
    // Copies n points from p into a fresh array; a negative n makes an empty road.
    NQRoad(float* p, int n);

    void incx();
    void decx();
    void incy();
    void decy();

    void getCoords(float& x, float& y, int i);
    // Direction angle of the line through points k - 1 and k (k = i, or 1 for i = 0).
    float proizv(int i);
    void draw(bool clearFirst);

    // Road record: int32 count, then count (x, y) float pairs, host byte order.
    // Both return false on a failed or short write or read. fromFile leaves the
    // road as it was unless the whole record was read; it never releases the
    // old array, which copies may share.
    bool toFile(FILE* f);
    bool fromFile(FILE* f);
};

enum carShape_t : int32_t {
    shapeEllipse = 0,
    shapeRectangle = 1,
    shapeQuad = 2,  // drawn exactly as shapeRectangle
};

// A car: stands on point `pointIndex` of road `roadIndex`, hops one point per
// frame. `x`, `y` are refreshed from the road by every draw.
class NQCircle {
public:
    carShape_t shape;
    float x;
    float y;
    int pointIndex;
    int halfLength;
    int halfWidth;
    float red;
    float green;
    float blue;
    int direction;  // +1 or -1
    bool moving;
    int roadIndex;
    double petrol;  // 1.0 is a full tank
    float money;

    NQCircle() : pointIndex(0), moving(true) {}
    NQCircle(carShape_t shape, int halfLength, int halfWidth, int roadIndex, int pointIndex,
             float red, float green, float blue, int roadLength);

    void draw(bool useOwnColour, NQRoad* roads);
};

enum LightState : int32_t {
    stop = 0,            // top lamp, red
    uTurn = 1,           // middle lamp, yellow
    go = 2,              // bottom lamp, green
    turnAndReverse = 3,  // left lamp, blue
    turn = 4,            // right lamp, light grey
};

// A traffic light at the junction of roads A and B: five lamps over a pole.
class NQTrafficLights {
public:
    float x;
    float y;
    LightState state;
    int pointOnA;
    int pointOnB;
    int roadA;
    int roadB;

    NQTrafficLights() = default;  // sets nothing: table entries start zeroed
    NQTrafficLights(float x, float y, int roadA, int roadB, int pointOnA, int pointOnB);

    void changeState();  // one rand() call: state = rand() % 5
    void draw(NQRoad* roads);
};

// Sites are invisible: they act only through the car rules, which compare a
// car's position with the site's for exact equality.
class NQFillingStation {
public:
    float x;
    float y;
    void draw() {}
};

class NQCasino {
public:
    float x;
    float y;
    void draw() {}
};
