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

bool operator==(const PixelFormatRequest& a, const PixelFormatRequest& b);
inline bool operator!=(const PixelFormatRequest& a, const PixelFormatRequest& b) { return !(a == b); }

// Reads a zero-terminated list; unknown words are skipped.
PixelFormatRequest readPixelFormatAttributes(const std::uint32_t* words);

// One config as the server describes it.
struct FbConfigInfo {
    int id = 0;                  // GLX_FBCONFIG_ID: the last tie-break
    unsigned long visualId = 0;  // 0: no X visual, cannot draw in a window
    bool rgba = true;
    bool windowCapable = true;
    int level = 0;  // 0: the main plane; overlays and underlays are not drawn in
    bool doubleBuffer = false;
    int colourBits = 24;  // red + green + blue
    int depthBits = 0;
    int stencilBits = 0;
    int samples = 0;
    enum Caveat { none, slow, nonConformant } caveat = none;
};

// The index of the best config, or -1 when none fits. Only configs on
// `visualId` count when it is not 0. `wantSecondBuffer` is the host's -db:
// it turns a single-buffer preference into a double-buffer one. Configs
// that fit equally well go to the lowest id, so the choice does not depend
// on the order in which the configs are listed.
int choosePixelFormatConfig(const PixelFormatRequest& request, const std::vector<FbConfigInfo>& configs,
                            unsigned long visualId, int screenDepth, bool wantSecondBuffer);

// What GLX can filter configs by itself (glXChooseFBConfig), on top of the
// choice's hard rules (an X visual, RGBA, drawable in a window, the main
// plane), which every filter includes.
struct ConfigFilter {
    enum Buffering { eitherBuffering, singleOnly, doubleOnly };
    Buffering buffering = eitherBuffering;
    bool noCaveatOnly = false;  // GLX_CONFIG_CAVEAT GLX_NONE
    int minimumDepthBits = 0;   // GLX_DEPTH_SIZE, at least
};

// The filters to ask GLX with, in turn, so that only a few configs need to
// be read: the first one that lets through any config the choice can take
// (on `visualId` when it is not 0) lets through the config that
// choosePixelFormatConfig would take from the whole list. They narrow by the
// choice's leading rules (the buffering, then no caveat); the last one is
// the hard rules alone. A window's visual has very few configs, so for one
// (`visualId` not 0) there is only the last filter.
std::vector<ConfigFilter> configFilters(const PixelFormatRequest& request, unsigned long visualId,
                                        bool wantSecondBuffer);
