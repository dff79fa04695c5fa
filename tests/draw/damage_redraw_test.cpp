// Redrawing only the damage, against the recording GL stand-in: what a
// recorded frame sends (whole, or clipped passes with only the drawings that
// meet the damage) and when it must send the whole frame.
#include "glrec/GlRecorder.h"

#include <gtest/gtest.h>

#include "draw/DamageRedraw.h"
#include "draw/GlutFonts.h"
#include "draw/OpenGLDraw2D.h"
// Last: the scenes below draw through the frame's table, as frame code does.
#include "draw/GLCalls.h"

#include <ostream>
#include <string>
#include <vector>

using glrec::Call;
using glrec::Fn;

namespace {

// A small frame on the 1600 x 900 plane: clear, a text line, a road-like
// strip across the plane, a car (a square at carX), and a lamp far from it.
struct Scene {
    float carX = 400;
    float lampRed = 1;
    const char* text = "banner";
    bool withLamp = true;
};

void drawScene(const Scene& s) {
    initgraph(nullptr, nullptr, nullptr);
    glClearColor(0, 0, 0, 0);
    cleardevice();
    glColor3f(1, 0, 0);
    gotoxy(1, 1);
    outtext(s.text);
    glColor3f(1, 1, 1);
    const float road[] = {10, 600, 800, 610, 1590, 620};
    NQLinedPointArray(road, 3);
    glColor3f(0, 0, 1);
    bar(s.carX, 500, s.carX + 20, 520);
    if (s.withLamp) {
        glColor3f(s.lampRed, 0, 0);
        fillellipse(1400, 100, 5, 5);
    }
    glFlush();
}

// The frame drawn straight to GL, as the calls it makes.
std::vector<Call> direct(const Scene& s) {
    glrec::reset();
    drawScene(s);
    return glrec::calls();
}

// The frame drawn through the record: what reached GL.
std::vector<Call> recorded(DamageRedraw& d, const Scene& s, const void* context = nullptr) {
    glrec::reset();
    beginFrameRecord(d, context);
    drawScene(s);
    endFrameRecord(d);
    return glrec::calls();
}

bool same(const std::vector<Call>& a, const std::vector<Call>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].fn != b[i].fn || a[i].font != b[i].font) return false;
        for (int k = 0; k < 6; ++k)
            if (a[i].a[k] != b[i].a[k]) return false;
    }
    return true;
}

std::vector<Call> only(const std::vector<Call>& calls, Fn fn) {
    std::vector<Call> out;
    for (const Call& c : calls)
        if (c.fn == fn) out.push_back(c);
    return out;
}

// The modes of the glBegin calls, in order.
std::vector<GLenum> shapesSent(const std::vector<Call>& calls) {
    std::vector<GLenum> out;
    for (const Call& c : only(calls, Fn::Begin)) out.push_back(static_cast<GLenum>(c.a[0]));
    return out;
}

// The drawings of the glBegin calls sent, by mode, in order: the pieces of
// one fan in a pass, which share its centre, count as one.
std::vector<GLenum> drawingsSent() {
    std::vector<GLenum> out;
    const std::vector<glrec::Primitive> prims = glrec::primitives();
    for (std::size_t i = 0; i < prims.size(); ++i) {
        const glrec::Primitive& p = prims[i];
        if (i > 0 && p.mode == GL_TRIANGLE_FAN && prims[i - 1].mode == GL_TRIANGLE_FAN && !p.xy.empty() &&
            prims[i - 1].xy.size() >= 2 && p.xy[0] == prims[i - 1].xy[0] && p.xy[1] == prims[i - 1].xy[1])
            continue;
        out.push_back(p.mode);
    }
    return out;
}

class Damage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(glutFontsInit(nullptr));
        setfillstyle(filledStyle);
        d.enabled = true;
        setDamageViewport(d, 1600, 900);
    }
    DamageRedraw d;
};

TEST_F(Damage, OffSendsEveryCallStraightThrough) {
    d.enabled = false;
    const Scene s;
    EXPECT_TRUE(same(direct(s), recorded(d, s)));
    EXPECT_EQ(0, d.framesWhole + d.framesPartial);
}

TEST_F(Damage, FirstFrameGoesWholeExactlyAsDrawn) {
    const Scene s;
    const std::vector<Call> straight = direct(s);
    ASSERT_GT(only(straight, Fn::BitmapCharacter).size(), 0u);
    EXPECT_TRUE(same(straight, recorded(d, s)));
    EXPECT_EQ(1, d.framesWhole);
}

TEST_F(Damage, UnchangedFrameDrawsNothingButKeepsTheState) {
    const Scene s;
    recorded(d, s);
    const std::vector<Call> sent = recorded(d, s);
    EXPECT_EQ(1, d.framesPartial);
    EXPECT_EQ(1, d.framesUnchanged);
    EXPECT_TRUE(shapesSent(sent).empty());
    EXPECT_TRUE(only(sent, Fn::BitmapCharacter).empty());
    // The state calls still go, clipped to nothing, so GL ends the frame as
    // the whole frame would leave it.
    const std::vector<Call> scissor = only(sent, Fn::Scissor);
    ASSERT_EQ(1u, scissor.size());
    EXPECT_EQ(0, scissor[0].a[2] * scissor[0].a[3]);
    const std::vector<Call> colours = only(sent, Fn::Color3f);
    ASSERT_FALSE(colours.empty());
    EXPECT_EQ(1, colours.back().a[0]);  // the lamp's red, the frame's last colour
    EXPECT_EQ(1u, only(sent, Fn::Flush).size());
}

TEST_F(Damage, MovedShapeSendsOnlyWhatMeetsItsOldAndNewPlace) {
    recorded(d, Scene{.carX = 400});
    const std::vector<Call> sent = recorded(d, Scene{.carX = 403});
    ASSERT_EQ(1, d.framesPartial);
    ASSERT_EQ(1u, d.lastDamage.size());
    const PixelBox box = d.lastDamage[0];
    // Plane and window are the same size, y upside down, shifted 0.375.
    EXPECT_LE(box.x0, 400);
    EXPECT_GE(box.x1, 424);
    EXPECT_LE(box.y0, 900 - 521);
    EXPECT_GE(box.y1, 900 - 500);
    EXPECT_LT(box.area(), 40L * 40L) << "a few pixels around the two places, no more";
    // Exactly: both places' pixels, rounded outward, and one pixel to
    // spare all round: a filled shape lights only pixels whose centres it
    // holds (lines and points take two, for the pixels lit beside their
    // vertices).
    EXPECT_EQ((std::vector<int>{399, 378, 426, 402}), (std::vector<int>{box.x0, box.y0, box.x1, box.y1}));

    // Scissored to that box: the clear, the strip that crosses it and the
    // car, in order; not the text far above nor the lamp.
    const std::vector<Call> scissor = only(sent, Fn::Scissor);
    ASSERT_EQ(1u, scissor.size());
    EXPECT_EQ(box.x0, scissor[0].a[0]);
    EXPECT_EQ(box.y0, scissor[0].a[1]);
    EXPECT_EQ(box.x1 - box.x0, scissor[0].a[2]);
    EXPECT_EQ(box.y1 - box.y0, scissor[0].a[3]);
    ASSERT_EQ(Fn::Enable, only(sent, Fn::Enable).at(0).fn);
    EXPECT_EQ(GL_SCISSOR_TEST, only(sent, Fn::Enable).at(0).a[0]);
    EXPECT_EQ((std::vector<GLenum>{GL_QUADS}), shapesSent(sent))
        << "the strip runs from y 600 down: it misses the car's box";
    EXPECT_EQ(1u, only(sent, Fn::Clear).size());
    EXPECT_TRUE(only(sent, Fn::BitmapCharacter).empty());
    // The car's vertices as drawn, after its colour.
    const auto prims = glrec::primitives();
    ASSERT_EQ(1u, prims.size());
    EXPECT_EQ((std::vector<float>{403, 500, 423, 500, 423, 520, 403, 520}), prims[0].xy);
}

TEST_F(Damage, ChangedTextResendsItsWholeRunAndNothingElse) {
    recorded(d, Scene{.text = "banner"});
    const std::vector<Call> sent = recorded(d, Scene{.text = "bannex"});
    ASSERT_EQ(1, d.framesPartial);
    const std::vector<Call> glyphs = only(sent, Fn::BitmapCharacter);
    ASSERT_EQ(6u, glyphs.size()) << "the run from its raster position on, so each glyph lands where it did";
    EXPECT_EQ('x', glyphs[5].a[0]);
    EXPECT_TRUE(shapesSent(sent).empty());
    const std::vector<Call> raster = only(sent, Fn::RasterPos2f);
    ASSERT_EQ(1u, raster.size());
    EXPECT_EQ(8, raster[0].a[0]);
    EXPECT_EQ(13, raster[0].a[1]);
}

TEST_F(Damage, FarApartChangesAreSeparatePassesInOrder) {
    recorded(d, Scene{.carX = 400, .lampRed = 1});
    const std::vector<Call> sent = recorded(d, Scene{.carX = 410, .lampRed = 0.5f});
    ASSERT_EQ(2u, d.lastDamage.size());
    EXPECT_EQ(2u, only(sent, Fn::Scissor).size());
    EXPECT_EQ((std::vector<GLenum>{GL_QUADS, GL_TRIANGLE_FAN}), drawingsSent());
    EXPECT_EQ(1u, only(sent, Fn::Clear).size()) << "the car's place cleared; the lamp, recoloured, painted over";
    EXPECT_EQ(1, d.passesOver);
    EXPECT_EQ(1u, only(sent, Fn::Flush).size()) << "one flush after the passes";
}

// A shape that only changed colour lights the pixels it lit, and a pixel
// shows the last drawing's colour: its pass paints it over the picture, with
// every later drawing that meets its box, and clears nothing, nor sends a
// drawing from before it. Recoloured shapes whose boxes meet share a pass;
// boxes apart, even near, are passes of their own.
TEST_F(Damage, ARecolouredShapeIsPaintedOverWithWhatComesAfterIt) {
    auto lamps = [](float first, float second, float third) {
        initgraph(nullptr, nullptr, nullptr);
        glClearColor(0, 0, 0, 0);
        cleardevice();
        glColor3f(1, 1, 1);
        const float road[] = {10, 600, 800, 600, 1590, 600};
        NQLinedPointArray(road, 3);  // under every lamp
        setfillstyle(filledStyle);
        glColor3f(first, 0, 0);
        fillellipse(400, 600, 5, 5);
        glColor3f(second, 0, 0);
        fillellipse(410, 600, 5, 5);  // its box meets the first's
        glColor3f(0, 0, 1);
        bar(396, 598, 404, 602);  // over the first lamp, unchanged
        glColor3f(third, 0, 0);
        fillellipse(425, 600, 5, 5);  // near the second, its box apart
        glFlush();
    };
    glrec::reset();
    beginFrameRecord(d, nullptr);
    lamps(1, 1, 1);
    endFrameRecord(d);
    glrec::reset();
    beginFrameRecord(d, nullptr);
    lamps(0.5f, 0.5f, 0.5f);
    endFrameRecord(d);
    const std::vector<Call> sent = glrec::calls();
    ASSERT_EQ(1, d.framesPartial);
    EXPECT_EQ(2, d.passesOver);
    ASSERT_EQ(2u, d.lastDamage.size()) << "the two lamps that meet, and the third";
    EXPECT_TRUE(only(sent, Fn::Clear).empty());
    EXPECT_EQ((std::vector<GLenum>{GL_TRIANGLE_FAN, GL_TRIANGLE_FAN, GL_QUADS, GL_TRIANGLE_FAN}), drawingsSent())
        << "the lamps and the bar over them; not the road under them";
    // Of the lamps' triangles, those that light a pixel: a lamp ten pixels
    // across holds its pixels' centres in some of its 359 thin triangles.
    std::size_t triangles = 0;
    for (const glrec::Primitive& p : glrec::primitives())
        if (p.mode == GL_TRIANGLE_FAN) triangles += p.vertexCount() - 2;
    EXPECT_GT(triangles, 3u * 20);
    EXPECT_LT(triangles, 3u * 359) << "not every triangle of the three lamps";
    const std::vector<Call> colours = only(sent, Fn::Color3f);
    ASSERT_FALSE(colours.empty());
    EXPECT_EQ(0.5f, colours.back().a[0]) << "GL ends with the frame's last colour";

    // The same frame again: nothing to paint.
    glrec::reset();
    beginFrameRecord(d, nullptr);
    lamps(0.5f, 0.5f, 0.5f);
    endFrameRecord(d);
    EXPECT_EQ(1, d.framesUnchanged);
}

TEST_F(Damage, ADrawingLeftOutIsDamageWhereItWas) {
    recorded(d, Scene{.withLamp = true});
    const std::vector<Call> sent = recorded(d, Scene{.withLamp = false});
    ASSERT_EQ(1, d.framesPartial);
    ASSERT_EQ(1u, d.lastDamage.size());
    EXPECT_GE(d.lastDamage[0].x1, 1405);
    EXPECT_LE(d.lastDamage[0].x0, 1395);
    EXPECT_EQ(1u, only(sent, Fn::Clear).size()) << "the lamp's place cleared";
}

// A long drawing under eight lamps far apart, 1,500 vertices: a strip
// zig-zagging a pixel up and down, a vertex a pixel, or a band as a polygon
// of them, its top edge out and its bottom edge back. Every lamp's box
// meets it. The first `lampsChanged` lamps stand `lampShift` lower.
void drawLongUnderLamps(GLenum mode, float lampShift, int lampsChanged) {
    initgraph(nullptr, nullptr, nullptr);
    glClearColor(0, 0, 0, 0);
    cleardevice();
    glColor3f(1, 1, 1);
    std::vector<float> points;
    for (int i = 0; i < 1500; ++i) {
        const bool back = mode == GL_POLYGON && i >= 750;
        const int k = back ? 1499 - i : i;
        points.push_back(10.0f + static_cast<float>(mode == GL_POLYGON ? 2 * k : k));
        points.push_back(mode == GL_POLYGON ? (back ? 446.0f : 454.0f) : 450.0f + static_cast<float>(i % 2));
    }
    if (mode == GL_POLYGON) {
        fillpoly(1500, points.data());
    } else {
        NQLinedPointArray(points.data(), 1500);
    }
    glColor3f(1, 0, 0);
    for (int k = 0; k < 8; ++k)
        fillellipse(100.0f + 190.0f * static_cast<float>(k), 450.0f + (k < lampsChanged ? lampShift : 0.0f), 5, 5);
    glFlush();
}

class UnderLamps : public Damage {
protected:
    std::vector<Call> frame(GLenum mode, float shift, int changed) {
        glrec::reset();
        beginFrameRecord(d, nullptr);
        drawLongUnderLamps(mode, shift, changed);
        endFrameRecord(d);
        return glrec::calls();
    }
};

// Each frame sends what costs less: passes for a change or two, the whole
// frame when the passes would send more; either way only the damage changed
// on the window, and it is known. A polygon goes whole into every pass
// that meets it, so eight passes would send it eight times over.
TEST_F(UnderLamps, SendsWholeWhenThePassesWouldCostMore) {
    frame(GL_POLYGON, 0, 8);
    frame(GL_POLYGON, 1, 1);  // one lamp: one pass
    EXPECT_EQ(1, d.framesPartial);
    EXPECT_EQ(0, d.framesWholeByCost);
    EXPECT_EQ(1u, d.lastDamage.size());

    const std::vector<Call> sent = frame(GL_POLYGON, 2, 8);  // every lamp: eight boxes on the band
    glrec::reset();
    drawLongUnderLamps(GL_POLYGON, 2, 8);
    EXPECT_TRUE(same(glrec::calls(), sent)) << "the whole frame, as drawn";
    EXPECT_EQ(1, d.framesWholeByCost);
    EXPECT_EQ(1, d.framesPartial);
    EXPECT_TRUE(d.damageKnown);
    EXPECT_EQ(8u, d.lastDamage.size()) << "what to present: the lamps' boxes alone";
}

// A line strip goes into each pass as its pieces near the box, so eight
// lamps on a road cost eight short pieces, not eight roads: each piece
// holds every segment that comes near its box, and few others.
TEST_F(UnderLamps, AStripGoesIntoEachPassAsItsPiecesNearTheBox) {
    frame(GL_LINE_STRIP, 0, 8);
    const std::vector<Call> sent = frame(GL_LINE_STRIP, 1, 8);
    ASSERT_EQ(1, d.framesPartial) << "eight short pieces cost less than the whole frame";
    ASSERT_EQ(8u, d.lastDamage.size());
    const std::vector<glrec::Primitive> prims = glrec::primitives();
    std::vector<glrec::Primitive> pieces;
    for (const glrec::Primitive& p : prims)
        if (p.mode == GL_LINE_STRIP) pieces.push_back(p);
    ASSERT_EQ(8u, pieces.size()) << "one piece a pass";
    ASSERT_EQ(16u, prims.size()) << "and the lamp";
    for (const PixelBox& box : d.lastDamage) {
        // The piece of this box's pass: the strip's points lie on the
        // plane 1 apart from x = 10, and the plane is the window, shifted.
        const glrec::Primitive* piece = nullptr;
        for (const glrec::Primitive& p : pieces)
            if (p.xy[0] <= static_cast<float>(box.x1) && p.xy[p.xy.size() - 2] >= static_cast<float>(box.x0))
                piece = &p;
        ASSERT_NE(nullptr, piece) << box.x0;
        const float first = piece->xy[0], last = piece->xy[piece->xy.size() - 2];
        EXPECT_LE(first, static_cast<float>(box.x0) - 2) << "every segment near the box's left edge";
        EXPECT_GE(last, static_cast<float>(box.x1) + 1) << "and its right edge";
        EXPECT_GE(first, static_cast<float>(box.x0) - 8) << "a few pixels to spare, no more";
        EXPECT_LE(last, static_cast<float>(box.x1) + 8);
        for (std::size_t i = 2; i < piece->xy.size(); i += 2)
            EXPECT_EQ(piece->xy[i - 2] + 1, piece->xy[i]) << "consecutive vertices of the strip";
    }
}

// A fan goes into a pass as its pieces near the box: a small car moving at
// the edge of a wide ellipse sends the ellipse's triangles near the car,
// each piece a fan from the ellipse's centre over a run of its rim, in
// order; the ellipse drawn whole has every triangle they make.
TEST_F(Damage, AFanGoesIntoAPassAsItsPiecesFromItsCentre) {
    auto frame = [](float carY) {
        initgraph(nullptr, nullptr, nullptr);
        glClearColor(0, 0, 0, 0);
        cleardevice();
        setfillstyle(filledStyle);
        glColor3f(0, 1, 0);
        fillellipse(800, 450, 100, 100);
        glColor3f(0, 0, 1);
        bar(895, carY, 905, carY + 10);
        glFlush();
    };
    glrec::reset();
    frame(445);
    const std::vector<glrec::Primitive> whole = glrec::primitives();
    ASSERT_EQ(361u, whole.at(0).vertexCount());
    glrec::reset();
    beginFrameRecord(d, nullptr);
    frame(445);
    endFrameRecord(d);
    glrec::reset();
    beginFrameRecord(d, nullptr);
    frame(446);
    endFrameRecord(d);
    ASSERT_EQ(1, d.framesPartial);
    const std::vector<glrec::Primitive> sent = glrec::primitives();
    std::size_t rimSent = 0;
    for (const glrec::Primitive& p : sent) {
        if (p.mode != GL_TRIANGLE_FAN) continue;
        ASSERT_GE(p.vertexCount(), 3u);
        EXPECT_EQ(whole[0].xy[0], p.xy[0]) << "from the centre";
        EXPECT_EQ(whole[0].xy[1], p.xy[1]);
        // The rest: a run of the whole fan's rim, as it lies there.
        std::size_t at = 1;
        while (at < whole[0].vertexCount() && (whole[0].xy[2 * at] != p.xy[2] || whole[0].xy[2 * at + 1] != p.xy[3]))
            ++at;
        ASSERT_LT(at + p.vertexCount() - 2, whole[0].vertexCount()) << "a run of the rim";
        for (std::size_t i = 1; i < p.vertexCount(); ++i) {
            EXPECT_EQ(whole[0].xy[2 * (at + i - 1)], p.xy[2 * i]);
            EXPECT_EQ(whole[0].xy[2 * (at + i - 1) + 1], p.xy[2 * i + 1]);
        }
        rimSent += p.vertexCount() - 1;
    }
    EXPECT_GT(rimSent, 0u) << "the ellipse meets the car's box";
    EXPECT_LT(rimSent, 60u) << "its triangles near the car, not its 360";
}

// Whatever may have spoilt the picture, or a frame the comparison does not
// understand, sends the whole frame, exactly as drawn.
struct WholeCase {
    const char* name;
    void (*spoil)(DamageRedraw& d);
    const void* context;
};

void PrintTo(const WholeCase& c, std::ostream* os) { *os << c.name; }

const int otherContext = 0;

const WholeCase wholeCases[] = {
    {"forgotten", [](DamageRedraw& d) { forgetPicture(d); }, nullptr},
    {"another_context", [](DamageRedraw&) {}, &otherContext},
};

class WholeFrame : public Damage, public ::testing::WithParamInterface<WholeCase> {};

TEST_P(WholeFrame, SendsTheWholeFrame) {
    recorded(d, Scene{.carX = 400});
    GetParam().spoil(d);
    const Scene next{.carX = 401};
    const std::vector<Call> straight = direct(next);
    EXPECT_TRUE(same(straight, recorded(d, next, GetParam().context)));
    EXPECT_EQ(2, d.framesWhole);
    EXPECT_EQ(0, d.framesPartial);
    // And the frame after it may send less again.
    recorded(d, Scene{.carX = 402}, GetParam().context);
    EXPECT_EQ(1, d.framesPartial);
}

TEST_F(Damage, AResizeSendsTwoFramesWhole) {
    recorded(d, Scene{.carX = 400});
    setDamageViewport(d, 800, 450);
    for (float x : {401.0f, 402.0f}) EXPECT_TRUE(same(direct(Scene{.carX = x}), recorded(d, Scene{.carX = x})));
    EXPECT_EQ(3, d.framesWhole);
    recorded(d, Scene{.carX = 403});
    EXPECT_EQ(1, d.framesPartial);
    ASSERT_EQ(1u, d.lastDamage.size());
    EXPECT_LT(d.lastDamage[0].x1, 220) << "boxes in the new size's pixels";
    setDamageViewport(d, 800, 450);  // the same size again: nothing spoilt
    recorded(d, Scene{.carX = 404});
    EXPECT_EQ(2, d.framesPartial);
}

INSTANTIATE_TEST_SUITE_P(Spoilt, WholeFrame, ::testing::ValuesIn(wholeCases),
                         [](const ::testing::TestParamInfo<WholeCase>& info) { return std::string(info.param.name); });

// Frames the comparison cannot follow go whole, and so does the one after.
struct StrangeCase {
    const char* name;
    void (*draw)();
};

void PrintTo(const StrangeCase& c, std::ostream* os) { *os << c.name; }

const StrangeCase strangeCases[] = {
    {"glyph_before_any_raster_position",
     [] {
         initgraph(nullptr, nullptr, nullptr);
         glColor3f(1, 1, 1);
         outtext("x");
     }},
    {"colour_inside_a_pair",
     [] {
         initgraph(nullptr, nullptr, nullptr);
         glColor3f(1, 1, 1);
         glBegin(GL_LINES);
         glVertex2f(1, 1);
         glColor3f(1, 0, 0);
         glVertex2f(5, 5);
         glEnd();
     }},
    {"shape_before_any_colour",
     [] {
         initgraph(nullptr, nullptr, nullptr);
         putpixel(3, 3);
     }},
    {"matrices_left_from_before",
     [] {
         glColor3f(1, 1, 1);
         putpixel(3, 3);
     }},
    {"pair_left_open",
     [] {
         initgraph(nullptr, nullptr, nullptr);
         glColor3f(1, 1, 1);
         glBegin(GL_POINTS);
         glVertex2f(1, 1);
     }},
};

class StrangeFrame : public Damage, public ::testing::WithParamInterface<StrangeCase> {};

TEST_P(StrangeFrame, GoesWholeAsDrawnAndSoDoesTheNext) {
    for (int frame = 0; frame < 2; ++frame) {
        glrec::reset();
        GetParam().draw();
        const std::vector<Call> straight = glrec::calls();
        glrec::reset();
        beginFrameRecord(d, nullptr);
        GetParam().draw();
        endFrameRecord(d);
        EXPECT_TRUE(same(straight, glrec::calls())) << "frame " << frame;
    }
    EXPECT_EQ(2, d.framesWhole);
    EXPECT_EQ(0, d.framesPartial);
}

INSTANTIATE_TEST_SUITE_P(NotUnderstood, StrangeFrame, ::testing::ValuesIn(strangeCases),
                         [](const ::testing::TestParamInfo<StrangeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(SoftwareRenderer, NamesTheSoftwareRasterisers) {
    struct Row {
        const char* renderer;
        bool software;
    };
    const Row rows[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa X11 swrast", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
        {"", false},
        {nullptr, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.software, isSoftwareRenderer(row.renderer)) << (row.renderer ? row.renderer : "null");
}

}  // namespace
