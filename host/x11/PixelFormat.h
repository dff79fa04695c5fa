// How a pixel format attribute list maps onto the frame buffer configs a
// GLX server offers: the request read from the words, and the choice of the
// best config for it. Pure data, no X11, so the rules can be tested alone.
#pragma once

#include <cstdint>
#include <vector>

struct PixelFormatRequest {
    bool accelerated = false;
    bool doubleBuffer = false;
    int depthBits = 0;
    bool minimumPolicy = false;  // at least the sizes asked for
    bool closestPolicy = false;  // colour depth closest to the screen's
};

// Reads a zero-terminated list; unknown words are skipped.
PixelFormatRequest readPixelFormatAttributes(const std::uint32_t* words);

// One config as the server describes it.
struct FbConfigInfo {
    unsigned long visualId = 0;  // 0: no X visual, cannot draw in a window
    bool rgba = true;
    bool windowCapable = true;
    bool doubleBuffer = false;
    int colourBits = 24;  // red + green + blue
    int depthBits = 0;
    int stencilBits = 0;
    int samples = 0;
    enum Caveat { none, slow, nonConformant } caveat = none;
};

// The index of the best config, or -1 when none fits. Only configs on
// `visualId` count when it is not 0. `wantSecondBuffer` is the host's -db:
// it turns a single-buffer preference into a double-buffer one.
int choosePixelFormatConfig(const PixelFormatRequest& request, const std::vector<FbConfigInfo>& configs,
                            unsigned long visualId, int screenDepth, bool wantSecondBuffer);
