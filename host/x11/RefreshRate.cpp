// Refresh rate lookup: the CRTC under the window's centre, else the first
// active one; the mode's rate is its dot clock over its total raster size.
// Depends on Xlib and libXrandr.
#include "host/x11/RefreshRate.h"

#include <X11/extensions/Xrandr.h>

namespace {

double modeHz(const XRRModeInfo& mode) {
    if (mode.hTotal == 0 || mode.vTotal == 0) return 0;
    // A double, so that halving an odd line count for interlace keeps the half: 1125 lines become
    // 562.5.
    double lines = mode.vTotal;
    if (mode.modeFlags & RR_DoubleScan) lines *= 2;
    if (mode.modeFlags & RR_Interlace) lines /= 2;
    // For example, 148500000 / (2200 * 1125) is 60 Hz.
    return static_cast<double>(mode.dotClock) / (static_cast<double>(mode.hTotal) * lines);
}

}  // namespace

double displayRefreshHz(Display* display, ::Window window) {
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase)) return 0;
    int major = 0, minor = 0;
    // RandR 1.3, here 103, is the first with XRRGetScreenResourcesCurrent, which returns what the
    // server already knows without probing the outputs.
    if (!XRRQueryVersion(display, &major, &minor) || major * 100 + minor < 103) return 0;

    XWindowAttributes wa;
    if (!XGetWindowAttributes(display, window, &wa)) return 0;
    const ::Window root = RootWindowOfScreen(wa.screen);
    int cx = 0, cy = 0;
    ::Window child;
    // CRTC positions are relative to the root window, so the centre must be too.
    XTranslateCoordinates(display, window, root, wa.width / 2, wa.height / 2, &cx, &cy, &child);

    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (resources == nullptr) return 0;
    double under = 0, first = 0;
    for (int i = 0; i < resources->ncrtc; ++i) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
        if (crtc == nullptr) continue;
        if (crtc->mode != None) {
            for (int m = 0; m < resources->nmode; ++m) {
                if (resources->modes[m].id != crtc->mode) continue;
                const double hz = modeHz(resources->modes[m]);
                // A mode of unknown rate leaves this 0, so the next active CRTC can still supply
                // the fallback.
                if (first == 0) first = hz;
                // The casts keep the sums signed: the sizes are unsigned, and a negative centre,
                // left of or above the screen, would otherwise compare as a huge number.
                const bool inside = cx >= crtc->x && cy >= crtc->y && cx < crtc->x + static_cast<int>(crtc->width) &&
                                    cy < crtc->y + static_cast<int>(crtc->height);
                if (inside && under == 0) under = hz;
            }
        }
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(resources);
    return under > 0 ? under : first;
}
