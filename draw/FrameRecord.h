// A frame's calls as a record: recorded through the table of draw/GLCalls.h
// in place of GL, and sent to GL again, whole or clipped to a box. Each
// shape's vertices are hashed once the shape ends, so that comparing frames
// later reads hashes rather than calls. What the calls draw, item by item,
// is filled in by the damage redraw that looks at them (DamageRedraw.h).
// Depends on GL and GLUT only.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <vector>

enum class GLOp : std::uint8_t {
    begin, end, vertex, color, clear, clearColor, matrixMode, loadIdentity, ortho, translate, disable,
    rasterPos, flush, glyph,
};

// One recorded call. The vertices of a glBegin ... glEnd pair are kept apart
// in the frame's vertex list, `count` of them from `first`; a glBegin's
// count, bounds, hash and finiteness are filled in when its vertices end
// (the next call recorded, or the recording's end).
struct RecordedCall {
    GLOp op;
    GLenum e;          // mode, mask, cap; a glyph's character code
    int first;         // begin: its first vertex; ortho: its first number
    int count;         // begin: its vertices
    float f[4];        // colour, clear colour, translation, raster position, a stray vertex;
                       // begin: its vertices' bounds x0, y0, x1, y1, as std::min and std::max
                       // give them vertex after vertex
    const void* font;  // glyph
    std::uint64_t hash;  // begin: of its mode and vertices
    bool finite;         // begin: every vertex is a finite number
};

// Window pixels, GL's way up (y from the bottom), from x0, y0 up to but not
// including x1, y1.
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    long area() const { return x1 > x0 && y1 > y0 ? static_cast<long>(x1 - x0) * (y1 - y0) : 0; }
};

// The state a drawing is made in: the matrix calls since each matrix was last
// loaded with the identity, the capabilities turned off so far, and the two
// matrices multiplied out (projection times modelview), for the boxes.
struct DrawState {
    std::vector<int> projection;  // indexes of calls
    std::vector<int> modelview;
    std::vector<GLenum> disabled;
    double m[16];  // column-major, as GL keeps it
    bool affine;   // the last row is 0 0 0 1: no perspective
    std::uint64_t hash;  // of the matrix calls' numbers and the capabilities off
};

// Something a frame draws: a glBegin ... glEnd pair, the glyphs that follow
// one raster position, or a clear; with what decides its pixels and the box
// they fall in.
struct DrawnItem {
    enum Kind : std::uint8_t { shape, text, clearing } kind;
    int call;         // its glBegin, glRasterPos2f or glClear
    int state;        // in the frame's states
    float colour[4];  // current colour; for text the raster colour; for a clear the clear colour
    int glyphFirst = 0, glyphCount = 0;  // text: its glyphs in the frame's glyph list
    PixelBox box;
    // Of everything that decides its pixels: its kind, colour and state and
    // its own call's numbers (vertices, glyphs, raster position, mask). Two
    // items with one hash draw the same pixels.
    std::uint64_t hash = 0;
    // A shape's: of all its hash holds but the colour, that is of the
    // pixels it lights; two shapes with one such hash light the same
    // pixels, whatever their colours. 0 for text and clears.
    std::uint64_t placeHash = 0;
};

// The window a frame is looked at for, in pixels.
struct Viewport {
    int width, height;
    PixelBox all() const { return {0, 0, width, height}; }
};

struct FrameRecord;

// Where the recorder is in a frame's vertex list. The open glBegin's
// vertices go straight into the list: `next` is where the next x goes,
// `end` the end of the list's room. `shapeCall` is the glBegin taking them
// (the last call recorded), -1 when none is; `room` is then `next`, so that
// one comparison tells a vertex of the pair from the rest. Null while the
// frame does not record.
struct RecordCursor {
    float* next = nullptr;
    float* end = nullptr;
    float* room = nullptr;
    int shapeCall = -1;
    // The frame recorded before, when given: a shape that is the same
    // there, call for call, takes its figures from it (closeShape).
    const FrameRecord* previous = nullptr;
};

struct FrameRecord {
    std::vector<RecordedCall> calls;
    std::vector<float> vertices;  // x, y; while the frame records, its size is only room
    std::vector<double> numbers;  // glOrtho's six arguments each
    std::vector<int> shapeCalls;  // the glBegin calls, in order
    int open = -1;                // the glBegin being recorded
    bool understood = true;       // every call fits what the comparison knows
    RecordCursor cursor;          // while it records
    // Filled in when the frame is looked at:
    std::vector<DrawState> states;
    std::vector<DrawnItem> items;
    std::vector<int> itemOfCall;  // the item of each begin, glyph and clear call, -1 for the rest
    std::vector<int> glyphs;      // the calls of each text item's glyphs, item after item
    std::vector<GLenum> disabledAtEnd;  // capabilities off once the frame is drawn
    int windowWidth = 0, windowHeight = 0;  // the window it was looked at for
};

// The 64-bit mix records and items are hashed with: each word multiplied
// in and the state rotated, so a change in any bit reaches every bit.
inline std::uint64_t mixHash(std::uint64_t h, std::uint64_t word) {
    h ^= word * 0xc2b2ae3d27d4eb4full;
    return (h << 31 | h >> 33) * 0x9e3779b97f4a7c15ull;
}

// From here until stopRecording, frame drawing (frameGL) goes into `r`,
// emptied first. A shape whose mode and vertices, bit for bit, are those
// of the shape of the same number in `previous` (the frame before, when
// given; its n-th glBegin for this frame's n-th) takes its bounds, hash and
// finiteness from there rather than reckoning them again: they depend on
// nothing else. The roads and everything else the world does not move are
// such shapes, frame after frame, and stay so when a colour call more or
// less comes before them.
void startRecording(FrameRecord& r, const FrameRecord* previous = nullptr);
void stopRecording();

// Splits the frame's calls into items (FrameRecord's second half) for a
// window of `width` x `height`, with GL's capabilities `disabledBefore` off
// when it begins. False when the frame uses something the comparison does
// not know: it is then sent whole (FrameItems.cpp).
bool lookAtFrame(FrameRecord& r, int width, int height, const std::vector<GLenum>& disabledBefore);

// Vertices `count` of them from `first` in a frame's vertex list.
struct VertexRun {
    int first, count;
};

// The pieces of the line strip that glBegin call `call` begins which may
// light a pixel of `box`: runs of its vertices, in order, that hold every
// segment near the box and as few others as they can. GL draws a strip's
// segments one by one, each as a line of its own (it keeps nothing from
// one to the next but the stipple, which frames never turn on), so the
// pieces light the box's pixels exactly as the whole strip does. A strip
// with a vertex that is not a finite number, or under a matrix that is not
// a scale and a shift, is one piece, whole. Needs the frame looked at.
std::vector<VertexRun> stripRunsWithin(const FrameRecord& r, int call, const PixelBox& box);

// The pieces of the triangle fan that glBegin call `call` begins which may
// light a pixel of `box`: runs of its rim vertices, each sent after the
// fan's centre as a fan of its own, that hold every triangle near the box.
// GL fills a fan's triangles one by one, each of the centre and two rim
// vertices in their order, so a piece's triangles are the fan's own and
// light the box's pixels exactly as the whole fan does. Under the same
// conditions as a strip's pieces, one piece holds the whole rim.
// With `mayLight` (fanTrianglesThatMayLight's answer for this fan), a
// triangle that lights no pixel at all is left out as well.
std::vector<VertexRun> fanRunsWithin(const FrameRecord& r, int call, const PixelBox& box,
                                     const std::vector<std::uint8_t>* mayLight = nullptr);

// For each triangle of the fan that glBegin call `call` begins, 0 when it
// lights no pixel of the window: it holds no pixel's centre, even with its
// edges an eighth of a pixel further out. GL lights a pixel for a
// triangle only when the triangle holds the pixel's centre, so leaving such
// a triangle out changes no pixel. The thin triangles of a small ellipse
// mostly hold none. 1 for every triangle when the fan is not under a
// scale and a shift, or has a vertex that is not a finite number.
std::vector<std::uint8_t> fanTrianglesThatMayLight(const FrameRecord& r, int call);

// A shape's pieces for `box`: a line strip's or a triangle fan's as above;
// any other shape is one piece of all its vertices.
std::vector<VertexRun> piecesWithin(const FrameRecord& r, int call, const PixelBox& box,
                                    const std::vector<std::uint8_t>* mayLight = nullptr);

// Whether two boxes share a pixel.
bool boxesMeet(const PixelBox& a, const PixelBox& b);

// Every call as it was recorded, to `to` (directGL, or another record).
struct GLCalls;
void sendWhole(const FrameRecord& r, const GLCalls& to);
// One pass for one box: every state call, the clears, and the drawings that
// meet the box, in their order (a line strip or a triangle fan in its
// pieces near the box: piecesWithin); GL clips all of it to the box (the
// caller enables the scissor test). An empty box sends the state calls
// alone, which leaves GL as the whole frame would. Needs the frame looked
// at. `stripPieces`, when given, holds those pieces already, shape after
// shape of the strips and fans that meet the box, in their order. Items before `fromItem`
// (clears among them) are left out: the pass paints over what the window
// holds from that item on.
void sendWithin(const FrameRecord& r, const PixelBox& box,
                const std::vector<std::vector<VertexRun>>* stripPieces = nullptr, int fromItem = 0);
