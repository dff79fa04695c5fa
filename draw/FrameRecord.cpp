// The frame record's calls in and out: the recorder that frame drawing goes
// through while a view records, and the sending of the recorded calls to
// GL again, whole or one box's pass. Depends on GL and GLUT.
#define GLCALLS_TABLE_ONLY
#include "draw/FrameRecord.h"

#include "draw/GLCalls.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// ---- Recording ---------------------------------------------------------------

// The record frame drawing goes into: the table's calls take none.
FrameRecord* recording = nullptr;

std::uint64_t vertexWord(const float* xy) {
    std::uint64_t word;
    std::memcpy(&word, xy, 8);  // x's bits low, y's high
    return word;
}

// The lowest (or highest) of the floats at `v` from `first`, `stride` apart, as std::min
// (std::max) taken one after another from HUGE_VALF (-HUGE_VALF) gives it:
// NaN passed over, and of equal numbers the first. Only zeros are equal and
// differ, so `found`, the least or greatest taken in any order, needs only
// its sign from the first zero.
float firstOfEqual(float found, const float* v, int first, int count, int stride) {
    if (found != 0) return found;
    for (int i = 0; i < count; ++i)
        if (v[first + i * stride] == 0) return v[first + i * stride];
    return found;
}

// Whether shape number `n` in `previous` has `mode` and the `count`
// vertices at `v`, bit for bit; then its figures are this shape's.
const RecordedCall* sameShapeBefore(const FrameRecord* previous, std::size_t n, GLenum mode, const float* v,
                                    int count) {
    if (previous == nullptr || n >= previous->shapeCalls.size()) return nullptr;
    const RecordedCall& p = previous->calls[static_cast<std::size_t>(previous->shapeCalls[n])];
    if (p.op != GLOp::begin || p.e != mode || p.count != count) return nullptr;
    const float* before = previous->vertices.data() + 2 * static_cast<std::ptrdiff_t>(p.first);
    return std::memcmp(before, v, sizeof(float) * 2 * static_cast<std::size_t>(count)) == 0 ? &p : nullptr;
}

// A shape's vertex count, bounds, finiteness and hash, once its vertices
// are all in: those of the same shape in the frame before, or reckoned.
// The bounds go eight floats (four vertices) abreast and the hash four
// vertices abreast, one chain each, mixed together at the end.
void closeShape(FrameRecord& r) {
    RecordCursor& at = r.cursor;
    RecordedCall& c = r.calls[at.shapeCall];
    const float* v = r.vertices.data() + 2 * static_cast<std::ptrdiff_t>(c.first);
    const int count = static_cast<int>((at.next - v) / 2);
    if (const RecordedCall* p = sameShapeBefore(at.previous, r.shapeCalls.size() - 1, c.e, v, count)) {
        c.count = count;
        std::memcpy(c.f, p->f, sizeof c.f);
        c.hash = p->hash;
        c.finite = p->finite;
        at.shapeCall = -1;
        at.room = at.next;
        return;
    }
    const int n = 2 * count;
    // Eight floats abreast in two vectors of x, y, x, y; a lane takes a
    // float when it is less (greater), as std::min (std::max) does.
    typedef float Floats __attribute__((vector_size(16)));
    const Floats huge = {HUGE_VALF, HUGE_VALF, HUGE_VALF, HUGE_VALF};
    Floats lo0 = huge, lo1 = huge, hi0 = -huge, hi1 = -huge;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        Floats a, b;
        std::memcpy(&a, v + i, sizeof a);
        std::memcpy(&b, v + i + 4, sizeof b);
        lo0 = a < lo0 ? a : lo0;
        lo1 = b < lo1 ? b : lo1;
        hi0 = hi0 < a ? a : hi0;
        hi1 = hi1 < b ? b : hi1;
    }
    float lo[8], hi[8];
    std::memcpy(lo, &lo0, sizeof lo0);
    std::memcpy(lo + 4, &lo1, sizeof lo1);
    std::memcpy(hi, &hi0, sizeof hi0);
    std::memcpy(hi + 4, &hi1, sizeof hi1);
    for (; i < n; ++i) {
        lo[i % 8] = std::min(lo[i % 8], v[i]);
        hi[i % 8] = std::max(hi[i % 8], v[i]);
    }
    for (int a = 0; a < 2; ++a) {
        float least = lo[a], most = hi[a];
        for (int j = a + 2; j < 8; j += 2) {
            least = std::min(least, lo[j]);
            most = std::max(most, hi[j]);
        }
        c.f[a] = firstOfEqual(least, v, a, count, 2);
        c.f[a + 2] = firstOfEqual(most, v, a, count, 2);
    }

    // A float is not finite when its exponent bits are all ones; adding one
    // to them then carries into the sign bit, for x and y at once.
    constexpr std::uint64_t exponents = 0x7f8000007f800000ull, exponentOne = 0x0080000000800000ull;
    std::uint64_t carried = 0;
    const std::uint64_t start = mixHash(0x27d4eb2f165667c5ull, c.e);
    std::uint64_t h[4];
    for (int j = 0; j < 4; ++j) h[j] = mixHash(start, static_cast<std::uint64_t>(j));
    int k = 0;
    for (; k + 4 <= count; k += 4)
        for (int j = 0; j < 4; ++j) {
            const std::uint64_t word = vertexWord(v + 2 * (k + j));
            carried |= (word & exponents) + exponentOne;
            h[j] = mixHash(h[j], word);
        }
    for (; k < count; ++k) {
        const std::uint64_t word = vertexWord(v + 2 * k);
        carried |= (word & exponents) + exponentOne;
        h[k % 4] = mixHash(h[k % 4], word);
    }
    std::uint64_t hash = mixHash(start, static_cast<std::uint64_t>(count));
    for (int j = 0; j < 4; ++j) hash = mixHash(hash, h[j]);
    c.count = count;
    c.hash = hash;
    c.finite = (carried & 0x8000000080000000ull) == 0;
    at.shapeCall = -1;
    at.room = at.next;
}

RecordedCall& push(GLOp op, GLenum e = 0, float a = 0, float b = 0, float c = 0, float d = 0) {
    FrameRecord& r = *recording;
    if (r.cursor.shapeCall >= 0) closeShape(r);
    // Inside a glBegin ... glEnd pair only vertices are understood.
    if (r.open >= 0 && op != GLOp::end && op != GLOp::vertex) r.understood = false;
    r.calls.push_back(RecordedCall{op, e, 0, 0, {a, b, c, d}, nullptr, 0, true});
    return r.calls.back();
}

void recBegin(GLenum mode) {
    FrameRecord& r = *recording;
    if (r.open >= 0) r.understood = false;
    RecordedCall& call = push(GLOp::begin, mode);
    RecordCursor& at = r.cursor;
    call.first = static_cast<int>((at.next - r.vertices.data()) / 2);
    r.open = static_cast<int>(r.calls.size()) - 1;
    r.shapeCalls.push_back(r.open);
    at.shapeCall = r.open;  // its count, bounds and hash come when it closes
    at.room = at.end;
}

void recEnd() {
    FrameRecord& r = *recording;
    if (r.open < 0) r.understood = false;
    r.open = -1;
    push(GLOp::end);
}

// The vertex list's room doubled, the vertices taken kept.
void growVertices(FrameRecord& r) {
    RecordCursor& at = r.cursor;
    const std::ptrdiff_t taken = at.next - r.vertices.data();
    r.vertices.resize(std::max<std::size_t>(2 * r.vertices.size(), 4096));
    at.next = r.vertices.data() + taken;
    at.end = at.room = r.vertices.data() + r.vertices.size();
}

// A vertex with no room left in the list, or not in a pair.
__attribute__((noinline)) void recVertexElsewhere(GLfloat x, GLfloat y) {
    FrameRecord& r = *recording;
    RecordCursor& at = r.cursor;
    if (at.shapeCall >= 0) {
        growVertices(r);
        at.next[0] = x;
        at.next[1] = y;
        at.next += 2;
        return;
    }
    if (r.open < 0) r.understood = false;
    push(GLOp::vertex, 0, x, y);
}

void recVertex(GLfloat x, GLfloat y) {
    // Straight after its glBegin (or its other vertices) a vertex joins the
    // pair's list; anywhere else it stays a call of its own, in its place.
    RecordCursor& at = recording->cursor;
    if (at.next == at.room) return recVertexElsewhere(x, y);
    at.next[0] = x;
    at.next[1] = y;
    at.next += 2;
}

// Vertices in a pair go into its list in one copy, room made first; out of
// one, each is a call of its own, as it would be alone.
void recVertices(const GLfloat* xy, int count) {
    FrameRecord& r = *recording;
    RecordCursor& at = r.cursor;
    if (at.shapeCall < 0) {
        for (int i = 0; i < count; ++i) recVertexElsewhere(xy[2 * i], xy[2 * i + 1]);
        return;
    }
    if (count <= 0) return;
    while (at.end - at.next < 2 * static_cast<std::ptrdiff_t>(count)) growVertices(r);
    std::memcpy(at.next, xy, sizeof(GLfloat) * 2 * static_cast<std::size_t>(count));
    at.next += 2 * static_cast<std::ptrdiff_t>(count);
}

void recColor(GLfloat red, GLfloat green, GLfloat blue) { push(GLOp::color, 0, red, green, blue, 1.0f); }
void recClear(GLbitfield mask) { push(GLOp::clear, mask); }
void recClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
    push(GLOp::clearColor, 0, red, green, blue, alpha);
}
void recMatrixMode(GLenum mode) { push(GLOp::matrixMode, mode); }
void recLoadIdentity() { push(GLOp::loadIdentity); }
void recOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    FrameRecord& rec = *recording;
    RecordedCall& call = push(GLOp::ortho);
    call.first = static_cast<int>(rec.numbers.size());
    for (double v : {l, r, b, t, n, f}) rec.numbers.push_back(v);
}
void recTranslatef(GLfloat x, GLfloat y, GLfloat z) { push(GLOp::translate, 0, x, y, z); }
void recDisable(GLenum cap) {
    if (cap == GL_SCISSOR_TEST) recording->understood = false;  // the sending's own
    push(GLOp::disable, cap);
}
void recRasterPos2f(GLfloat x, GLfloat y) { push(GLOp::rasterPos, 0, x, y); }
void recFlush() { push(GLOp::flush); }
void recBitmapCharacter(void* font, int character) {
    push(GLOp::glyph, static_cast<GLenum>(character)).font = font;
}

const GLCalls recordingGL = {
    recBegin,     recEnd,    recVertex,       recColor,  recClear,        recClearColor, recMatrixMode,
    recLoadIdentity, recOrtho, recTranslatef, recDisable, recRasterPos2f, recFlush,      recBitmapCharacter,
    recVertices,
};


// A glBegin of `mode` and the vertices of `run`; the glEnd is the caller's.
void sendRun(const FrameRecord& r, GLenum mode, VertexRun run, const GLCalls& to) {
    to.begin(mode);
    to.vertices2f(r.vertices.data() + 2 * static_cast<std::ptrdiff_t>(run.first), run.count);
}

void sendShape(const FrameRecord& r, const RecordedCall& c, const GLCalls& to) {
    sendRun(r, c.e, {c.first, c.count}, to);
}

// A call that sets state or clears, as it was recorded: sent the same in the
// whole frame and in every pass.
void sendState(const FrameRecord& r, const RecordedCall& c, const GLCalls& to) {
    switch (c.op) {
        case GLOp::color: to.color3f(c.f[0], c.f[1], c.f[2]); break;
        case GLOp::clear: to.clear(c.e); break;
        case GLOp::clearColor: to.clearColor(c.f[0], c.f[1], c.f[2], c.f[3]); break;
        case GLOp::matrixMode: to.matrixMode(c.e); break;
        case GLOp::loadIdentity: to.loadIdentity(); break;
        case GLOp::ortho: {
            const double* a = &r.numbers[c.first];
            to.ortho(a[0], a[1], a[2], a[3], a[4], a[5]);
            break;
        }
        case GLOp::translate: to.translatef(c.f[0], c.f[1], c.f[2]); break;
        case GLOp::disable: to.disable(c.e); break;
        case GLOp::rasterPos: to.rasterPos2f(c.f[0], c.f[1]); break;
        default: break;
    }
}

// The vertex list keeps its last size as room: the new frame's vertices
// are written over the old ones, and only room beyond it is filled anew.
void clearRecord(FrameRecord& r) {
    r.calls.clear();
    r.shapeCalls.clear();
    r.numbers.clear();
    r.open = -1;
    r.understood = true;
    RecordCursor& at = r.cursor;
    at.next = r.vertices.data();
    at.end = at.room = at.next + r.vertices.size();
    at.shapeCall = -1;
}

// The open pair's shape closed and the vertex list cut to what was taken.
void finishRecord(FrameRecord& r) {
    if (r.cursor.shapeCall >= 0) closeShape(r);
    r.vertices.resize(static_cast<std::size_t>(r.cursor.next - r.vertices.data()));
    r.cursor = {};
}

}  // namespace

void startRecording(FrameRecord& r, const FrameRecord* previous) {
    if (recording != nullptr) finishRecord(*recording);
    clearRecord(r);
    r.cursor.previous = previous != &r ? previous : nullptr;
    recording = &r;
    frameGL = &recordingGL;
}

void stopRecording() {
    if (recording != nullptr) finishRecord(*recording);
    frameGL = &directGL;
    recording = nullptr;
}

bool boxesMeet(const PixelBox& a, const PixelBox& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// Every call as it was recorded.
void sendWhole(const FrameRecord& r, const GLCalls& to) {
    for (const RecordedCall& c : r.calls) {
        switch (c.op) {
            case GLOp::begin: sendShape(r, c, to); break;
            case GLOp::end: to.end(); break;
            case GLOp::vertex: to.vertex2f(c.f[0], c.f[1]); break;
            case GLOp::flush: to.flush(); break;
            case GLOp::glyph: to.bitmapCharacter(const_cast<void*>(c.font), static_cast<int>(c.e)); break;
            default: sendState(r, c, to); break;
        }
    }
}

// One pass for one box: every state call, the clears, and the drawings that
// meet the box, in their order, a line strip in its pieces near the box; GL
// clips all of it to the box. An empty box sends the state calls alone,
// which leaves GL as the whole frame would. Items before `fromItem` are
// left out, clears among them.
void sendWithin(const FrameRecord& r, const PixelBox& box, const std::vector<std::vector<VertexRun>>* stripPieces,
                int fromItem) {
    glScissor(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
    std::size_t strip = 0;  // of the strips and fans that meet the box
    auto drawn = [&](std::size_t k) {
        const int item = r.itemOfCall[k];
        return item >= fromItem && boxesMeet(r.items[item].box, box);
    };
    // A colour is sent only once something takes it up (a drawing or a
    // raster position), and the frame's last at the end: GL has the colour
    // of the whole frame at each of them, and ends with it.
    const RecordedCall* colour = nullptr;  // the colour to send, when not yet sent
    auto takeColour = [&]() {
        if (colour != nullptr) sendState(r, *colour, directGL);
        colour = nullptr;
    };
    for (std::size_t k = 0; k < r.calls.size(); ++k) {
        const RecordedCall& c = r.calls[k];
        switch (c.op) {
            case GLOp::color: colour = &c; break;
            case GLOp::rasterPos:
                takeColour();
                sendState(r, c, directGL);
                break;
            case GLOp::begin:
                if (drawn(k)) {
                    takeColour();
                    if (c.e != GL_LINE_STRIP && c.e != GL_TRIANGLE_FAN) {
                        sendShape(r, c, directGL);
                        directGL.end();
                    } else {
                        std::vector<VertexRun> found;
                        const bool given = stripPieces != nullptr && strip < stripPieces->size();
                        if (!given) found = piecesWithin(r, static_cast<int>(k), box);
                        const std::vector<VertexRun>& pieces = given ? (*stripPieces)[strip] : found;
                        ++strip;
                        for (const VertexRun& run : pieces) {
                            if (c.e == GL_LINE_STRIP) {
                                sendRun(r, GL_LINE_STRIP, run, directGL);
                            } else {  // the centre, then the run of the rim
                                sendRun(r, GL_TRIANGLE_FAN, {c.first, 1}, directGL);
                                directGL.vertices2f(r.vertices.data() + 2 * static_cast<std::ptrdiff_t>(run.first),
                                                    run.count);
                            }
                            directGL.end();
                        }
                    }
                }
                ++k;  // its glEnd, sent with it or left out with it
                break;
            case GLOp::glyph:
                if (drawn(k)) directGL.bitmapCharacter(const_cast<void*>(c.font), static_cast<int>(c.e));
                break;
            case GLOp::clear:
                if (r.itemOfCall[k] >= fromItem) directGL.clear(c.e);
                break;
            case GLOp::flush: break;  // once, after the last pass
            case GLOp::end:
            case GLOp::vertex: break;  // not in an understood frame
            default: sendState(r, c, directGL); break;
        }
    }
    takeColour();
}
