// A Wayland surface's frame bookkeeping, without the compositor.
#include "host/wayland/SurfaceFrames.h"

#include <algorithm>

void SurfaceSize::configure(int width, int height) {
    if (configured && (width != logicalWidth || height != logicalHeight)) resized = true;
    logicalWidth = width;
    logicalHeight = height;
    configured = true;
}

void SurfaceSize::preferScale(int preferred) {
    if (preferred != scale120) resized = true;
    scale120 = preferred;
}

bool SurfaceSize::takeResize(int outputScale) {
    if (outputScale != scale) {
        scale = outputScale;
        resized = true;
    }
    const bool was = resized;
    resized = false;
    return was;
}

namespace {

// Covers its whole output, whose pixels are known and scaled alike both
// ways (not turned a quarter, which swaps them).
bool coversItsOutput(const SurfaceSize& s) {
    const long lw = s.outputLogicalWidth, lh = s.outputLogicalHeight;
    const long pw = s.outputPixelWidth, ph = s.outputPixelHeight;
    if (lw <= 0 || lh <= 0 || pw <= 0 || ph <= 0) return false;
    if (s.logicalWidth != lw || s.logicalHeight != lh) return false;
    const long skew = pw * lh - ph * lw;
    return skew <= std::max(pw, ph) && -skew <= std::max(pw, ph);
}

// round(logical * scale / 120), halves away from zero, as the fractional
// scale protocol gives the buffer's size.
int scaled(int logical, int scale120) { return (logical * scale120 + 60) / 120; }

}  // namespace

bool SurfaceSize::byViewport() const { return viewport && (scale120 > 0 || coversItsOutput(*this)); }

// A surface over its whole output is drawn at the output's pixels, which
// are what shows, whatever scale the compositor prefers: KWin prefers 1 until
// the surface has entered its output, after its first frame.
int SurfaceSize::pixelWidth() const {
    if (viewport && coversItsOutput(*this)) return outputPixelWidth;
    if (viewport && scale120 > 0) return scaled(logicalWidth, scale120);
    return logicalWidth * scale;
}

int SurfaceSize::pixelHeight() const {
    if (viewport && coversItsOutput(*this)) return outputPixelHeight;
    if (viewport && scale120 > 0) return scaled(logicalHeight, scale120);
    return logicalHeight * scale;
}

std::vector<PixelBox> changedBoxes(const std::vector<PixelBox>* damage, int width, int height) {
    if (damage == nullptr) return {PixelBox{0, 0, width, height}};
    std::vector<PixelBox> changed;
    for (const PixelBox& box : *damage) {
        const PixelBox c{std::max(box.x0, 0), std::max(box.y0, 0), std::min(box.x1, width), std::min(box.y1, height)};
        if (c.area() > 0) changed.push_back(c);
    }
    return changed;
}

void noteFrameChanged(const std::vector<BufferContent*>& buffers, const std::vector<PixelBox>& changed, bool whole) {
    for (BufferContent* b : buffers) {
        if (whole || b->missing.size() + changed.size() > mostMissingBoxes) {
            b->stale = true;
            b->missing.clear();
        } else if (!b->stale) {
            b->missing.insert(b->missing.end(), changed.begin(), changed.end());
        }
    }
}

std::vector<BufferDamage> compositorDamage(const std::vector<PixelBox>& changed, int height) {
    if (changed.empty()) return {BufferDamage{0, 0, 1, 1}};
    std::vector<BufferDamage> damage;
    for (const PixelBox& box : changed) {
        damage.push_back({box.x0, height - box.y1, box.x1 - box.x0, box.y1 - box.y0});
    }
    return damage;
}
