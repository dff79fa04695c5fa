// The road: its own copy of the points, shifts, the direction angle, drawing
// as one strip, and the road record with its failure cases.
#include "glrec/GlRecorder.h"
#include "traffic/NQRoad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using glrec::Fn;

namespace {

// Points lie as x, y pairs, so a road of count points holds 2 * count floats.
std::vector<float> pointsOf(const NQRoad& r) { return std::vector<float>(r.points, r.points + 2 * r.count); }

// Bit patterns, so -0.0 and NaN compare as they are stored.
std::vector<std::uint32_t> bitsOf(const std::vector<float>& v) {
    std::vector<std::uint32_t> out(v.size());
    std::memcpy(out.data(), v.data(), v.size() * 4);
    return out;
}

TEST(Road, KeepsItsOwnCopyOfThePoints) {
    std::vector<float> src = {1, 2, 3, 4, 5, 6};
    NQRoad road(src.data(), 3);
    EXPECT_EQ(road.count, 3);
    EXPECT_NE(road.points, src.data());
    // Six values fit the vector's present storage, so they overwrite it in place. A road that had
    // kept src's pointer would now read -9.
    src.assign(6, -9);
    EXPECT_EQ(pointsOf(road), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    delete[] road.points;
}

TEST(Road, NegativeOrZeroCountMakesAnEmptyRoad) {
    float p[2] = {1, 2};
    for (int n : {0, -1, -1000}) {
        NQRoad road(p, n);
        EXPECT_EQ(road.count, 0) << n;
        // Even an empty road must hold a pointer that delete[] accepts.
        delete[] road.points;
    }
}

TEST(Road, ShiftsMoveOneAxisByOneInSinglePrecision) {
    // The values probe rounding and signs: 16777216 is 2 to the 24th, where adding 1 in single
    // precision gives the same number back, and 1e-8 vanishes beside 1. The -0.0 is a y, so incx
    // and decx must leave its sign bit alone.
    const std::vector<float> start = {0.1f, -0.0f, 16777216.0f, 3.5f, -1.0f, 1e-8f};
    struct Case {
        const char* name;
        void (NQRoad::*shift)();
        int axis;
        float delta;
    };
    const Case cases[] = {{"incx", &NQRoad::incx, 0, 1.0f},
                          {"decx", &NQRoad::decx, 0, -1.0f},
                          {"incy", &NQRoad::incy, 1, 1.0f},
                          {"decy", &NQRoad::decy, 1, -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> src = start;
        NQRoad road(src.data(), 3);
        (road.*c.shift)();
        std::vector<float> want = start;
        for (int i = 0; i < 3; ++i) {
            // The volatile read keeps the compiler from working the sum out beforehand, and
            // storing it back into a float rounds it to single precision.
            volatile float v = want[2 * i + c.axis];
            want[2 * i + c.axis] = v + c.delta;
        }
        EXPECT_EQ(bitsOf(pointsOf(road)), bitsOf(want));
        delete[] road.points;
    }
}

TEST(Road, GetCoordsCopiesBitForBit) {
    std::vector<float> src = {1.5f, -0.0f, std::nanf(""), 7.25f};
    NQRoad road(src.data(), 2);
    float x, y;
    road.getCoords(x, y, 0);
    EXPECT_EQ(x, 1.5f);
    // -0.0 compares equal to 0, so only the sign bit shows that it was copied unchanged.
    EXPECT_TRUE(std::signbit(y));
    road.getCoords(x, y, 1);
    EXPECT_TRUE(std::isnan(x));
    EXPECT_EQ(y, 7.25f);
    delete[] road.points;
}

// The angle is that of the line, not of the direction of travel: going back along the diagonal
// gives -1 / -1 = 1, the same as going forwards.
TEST(Road, DirectionAngleOfTheSegmentEndingAtThePoint) {
    struct Case {
        const char* name;
        std::vector<float> pts;
        int index;
        float angle;
    };
    // The steep cases rise 900 over 0.03125, a slope of 28800 exactly. Its arctangent is about
    // 1.57076, just above the fixed 1.57075 of a vertical segment, so the two paths can be told
    // apart.
    const Case cases[] = {
        {"horizontal", {0, 5, 1, 5, 2, 5}, 2, 0.0f},
        {"index 0 uses segment 0-1", {9, 9, 10, 10, 11, 10}, 0, std::atan(1.0f)},
        {"diagonal forwards", {9, 9, 10, 10}, 1, std::atan(1.0f)},
        {"diagonal backwards", {10, 10, 9, 9}, 1, std::atan(1.0f)},
        // A vertical segment gives pi / 2 with pi taken as 3.1415.
        {"vertical, y grows", {400, 3, 400, 4}, 1, 1.57075f},
        {"vertical, y falls", {400, 4, 400, 3}, 1, 1.57075f},
        {"dx negative zero", {-0.0f, 1, 0.0f, 2}, 1, 1.57075f},
        {"single-precision quotient", {0, 0, 3, 1}, 1, std::atan(1.0f / 3.0f)},
        // Only dx == 0 is vertical: the steepest segments go through atan and
        // come out nearer the true pi / 2 than the vertical angle.
        {"steep, not vertical", {400, 0, 400.03125f, 900}, 1, std::atan(28800.0f)},
        {"steep, falling", {400, 900, 400.03125f, 0}, 1, std::atan(-28800.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> src = c.pts;
        NQRoad road(src.data(), static_cast<int>(src.size() / 2));
        // The comparison is exact, so the expected angles are computed with the float overload of
        // atan.
        EXPECT_EQ(road.proizv(c.index), c.angle);
        delete[] road.points;
    }
}

TEST(Road, DrawIsOneStripClearingOnlyWhenAsked) {
    // The middle point, with x = 0, must give no vertex and must not split the strip in two.
    std::vector<float> src = {1, 1, 0, 7, 2, 2};
    NQRoad road(src.data(), 3);
    for (bool clearFirst : {false, true}) {
        SCOPED_TRACE(clearFirst);
        glrec::reset();
        road.draw(clearFirst);
        const auto& c = glrec::calls();
        size_t i = 0;
        if (clearFirst) {
            ASSERT_GE(c.size(), 2u);
            EXPECT_EQ(c[0].fn, Fn::ClearColor);
            EXPECT_EQ(std::vector<double>(c[0].a, c[0].a + 4), (std::vector<double>{0, 0, 0, 0}));
            EXPECT_EQ(c[1].fn, Fn::Clear);
            EXPECT_EQ(c[1].a[0], GL_COLOR_BUFFER_BIT);
            i = 2;
        }
        EXPECT_EQ(glrec::only(Fn::Color3f).size(), 0u);  // takes the current colour
        // The four calls are Begin, two vertices and End, after the two clearing calls if there
        // were any.
        ASSERT_EQ(c.size(), i + 4);
        const auto prims = glrec::primitives();
        ASSERT_EQ(prims.size(), 1u);
        EXPECT_EQ(prims[0].mode, GL_LINE_STRIP);
        EXPECT_EQ(prims[0].xy, (std::vector<float>{1, 1, 2, 2}));  // (0, 7) left out
    }
    delete[] road.points;
}

// A stdio stream over a memory buffer, for road records.
struct MemStream {
    // The order of the members matters: open_memstream is given the addresses of data and size, so
    // their initialisers must run before it, not after.
    char* data = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&data, &size);
    // Closing flushes the stream and may still update data, so the buffer, which belongs to the
    // caller, is freed only afterwards.
    ~MemStream() {
        if (f) std::fclose(f);
        std::free(data);
    }
    std::string bytes() {
        // data and size are up to date only after a flush or a close, and a later write may move
        // the buffer, so a copy is returned.
        std::fflush(f);
        return std::string(data, size);
    }
};

// fmemopen reads straight from the buffer it is given, so the bytes are kept in a static that
// outlives the call. The next call replaces them, so a stream must be finished with before another
// is opened.
FILE* readStream(const std::string& bytes) {
    // fmemopen of zero bytes is not portable; a one-byte buffer read with size limit 0 is.
    static std::string keep;
    keep = bytes;
    if (keep.empty()) keep.push_back('\0');
    // For empty input the stream holds a single zero byte, still too short for the four-byte
    // count.
    return fmemopen(keep.data(), bytes.size() ? bytes.size() : 1, "r");
}

TEST(RoadRecord, RoundTripIsExactAndOrdered) {
    // The NaN with a payload, the -0.0 and the subnormal 1e-38 would show any conversion on the
    // way, which is why the result is compared by bits.
    std::vector<float> a = {1.5f, -0.0f, std::nanf("1"), 899.0f, 1e-38f, -3.25f};
    std::vector<float> b = {400, 0};
    NQRoad ra(a.data(), 3), rb(b.data(), 1);
    MemStream out;
    ASSERT_TRUE(ra.toFile(out.f));
    EXPECT_EQ(out.bytes().size(), 4u + 8 * 3);
    ASSERT_TRUE(rb.toFile(out.f));
    const std::string bytes = out.bytes();
    // Records follow each other with nothing between them: 28 bytes for three points, then 12 for
    // one.
    ASSERT_EQ(bytes.size(), 4u + 8 * 3 + 4 + 8);
    int32_t count;
    std::memcpy(&count, bytes.data(), 4);
    EXPECT_EQ(count, 3);  // host byte order, no header

    FILE* in = readStream(bytes);
    NQRoad back1{}, back2{};
    ASSERT_TRUE(back1.fromFile(in));
    EXPECT_EQ(std::ftell(in), 28);  // just behind the first record
    ASSERT_TRUE(back2.fromFile(in));
    EXPECT_EQ(back1.count, 3);
    EXPECT_EQ(bitsOf(pointsOf(back1)), bitsOf(a));
    EXPECT_EQ(back2.count, 1);
    EXPECT_EQ(pointsOf(back2), b);
    std::fclose(in);
    for (NQRoad* r : {&ra, &rb, &back1, &back2}) delete[] r->points;
}

TEST(RoadRecord, EmptyRoadIsFourBytes) {
    float none[1] = {0};
    NQRoad empty(none, 0);
    MemStream out;
    ASSERT_TRUE(empty.toFile(out.f));
    const std::string bytes = out.bytes();
    EXPECT_EQ(bytes, std::string(4, '\0'));
    FILE* in = readStream(bytes);
    std::vector<float> p = {5, 6};
    NQRoad back(p.data(), 1);
    // fromFile puts in a new array without freeing the old one, so the caller keeps the old
    // pointer and deletes it. As the old array is still allocated, the new one cannot have its
    // address.
    float* old = back.points;
    ASSERT_TRUE(back.fromFile(in));
    EXPECT_EQ(back.count, 0);
    EXPECT_NE(back.points, old);  // a fresh, empty array
    std::fclose(in);
    delete[] old;
    delete[] back.points;
    delete[] empty.points;
}

// The count is written as given, whether or not it matches the points, so that a test can build a
// record that contradicts itself.
std::string record(int32_t count, std::vector<float> pts) {
    std::string s(4, '\0');
    std::memcpy(&s[0], &count, 4);
    s.append(reinterpret_cast<const char*>(pts.data()), pts.size() * 4);
    return s;
}

TEST(RoadRecord, BadRecordsFailAndLeaveTheRoadAsItWas) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // "One float short" needs 4 + 16 bytes and has 16; "half a float short" needs 12 and has 10.
    // The last case is one point short: 800000 bytes of points are announced and 799992 follow.
    const Case cases[] = {
        {"empty stream", ""},
        {"short count", std::string("\x02\x00", 2)},
        {"negative count", record(-1, {1, 2})},
        {"most negative count", record(INT32_MIN, {})},
        {"one float short", record(2, {1, 2, 3})},
        {"half a float short", record(1, {1, 2}).substr(0, 10)},
        {"count far beyond the stream", record(INT32_MAX, {1, 2, 3, 4})},
        {"count a little beyond the stream", record(100000, std::vector<float>(2 * 99999, 1.0f))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> p = {7, 8, 9, 10};
        NQRoad road(p.data(), 2);
        float* before = road.points;
        FILE* in = readStream(c.bytes);
        ASSERT_NE(in, nullptr);
        EXPECT_FALSE(road.fromFile(in));
        EXPECT_EQ(road.count, 2);
        // The same pointer and the same values mean that a failed read neither replaced the array
        // nor wrote part of a record into it.
        EXPECT_EQ(road.points, before);
        EXPECT_EQ(pointsOf(road), (std::vector<float>{7, 8, 9, 10}));
        std::fclose(in);
        delete[] road.points;
    }
}

TEST(RoadRecord, FailedWriteIsReported) {
    std::vector<float> p = {1, 2};
    NQRoad road(p.data(), 1);
    FILE* readOnly = std::fopen("/dev/null", "r");
    ASSERT_NE(readOnly, nullptr);
    EXPECT_FALSE(road.toFile(readOnly));
    std::fclose(readOnly);
    // Room for the count but not the points: /dev/full fails on the flush, a
    // fixed memory buffer on the write itself.
    char buf[6];
    FILE* tooSmall = fmemopen(buf, sizeof buf, "w");
    ASSERT_NE(tooSmall, nullptr);
    // Without a buffer the write meets the limit at once; with one, all 12 bytes would fit in it
    // and the failure could come only at a flush.
    setvbuf(tooSmall, nullptr, _IONBF, 0);
    EXPECT_FALSE(road.toFile(tooSmall));
    std::fclose(tooSmall);
    delete[] road.points;
}

}  // namespace
