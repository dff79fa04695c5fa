// The drawing layer against the recording GL stand-in: exact primitives,
// vertices in order, the plane set-up and the text calls.
#include "draw/GlutFonts.h"
#include "draw/OpenGLDraw2D.h"
#include "glrec/GlRecorder.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using glrec::Fn;

namespace {

// Tests drive the drawing layer and then read back what the recording GL kept, either call by call
// through glrec::calls() or grouped by glBegin through glrec::primitives(). Both the recorder and
// the fill style are global state, so the fixture puts them in a known state before each test, and
// tests that loop over cases reset the recorder again for each case. Expected values are compared
// exactly unless they are rounded decimals.
class Draw : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the fonts, text calls would issue no characters. The recorder is reset last, so
        // the tests can count calls from zero whatever the set-up itself recorded.
        ASSERT_TRUE(glutFontsInit(nullptr));
        setfillstyle(filledStyle);
        glrec::reset();
    }
    // The style outlives the fixture, and several tests leave it on outline.
    void TearDown() override { setfillstyle(filledStyle); }
};

std::vector<float> xy(std::initializer_list<float> v) { return std::vector<float>(v); }

TEST_F(Draw, InitgraphSetsUpThePlaneInOrder) {
    initgraph(nullptr, nullptr, nullptr);
    const auto& c = glrec::calls();
    // A hard assertion, because the lines below index up to c[6].
    ASSERT_EQ(c.size(), 7u);
    EXPECT_EQ(c[0].fn, Fn::MatrixMode);
    EXPECT_EQ(c[0].a[0], GL_PROJECTION);
    EXPECT_EQ(c[1].fn, Fn::LoadIdentity);
    EXPECT_EQ(c[2].fn, Fn::Ortho);
    // Bottom is 900 and top is 0, which makes y run down the plane; x spans 0 to 1600.
    EXPECT_EQ(std::vector<double>(c[2].a, c[2].a + 6), (std::vector<double>{0, 1600, 900, 0, 0, 1}));
    EXPECT_EQ(c[3].fn, Fn::Disable);
    EXPECT_EQ(c[3].a[0], GL_DEPTH_TEST);
    EXPECT_EQ(c[4].fn, Fn::MatrixMode);
    EXPECT_EQ(c[4].a[0], GL_MODELVIEW);
    EXPECT_EQ(c[5].fn, Fn::LoadIdentity);
    EXPECT_EQ(c[6].fn, Fn::Translatef);
    // The shift has to follow glLoadIdentity, which would otherwise wipe it out. 0.375 has an
    // exact float value, so comparing it as a double is sound.
    EXPECT_EQ(std::vector<double>(c[6].a, c[6].a + 3), (std::vector<double>{0.375, 0.375, 0}));
}

TEST_F(Draw, CleardeviceClearsTheColourBufferOnly) {
    cleardevice();
    ASSERT_EQ(glrec::calls().size(), 1u);
    EXPECT_EQ(glrec::calls()[0].fn, Fn::Clear);
    EXPECT_EQ(glrec::calls()[0].a[0], GL_COLOR_BUFFER_BIT);
}

struct ShapeCase {
    const char* name;
    NQFillStyle fill;
    // A plain function pointer, so the lambdas in the table can't capture; that is why quad sits
    // at namespace scope.
    void (*draw)();
    GLenum mode;
    std::vector<float> vertices;
};

const float quad[] = {1, 2, 3, 4, 5, 6, 7, 8};

// A bar's corners go out as (x1, y1), (x2, y1), (x2, y2), (x1, y2) and are not sorted: bar(30, 40,
// 10, 20) starts at (30, 40) and goes on to (10, 40). Lines and points keep their mode under
// either style. A count of zero or less still issues its glBegin and glEnd, with no vertices
// between them.
TEST_F(Draw, ShapesIssueOnePrimitiveWithVerticesInOrder) {
    const ShapeCase cases[] = {
        {.name = "fillpoly filled", .fill = filledStyle, .draw = [] { fillpoly(4, quad); },
         .mode = GL_POLYGON, .vertices = xy({1, 2, 3, 4, 5, 6, 7, 8})},
        {.name = "fillpoly outline", .fill = outlineStyle, .draw = [] { fillpoly(4, quad); },
         .mode = GL_LINE_LOOP, .vertices = xy({1, 2, 3, 4, 5, 6, 7, 8})},
        {.name = "bar filled", .fill = filledStyle, .draw = [] { bar(10, 20, 30, 40); },
         .mode = GL_QUADS, .vertices = xy({10, 20, 30, 20, 30, 40, 10, 40})},
        {.name = "bar outline", .fill = outlineStyle, .draw = [] { bar(10, 20, 30, 40); },
         .mode = GL_LINE_LOOP, .vertices = xy({10, 20, 30, 20, 30, 40, 10, 40})},
        {.name = "bar reversed corners", .fill = filledStyle, .draw = [] { bar(30, 40, 10, 20); },
         .mode = GL_QUADS, .vertices = xy({30, 40, 10, 40, 10, 20, 30, 20})},
        {.name = "line filled", .fill = filledStyle, .draw = [] { line(1, 2, 3, 4); },
         .mode = GL_LINES, .vertices = xy({1, 2, 3, 4})},
        {.name = "line outline", .fill = outlineStyle, .draw = [] { line(1, 2, 3, 4); },
         .mode = GL_LINES, .vertices = xy({1, 2, 3, 4})},
        {.name = "putpixel filled", .fill = filledStyle, .draw = [] { putpixel(5, 6); },
         .mode = GL_POINTS, .vertices = xy({5, 6})},
        {.name = "putpixel outline", .fill = outlineStyle, .draw = [] { putpixel(5, 6); },
         .mode = GL_POINTS, .vertices = xy({5, 6})},
        {.name = "point array", .fill = outlineStyle, .draw = [] { NQPointArray(quad, 3); },
         .mode = GL_POINTS, .vertices = xy({1, 2, 3, 4, 5, 6})},
        {.name = "lined point array", .fill = filledStyle, .draw = [] { NQLinedPointArray(quad, 4); },
         .mode = GL_LINE_STRIP, .vertices = xy({1, 2, 3, 4, 5, 6, 7, 8})},
        {.name = "fillpoly count 0", .fill = filledStyle, .draw = [] { fillpoly(0, quad); },
         .mode = GL_POLYGON, .vertices = {}},
        {.name = "fillpoly count -3", .fill = filledStyle, .draw = [] { fillpoly(-3, quad); },
         .mode = GL_POLYGON, .vertices = {}},
        {.name = "point array count 0", .fill = filledStyle, .draw = [] { NQPointArray(quad, 0); },
         .mode = GL_POINTS, .vertices = {}},
        {.name = "lined point array count -1", .fill = filledStyle, .draw = [] { NQLinedPointArray(quad, -1); },
         .mode = GL_LINE_STRIP, .vertices = {}},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        glrec::reset();
        setfillstyle(c.fill);
        c.draw();
        const auto prims = glrec::primitives();
        ASSERT_EQ(prims.size(), 1u);
        EXPECT_EQ(prims[0].mode, c.mode);
        EXPECT_EQ(prims[0].xy, c.vertices);
        // Nothing may follow the shape's glEnd, such as a state change left behind.
        EXPECT_EQ(glrec::calls().back().fn, Fn::End);
    }
}

TEST_F(Draw, AnyNonZeroStyleMeansOutline) {
    // The cast passes a raw 7; if the layer compared against the outline value alone, the bar
    // could come out as GL_QUADS.
    setfillstyle(static_cast<NQFillStyle>(7));
    bar(0, 0, 1, 1);
    EXPECT_EQ(glrec::primitives().at(0).mode, GL_LINE_LOOP);
}

// The rim as the drawing layer defines it, with sine and cosine computed
// afresh for every point.
std::vector<float> freshRim(float x, float y, float rx, float ry) {
    std::vector<float> v;
    // Whole degrees from 0 to 359 are exact in a float, so the loop gives 360 points and doesn't
    // repeat the first.
    for (float t = 0; t < 360; t += 1.0f) {
        // The constant 3.1415 and the order of the operations are part of the expected result,
        // since callers compare with ==. For t = 1 the angle is about 0.0174528, and with x = 50
        // and rx = 40 the point's x is 50.698074. The sum is taken in double and rounded to float
        // once.
        const double a = static_cast<double>(t) / 360 * 3.1415 * 2;
        v.push_back(static_cast<float>(x + rx * std::sin(a)));
        v.push_back(static_cast<float>(y + ry * std::cos(a)));
    }
    return v;
}

TEST_F(Draw, FilledEllipseIsACentredFanOf361Vertices) {
    fillellipse(50, 200, 40, 30);
    const auto prims = glrec::primitives();
    ASSERT_EQ(prims.size(), 1u);
    EXPECT_EQ(prims[0].mode, GL_TRIANGLE_FAN);
    // One centre and 360 rim points. Vertex n starts at v[2 * n], so v[720] is the last rim point.
    ASSERT_EQ(prims[0].vertexCount(), 361u);
    const std::vector<float>& v = prims[0].xy;
    EXPECT_EQ(v[0], 50.0f);
    EXPECT_EQ(v[1], 200.0f);
    EXPECT_EQ(v[2], 50.0f);  // straight below the centre
    EXPECT_EQ(v[3], 230.0f);
    EXPECT_FLOAT_EQ(v[4], 50.698074f);
    EXPECT_FLOAT_EQ(v[5], 229.99544f);
    // The last point is about 0.705 left of the centre while the first step is 0.698 right of it:
    // 3.1415 falls short of pi, so the rim isn't quite symmetric.
    EXPECT_FLOAT_EQ(v[720], 49.294514f);  // t = 359: the rim is not closed
    EXPECT_FLOAT_EQ(v[721], 229.99533f);
    EXPECT_EQ(std::vector<float>(v.begin() + 2, v.end()), freshRim(50, 200, 40, 30));
}

TEST_F(Draw, EllipseRimIsBitIdenticalToFreshTrigonometry) {
    // The cases mix inexact decimals, radii seven orders of magnitude apart and a negative radius,
    // which mirrors the rim in x instead of being rejected.
    const float cases[][4] = {{50, 200, 40, 30}, {0.1f, -7.25f, 1e-3f, 12345.5f}, {1599.9f, 899.9f, 5, 5},
                              {-3, 4, -20, 15}};
    for (const auto& e : cases) {
        SCOPED_TRACE(testing::Message() << e[0] << "," << e[1] << "," << e[2] << "," << e[3]);
        glrec::reset();
        setfillstyle(outlineStyle);
        fillellipse(e[0], e[1], e[2], e[3]);
        const auto prims = glrec::primitives();
        ASSERT_EQ(prims.size(), 1u);
        EXPECT_EQ(prims[0].mode, GL_LINE_LOOP);
        EXPECT_EQ(prims[0].xy, freshRim(e[0], e[1], e[2], e[3]));  // 360 points, no centre
    }
}

TEST_F(Draw, LinedPointArrayLeavesOutPointsOnAnAxis) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> in;
        std::vector<float> out;
    };
    const Case cases[] = {
        {"x zero", {1, 1, 0, 500, 2, 2}, {1, 1, 2, 2}},
        {"y zero", {1, 1, 10, 0, 2, 2}, {1, 1, 2, 2}},
        {"negative zero", {1, 1, -0.0f, 3, 2, 2}, {1, 1, 2, 2}},
        {"all three", {0, 500, 5, 5, 10, 0, -0.0f, 3, 6, 6}, {5, 5, 6, 6}},
        {"every point on an axis", {0, 1, 2, 0, -0.0f, -0.0f}, {}},
        {"tiny but not zero", {1e-30f, 3, 4, -1e-30f}, {1e-30f, 3, 4, -1e-30f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glrec::reset();
        // The count is in points, two floats each.
        NQLinedPointArray(c.in.data(), static_cast<int>(c.in.size() / 2));
        const auto prims = glrec::primitives();
        ASSERT_EQ(prims.size(), 1u);
        EXPECT_EQ(prims[0].mode, GL_LINE_STRIP);
        EXPECT_EQ(prims[0].xy, c.out);
    }
    // A NaN coordinate is not zero: the point is drawn.
    glrec::reset();
    const float withNan[] = {1, 1, nan, 3, 4, nan};
    NQLinedPointArray(withNan, 3);
    const auto prims = glrec::primitives();
    ASSERT_EQ(prims[0].vertexCount(), 3u);
    // NaN never equals itself, so comparing whole vectors would fail; xy[2] is the second point's
    // x and xy[5] the third point's y.
    EXPECT_TRUE(std::isnan(prims[0].xy[2]));
    EXPECT_TRUE(std::isnan(prims[0].xy[5]));
}

TEST_F(Draw, GotoxyAddressesCharacterCells) {
    // Cells are scaled by 8 and 13 with no offset or clamping: (1, 1) goes to (8, 13), (-2, 3) to
    // (-16, 39), and (200, 69) to (1600, 897), on the plane's right edge.
    const int cells[][2] = {{1, 1}, {0, 0}, {8, 8}, {-2, 3}, {200, 69}};
    for (const auto& cell : cells) {
        glrec::reset();
        gotoxy(cell[0], cell[1]);
        ASSERT_EQ(glrec::calls().size(), 1u);
        EXPECT_EQ(glrec::calls()[0].fn, Fn::RasterPos2f);
        EXPECT_EQ(glrec::calls()[0].a[0], cell[0] * 8.0f);
        EXPECT_EQ(glrec::calls()[0].a[1], cell[1] * 13.0f);
    }
}

TEST_F(Draw, TextGoesByteByByteAsSignedCodes) {
    outtext("Ab\xD0\x9C");  // a UTF-8 letter stays two bytes
    outtextxy(8, 13, "z");
    const auto& c = glrec::calls();
    ASSERT_EQ(c.size(), 6u);
    // Bytes above 127 arrive as negative codes: 0xD0 is 208, and 208 - 256 = -48; 0x9C is 156,
    // giving -100.
    const int codes[] = {'A', 'b', -48, -100};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c[i].fn, Fn::BitmapCharacter);
        EXPECT_EQ(c[i].a[0], codes[i]);
        EXPECT_EQ(c[i].font, GLUT_BITMAP_8_BY_13);
    }
    EXPECT_EQ(c[4].fn, Fn::RasterPos2f);
    // Unlike gotoxy, outtextxy takes plane units, so 8 and 13 pass through unscaled.
    EXPECT_EQ(c[4].a[0], 8.0);
    EXPECT_EQ(c[4].a[1], 13.0);
    EXPECT_EQ(c[5].a[0], 'z');
    EXPECT_EQ(c[5].font, GLUT_BITMAP_9_BY_15);
    // Were the two fonts the same pointer, the font checks above couldn't tell them apart.
    EXPECT_NE(GLUT_BITMAP_8_BY_13, GLUT_BITMAP_9_BY_15);
}

TEST_F(Draw, EmptyTextDrawsNothing) {
    outtext("");
    EXPECT_TRUE(glrec::calls().empty());
    outtextxy(3, 4, "");
    ASSERT_EQ(glrec::calls().size(), 1u);  // only the raster position
    EXPECT_EQ(glrec::calls()[0].fn, Fn::RasterPos2f);
}

TEST_F(Draw, StyleHoldsUntilTheNextSetfillstyle) {
    EXPECT_EQ(style, filledStyle);
    setfillstyle(outlineStyle);
    // Neither line nor putpixel may change the style, though both ignore it.
    line(0, 0, 1, 1);
    putpixel(1, 1);
    EXPECT_EQ(style, outlineStyle);
    fillellipse(1, 1, 1, 1);
    EXPECT_EQ(glrec::primitives().back().mode, GL_LINE_LOOP);
}

}  // namespace
