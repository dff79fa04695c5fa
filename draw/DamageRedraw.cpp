// Recording a frame, finding what changed since the last one and sending
// only that. A pixel outside the damage is drawn by the same drawings, in
// the same order and state, in both frames (every drawing that differs put
// both its boxes into the damage), so the window already holds it; inside,
// a clipped clear and every drawing that meets the box, in order, make it
// exactly as the whole frame would. A shape that only changed colour is
// painted over in place, with what is drawn over it, and nothing cleared
// (damageBetween). Depends on GL and GLUT.
#define GLCALLS_TABLE_ONLY
#include "DamageRedraw.h"

#include "GLCalls.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Whether two items put the same pixels in the same places: their hashes
// hold everything that decides them.
bool sameItem(const DrawnItem& x, const DrawnItem& y) { return x.hash == y.hash; }

PixelBox unite(const PixelBox& a, const PixelBox& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Boxes within `slackPixels` of one another become one, until none are:
// each box takes in every later one near it, growing as it goes; a box
// taken in leaves its place to the last one. Boxes left apart do not meet,
// so the order of their passes does not matter.
void joinNear(std::vector<PixelBox>& boxes, int slackPixels) {
    bool joined = true;
    while (joined) {
        joined = false;
        for (std::size_t i = 0; i < boxes.size(); ++i)
            for (std::size_t j = i + 1; j < boxes.size();) {
                const PixelBox grown{boxes[i].x0 - slackPixels, boxes[i].y0 - slackPixels,
                                     boxes[i].x1 + slackPixels, boxes[i].y1 + slackPixels};
                if (!boxesMeet(grown, boxes[j])) {
                    ++j;
                    continue;
                }
                boxes[i] = unite(boxes[i], boxes[j]);
                boxes[j] = boxes.back();
                boxes.pop_back();
                joined = true;
            }
    }
}

// Boxes that overlap or nearly touch become one; beyond a handful, the two
// whose union grows least are joined, so each box costs one more pass.
constexpr int nearPixels = 8;
constexpr std::size_t mostBoxes = 8;

void mergeBoxes(std::vector<PixelBox>& boxes) {
    joinNear(boxes, nearPixels);
    while (boxes.size() > mostBoxes) {
        std::size_t bi = 0, bj = 1;
        long best = -1;
        for (std::size_t i = 0; i < boxes.size(); ++i)
            for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                const long growth = unite(boxes[i], boxes[j]).area() - boxes[i].area() - boxes[j].area();
                if (best < 0 || growth < best) {
                    best = growth;
                    bi = i;
                    bj = j;
                }
            }
        boxes[bi] = unite(boxes[bi], boxes[bj]);
        boxes.erase(boxes.begin() + static_cast<long>(bj));
        mergeBoxes(boxes);
    }
}

// One pass of a partial frame: its box, and the first item it sends. A pass
// from the first item clears its box and draws it afresh; one from a later
// item paints over what the window holds.
struct Pass {
    PixelBox box;
    int fromItem = 0;
};

// Whether an item of the new frame differs from its counterpart only in
// colour: a shape lighting the same pixels.
bool onlyRecoloured(const DrawnItem& was, const DrawnItem& now) {
    return was.kind == DrawnItem::shape && now.kind == DrawnItem::shape && was.placeHash == now.placeHash;
}

// The passes that make the window's pixels the new frame's, where they may
// differ from the last one's: drawings the two frames share at their
// starts and ends match one to one; between those, when both frames have
// as many drawings, they are compared pair by pair, and otherwise every one
// of them counts. A changed drawing's two boxes go into passes that clear
// and draw afresh.
//
// A shape that only changed colour is painted over instead: frames draw
// without blending, depth or masks, so a pixel shows the colour of the last
// drawing that lights it (or the clear's), and the shape lights the same
// pixels as before. A pass for its box from that shape on, every later
// drawing that meets the box included, lights each pixel those drawings
// light with the last of them, as the whole frame does; a pixel none of
// them lights was lit, in both frames, by the same drawings before the
// shape (any that changed lie in the boxes of passes of their own, whose
// order does not matter: each leaves its box as the whole frame would).
// Recoloured shapes whose boxes meet share one pass, from the first of
// them.
std::vector<Pass> damageBetween(const FrameRecord& last, const FrameRecord& now) {
    const std::vector<DrawnItem>& a = last.items;
    const std::vector<DrawnItem>& b = now.items;
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && sameItem(a[head], b[head])) ++head;
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           sameItem(a[a.size() - 1 - tail], b[b.size() - 1 - tail]))
        ++tail;
    std::vector<PixelBox> boxes, overBoxes;
    std::vector<int> overItems;  // the recoloured shape of each box in overBoxes
    auto add = [&](const PixelBox& box) {
        if (box.area() > 0) boxes.push_back(box);
    };
    const std::size_t middleA = a.size() - head - tail, middleB = b.size() - head - tail;
    for (std::size_t k = 0; k < std::max(middleA, middleB); ++k) {
        const bool inA = k < middleA, inB = k < middleB;
        if (inA && inB && middleA == middleB) {
            const DrawnItem& was = a[head + k];
            const DrawnItem& is = b[head + k];
            if (sameItem(was, is)) continue;
            if (onlyRecoloured(was, is)) {
                if (is.box.area() > 0) {
                    overBoxes.push_back(is.box);
                    overItems.push_back(static_cast<int>(head + k));
                }
                continue;
            }
        }
        if (inA) add(a[head + k].box);
        if (inB) add(b[head + k].box);
    }
    mergeBoxes(boxes);
    std::vector<Pass> passes;
    for (const PixelBox& box : boxes) passes.push_back({box, 0});
    if (overBoxes.empty()) return passes;
    // Each recoloured shape's box lies in exactly one of the joined boxes,
    // which do not meet one another. Only boxes that meet are joined: a
    // pass sends every later drawing that meets its box, and a box grown
    // over a gap takes in drawings that no recoloured shape comes near.
    std::vector<PixelBox> merged = overBoxes;
    joinNear(merged, 0);  // only boxes that share a pixel
    for (const PixelBox& box : merged) {
        int from = static_cast<int>(b.size());
        for (std::size_t i = 0; i < overBoxes.size(); ++i)
            if (boxesMeet(overBoxes[i], box)) from = std::min(from, overItems[i]);
        passes.push_back({box, from});
    }
    return passes;
}

// The boxes of the passes: all the window needs presented.
std::vector<PixelBox> boxesOf(const std::vector<Pass>& passes) {
    std::vector<PixelBox> boxes;
    for (const Pass& p : passes) boxes.push_back(p.box);
    return boxes;
}
// ---- Choosing by cost --------------------------------------------------------

// A pass's line strips and triangle fans, each in its pieces near the
// pass's box, shape after shape of those that meet it.
using StripPieces = std::vector<std::vector<VertexRun>>;

// What an item costs sent whole, or in a pass for `box` (a line strip or a
// triangle fan sends only its pieces near the box, which go to `pieces`).
// `mayLight`, when given, tells a fan's triangles that light no pixel, to
// leave out.
double itemCost(const FrameRecord& r, const DrawnItem& item, const SendCosts& c, const PixelBox* box = nullptr,
                StripPieces* pieces = nullptr, const std::vector<std::uint8_t>* mayLight = nullptr) {
    switch (item.kind) {
        case DrawnItem::shape: {
            const RecordedCall& shape = r.calls[item.call];
            if (box == nullptr || (shape.e != GL_LINE_STRIP && shape.e != GL_TRIANGLE_FAN))
                return c.perVertex * shape.count;
            std::vector<VertexRun> runs = piecesWithin(r, item.call, *box, mayLight);
            int vertices = 0;
            for (const VertexRun& run : runs) vertices += run.count + (shape.e == GL_TRIANGLE_FAN ? 1 : 0);
            if (pieces != nullptr) pieces->push_back(std::move(runs));
            return c.perVertex * vertices;
        }
        case DrawnItem::text: return c.perGlyph * item.glyphCount;
        case DrawnItem::clearing: return 0;
    }
    return 0;
}

// What the passes would cost against the whole frame: each pass sends
// every drawing from its first that meets its box, so a drawing that
// several boxes meet is paid for in each (a line strip or a fan, for its
// pieces near each). When the passes cost less, `pieces` holds each pass's strip pieces.
// A pass that paints over sends its fans without the triangles that light
// no pixel (`d`'s fanLight, worked out here for a fan not yet in it): those
// fans are the lamps and the sites, which stay where they are.
const std::vector<std::uint8_t>* fanLightOf(DamageRedraw& d, const FrameRecord& r, const DrawnItem& item) {
    if (item.kind != DrawnItem::shape || r.calls[item.call].e != GL_TRIANGLE_FAN) return nullptr;
    if (d.fanLightWidth != r.windowWidth || d.fanLightHeight != r.windowHeight || d.fanLight.size() > 4096) {
        d.fanLight.clear();
        d.fanLightWidth = r.windowWidth;
        d.fanLightHeight = r.windowHeight;
    }
    auto found = d.fanLight.find(item.placeHash);
    if (found == d.fanLight.end())
        found = d.fanLight.emplace(item.placeHash, fanTrianglesThatMayLight(r, item.call)).first;
    return &found->second;
}

bool wholeIsCheaper(DamageRedraw& d, const FrameRecord& r, const std::vector<Pass>& passes, const Viewport& v,
                    const SendCosts& c, std::vector<StripPieces>& pieces) {
    double whole = c.perPass + c.perPixel * static_cast<double>(v.all().area());
    for (const DrawnItem& item : r.items) whole += itemCost(r, item, c);
    double partial = 0;
    pieces.assign(passes.size(), {});
    for (std::size_t p = 0; p < passes.size(); ++p) {
        const PixelBox& box = passes[p].box;
        partial += c.perPass + c.perPixel * static_cast<double>(box.area());
        for (std::size_t i = static_cast<std::size_t>(passes[p].fromItem); i < r.items.size(); ++i) {
            const DrawnItem& item = r.items[i];
            if (item.kind != DrawnItem::clearing && boxesMeet(item.box, box))
                partial += itemCost(r, item, c, &box, &pieces[p],
                                    passes[p].fromItem > 0 ? fanLightOf(d, r, item) : nullptr);
        }
        if (partial >= whole) return true;
    }
    return false;
}
}  // namespace

bool isSoftwareRenderer(const char* glRenderer) {
    if (glRenderer == nullptr) return false;
    const std::string name = glRenderer;
    for (const char* software : {"llvmpipe", "softpipe", "swrast"})
        if (name.find(software) != std::string::npos) return true;
    return false;
}

void setDamageViewport(DamageRedraw& d, int width, int height) {
    const bool first = d.viewportWidth == 0 && d.viewportHeight == 0;
    if (!first && (width != d.viewportWidth || height != d.viewportHeight))
        d.wholeFramesAhead = std::max(d.wholeFramesAhead, 2);
    d.viewportWidth = width;
    d.viewportHeight = height;
}

void forgetPicture(DamageRedraw& d) { d.wholeFramesAhead = std::max(d.wholeFramesAhead, 1); }

void beginFrameRecord(DamageRedraw& d, const void* context) {
    if (context != d.context) {
        forgetPicture(d);
        d.last.disabledAtEnd.clear();  // a new context starts with GL's defaults
    }
    d.context = context;
    if (!d.enabled) {
        forgetPicture(d);  // frames drawn meanwhile were not recorded
        return;
    }
    startRecording(d.current, &d.last);
    d.recording = true;
}

void endFrameRecord(DamageRedraw& d) {
    if (!d.recording) return;
    d.recording = false;
    stopRecording();

    const Viewport v{d.viewportWidth, d.viewportHeight};
    const bool understood = v.width > 0 && v.height > 0 && lookAtFrame(d.current, v.width, v.height, d.last.disabledAtEnd);
    std::vector<Pass> passes;
    std::vector<StripPieces> pieces;  // of each pass
    const bool compared = understood && d.wholeFramesAhead == 0;
    bool whole = !compared;
    if (compared) {
        passes = damageBetween(d.last, d.current);
        whole = wholeIsCheaper(d, d.current, passes, v, d.costs, pieces);
    }
    const std::vector<PixelBox> damage = boxesOf(passes);
    if (whole) {
        sendWhole(d.current, directGL);
        ++d.framesWhole;
        if (compared) ++d.framesWholeByCost;
    } else {
        if (damage.empty()) ++d.framesUnchanged;
        glEnable(GL_SCISSOR_TEST);
        for (std::size_t p = 0; p < passes.size(); ++p) {
            sendWithin(d.current, passes[p].box, &pieces[p], passes[p].fromItem);
            if (passes[p].fromItem > 0) ++d.passesOver;
        }
        if (passes.empty()) sendWithin(d.current, PixelBox{});
        glDisable(GL_SCISSOR_TEST);
        bool flushed = false;
        for (const RecordedCall& c : d.current.calls) flushed = flushed || c.op == GLOp::flush;
        if (flushed) directGL.flush();
        ++d.framesPartial;
    }
    d.damageKnown = compared;
    if (compared) {
        d.lastDamage = damage;
    } else {
        d.lastDamage.assign(1, v.all());
    }
    // A frame that was not understood cannot be compared with: the next one
    // goes whole as well.
    if (d.wholeFramesAhead > 0) --d.wholeFramesAhead;
    if (!understood) d.wholeFramesAhead = std::max(d.wholeFramesAhead, 1);
    std::swap(d.last, d.current);
}

std::vector<PixelBox> compareFrameRecord(DamageRedraw& d) {
    if (!d.recording) return {};
    d.recording = false;
    stopRecording();
    const Viewport v{d.viewportWidth, d.viewportHeight};
    if (v.width <= 0 || v.height <= 0 || !lookAtFrame(d.current, v.width, v.height, d.last.disabledAtEnd)) return {v.all()};
    return boxesOf(damageBetween(d.last, d.current));
}
