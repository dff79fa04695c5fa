// The monitors of an X screen from RandR (monitors, else CRTCs) or Xinerama,
// each with the rate of the CRTC that shows it; RandR's change events; the
// refresh rate under a window. Depends on Xlib, libXrandr and libXinerama.
#include "host/x11/Monitors.h"

#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

namespace {

// A mode's rate: its dot clock over its total raster size.
double modeHz(const XRRModeInfo& mode) {
    if (mode.hTotal == 0 || mode.vTotal == 0) return 0;
    double lines = mode.vTotal;
    if (mode.modeFlags & RR_DoubleScan) lines *= 2;
    if (mode.modeFlags & RR_Interlace) lines /= 2;
    return static_cast<double>(mode.dotClock) / (static_cast<double>(mode.hTotal) * lines);
}

// The server's RandR version as major * 100 + minor; 0 without RandR.
int randrVersion(Display* display) {
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase)) return 0;
    if (!XRRQueryVersion(display, &major, &minor)) return 0;
    return major * 100 + minor;
}

// A CRTC that shows something.
struct Crtc {
    RRCrtc id;
    Monitor monitor;
};

std::vector<Crtc> activeCrtcs(Display* display, XRRScreenResources* resources) {
    std::vector<Crtc> crtcs;
    for (int i = 0; i < resources->ncrtc; ++i) {
        XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
        if (info == nullptr) continue;
        if (info->mode != None && info->width > 0 && info->height > 0) {
            double hz = 0;
            for (int m = 0; m < resources->nmode; ++m) {
                if (resources->modes[m].id == info->mode) hz = modeHz(resources->modes[m]);
            }
            crtcs.push_back({resources->crtcs[i],
                             {{info->x, info->y, static_cast<int>(info->width), static_cast<int>(info->height)}, hz}});
        }
        XRRFreeCrtcInfo(info);
    }
    return crtcs;
}

// The rate of the CRTC under the point; 0 when none shows it.
double rateAt(const std::vector<Crtc>& crtcs, int x, int y) {
    for (const Crtc& crtc : crtcs) {
        const ScreenRect& r = crtc.monitor.rect;
        if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) return crtc.monitor.refreshHz;
    }
    return 0;
}

// RandR 1.5's monitors, each at the rate of the CRTC of its first output,
// or of the CRTC under its centre (a monitor made with no output).
std::vector<Monitor> randrMonitors(Display* display, ::Window root, XRRScreenResources* resources,
                                   const std::vector<Crtc>& crtcs) {
    std::vector<Monitor> monitors;
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(display, root, True, &count);
    if (info == nullptr) return monitors;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = info[i];
        double hz = 0;
        if (m.noutput > 0 && resources != nullptr) {
            XRROutputInfo* output = XRRGetOutputInfo(display, resources, m.outputs[0]);
            if (output != nullptr) {
                for (const Crtc& crtc : crtcs) {
                    if (crtc.id == output->crtc) hz = crtc.monitor.refreshHz;
                }
                XRRFreeOutputInfo(output);
            }
        }
        if (hz == 0) hz = rateAt(crtcs, m.x + m.width / 2, m.y + m.height / 2);
        monitors.push_back({{m.x, m.y, m.width, m.height}, hz});
    }
    XRRFreeMonitors(info);
    return monitors;
}

std::vector<Monitor> xineramaScreens(Display* display) {
    std::vector<Monitor> monitors;
    int eventBase = 0, errorBase = 0;
    if (!XineramaQueryExtension(display, &eventBase, &errorBase) || !XineramaIsActive(display)) return monitors;
    int count = 0;
    XineramaScreenInfo* screens = XineramaQueryScreens(display, &count);
    if (screens == nullptr) return monitors;
    for (int i = 0; i < count; ++i) {
        monitors.push_back({{screens[i].x_org, screens[i].y_org, screens[i].width, screens[i].height}, 0});
    }
    XFree(screens);
    return monitors;
}

}  // namespace

std::vector<Monitor> screenMonitors(Display* display, ::Window root) {
    const int version = randrVersion(display);
    XRRScreenResources* resources = version >= 102 ? XRRGetScreenResourcesCurrent(display, root) : nullptr;
    const std::vector<Crtc> crtcs = resources != nullptr ? activeCrtcs(display, resources) : std::vector<Crtc>{};
    std::vector<Monitor> monitors;
    if (version >= 105) monitors = randrMonitors(display, root, resources, crtcs);
    if (resources != nullptr) XRRFreeScreenResources(resources);
    if (monitors.empty()) {
        for (const Crtc& crtc : crtcs) monitors.push_back(crtc.monitor);
    }
    // Xinerama has one screen for the whole display: only where it has one X screen.
    if (monitors.empty() && ScreenCount(display) == 1) monitors = xineramaScreens(display);
    return monitors;
}

int selectMonitorChanges(Display* display, ::Window root) {
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase)) return -1;
    int mask = RRScreenChangeNotifyMask;
    if (randrVersion(display) >= 102) mask |= RRCrtcChangeNotifyMask | RROutputChangeNotifyMask;
    XRRSelectInput(display, root, mask);
    return eventBase;
}

bool isMonitorChange(XEvent& event, int eventBase) {
    if (eventBase < 0) return false;
    if (event.type != eventBase + RRScreenChangeNotify && event.type != eventBase + RRNotify) return false;
    XRRUpdateConfiguration(&event);
    return true;
}

double displayRefreshHz(Display* display, ::Window window) {
    if (randrVersion(display) < 103) return 0;
    XWindowAttributes wa;
    if (!XGetWindowAttributes(display, window, &wa)) return 0;
    const ::Window root = RootWindowOfScreen(wa.screen);
    int cx = 0, cy = 0;
    ::Window child;
    XTranslateCoordinates(display, window, root, wa.width / 2, wa.height / 2, &cx, &cy, &child);

    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (resources == nullptr) return 0;
    const std::vector<Crtc> crtcs = activeCrtcs(display, resources);
    XRRFreeScreenResources(resources);
    const double under = rateAt(crtcs, cx, cy);
    if (under > 0) return under;
    for (const Crtc& crtc : crtcs) {
        if (crtc.monitor.refreshHz > 0) return crtc.monitor.refreshHz;
    }
    return 0;
}
