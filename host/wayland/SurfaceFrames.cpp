// A Wayland surface's frame bookkeeping, without the compositor.
#include "host/wayland/SurfaceFrames.h"

#include <algorithm>

void SurfaceSize::configure(int width, int height) {
    if (configured && (width != logicalWidth || height != logicalHeight)) resized = true;
    logicalWidth = width;
    logicalHeight = height;
    configured = true;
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
