// Redrawing only what changed. A view's frame is recorded call by call
// (through the table of draw/GLCalls.h) and compared with the last frame it
// sent; where the two differ, the boxes of the old and the new drawing are
// the damage, and only the drawing that meets it is sent, clipped to it, in
// the recorded order, over the picture the window still shows; a shape
// that only changed colour is painted over where it lies, with what is
// drawn after it, and nothing cleared. The whole
// frame is sent when that picture cannot be trusted, or when the damage's
// passes would cost more than the whole frame (SendCosts); either way the
// damage is all that changed, and all the window needs presented. It
// knows nothing of roads, cars or lights: it works from the recorded calls
// alone. One record per view, that is per GL context. The record's calls in
// and out are draw/FrameRecord.h. Depends on GL and GLUT only.
//
// The contract: every frame leaves the window with the pixels a full
// redraw (--full-redraw) would leave, bit for bit. tests/host/damage_identity_test.cpp
// holds it on Mesa, frame after frame, against a full redraw of the same
// world. Drawings are compared by a 64-bit hash of everything that decides
// their pixels (kind, colour, matrices, capabilities off, mode, vertices,
// glyphs); two drawings with one hash are taken to draw the same. A
// collision, two different drawings with one hash, would leave the old
// drawing's pixels on the window where the new one differs, until its box
// is damaged again: one chance in 2^64 for each pair compared.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "draw/FrameRecord.h"

// What sending a frame costs the software rasteriser, in microseconds, to
// weigh the damage's passes against the whole frame. Rough figures from
// llvmpipe under Xvfb: a whole frame of the saver, about 38,700 vertices,
// takes 10 to 20 ms whatever the window's size, so a vertex costs about
// 0.4 us; each pass sends the frame's state calls again and clears its box;
// a glyph is a small bitmap; filling a pixel (clear and drawing) a fraction
// of a nanosecond.
struct SendCosts {
    double perVertex = 0.4;
    double perGlyph = 1.5;
    double perPass = 15;
    double perPixel = 0.0003;
};

struct DamageRedraw {
    bool enabled = false;  // off: frames go straight to GL, nothing recorded
    // How many frames to come go whole, since the window may not show the
    // last one sent: after a new context, an expose, a frame not understood
    // (one), or a resize (two, below). The first frame goes whole.
    int wholeFramesAhead = 1;
    const void* context = nullptr;  // the GL context the last frame went to
    int viewportWidth = 0, viewportHeight = 0;
    SendCosts costs;
    FrameRecord last, current;
    // Of each fan painted over so far, by its hash of where it lies (a
    // shape's placeHash): which of its triangles may light a pixel
    // (fanTrianglesThatMayLight), for a window of fanLightWidth x
    // fanLightHeight. The lamps do not move, so this is worked out once.
    std::unordered_map<std::uint64_t, std::vector<std::uint8_t>> fanLight;
    int fanLightWidth = 0, fanLightHeight = 0;
    bool recording = false;
    // What the sending did, for tests and statistics.
    long framesWhole = 0;
    long framesPartial = 0;
    long framesUnchanged = 0;    // partial frames without any damage
    long framesWholeByCost = 0;  // of framesWhole: the damage was known, and dearer to send
    long passesOver = 0;         // passes that painted recoloured shapes over the picture, uncleared
    // Whether the last frame was compared with the one before it: then only
    // lastDamage differs on the window, however the frame was sent.
    bool damageKnown = false;
    std::vector<PixelBox> lastDamage;  // the whole window when the damage was not known
};

// Whether GL_RENDERER names a software rasteriser (llvmpipe, softpipe,
// swrast), where sending less pays; null is not one.
bool isSoftwareRenderer(const char* glRenderer);

// The viewport the view set. A change spoils the picture for two frames:
// Mesa's software drawables take up the window's new size at the first
// glFlush after it and start that buffer afresh, so the frame that flush
// belongs to may be left part drawn, and only the one after it is whole.
void setDamageViewport(DamageRedraw& d, int width, int height);
// The window may no longer show the last frame: send the next one whole.
void forgetPicture(DamageRedraw& d);
// From here until endFrameRecord, frame drawing goes into the record (when
// enabled); `context` is the GL context the frame is for.
void beginFrameRecord(DamageRedraw& d, const void* context);
// Sends the recorded frame to GL: whole, or only the damage.
void endFrameRecord(DamageRedraw& d);
// Ends the recording as endFrameRecord does, but sends nothing and keeps
// the last frame as the one to compare with: looks at the frame and
// answers its damage against the last one. For measuring the recording
// and the comparison alone.
std::vector<PixelBox> compareFrameRecord(DamageRedraw& d);
