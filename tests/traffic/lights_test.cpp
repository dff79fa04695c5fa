// The traffic light: its fields, its random state, and its picture of five
// lamps and a pole, with the colour set only where it changes.
#include "draw/OpenGLDraw2D.h"
#include "glrec/GlRecorder.h"
#include "traffic/NQRoad.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

using glrec::Fn;

namespace {

TEST(TrafficLight, ConstructorStoresRoadsBeforePointsAndDrawsOneRandomState) {
    // The same seed is used twice: first to learn the two values the generator gives, then to let
    // the constructor take the first. If it took none or two, the rand() at the end would not
    // return next.
    std::srand(42);
    const int expected = std::rand() % 5;
    const int next = std::rand();
    std::srand(42);
    // The two roads and two points all differ, so any swap of the arguments shows in the fields.
    NQTrafficLights light(500, 300, 2, 3, 7, 9);
    EXPECT_EQ(light.x, 500.0f);
    EXPECT_EQ(light.y, 300.0f);
    EXPECT_EQ(light.roadA, 2);
    EXPECT_EQ(light.roadB, 3);
    EXPECT_EQ(light.pointOnA, 7);
    EXPECT_EQ(light.pointOnB, 9);
    EXPECT_EQ(light.state, expected);
    EXPECT_EQ(std::rand(), next);  // exactly one rand() call
}

TEST(TrafficLight, ChangeStateVisitsEveryStateAndMayRepeat) {
    std::srand(7);
    NQTrafficLights light(0, 0, 0, 0, 0, 0);
    std::set<int> seen;
    bool repeated = false;
    // Reseeding with i before the reference draw and again before changeState ties the new state
    // to rand() % 5 alone, whatever the state was before. A state equal to the last one is
    // therefore allowed, and the loop expects to meet one.
    for (int i = 0; i < 500; ++i) {
        const int before = light.state;
        std::srand(static_cast<unsigned>(i));
        const int want = std::rand() % 5;
        std::srand(static_cast<unsigned>(i));
        light.changeState();
        ASSERT_EQ(light.state, want);
        seen.insert(light.state);
        repeated |= light.state == before;
    }
    EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(repeated);
}

// The position is the first vertex of the element: the centre for a lamp's fan, the upper end for
// the pole's line.
struct Element {
    std::vector<double> colour;  // empty: no glColor3f before this element
    float x, y;
};

// The calls of one draw, as elements: the colour set just before each one.
std::vector<Element> elements() {
    std::vector<Element> out;
    std::vector<double> pending;
    bool inside = false;
    for (const auto& c : glrec::calls()) {
        // A later colour overwrites an earlier one still pending, so only the last one set before
        // an element counts.
        if (c.fn == Fn::Color3f) pending.assign(c.a, c.a + 3);
        if (c.fn == Fn::Begin) inside = true;
        // Only the first vertex after a Begin makes an element; clearing inside skips the rest of
        // the fan. Clearing pending leaves the next element's colour empty unless a new one is
        // set.
        if (c.fn == Fn::Vertex2f && inside) {
            out.push_back({pending, static_cast<float>(c.a[0]), static_cast<float>(c.a[1])});
            pending.clear();
            inside = false;
        }
        if (c.fn == Fn::End) inside = false;
    }
    return out;
}

TEST(TrafficLight, StopLightAt500And300) {
    NQTrafficLights light(500, 300, 0, 1, 0, 0);
    // The constructor picked a random state, so the test sets its own before drawing.
    light.state = stop;
    setfillstyle(outlineStyle);
    glrec::reset();
    light.draw(nullptr);  // the road table is not used
    const auto prims = glrec::primitives();
    ASSERT_EQ(prims.size(), 6u);
    // The lamps hang from the light's position: three at x - 10, with y - 40, y - 30 and y - 20,
    // then one on each side of the lowest, at x - 20 and x.
    const float centres[5][2] = {{490, 260}, {490, 270}, {490, 280}, {480, 280}, {500, 280}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(prims[i].mode, GL_TRIANGLE_FAN) << i;
        ASSERT_EQ(prims[i].vertexCount(), 361u);
        EXPECT_EQ(prims[i].xy[0], centres[i][0]);
        EXPECT_EQ(prims[i].xy[1], centres[i][1]);
        // Index 3 is the y of the second vertex, the first one on the rim.
        EXPECT_EQ(prims[i].xy[3], centres[i][1] + 5);  // radius 5
    }
    EXPECT_EQ(prims[5].mode, GL_LINES);
    // The pole starts at 285, where the lowest middle lamp ends (280 + 5), and runs to the light's
    // own y.
    EXPECT_EQ(prims[5].xy, (std::vector<float>{490, 285, 490, 300}));
    const auto colours = glrec::only(Fn::Color3f);
    // Red serves the first lamp, and one grey serves the other four and the pole.
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(std::vector<double>(colours[0].a, colours[0].a + 3), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(std::vector<double>(colours[1].a, colours[1].a + 3),
              (std::vector<double>{0.33f, 0.33f, 0.33f}));
    EXPECT_EQ(style, filledStyle);
}

TEST(TrafficLight, LampColoursByState) {
    // The f suffix matters: the recorded value is a float widened to double, which differs from
    // the double 0.33.
    const std::vector<double> grey = {0.33f, 0.33f, 0.33f};
    const std::vector<double> none;
    const std::vector<double> red = {1, 0, 0}, yellow = {1, 1, 0}, green = {0, 1, 0}, blue = {0, 0, 1},
                              light = {0.67f, 0.67f, 0.67f};
    struct Case {
        const char* name;
        int state;
        std::vector<std::vector<double>> set;  // colour set before each of the six elements
    };
    // State n lights element n, and any other value lights element 4. For "go", grey is set for
    // element 0 and still holds for 1, green is set for 2, grey comes back at 3 and holds for 4
    // and the pole.
    const Case cases[] = {
        {"stop", 0, {red, grey, none, none, none, none}},
        {"uTurn", 1, {grey, yellow, grey, none, none, none}},
        {"go", 2, {grey, none, green, grey, none, none}},
        {"turnAndReverse", 3, {grey, none, none, blue, grey, none}},
        {"turn", 4, {grey, none, none, none, light, grey}},
        {"5 drawn as turn", 5, {grey, none, none, none, light, grey}},
        {"-1 drawn as turn", -1, {grey, none, none, none, light, grey}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NQTrafficLights tl(100, 100, 0, 1, 0, 0);
        tl.state = static_cast<LightState>(c.state);
        glrec::reset();
        tl.draw(nullptr);
        const auto e = elements();
        ASSERT_EQ(e.size(), 6u);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(e[i].colour, c.set[i]) << "element " << i;
        const auto colours = glrec::only(Fn::Color3f);
        // Whichever lamp is lit, grey is set again after it at the latest for the pole, so the
        // pole is never in a lamp's colour.
        EXPECT_EQ(std::vector<double>(colours.back().a, colours.back().a + 3), grey);
    }
}

}  // namespace
