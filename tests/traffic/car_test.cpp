// The car: direction from its starting point, the fields a new car gets,
// and its drawing: colour, position, corners, visibility and shape.
#include "draw/OpenGLDraw2D.h"
#include "glrec/GlRecorder.h"
#include "traffic/NQRoad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using glrec::Fn;

namespace {

// The constructor tests pointIndex < roadLength / 2 in whole numbers, so the exact middle point
// belongs to the far half and gets -1.
TEST(Car, DirectionPointsTowardTheFarHalf) {
    struct Case {
        int pointIndex, roadLength, direction;
    };
    // Length 901 halves to 450: point 449 drives forward and point 450 drives back. Lengths 1 and
    // 0 both halve to 0, so point 0 is not below the half and gets -1.
    const Case cases[] = {{0, 1600, 1}, {1599, 1600, -1}, {800, 1600, -1}, {799, 1600, 1},
                          {450, 901, -1}, {449, 901, 1},   {0, 1, -1},      {0, 0, -1}};
    for (const Case& c : cases) {
        NQCircle car(shapeRectangle, 20, 15, 0, c.pointIndex, 0.33f, 0.67f, 0.33f, c.roadLength);
        EXPECT_EQ(car.direction, c.direction) << c.pointIndex << " of " << c.roadLength;
    }
}

TEST(Car, NewCarIsFullRichAndMoving) {
    NQCircle car(shapeEllipse, 20, 15, 1, 1599, 0.67f, 0.33f, 0.67f, 1600);
    EXPECT_EQ(car.shape, shapeEllipse);
    EXPECT_EQ(car.halfLength, 20);
    EXPECT_EQ(car.halfWidth, 15);
    EXPECT_EQ(car.roadIndex, 1);
    EXPECT_EQ(car.pointIndex, 1599);
    EXPECT_EQ(car.red, 0.67f);
    EXPECT_EQ(car.green, 0.33f);
    EXPECT_EQ(car.blue, 0.67f);
    EXPECT_EQ(car.petrol, 1.0);
    EXPECT_EQ(car.money, 100.0f);
    EXPECT_TRUE(car.moving);

    // Static storage is zeroed before any constructor runs, which is why petrol and roadIndex can
    // be expected to read 0. Zeroing alone would leave moving false, so its true has to come from
    // the class.
    static NQCircle slot;  // static storage, as the world store's slots
    EXPECT_EQ(slot.pointIndex, 0);
    EXPECT_TRUE(slot.moving);
    EXPECT_EQ(slot.petrol, 0.0);
    EXPECT_EQ(slot.roadIndex, 0);
}

// A road of two points, the car on the second, with the given segment.
struct OneSegment {
    // Members are initialised in the order they are declared, so pts must stay above road, whose
    // constructor reads pts.data().
    std::vector<float> pts;
    NQRoad road;
    OneSegment(float x0, float y0, float x1, float y1) : pts{x0, y0, x1, y1}, road(pts.data(), 2) {}
    // The road does not free its points itself, so whoever made it deletes the array, once.
    ~OneSegment() { delete[] road.points; }
};

// Road 0 and point 1 fit OneSegment: &s.road serves as a road table of one entry, and the car
// stands on the segment's end. The colour parts are exact in binary, so they compare equal after
// widening to double.
NQCircle carAt(carShape_t shape) {
    NQCircle car(shape, 20, 15, 0, 1, 0.25f, 0.5f, 0.75f, 2);
    return car;
}

// The angle is 0, so c = 1 and s = 0, and corner 1 is (100 - 20, 200 - 15) = (80, 185). The other
// three follow once around.
TEST(Car, RectangleOnAHorizontalStretch) {
    OneSegment s(99, 200, 100, 200);
    for (carShape_t shape : {shapeRectangle, shapeQuad}) {
        glrec::reset();
        NQCircle car = carAt(shape);
        car.draw(true, &s.road);
        const auto prims = glrec::primitives();
        ASSERT_EQ(prims.size(), 1u);
        EXPECT_EQ(prims[0].mode, GL_POLYGON);
        EXPECT_EQ(prims[0].xy, (std::vector<float>{80, 185, 120, 185, 120, 215, 80, 215}));
        EXPECT_EQ(car.x, 100.0f);
        EXPECT_EQ(car.y, 200.0f);
    }
}

TEST(Car, RectangleOnAVerticalStretchIsAHairOffVertical) {
    OneSegment s(400, 299, 400, 300);
    NQCircle car = carAt(shapeRectangle);
    glrec::reset();
    car.draw(true, &s.road);
    const auto prims = glrec::primitives();
    ASSERT_EQ(prims.size(), 1u);
    const std::vector<float>& v = prims[0].xy;
    ASSERT_EQ(v.size(), 8u);
    // Long side along y: corners 1 and 2 at x = 415, y = 280 and 320.
    const float want[] = {415, 280, 415, 320, 385, 320, 385, 280};
    // The angle falls short of a right angle by about 4.6e-5, which over the half length of 20
    // moves a corner by about 0.0009, inside the tolerance.
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(v[i], want[i], 0.002) << i;
    // cos(1.57075) is about 4.6e-5, not 0: corner 1 lies left of 415.
    EXPECT_LT(v[0], 415.0f);
    EXPECT_EQ(v[0], static_cast<float>(400.0 - 20 * std::cos(1.57075f) + 15 * std::sin(1.57075f)));
}

TEST(Car, EllipseIsNeverTurned) {
    const float segments[][4] = {{99, 200, 100, 200}, {400, 299, 400, 300}, {9, 9, 10, 10}};
    for (const auto& seg : segments) {
        OneSegment s(seg[0], seg[1], seg[2], seg[3]);
        NQCircle car = carAt(shapeEllipse);
        glrec::reset();
        car.draw(true, &s.road);
        // The fan is held by value, so it outlives the reset that makes room for the reference
        // ellipse.
        glrec::Primitive fan = glrec::primitives().at(0);
        glrec::reset();
        fillellipse(seg[2], seg[3], 20, 15);
        EXPECT_EQ(fan.mode, GL_TRIANGLE_FAN);
        EXPECT_EQ(fan.xy, glrec::primitives().at(0).xy);
    }
}

TEST(Car, OnlyACarOnThePlaneIsDrawnButEveryCarTakesItsPosition) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float x, y;
        bool drawn;
    };
    const Case cases[] = {
        {"origin", 0, 0, true},          {"inside", 1599.9f, 899.9f, true}, {"x = 1600", 1600, 10, false},
        {"y = 900", 10, 900, false},     {"x < 0", -0.5f, 10, false},       {"y < 0", 10, -0.5f, false},
        {"x NaN", nan, 10, false},       {"y NaN", 10, nan, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The segment ends at the tested point and starts one to its left at the same height, so
        // for finite values the angle is 0.
        OneSegment s(c.x - 1, c.y, c.x, c.y);
        NQCircle car = carAt(shapeRectangle);
        glrec::reset();
        car.draw(true, &s.road);
        EXPECT_EQ(glrec::primitives().size(), c.drawn ? 1u : 0u);
        // The bytes are compared because a NaN is unequal even to itself.
        EXPECT_EQ(std::memcmp(&car.x, &s.pts[2], 4), 0);
        EXPECT_EQ(std::memcmp(&car.y, &s.pts[3], 4), 0);
        // The colour is set before the plane check, so even a car that is not drawn makes this one
        // call.
        EXPECT_EQ(glrec::only(Fn::Color3f).size(), 1u);
    }
}

TEST(Car, ColourFillStyleAndUnknownShapes) {
    OneSegment s(99, 200, 100, 200);
    struct Case {
        const char* name;
        int shape;
        bool ownColour;
        std::vector<double> colour;
        size_t primitives;
    };
    const Case cases[] = {
        {"own colour", shapeRectangle, true, {0.25, 0.5, 0.75}, 1},
        {"white", shapeRectangle, false, {1, 1, 1}, 1},
        {"white ellipse", shapeEllipse, false, {1, 1, 1}, 1},
        {"shape 3", 3, true, {0.25, 0.5, 0.75}, 0},
        {"shape -1", -1, false, {1, 1, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from the outline style shows that draw sets the filled style itself, even for a
        // shape that draws nothing.
        setfillstyle(outlineStyle);
        NQCircle car = carAt(static_cast<carShape_t>(c.shape));
        // No point of the road has -7 in it, so a position that was not refreshed would show.
        car.x = car.y = -7;
        glrec::reset();
        car.draw(c.ownColour, &s.road);
        const auto& calls = glrec::calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].fn, Fn::Color3f);  // the colour comes first
        EXPECT_EQ(std::vector<double>(calls[0].a, calls[0].a + 3), c.colour);
        EXPECT_EQ(glrec::primitives().size(), c.primitives);
        EXPECT_EQ(style, filledStyle);
        EXPECT_EQ(car.x, 100.0f);
        EXPECT_EQ(car.y, 200.0f);
    }
}

}  // namespace
