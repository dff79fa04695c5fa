// What a Wayland surface's frames need worked out, without the compositor:
// its pixel size from the compositor's configures and the output's scale,
// which boxes of a frame changed, what each of its buffers lacks of the
// latest frame, and the damage the compositor is told. Pure: OutputWindow
// (host/wayland/OutputWindow.h) does the protocol's side. Depends on the
// drawing layer's PixelBox only.
#pragma once

#include <cstddef>
#include <vector>

#include "draw/FrameRecord.h"

// The surface's size as the compositor gives it (logical units) and the
// pixels its buffers are drawn at: where the buffer's size can be given
// apart from its scale (a viewport) and the surface covers its output, the
// output's own pixels; else, with a viewport, the compositor's preferred
// fractional scale where it says one; else the output's integer scale.
struct SurfaceSize {
    int logicalWidth = 0, logicalHeight = 0;
    int scale = 1;          // the integer scale, when neither of the others
    int scale120 = 0;       // the preferred fractional scale in 120ths; 0 none
    bool viewport = false;  // the buffer's size is told apart from its scale
    int outputLogicalWidth = 0, outputLogicalHeight = 0;  // 0: unknown
    int outputPixelWidth = 0, outputPixelHeight = 0;
    bool configured = false;
    bool resized = false;  // since the last takeResize

    // A configure from the compositor.
    void configure(int width, int height);
    // The compositor's preferred scale (fractional-scale-v1), in 120ths.
    void preferScale(int scale120);
    // Whether the size changed since the last call: a configure of another
    // size, or the output's integer scale now `outputScale`.
    bool takeResize(int outputScale);
    // Whether the buffer is drawn at pixels of its own and told to the
    // compositor by a viewport of the logical size (buffer scale 1).
    bool byViewport() const;
    int pixelWidth() const;
    int pixelHeight() const;
};

// What one buffer holds of the latest frame.
struct BufferContent {
    bool stale = true;               // lacks the whole frame
    std::vector<PixelBox> missing;   // else: where it differs from it
};

// Boxes a buffer may lack before it is copied whole.
constexpr std::size_t mostMissingBoxes = 32;

// The boxes of a frame `width` x `height` that changed since the last one:
// `damage`, each clipped to the frame and the empty ones left out; null
// damage, the whole frame.
std::vector<PixelBox> changedBoxes(const std::vector<PixelBox>* damage, int width, int height);

// Every buffer now lacks the `changed` boxes too; one that would lack more
// than mostMissingBoxes, or every one when the whole frame is new, lacks it
// all.
void noteFrameChanged(const std::vector<BufferContent*>& buffers, const std::vector<PixelBox>& changed, bool whole);

// The damage for wl_surface_damage_buffer: each changed box with the
// buffer's rows from the top (GL's run from the bottom), as x, y, width and
// height. An unchanged frame still damages one pixel, so that the
// compositor draws the output and calls the next frame back.
struct BufferDamage {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const BufferDamage& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};
std::vector<BufferDamage> compositorDamage(const std::vector<PixelBox>& changed, int height);
