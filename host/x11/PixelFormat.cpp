// Choosing a frame buffer config for a pixel format request. Depends on
// nothing. The rules, most important first:
//  - it must be RGBA, drawable in a window, on the window's visual, with
//    at least the depth buffer asked for under the minimum policy;
//  - the buffering asked for wins; a config of the other kind is still
//    taken (a single-buffer request then draws into the front buffer);
//  - "accelerated" cannot be a hard rule: GLX has no such bit, and on a
//    machine without a GPU Mesa's software renderer (llvmpipe) is all there
//    is, so nothing would run. It prefers configs without a caveat (slow
//    configs are the server's way to flag software paths) and the context
//    is made for direct rendering first (X11ViewWindow.cpp);
//  - then the depth buffer closest to the request, the colour depth closest
//    to the screen's (closest policy), no stencil, no multisampling;
//  - last, the lowest config id: a list read in another order, or only in
//    part (the configs GLX pre-filters), gives the same config.
#include "host/x11/PixelFormat.h"

#include <cstdlib>
#include <tuple>

#include "host/view/Toolkit.h"

PixelFormatRequest readPixelFormatAttributes(const std::uint32_t* words) {
    PixelFormatRequest request;
    for (const std::uint32_t* w = words; w != nullptr && *w != 0; ++w) {
        switch (*w) {
            case pfaAccelerated: request.accelerated = true; break;
            case pfaDoubleBuffer: request.doubleBuffer = true; break;
            case pfaMinimumPolicy: request.minimumPolicy = true; break;
            case pfaClosestPolicy: request.closestPolicy = true; break;
            case pfaDepthSize:
                if (w[1] == 0) return request;  // a value of 0 would end the list
                request.depthBits = static_cast<int>(*++w);
                break;
            default: break;
        }
    }
    return request;
}

bool operator==(const PixelFormatRequest& a, const PixelFormatRequest& b) {
    return a.accelerated == b.accelerated && a.doubleBuffer == b.doubleBuffer && a.depthBits == b.depthBits &&
           a.minimumPolicy == b.minimumPolicy && a.closestPolicy == b.closestPolicy;
}

int choosePixelFormatConfig(const PixelFormatRequest& request, const std::vector<FbConfigInfo>& configs,
                            unsigned long visualId, int screenDepth, bool wantSecondBuffer) {
    const bool wantDouble = request.doubleBuffer || wantSecondBuffer;
    int best = -1;
    std::tuple<int, int, int, int, int, int, int> bestScore{};
    for (int i = 0; i < static_cast<int>(configs.size()); ++i) {
        const FbConfigInfo& c = configs[i];
        if (c.visualId == 0 || !c.rgba || !c.windowCapable || c.level != 0) continue;
        if (visualId != 0 && c.visualId != visualId) continue;
        if (request.depthBits > 0 && c.depthBits < request.depthBits && request.minimumPolicy) continue;
        const int buffering = c.doubleBuffer == wantDouble ? 0 : 1;
        const int caveat = request.accelerated ? static_cast<int>(c.caveat) : (c.caveat == FbConfigInfo::nonConformant);
        const int depthGap = std::abs(c.depthBits - request.depthBits);
        const int colourGap = request.closestPolicy ? std::abs(c.colourBits - (screenDepth >= 24 ? 24 : screenDepth)) : 0;
        const auto score = std::make_tuple(buffering, caveat, depthGap, colourGap, c.stencilBits, c.samples, c.id);
        if (best < 0 || score < bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

std::vector<ConfigFilter> configFilters(const PixelFormatRequest& request, unsigned long visualId,
                                        bool wantSecondBuffer) {
    ConfigFilter hardRules;
    if (request.minimumPolicy) hardRules.minimumDepthBits = request.depthBits;
    if (visualId != 0) return {hardRules};
    ConfigFilter buffering = hardRules;
    buffering.buffering = request.doubleBuffer || wantSecondBuffer ? ConfigFilter::doubleOnly
                                                                    : ConfigFilter::singleOnly;
    // Without "accelerated", a slow config ranks as well as one without a
    // caveat: the caveat then narrows nothing that GLX could say.
    if (!request.accelerated) return {buffering, hardRules};
    ConfigFilter noCaveat = buffering;
    noCaveat.noCaveatOnly = true;
    return {noCaveat, buffering, hardRules};
}
