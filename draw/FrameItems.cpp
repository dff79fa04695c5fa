// Looking at a recorded frame: its calls split into the items they draw
// (shapes, text runs, clears), each with the state it is drawn in, the
// window box its pixels fall in and a hash of everything that decides them;
// and which pieces of a line strip lie near a box. Depends on GL's enums and
// the text's font metrics (GLUT's, draw/GlutFonts.h).
#include "draw/FrameRecord.h"
#include "draw/GlutFonts.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void multiply(double m[16], const double by[16]) {
    double out[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += m[k * 4 + r] * by[c * 4 + k];
            out[c * 4 + r] = s;
        }
    std::memcpy(m, out, sizeof out);
}

void identity(double m[16]) {
    for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1 : 0;
}

void applyOps(double m[16], const FrameRecord& r, const std::vector<int>& ops) {
    for (int k : ops) {
        const RecordedCall& c = r.calls[k];
        double op[16];
        identity(op);
        if (c.op == GLOp::ortho) {
            const double* a = &r.numbers[c.first];
            const double l = a[0], rt = a[1], b = a[2], t = a[3], n = a[4], f = a[5];
            op[0] = 2 / (rt - l);
            op[5] = 2 / (t - b);
            op[10] = -2 / (f - n);
            op[12] = -(rt + l) / (rt - l);
            op[13] = -(t + b) / (t - b);
            op[14] = -(f + n) / (f - n);
        } else {
            op[12] = c.f[0];
            op[13] = c.f[1];
            op[14] = c.f[2];
        }
        multiply(m, op);
    }
}

// The window box of a plane box under a state: the four corners carried
// through the matrices, rounded outward, with `margin` pixels to spare.
PixelBox windowBox(const DrawState& s, const Viewport& v, double x0, double y0, double x1, double y1,
                   double margin) {
    if (!s.affine || !std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return v.all();
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (int k = 0; k < 4; ++k) {
        const double x = k & 1 ? x1 : x0, y = k & 2 ? y1 : y0;
        const double ndc[2] = {s.m[0] * x + s.m[4] * y + s.m[12], s.m[1] * x + s.m[5] * y + s.m[13]};
        const double win[2] = {(ndc[0] + 1) * v.width / 2, (ndc[1] + 1) * v.height / 2};
        for (int a = 0; a < 2; ++a) {
            lo[a] = std::min(lo[a], win[a]);
            hi[a] = std::max(hi[a], win[a]);
        }
    }
    auto clampTo = [](double value, int limit) {
        if (!(value > 0)) return 0;
        return value >= limit ? limit : static_cast<int>(value);
    };
    PixelBox b;
    b.x0 = clampTo(std::floor(lo[0] - margin), v.width);
    b.y0 = clampTo(std::floor(lo[1] - margin), v.height);
    b.x1 = clampTo(std::ceil(hi[0] + margin) + 1, v.width);
    b.y1 = clampTo(std::ceil(hi[1] + margin) + 1, v.height);
    return b;
}

// Lines and points are one pixel wide and may light the pixel beside the
// one their vertex falls in; two pixels cover that and any rounding.
constexpr double shapeMargin = 2;
// A filled shape lights a pixel only when the pixel's centre lies inside
// it: never one whose centre is half a pixel or more beyond its bounds.
// One pixel covers that and any rounding.
constexpr double fillMargin = 1;

bool filledMode(GLenum mode) {
    return mode == GL_TRIANGLES || mode == GL_TRIANGLE_STRIP || mode == GL_TRIANGLE_FAN || mode == GL_QUADS ||
           mode == GL_QUAD_STRIP || mode == GL_POLYGON;
}

std::uint64_t floatBits(float x, float y) {
    std::uint32_t bits[2];
    std::memcpy(&bits[0], &x, 4);
    std::memcpy(&bits[1], &y, 4);
    return static_cast<std::uint64_t>(bits[0]) << 32 | bits[1];
}

// A state's hash: the numbers of its matrix calls, matrix by matrix, and the
// capabilities it has off, so that states made alike in two frames hash alike.
std::uint64_t stateHash(const FrameRecord& r, const DrawState& s) {
    std::uint64_t h = 0x165667b19e3779f9ull;
    for (const std::vector<int>* ops : {&s.projection, &s.modelview}) {
        for (int k : *ops) {
            const RecordedCall& c = r.calls[k];
            h = mixHash(h, static_cast<std::uint64_t>(c.op) << 32 | c.e);
            if (c.op == GLOp::ortho) {
                for (int i = 0; i < 6; ++i) {
                    std::uint64_t bits;
                    std::memcpy(&bits, &r.numbers[c.first + i], 8);
                    h = mixHash(h, bits);
                }
            } else {
                h = mixHash(mixHash(h, floatBits(c.f[0], c.f[1])), floatBits(c.f[2], c.f[3]));
            }
        }
        h = mixHash(h, 0xffffffffffffffffull);  // between the two matrices
    }
    for (GLenum cap : s.disabled) h = mixHash(h, cap);
    return h;
}

// What every item's hash starts from: its kind, its colour and its state.
std::uint64_t itemHash(const DrawnItem& item, const DrawState& s) {
    std::uint64_t h = mixHash(s.hash, item.kind);
    h = mixHash(h, floatBits(item.colour[0], item.colour[1]));
    return mixHash(h, floatBits(item.colour[2], item.colour[3]));
}

}  // namespace

// Splits the calls into items with their states and boxes. False when the
// frame uses something the comparison does not know: it is then sent whole.

bool lookAtFrame(FrameRecord& r, int width, int height, const std::vector<GLenum>& disabledBefore) {
    const Viewport v{width, height};
    r.windowWidth = width;
    r.windowHeight = height;
    r.states.clear();
    r.items.clear();
    r.glyphs.clear();
    r.itemOfCall.assign(r.calls.size(), -1);
    r.disabledAtEnd = disabledBefore;
    for (const RecordedCall& c : r.calls)
        if (c.op == GLOp::disable && std::find(r.disabledAtEnd.begin(), r.disabledAtEnd.end(), c.e) == r.disabledAtEnd.end())
            r.disabledAtEnd.push_back(c.e);
    if (!r.understood || r.open >= 0) return false;

    bool colourKnown = false, clearKnown = false;
    float colour[4] = {0, 0, 0, 1}, clearColour[4] = {0, 0, 0, 0};
    GLenum mode = 0;
    bool projectionKnown = false, modelviewKnown = false;
    DrawState current{};
    current.disabled = disabledBefore;  // GL keeps them from frame to frame
    bool stateChanged = true;
    int run = -1;                   // the text item glyphs now go to
    double runX = 0, runY = 0;      // its raster position in the window
    double runWidth = 0, runHeight = 0;

    auto state = [&]() -> int {
        if (stateChanged) {
            identity(current.m);
            applyOps(current.m, r, current.projection);
            applyOps(current.m, r, current.modelview);
            current.affine = current.m[3] == 0 && current.m[7] == 0 && current.m[15] == 1;
            current.hash = stateHash(r, current);
            r.states.push_back(current);
            stateChanged = false;
        }
        return static_cast<int>(r.states.size()) - 1;
    };
    auto closeRun = [&]() {
        if (run < 0) return;
        DrawnItem& item = r.items[run];
        const double h = runHeight;
        if (!std::isfinite(runX) || !std::isfinite(runY)) {
            item.box = v.all();
        } else {
            // Glyph bitmaps hang from the raster position by their origins,
            // which are within a font height of it.
            DrawState pixels{};
            identity(pixels.m);
            pixels.m[0] = 2.0 / v.width;
            pixels.m[5] = 2.0 / v.height;
            pixels.m[12] = pixels.m[13] = -1;
            pixels.affine = true;
            item.box = windowBox(pixels, v, runX - h, runY - 2 * h, runX + runWidth + h, runY + 2 * h, 1);
        }
        run = -1;
    };

    for (std::size_t k = 0; k < r.calls.size(); ++k) {
        const RecordedCall& c = r.calls[k];
        switch (c.op) {
            case GLOp::color:
                std::memcpy(colour, c.f, sizeof colour);
                colourKnown = true;
                break;
            case GLOp::clearColor:
                std::memcpy(clearColour, c.f, sizeof clearColour);
                clearKnown = true;
                break;
            case GLOp::matrixMode:
                if (c.e != GL_PROJECTION && c.e != GL_MODELVIEW) return false;
                mode = c.e;
                break;
            case GLOp::loadIdentity:
            case GLOp::ortho:
            case GLOp::translate: {
                if (mode == 0) return false;
                std::vector<int>& ops = mode == GL_PROJECTION ? current.projection : current.modelview;
                if (c.op == GLOp::loadIdentity) {
                    ops.clear();
                    (mode == GL_PROJECTION ? projectionKnown : modelviewKnown) = true;
                } else {
                    ops.push_back(static_cast<int>(k));
                }
                stateChanged = true;
                break;
            }
            case GLOp::disable:
                if (std::find(current.disabled.begin(), current.disabled.end(), c.e) == current.disabled.end()) {
                    current.disabled.push_back(c.e);
                    stateChanged = true;
                }
                break;
            case GLOp::begin: {
                if (!colourKnown || !projectionKnown || !modelviewKnown) return false;
                DrawnItem item{DrawnItem::shape, static_cast<int>(k), state(), {}, 0, 0, {}};
                std::memcpy(item.colour, colour, sizeof colour);
                if (c.count == 0) {
                    item.box = {};
                } else if (!c.finite) {
                    item.box = v.all();
                } else {
                    item.box = windowBox(r.states[item.state], v, c.f[0], c.f[1], c.f[2], c.f[3],
                                         filledMode(c.e) ? fillMargin : shapeMargin);
                }
                item.hash = mixHash(itemHash(item, r.states[item.state]), static_cast<std::uint64_t>(c.count) << 32);
                item.hash = mixHash(item.hash, c.hash);
                item.placeHash = mixHash(mixHash(r.states[item.state].hash, item.kind), static_cast<std::uint64_t>(c.count) << 32);
                item.placeHash = mixHash(item.placeHash, c.hash);
                r.itemOfCall[k] = static_cast<int>(r.items.size());
                r.items.push_back(item);
                break;
            }
            case GLOp::rasterPos: {
                closeRun();
                if (!colourKnown || !projectionKnown || !modelviewKnown) return false;
                DrawnItem item{DrawnItem::text, static_cast<int>(k), state(), {}, 0, 0, {}};
                std::memcpy(item.colour, colour, sizeof colour);  // the raster colour is taken here
                item.hash = mixHash(itemHash(item, r.states[item.state]), floatBits(c.f[0], c.f[1]));
                item.glyphFirst = static_cast<int>(r.glyphs.size());
                const DrawState& s = r.states[item.state];
                if (!s.affine) return false;
                const double ndcX = s.m[0] * c.f[0] + s.m[4] * c.f[1] + s.m[12];
                const double ndcY = s.m[1] * c.f[0] + s.m[5] * c.f[1] + s.m[13];
                runX = (ndcX + 1) * v.width / 2;
                runY = (ndcY + 1) * v.height / 2;
                runWidth = runHeight = 0;
                run = static_cast<int>(r.items.size());
                r.items.push_back(item);
                break;
            }
            case GLOp::glyph: {
                if (run < 0) return false;  // the raster position is left from before the frame
                r.itemOfCall[k] = run;
                r.glyphs.push_back(static_cast<int>(k));
                ++r.items[run].glyphCount;
                r.items[run].hash = mixHash(mixHash(r.items[run].hash, c.e),
                                            reinterpret_cast<std::uintptr_t>(c.font));
                void* font = const_cast<void*>(c.font);
                runWidth += fontCharacterWidth(font, static_cast<int>(c.e));
                runHeight = std::max(runHeight, static_cast<double>(fontHeight(font)));
                break;
            }
            case GLOp::clear: {
                if (!clearKnown) return false;
                DrawnItem item{DrawnItem::clearing, static_cast<int>(k), state(), {}, 0, 0, v.all()};
                std::memcpy(item.colour, clearColour, sizeof clearColour);
                item.hash = mixHash(itemHash(item, r.states[item.state]), c.e);
                r.itemOfCall[k] = static_cast<int>(r.items.size());
                r.items.push_back(item);
                break;
            }
            case GLOp::vertex:  // only inside a pair, which was not understood
            case GLOp::end:
            case GLOp::flush:
                break;
        }
    }
    closeRun();
    return true;
}

namespace {

// A shape's plane box for a window box, under its state when that is a
// scale and a shift: grown by a pixel more than the shape's margin, so
// that a segment or triangle whose own box misses it lights no pixel of
// the box.
// False under any other matrix, or for a shape with a vertex that is not a
// finite number.
struct PlaneBox {
    double x0, y0, x1, y1;
    bool meets(float xa, float ya, float xb, float yb) const {
        return std::max(xa, xb) >= x0 && std::min(xa, xb) <= x1 && std::max(ya, yb) >= y0 && std::min(ya, yb) <= y1;
    }
};

// Under a scale and a shift a plane x lands at ax * x + bx in the window
// (y likewise), as windowBox carries it.
struct ScaleAndShift {
    double ax, bx, ay, by;
};

// False under any other matrix, or for a shape with a vertex that is not a
// finite number.
bool scaleAndShiftOf(const FrameRecord& r, int call, ScaleAndShift& out) {
    const RecordedCall& c = r.calls[call];
    const DrawState& s = r.states[r.items[r.itemOfCall[call]].state];
    const double ax = s.m[0] * r.windowWidth / 2, bx = (s.m[12] + 1) * r.windowWidth / 2;
    const double ay = s.m[5] * r.windowHeight / 2, by = (s.m[13] + 1) * r.windowHeight / 2;
    const bool scaleAndShift = s.affine && s.m[1] == 0 && s.m[4] == 0 && ax != 0 && ay != 0 && std::isfinite(ax) &&
                               std::isfinite(bx) && std::isfinite(ay) && std::isfinite(by);
    if (!c.finite || !scaleAndShift) return false;
    out = {ax, bx, ay, by};
    return true;
}

bool planeBoxOf(const FrameRecord& r, int call, const PixelBox& box, PlaneBox& out) {
    const RecordedCall& c = r.calls[call];
    ScaleAndShift t;
    if (!scaleAndShiftOf(r, call, t)) return false;
    const double ax = t.ax, bx = t.bx, ay = t.ay, by = t.by;
    const double pad = (filledMode(c.e) ? fillMargin : shapeMargin) + 1;
    out = {(box.x0 - pad - bx) / ax, (box.y0 - pad - by) / ay, (box.x1 + pad - bx) / ax, (box.y1 + pad - by) / ay};
    if (out.x0 > out.x1) std::swap(out.x0, out.x1);
    if (out.y0 > out.y1) std::swap(out.y0, out.y1);
    return true;
}

}  // namespace

std::vector<VertexRun> stripRunsWithin(const FrameRecord& r, int call, const PixelBox& box) {
    const RecordedCall& c = r.calls[call];
    PlaneBox plane;
    if (c.count < 3 || !planeBoxOf(r, call, box, plane)) return {{c.first, c.count}};
    std::vector<VertexRun> runs;
    const float* v = &r.vertices[2 * static_cast<std::size_t>(c.first)];
    int start = -1;  // the first vertex of the run being taken
    for (int i = 0; i + 1 < c.count; ++i) {
        const bool near = plane.meets(v[2 * i], v[2 * i + 1], v[2 * i + 2], v[2 * i + 3]);
        if (near && start < 0) start = i;
        if (!near && start >= 0) {
            runs.push_back({c.first + start, i + 1 - start});  // segments start .. i - 1
            start = -1;
        }
    }
    if (start >= 0) runs.push_back({c.first + start, c.count - start});
    return runs;
}

// A fan's pieces this many triangles apart or fewer are sent as one.
constexpr int fanGapJoined = 8;

std::vector<VertexRun> fanRunsWithin(const FrameRecord& r, int call, const PixelBox& box,
                                     const std::vector<std::uint8_t>* mayLight) {
    const RecordedCall& c = r.calls[call];
    PlaneBox plane;
    const bool given = mayLight != nullptr && mayLight->size() == static_cast<std::size_t>(std::max(c.count - 2, 0));
    if (c.count < 4 || !planeBoxOf(r, call, box, plane)) {
        if (!given) return {{c.first + 1, c.count - 1}};
        plane = {-HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL};  // every triangle near
    }
    std::vector<VertexRun> runs;
    const float* v = &r.vertices[2 * static_cast<std::size_t>(c.first)];
    const float cx = v[0], cy = v[1];
    // Every triangle holds the centre.
    const bool centreNear = plane.meets(cx, cy, cx, cy);
    if (centreNear && !given) return {{c.first + 1, c.count - 1}};
    int start = -1;  // the first rim vertex of the run being taken
    for (int i = 1; i + 1 < c.count; ++i) {
        // Triangle i: the centre, rim vertices i and i + 1.
        bool near = !given || (*mayLight)[i - 1] != 0;
        if (near && !centreNear) {
            const float xa = v[2 * i], ya = v[2 * i + 1], xb = v[2 * i + 2], yb = v[2 * i + 3];
            near = plane.meets(std::min(cx, std::min(xa, xb)), std::min(cy, std::min(ya, yb)),
                               std::max(cx, std::max(xa, xb)), std::max(cy, std::max(ya, yb)));
        }
        if (near && start < 0) start = i;
        if (!near && start >= 0) {
            runs.push_back({c.first + start, i + 1 - start});  // triangles start .. i - 1
            start = -1;
        }
    }
    if (start >= 0) runs.push_back({c.first + start, c.count - start});
    // Runs a few triangles apart go as one: a piece costs GL a primitive
    // and the centre again, and the triangles between light nothing in the
    // box, or nothing at all.
    std::vector<VertexRun> joined;
    for (const VertexRun& run : runs) {
        if (!joined.empty()) {
            VertexRun& last = joined.back();
            const int between = run.first - (last.first + last.count - 1);  // triangles left out between
            if (between <= fanGapJoined) {
                last.count = run.first + run.count - last.first;
                continue;
            }
        }
        joined.push_back(run);
    }
    return joined;
}

std::vector<VertexRun> piecesWithin(const FrameRecord& r, int call, const PixelBox& box,
                                    const std::vector<std::uint8_t>* mayLight) {
    const RecordedCall& c = r.calls[call];
    if (c.e == GL_LINE_STRIP) return stripRunsWithin(r, call, box);
    if (c.e == GL_TRIANGLE_FAN) return fanRunsWithin(r, call, box, mayLight);
    return {{c.first, c.count}};
}

namespace {

// How far beyond a triangle's edges, in pixels, a pixel's centre is still
// taken as lit: more than a rasteriser moves an edge when it snaps the
// vertices to its grid, for a grid as coarse as a 16th of a pixel (llvmpipe
// snaps to a 256th), with the rounding of the window's coordinates here.
// On llvmpipe the identity test finds frames that differ with a 1024th,
// and none with a 128th.
constexpr double edgeSlack = 1.0 / 8;

// Whether a triangle of window points may hold a pixel's centre: GL lights
// only the pixels whose centres a triangle holds. One that holds none, even
// with its edges moved out by edgeSlack, lights no pixel.
bool triangleMayLight(double ax, double ay, double bx, double by, double cx, double cy) {
    const double area2 = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    if (!(std::fabs(area2) > 1e-9)) return true;  // flat, or not a number: as it may be snapped
    const double sign = area2 > 0 ? 1 : -1;
    const double px[3] = {ax, bx, cx}, py[3] = {ay, by, cy};
    double ex[3], ey[3], length[3];
    for (int e = 0; e < 3; ++e) {
        ex[e] = px[(e + 1) % 3] - px[e];
        ey[e] = py[(e + 1) % 3] - py[e];
        length[e] = std::hypot(ex[e], ey[e]);
    }
    const double x0 = std::min({ax, bx, cx}), x1 = std::max({ax, bx, cx});
    const double y0 = std::min({ay, by, cy}), y1 = std::max({ay, by, cy});
    // Centres at i + 0.5 within the slack of the triangle's bounds.
    for (double j = std::floor(y0 - 0.5 - edgeSlack); j <= std::ceil(y1 - 0.5 + edgeSlack); ++j) {
        const double y = j + 0.5;
        if (y < y0 - edgeSlack || y > y1 + edgeSlack) continue;
        for (double i = std::floor(x0 - 0.5 - edgeSlack); i <= std::ceil(x1 - 0.5 + edgeSlack); ++i) {
            const double x = i + 0.5;
            if (x < x0 - edgeSlack || x > x1 + edgeSlack) continue;
            bool inside = true;
            for (int e = 0; e < 3 && inside; ++e)
                inside = sign * (ex[e] * (y - py[e]) - ey[e] * (x - px[e])) >= -edgeSlack * length[e];
            if (inside) return true;
        }
    }
    return false;
}

}  // namespace

std::vector<std::uint8_t> fanTrianglesThatMayLight(const FrameRecord& r, int call) {
    const RecordedCall& c = r.calls[call];
    const int triangles = std::max(c.count - 2, 0);
    std::vector<std::uint8_t> may(static_cast<std::size_t>(triangles), 1);
    ScaleAndShift t;
    if (c.e != GL_TRIANGLE_FAN || !scaleAndShiftOf(r, call, t)) return may;
    const float* v = &r.vertices[2 * static_cast<std::size_t>(c.first)];
    auto wx = [&](int k) { return t.ax * v[2 * k] + t.bx; };
    auto wy = [&](int k) { return t.ay * v[2 * k + 1] + t.by; };
    for (int i = 1; i <= triangles; ++i)
        may[static_cast<std::size_t>(i - 1)] = triangleMayLight(wx(0), wy(0), wx(i), wy(i), wx(i + 1), wy(i + 1));
    return may;
}
