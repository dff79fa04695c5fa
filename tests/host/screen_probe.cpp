// screen_probe OUT.png: reads the whole root window of $DISPLAY (what is on
// screen, as xwd -root sees it), writes it to OUT.png and checks that the
// saver's picture is there: the red ellipse at (50, 200), the red banner in
// the top left corner and the three white vertical roads at x = 400, 800 and
// 1200, scaled from the 1600 x 900 plane to the screen. Exit 0 when all are
// found, 1 when not, 2 when it cannot look.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/x11/Screenshot.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: screen_probe OUT.png\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "screen_probe: cannot open display\n");
        return 2;
    }
    XWindowAttributes wa;
    XGetWindowAttributes(d, DefaultRootWindow(d), &wa);
    XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, wa.width, wa.height, AllPlanes, ZPixmap);
    if (image == nullptr) return 2;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(wa.width) * wa.height * 3);
    auto red = [&](int x, int y) {
        const unsigned long p = XGetPixel(image, x, y);
        return ((p >> 16) & 0xff) > 240 && ((p >> 8) & 0xff) < 16 && (p & 0xff) < 16;
    };
    for (int y = 0; y < wa.height; ++y)
        for (int x = 0; x < wa.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            std::uint8_t* out = &rgb[(static_cast<std::size_t>(y) * wa.width + x) * 3];
            out[0] = (p >> 16) & 0xff;
            out[1] = (p >> 8) & 0xff;
            out[2] = p & 0xff;
        }
    const double sx = wa.width / 1600.0, sy = wa.height / 900.0;
    const bool ellipse = red(static_cast<int>(50 * sx), static_cast<int>(200 * sy));
    int banner = 0;
    for (int y = 0; y < static_cast<int>(16 * sy); ++y)
        for (int x = 0; x < static_cast<int>(460 * sx); ++x) banner += red(x, y);
    // A vertical road counts as drawn when, on nearly every row, a white
    // pixel lies within two pixels of its column: cars and lights may cover
    // a few rows, a stray white dot or a border cannot pass for one.
    auto white = [&](int x, int y) {
        const unsigned long p = XGetPixel(image, x, y);
        return ((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) > 200 && (p & 0xff) > 200;
    };
    int roads = 0;
    for (const double planeX : {400.0, 800.0, 1200.0}) {
        const int cx = static_cast<int>(planeX * sx);
        int rows = 0;
        for (int y = 0; y < wa.height; ++y)
            for (int x = cx - 2; x <= cx + 2; ++x)
                if (x >= 0 && x < wa.width && white(x, y)) {
                    ++rows;
                    break;
                }
        roads += rows * 10 >= wa.height * 9;
    }
    XDestroyImage(image);
    XCloseDisplay(d);
    std::string error;
    if (!writePng(argv[1], wa.width, wa.height, rgb, &error)) {
        std::fprintf(stderr, "screen_probe: %s\n", error.c_str());
        return 2;
    }
    std::printf("screen %dx%d: ellipse %s, %d red banner pixels, %d of 3 white vertical roads\n", wa.width,
                wa.height, ellipse ? "red" : "missing", banner, roads);
    return ellipse && banner > 50 && roads == 3 ? 0 : 1;
}
