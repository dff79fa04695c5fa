// The frame record's shapes: each glBegin's count, bounds, finiteness and
// hash, worked out once its vertices end, against the plain way of taking
// them vertex after vertex; a line strip's and a triangle fan's pieces near
// a box; and shapes that keep their figures from the frame before.
#include "draw/FrameRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

// Last: the shapes below are drawn through the frame's table.
#include "draw/GLCalls.h"

namespace {

std::uint32_t bitsOf(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

float withBits(std::uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

const float inf = std::numeric_limits<float>::infinity();
const float nan = withBits(0x7fc00000u);

// The record of one frame drawing `shapes` (x, y, x, y ...) one pair each
// with `mode`, after `before` vertices of another pair.
FrameRecord record(const std::vector<std::vector<float>>& shapes, GLenum mode = GL_LINE_STRIP, int before = 0) {
    FrameRecord r;
    startRecording(r);
    if (before > 0) {
        glBegin(GL_POINTS);
        for (int i = 0; i < before; ++i) glVertex2f(static_cast<float>(i), 1);
        glEnd();
    }
    for (const std::vector<float>& xy : shapes) {
        glBegin(mode);
        for (std::size_t i = 0; i + 1 < xy.size(); i += 2) glVertex2f(xy[i], xy[i + 1]);
        glEnd();
    }
    stopRecording();
    return r;
}

const RecordedCall& lastShape(const FrameRecord& r) {
    for (std::size_t k = r.calls.size(); k-- > 0;)
        if (r.calls[k].op == GLOp::begin) return r.calls[k];
    ADD_FAILURE() << "no shape";
    return r.calls.front();
}

// What the bounds and finiteness are, taken vertex after vertex.
void expectPlain(const RecordedCall& c, const std::vector<float>& xy, const std::string& name) {
    float b[4] = {HUGE_VALF, HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    bool finite = true;
    for (std::size_t i = 0; i + 1 < xy.size(); i += 2) {
        const float x = xy[i], y = xy[i + 1];
        if (!std::isfinite(x) || !std::isfinite(y)) finite = false;
        b[0] = std::min(b[0], x);
        b[1] = std::min(b[1], y);
        b[2] = std::max(b[2], x);
        b[3] = std::max(b[3], y);
    }
    EXPECT_EQ(static_cast<int>(xy.size() / 2), c.count) << name;
    EXPECT_EQ(finite, c.finite) << name;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(bitsOf(b[k]), bitsOf(c.f[k])) << name << ", bound " << k;
}

struct BoundsCase {
    const char* name;
    std::vector<float> xy;
};

TEST(FrameRecordShape, BoundsAndFinitenessAreThoseTakenVertexAfterVertex) {
    const BoundsCase cases[] = {
        {"none", {}},
        {"one", {3, -4}},
        {"three", {1, 2, -3, 4, 5, -6}},
        {"four", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"nine", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, -2, -3, -4, -5, -6, -7, -8}},
        {"zero_then_negative_zero", {0.0f, 5, -0.0f, 5}},
        {"negative_zero_then_zero", {-0.0f, 5, 0.0f, 5}},
        {"zeros_in_other_lanes", {1, 1, 1, 1, 1, 1, 0.0f, -0.0f, 1, 1, -0.0f, 0.0f, 1, 1, 1, 1, 0.0f, 0.0f}},
        {"zeros_past_eight_floats", {1, 1, 1, 1, 1, 1, 1, 1, -0.0f, 0.0f, 0.0f, -0.0f}},
        {"nan_passed_over", {nan, 2, 1, nan, -1, 3}},
        {"all_nan", {nan, nan, nan, nan, nan, nan, nan, nan, nan, nan}},
        {"infinities", {inf, 1, -inf, 2, 0, inf, 0, -inf}},
        {"infinity_at_the_end", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, inf}},
        {"nan_at_the_end", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, nan, 20}},
        {"largest_finite", {3.4028235e38f, -3.4028235e38f, 1e-45f, -1e-45f}},
    };
    for (const BoundsCase& c : cases) expectPlain(lastShape(record({c.xy}, GL_LINE_STRIP, 3)), c.xy, c.name);

    // Shapes of every count up to 40 from a small pool full of ties, zeros
    // of both signs, NaNs and infinities, in every lane.
    const float pool[] = {0.0f, -0.0f, 1.5f, -2.0f, nan, withBits(0xffc00001u), inf, -inf, 1e-45f, 7.0f};
    std::uint32_t seed = 12345;
    for (int count = 0; count <= 40; ++count)
        for (int round = 0; round < 20; ++round) {
            std::vector<float> xy;
            for (int i = 0; i < 2 * count; ++i) {
                seed = seed * 1664525u + 1013904223u;
                xy.push_back(pool[(seed >> 16) % (round % 2 ? 10 : 4)]);
            }
            expectPlain(lastShape(record({xy})), xy, "pool, " + std::to_string(count) + " vertices, round " +
                                                         std::to_string(round));
        }
}

std::uint64_t hashOf(const std::vector<float>& xy, GLenum mode = GL_LINE_STRIP, int before = 0) {
    return lastShape(record({xy}, mode, before)).hash;
}

// Every vertex's bits count, wherever the vertex is: each change below, at
// each place in shapes of every length from one vertex to past several
// rounds of four, and the shape's mode, give another hash; the same
// vertices anywhere in the list give the same.
TEST(FrameRecordShape, HashTakesEveryBitOfEveryVertexAndTheMode) {
    for (int count : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 361}) {
        std::vector<float> base;
        for (int i = 0; i < 2 * count; ++i) base.push_back(static_cast<float>(i + 1) * 0.5f);
        const std::uint64_t h = hashOf(base);
        const std::string at = std::to_string(count) + " vertices";
        EXPECT_EQ(h, hashOf(base, GL_LINE_STRIP, 5)) << at << ", after another shape";
        EXPECT_NE(h, hashOf(base, GL_LINE_LOOP)) << at << ", another mode";
        std::vector<float> shorter(base.begin(), base.end() - 2);
        EXPECT_NE(h, hashOf(shorter)) << at << ", one vertex fewer";
        for (int i = 0; i < 2 * count; ++i) {
            const std::string where = at + ", float " + std::to_string(i);
            std::vector<float> a = base, b = base;
            a[i] = 0.0f;
            b[i] = -0.0f;
            EXPECT_NE(hashOf(a), hashOf(b)) << where << ": 0 and -0";
            a[i] = withBits(0x7fc00000u);
            b[i] = withBits(0x7fc00001u);
            EXPECT_NE(hashOf(a), hashOf(b)) << where << ": two NaNs";
            b = base;
            b[i] = withBits(bitsOf(base[i]) ^ 1u);
            EXPECT_NE(h, hashOf(b)) << where << ": its lowest bit";
            if (i + 2 < 2 * count) {
                b = base;
                std::swap(b[i], b[i + 2]);
                EXPECT_NE(h, hashOf(b)) << where << ": swapped with the next vertex's";
            }
            if (i % 2 == 0) {
                b = base;
                std::swap(b[i], b[i + 1]);
                EXPECT_NE(h, hashOf(b)) << where << ": x and y swapped";
            }
        }
    }
}

// A pair that some other call breaks into keeps the vertices before it; the
// vertices after it are calls of their own, and a glBegin inside an open
// pair ends the first pair's vertices.
TEST(FrameRecordShape, APairBrokenIntoKeepsTheVerticesBeforeTheBreak) {
    FrameRecord r;
    startRecording(r);
    glBegin(GL_LINES);
    glVertex2f(1, 2);
    glVertex2f(3, 4);
    glColor3f(1, 0, 0);
    glVertex2f(-5, 6);
    glBegin(GL_POINTS);
    glVertex2f(7, 8);
    glEnd();
    glVertex2f(9, 10);
    stopRecording();
    EXPECT_FALSE(r.understood);
    ASSERT_EQ(6u, r.calls.size());
    EXPECT_EQ(GLOp::begin, r.calls[0].op);
    expectPlain(r.calls[0], {1, 2, 3, 4}, "broken pair");
    EXPECT_EQ(GLOp::color, r.calls[1].op);
    EXPECT_EQ(GLOp::vertex, r.calls[2].op);
    EXPECT_EQ(-5, r.calls[2].f[0]);
    EXPECT_EQ(GLOp::begin, r.calls[3].op);
    EXPECT_EQ(2, r.calls[3].first);
    expectPlain(r.calls[3], {7, 8}, "second pair");
    EXPECT_EQ(GLOp::end, r.calls[4].op);
    EXPECT_EQ(GLOp::vertex, r.calls[5].op);
    EXPECT_EQ(9, r.calls[5].f[0]);
    EXPECT_EQ((std::vector<float>{1, 2, 3, 4, 7, 8}), r.vertices);
}

// A pair still open when the recording stops has its vertices, and a record
// used again holds the new frame's vertices alone.
TEST(FrameRecordShape, APairLeftOpenAndARecordUsedAgain) {
    FrameRecord r;
    startRecording(r);
    glBegin(GL_POINTS);
    for (int i = 0; i < 5000; ++i) glVertex2f(static_cast<float>(i), -1);
    stopRecording();
    EXPECT_EQ(0, r.open);
    EXPECT_EQ(5000, r.calls[0].count);
    EXPECT_EQ(10000u, r.vertices.size());
    EXPECT_EQ(4999, r.calls[0].f[2]);

    startRecording(r);
    glBegin(GL_POINTS);
    glVertex2f(1, 2);
    glEnd();
    stopRecording();
    EXPECT_TRUE(r.understood);
    ASSERT_EQ(2u, r.calls.size());
    EXPECT_EQ(0, r.calls[0].first);
    expectPlain(r.calls[0], {1, 2}, "again");
    EXPECT_EQ((std::vector<float>{1, 2}), r.vertices);
}

// Vertices handed over in one call record as the same vertices one call
// each: in a pair (one that outgrows the list's room, one of none, after a
// pair of a thousand), and out of any pair, where each is a call of its own.
TEST(FrameRecordShape, VerticesInOneCallRecordAsOneCallEach) {
    std::vector<float> many;
    for (int i = 0; i < 6000; ++i) many.insert(many.end(), {static_cast<float>(i) * 0.5f, -static_cast<float>(i)});
    const std::vector<float> few{1, 2, -0.0f, 3, nan, 4};
    // How a frame is drawn: each vertex alone (false) or the lot at once (true).
    auto frame = [&](bool together) {
        auto send = [&](const std::vector<float>& xy, int count) {
            if (together) {
                frameGL->vertices2f(xy.data(), count);
            } else {
                for (int i = 0; i < count; ++i) glVertex2f(xy[2 * i], xy[2 * i + 1]);
            }
        };
        FrameRecord r;
        startRecording(r);
        glBegin(GL_POINTS);
        send(many, 1000);
        glEnd();
        glBegin(GL_LINE_STRIP);
        send(many, 6000);
        glEnd();
        glBegin(GL_TRIANGLE_FAN);
        send(few, 0);
        glEnd();
        send(few, 3);
        glBegin(GL_LINES);
        send(few, 3);
        glColor3f(0, 1, 0);
        send(few, 2);
        stopRecording();
        return r;
    };
    const FrameRecord alone = frame(false), together = frame(true);
    EXPECT_EQ(alone.understood, together.understood);
    EXPECT_FALSE(together.understood) << "vertices out of a pair";
    ASSERT_EQ(alone.calls.size(), together.calls.size());
    for (std::size_t k = 0; k < alone.calls.size(); ++k) {
        const RecordedCall &a = alone.calls[k], &b = together.calls[k];
        EXPECT_EQ(a.op, b.op) << "call " << k;
        EXPECT_EQ(a.e, b.e) << "call " << k;
        EXPECT_EQ(a.first, b.first) << "call " << k;
        EXPECT_EQ(a.count, b.count) << "call " << k;
        for (int j = 0; j < 4; ++j) EXPECT_EQ(bitsOf(a.f[j]), bitsOf(b.f[j])) << "call " << k << ", number " << j;
        EXPECT_EQ(a.hash, b.hash) << "call " << k;
        EXPECT_EQ(a.finite, b.finite) << "call " << k;
    }
    ASSERT_EQ(alone.vertices.size(), together.vertices.size());
    EXPECT_EQ(0, std::memcmp(alone.vertices.data(), together.vertices.data(), alone.vertices.size() * sizeof(float)));
    EXPECT_EQ(6000, together.calls[2].count);
    EXPECT_EQ(GLOp::vertex, together.calls[7].op) << "a vertex out of a pair";
}

// ---- A line strip's pieces near a box ------------------------------------------

// Points (x0, y) to (x1, y), a unit apart; x1 < x0 runs left.
std::vector<float> row(int x0, int x1, float y) {
    std::vector<float> xy;
    for (int x = x0;; x += x1 >= x0 ? 1 : -1) {
        xy.push_back(static_cast<float>(x));
        xy.push_back(y);
        if (x == x1) break;
    }
    return xy;
}

std::vector<float> operator+(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct StripCase {
    const char* name;
    std::vector<float> xy;
    double ortho[4];  // left, right, bottom, top, on a 100 x 100 window
    PixelBox box;
    std::vector<std::pair<int, int>> runs;  // first and count, from the strip's first vertex
};

void PrintTo(const StripCase& c, std::ostream* os) { *os << c.name; }

class StripRuns : public ::testing::TestWithParam<StripCase> {};

// Pieces hold each segment whose own box comes within three pixels of the
// box (a pixel beyond the two a line may light beside its vertices), and
// no other.
TEST_P(StripRuns, HoldEverySegmentNearTheBoxAndNoOther) {
    const StripCase& c = GetParam();
    FrameRecord r;
    startRecording(r);
    glColor3f(1, 1, 1);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(c.ortho[0], c.ortho[1], c.ortho[2], c.ortho[3], -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBegin(GL_POINTS);  // so that the strip's vertices do not start the list
    glVertex2f(1, 1);
    glEnd();
    glBegin(GL_LINE_STRIP);
    for (std::size_t i = 0; i + 1 < c.xy.size(); i += 2) glVertex2f(c.xy[i], c.xy[i + 1]);
    glEnd();
    stopRecording();
    ASSERT_TRUE(lookAtFrame(r, 100, 100, {}));
    int strip = -1;
    for (std::size_t k = 0; k < r.calls.size(); ++k)
        if (r.calls[k].op == GLOp::begin && r.calls[k].e == GL_LINE_STRIP) strip = static_cast<int>(k);
    ASSERT_GE(strip, 0);
    const int first = r.calls[strip].first;
    ASSERT_EQ(1, first);
    std::vector<std::pair<int, int>> runs;
    for (const VertexRun& run : stripRunsWithin(r, strip, c.box)) runs.emplace_back(run.first - first, run.count);
    EXPECT_EQ(c.runs, runs);
}

// The box 40 .. 60 each way; plane and window alike unless said.
const StripCase stripCases[] = {
    // Segments from (36, 50) to (64, 50): each within three pixels of it.
    {"through", row(0, 99, 50), {0, 100, 0, 100}, {40, 40, 60, 60}, {{36, 29}}},
    {"out_and_back", row(0, 99, 50) + row(99, 0, 55), {0, 100, 0, 100}, {40, 40, 60, 60}, {{36, 29}, {135, 29}}},
    // Round the box: the strip's own box meets it, no segment comes near.
    {"round_it",
     row(20, 30, 50) + row(30, 30, 90) + row(31, 70, 90) + row(70, 70, 50) + row(71, 99, 50),
     {0, 100, 0, 100},
     {40, 40, 60, 60},
     {}},
    // The plane twice the window: x 74 .. 126 on the plane.
    {"scaled", row(0, 199, 100), {0, 200, 0, 200}, {40, 40, 60, 60}, {{73, 55}}},
    // y down, as the saver's plane: y 20 on the plane is 80 in the window.
    {"y_down", row(0, 99, 20), {0, 100, 100, 0}, {40, 70, 60, 90}, {{36, 29}}},
    {"y_down_missed", row(0, 99, 50), {0, 100, 100, 0}, {40, 70, 60, 90}, {}},
    // Where it is not a finite number, where GL puts it is not known.
    {"not_finite", row(0, 50, 50) + std::vector<float>{nan, 50} + row(52, 99, 50), {0, 100, 0, 100},
     {40, 40, 60, 60}, {{0, 100}}},
    {"two_vertices", {0, 50, 99, 50}, {0, 100, 0, 100}, {40, 40, 60, 60}, {{0, 2}}},
};

INSTANTIATE_TEST_SUITE_P(Strips, StripRuns, ::testing::ValuesIn(stripCases),
                         [](const ::testing::TestParamInfo<StripCase>& info) { return std::string(info.param.name); });

// A fan's pieces near a box: runs of its rim, each triangle of the centre
// and two rim vertices whose own box comes within two pixels of the box (a
// pixel beyond the one a filled shape may light past its bounds), and no
// other; the whole rim when the centre is near, as every triangle holds it.
// One white triangle fan of `xy` (the centre, then the rim) on a plane and
// window alike, 100 x 100, looked at; `fan` its begin call.
void recordFan(const std::vector<float>& xy, FrameRecord* r, int* fan) {
    startRecording(*r);
    glColor3f(1, 1, 1);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 100, 0, 100, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBegin(GL_TRIANGLE_FAN);
    frameGL->vertices2f(xy.data(), static_cast<int>(xy.size() / 2));
    glEnd();
    stopRecording();
    ASSERT_TRUE(lookAtFrame(*r, 100, 100, {}));
    for (std::size_t k = 0; k < r->calls.size(); ++k)
        if (r->calls[k].op == GLOp::begin) *fan = static_cast<int>(k);
    ASSERT_GE(*fan, 0);
}

struct FanCase {
    const char* name;
    std::vector<float> xy;  // the centre, then the rim
    PixelBox box;
    std::vector<std::pair<int, int>> runs;  // first and count, from the fan's first vertex
};

void PrintTo(const FanCase& c, std::ostream* os) { *os << c.name; }

class FanRuns : public ::testing::TestWithParam<FanCase> {};

TEST_P(FanRuns, HoldEveryTriangleNearTheBoxAndNoOther) {
    const FanCase& c = GetParam();
    FrameRecord r;
    int fan = -1;
    ASSERT_NO_FATAL_FAILURE(recordFan(c.xy, &r, &fan));
    std::vector<std::pair<int, int>> runs;
    for (const VertexRun& run : fanRunsWithin(r, fan, c.box)) runs.emplace_back(run.first - r.calls[fan].first, run.count);
    EXPECT_EQ(c.runs, runs);
    std::vector<std::pair<int, int>> pieces;
    for (const VertexRun& run : piecesWithin(r, fan, c.box)) pieces.emplace_back(run.first - r.calls[fan].first, run.count);
    EXPECT_EQ(c.runs, pieces) << "a fan's pieces are its runs";
}

// An octagon round (50, 50), 20 across each way, its rim from the right
// counter-clockwise, not closed: triangle i is the centre and rim vertices
// i and i + 1, 1 to 7.
const std::vector<float> octagon = {50, 50, 70, 50, 64, 64, 50, 70, 36, 64, 30, 50, 36, 36, 50, 30, 64, 36};

const FanCase fanCases[] = {
    {"centre_inside", octagon, {45, 45, 55, 55}, {{1, 8}}},
    // x 68 on: only triangle 1 reaches 70.
    {"right_edge", octagon, {70, 40, 90, 60}, {{1, 2}}},
    // y 32 down: triangles 6 and 7 share the bottom vertex (50, 30).
    {"bottom_edge", octagon, {40, 0, 60, 30}, {{6, 3}}},
    {"beyond_it", octagon, {75, 40, 90, 60}, {}},
    {"not_finite", {50, 50, 70, 50, nan, 64, 50, 70}, {70, 40, 90, 60}, {{1, 3}}},
    {"one_triangle", {50, 50, 70, 50, 64, 64}, {80, 80, 90, 90}, {{1, 2}}},
};

INSTANTIATE_TEST_SUITE_P(Fans, FanRuns, ::testing::ValuesIn(fanCases),
                         [](const ::testing::TestParamInfo<FanCase>& info) { return std::string(info.param.name); });

// Which of a fan's triangles may light a pixel: GL lights the pixels whose
// centres (x + 0.5, y + 0.5) a triangle holds, so a triangle that holds no
// centre, even with its edges an eighth of a pixel further out, lights
// none. Plane and window alike, 100 x 100.
struct FanLightCase {
    const char* name;
    std::vector<float> xy;  // the centre, then the rim
    std::vector<std::uint8_t> mayLight;
};

void PrintTo(const FanLightCase& c, std::ostream* os) { *os << c.name; }

class FanLight : public ::testing::TestWithParam<FanLightCase> {};

TEST_P(FanLight, ATriangleThatHoldsNoPixelCentreLightsNone) {
    const FanLightCase& c = GetParam();
    FrameRecord r;
    int fan = -1;
    ASSERT_NO_FATAL_FAILURE(recordFan(c.xy, &r, &fan));
    const std::vector<std::uint8_t> may = fanTrianglesThatMayLight(r, fan);
    EXPECT_EQ(c.mayLight, may);
    // Its pieces for the whole window leave out the triangles that light
    // nothing, and hold the others.
    std::vector<std::uint8_t> sent(may.size(), 0);
    for (const VertexRun& run : fanRunsWithin(r, fan, {0, 0, 100, 100}, &may))
        for (int i = 0; i + 1 < run.count; ++i) sent[static_cast<std::size_t>(run.first - r.calls[fan].first + i - 1)] = 1;
    EXPECT_EQ(c.mayLight, sent);
}

// The centre (30.1, 30.1) and rim points at x 30.9; the pixel centre
// (30.5, 30.5) lies 0.25 above the first triangle, 0.015 above the second
// (within an eighth) and inside the third. With the second's rim point
// lower, 0.16 above it.
const FanLightCase fanLightCases[] = {
    {"above_near_inside", {30.1f, 30.1f, 30.9f, 30.1f, 30.9f, 30.4f, 30.9f, 30.86f, 30.9f, 31.7f}, {0, 1, 1}},
    {"above_beyond_inside", {30.1f, 30.1f, 30.9f, 30.1f, 30.9f, 30.3f, 30.9f, 30.5f, 30.9f, 31.7f}, {0, 0, 1}},
    // Between four centres: holds none of them.
    {"small", {30.8f, 30.8f, 31.2f, 30.8f, 31.2f, 31.2f, 30.8f, 31.2f}, {0, 0}},
    // Flat, it may yet be a triangle once its vertices are snapped.
    {"flat", {30.1f, 30.1f, 30.9f, 30.1f, 30.9f, 30.1f, 30.1f, 30.1f}, {1, 1}},
    // Where it is not a finite number, where GL puts it is not known.
    {"not_finite", {30.8f, 30.8f, 31.2f, 30.8f, nan, 31.2f, 30.8f, 31.2f}, {1, 1}},
};

INSTANTIATE_TEST_SUITE_P(Fans, FanLight, ::testing::ValuesIn(fanLightCases),
                         [](const ::testing::TestParamInfo<FanLightCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- Shapes the same as in the frame before ---------------------------------

// A frame of three shapes: a strip, a fan with a NaN in it, a polygon.
struct Frame {
    std::vector<std::vector<float>> shapes = {
        {0, 0, 10, 5, 20, 0, 30, 5},
        {50, 50, 55, 50, nan, 55, 50, 55},
        {100, 100, 120, 100, 120, 120, -0.0f, 120},
    };
    std::vector<GLenum> modes = {GL_LINE_STRIP, GL_TRIANGLE_FAN, GL_POLYGON};
    bool colourFirst = false;  // a call before the shapes, so each is a call later
};

void drawFrame(const Frame& f) {
    if (f.colourFirst) glColor3f(1, 1, 1);
    for (std::size_t i = 0; i < f.shapes.size(); ++i) {
        glBegin(f.modes[i]);
        frameGL->vertices2f(f.shapes[i].data(), static_cast<int>(f.shapes[i].size() / 2));
        glEnd();
    }
}

FrameRecord recordFrame(const Frame& f, const FrameRecord* previous) {
    FrameRecord r;
    startRecording(r, previous);
    drawFrame(f);
    stopRecording();
    return r;
}

// Recorded after the frame before, each shape's figures are those of a
// recording that knew no frame before, whatever changed: none reused where
// a bit of the shape differs, all where nothing does.
TEST(FrameBefore, GivesEveryShapeTheFiguresItsOwnVerticesGive) {
    struct Case {
        const char* name;
        void (*change)(Frame&);
    };
    const Case cases[] = {
        {"Unchanged", [](Frame&) {}},
        {"LastBitOfAVertex", [](Frame& f) { f.shapes[0][7] = withBits(bitsOf(f.shapes[0][7]) ^ 1u); }},
        {"ZeroForNegativeZero", [](Frame& f) { f.shapes[2][6] = 0.0f; }},
        {"AnotherMode", [](Frame& f) { f.modes[2] = GL_TRIANGLE_FAN; }},
        {"AVertexMore", [](Frame& f) { f.shapes[1].insert(f.shapes[1].end(), {60, 60}); }},
        {"AVertexLess", [](Frame& f) { f.shapes[0].resize(6); }},
        {"AShapeFirstMovesTheOthersOn", [](Frame& f) {
             f.shapes.insert(f.shapes.begin(), {1, 1, 2, 2});
             f.modes.insert(f.modes.begin(), GL_LINE_STRIP);
         }},
        {"NaNGone", [](Frame& f) { f.shapes[1][4] = 50; }},
        {"ACallFirstMovesTheShapesOnACall", [](Frame& f) { f.colourFirst = true; }},
        {"ACallFirstAndAVertexOfTheFanMoved", [](Frame& f) {
             f.colourFirst = true;
             f.shapes[1][2] = 56;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Frame before;
        const FrameRecord previous = recordFrame(before, nullptr);
        Frame now;
        c.change(now);
        const FrameRecord after = recordFrame(now, &previous);
        const FrameRecord alone = recordFrame(now, nullptr);
        ASSERT_EQ(alone.calls.size(), after.calls.size());
        ASSERT_EQ(alone.vertices.size(), after.vertices.size());
        EXPECT_EQ(0, std::memcmp(alone.vertices.data(), after.vertices.data(), 4 * alone.vertices.size()));
        for (std::size_t k = 0; k < alone.calls.size(); ++k) {
            const RecordedCall &a = alone.calls[k], &b = after.calls[k];
            if (a.op != GLOp::begin) continue;
            EXPECT_EQ(a.count, b.count) << "call " << k;
            EXPECT_EQ(a.hash, b.hash) << "call " << k;
            EXPECT_EQ(a.finite, b.finite) << "call " << k;
            for (int i = 0; i < 4; ++i) EXPECT_EQ(bitsOf(a.f[i]), bitsOf(b.f[i])) << "call " << k << " bound " << i;
        }
    }
    // And the figures do differ where the shapes do: the hash of the
    // changed strip is not the one before.
    Frame changed;
    changed.shapes[0][7] = withBits(bitsOf(changed.shapes[0][7]) ^ 1u);
    const FrameRecord previous = recordFrame(Frame(), nullptr);
    const FrameRecord after = recordFrame(changed, &previous);
    EXPECT_NE(previous.calls[0].hash, after.calls[0].hash);
    EXPECT_EQ(previous.calls[2].hash, after.calls[2].hash) << "the fan, the same, keeps its hash";
    // A shape is the same as the shape of its number before, not of its
    // call: a call more before them leaves each its hash.
    Frame moved;
    moved.colourFirst = true;
    const FrameRecord later = recordFrame(moved, &previous);
    ASSERT_EQ(previous.shapeCalls.size(), later.shapeCalls.size());
    for (std::size_t n = 0; n < later.shapeCalls.size(); ++n) {
        EXPECT_EQ(previous.shapeCalls[n] + 1, later.shapeCalls[n]);
        EXPECT_EQ(previous.calls[previous.shapeCalls[n]].hash, later.calls[later.shapeCalls[n]].hash);
    }
}

}  // namespace
