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

FrameRecord* recording = nullptr;

RecordedCall& push(GLOp op, GLenum e = 0, float a = 0, float b = 0, float c = 0, float d = 0) {
    FrameRecord& r = *recording;
    // Inside a glBegin ... glEnd pair only vertices are understood.
    if (r.open >= 0 && op != GLOp::end && op != GLOp::vertex) r.understood = false;
    r.calls.push_back(RecordedCall{op, e, 0, 0, {a, b, c, d}, nullptr, 0, true});
    return r.calls.back();
}

void recBegin(GLenum mode) {
    FrameRecord& r = *recording;
    if (r.open >= 0) r.understood = false;
    RecordedCall& call = push(GLOp::begin, mode);
    call.first = static_cast<int>(r.vertices.size() / 2);
    call.hash = mixHash(0x27d4eb2f165667c5ull, mode);
    call.f[0] = call.f[1] = HUGE_VALF;
    call.f[2] = call.f[3] = -HUGE_VALF;
    r.open = static_cast<int>(r.calls.size()) - 1;
}

void recEnd() {
    FrameRecord& r = *recording;
    if (r.open < 0) r.understood = false;
    r.open = -1;
    push(GLOp::end);
}

void recVertex(GLfloat x, GLfloat y) {
    FrameRecord& r = *recording;
    // Straight after its glBegin (or its other vertices) a vertex joins the
    // pair's list; anywhere else it stays a call of its own, in its place.
    if (r.open >= 0 && r.open == static_cast<int>(r.calls.size()) - 1) {
        r.vertices.push_back(x);
        r.vertices.push_back(y);
        RecordedCall& pair = r.calls[r.open];
        ++pair.count;
        if (!std::isfinite(x) || !std::isfinite(y)) pair.finite = false;
        pair.f[0] = std::min(pair.f[0], x);
        pair.f[1] = std::min(pair.f[1], y);
        pair.f[2] = std::max(pair.f[2], x);
        pair.f[3] = std::max(pair.f[3], y);
        std::uint32_t bits[2];
        std::memcpy(bits, &x, 4);
        std::memcpy(bits + 1, &y, 4);
        pair.hash = mixHash(pair.hash, static_cast<std::uint64_t>(bits[0]) << 32 | bits[1]);
        return;
    }
    if (r.open < 0) r.understood = false;
    push(GLOp::vertex, 0, x, y);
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
};


void sendShape(const FrameRecord& r, const RecordedCall& c, const GLCalls& to) {
    to.begin(c.e);
    for (int i = 0; i < c.count; ++i) to.vertex2f(r.vertices[2 * (c.first + i)], r.vertices[2 * (c.first + i) + 1]);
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

void clearRecord(FrameRecord& r) {
    r.calls.clear();
    r.vertices.clear();
    r.numbers.clear();
    r.open = -1;
    r.understood = true;
}

}  // namespace

void startRecording(FrameRecord& r) {
    clearRecord(r);
    recording = &r;
    frameGL = &recordingGL;
}

void stopRecording() {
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
// meet the box, in their order; GL clips all of it to the box. An empty box
// sends the state calls alone, which leaves GL as the whole frame would.
void sendWithin(const FrameRecord& r, const PixelBox& box) {
    glScissor(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
    for (std::size_t k = 0; k < r.calls.size(); ++k) {
        const RecordedCall& c = r.calls[k];
        switch (c.op) {
            case GLOp::begin:
                if (boxesMeet(r.items[r.itemOfCall[k]].box, box)) {
                    sendShape(r, c, directGL);
                    directGL.end();
                }
                ++k;  // its glEnd, sent with it or left out with it
                break;
            case GLOp::glyph:
                if (boxesMeet(r.items[r.itemOfCall[k]].box, box))
                    directGL.bitmapCharacter(const_cast<void*>(c.font), static_cast<int>(c.e));
                break;
            case GLOp::flush: break;  // once, after the last pass
            case GLOp::end:
            case GLOp::vertex: break;  // not in an understood frame
            default: sendState(r, c, directGL); break;
        }
    }
}
