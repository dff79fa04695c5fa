// screen_probe OUT.png: reads the whole root window of $DISPLAY (what is on
// screen, as xwd -root sees it), writes it to OUT.png and checks that the
// saver's picture is there: the red ellipse at (50, 200), the red banner in
// the top left corner and the three white vertical roads at x = 400, 800 and
// 1200, scaled from the 1600 x 900 plane to the screen.
// screen_probe --check IN.png: the same checks on a screenshot taken by
// something else (a Wayland compositor's, say).
// screen_probe --check-below-bar IN.png: the same checks on the part of the
// screen below a bar at its top (a desktop's bar beside a background): the
// saver's picture fills the screen from the first of the rows where its
// three roads run down, and that row is not the first.
// screen_probe --same A.png B.png [X Y]: whether the two images have the
// same size and the same pixels, or with X Y, whether B is the part of A
// whose top left corner is at (X, Y); the first pixel that differs is said.
// screen_probe --hand-over PROGRAM ARGS...: runs PROGRAM with a connection
// to the Wayland compositor of $WAYLAND_DISPLAY handed over in
// WAYLAND_SOCKET (and WAYLAND_DISPLAY unset), as a lock screen starts the
// program behind it.
// Exit 0 when all are found, 1 when not, 2 when it cannot look.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/saver/PngWriter.h"

namespace {

// Looks for the saver's picture on a whole screen of RGB rows; says what it
// found and returns the exit status.
int checkScreen(int width, int height, const std::vector<std::uint8_t>& rgb) {
    auto pixel = [&](int x, int y) { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; };
    auto red = [&](int x, int y) {
        const std::uint8_t* p = pixel(x, y);
        return p[0] > 240 && p[1] < 16 && p[2] < 16;
    };
    auto white = [&](int x, int y) {
        const std::uint8_t* p = pixel(x, y);
        return p[0] > 200 && p[1] > 200 && p[2] > 200;
    };
    const double sx = width / 1600.0, sy = height / 900.0;
    const bool ellipse = red(static_cast<int>(50 * sx), static_cast<int>(200 * sy));
    int banner = 0;
    for (int y = 0; y < static_cast<int>(16 * sy); ++y)
        for (int x = 0; x < static_cast<int>(460 * sx); ++x) banner += red(x, y);
    // A vertical road counts as drawn when, on nearly every row, a white
    // pixel lies within two pixels of its column: cars and lights may cover
    // a few rows, a stray white dot or a border cannot pass for one.
    int roads = 0;
    for (const double planeX : {400.0, 800.0, 1200.0}) {
        const int cx = static_cast<int>(planeX * sx);
        int rows = 0;
        for (int y = 0; y < height; ++y)
            for (int x = cx - 2; x <= cx + 2; ++x)
                if (x >= 0 && x < width && white(x, y)) {
                    ++rows;
                    break;
                }
        roads += rows * 10 >= height * 9;
    }
    std::printf("screen %dx%d: ellipse %s, %d red banner pixels, %d of 3 white vertical roads\n", width, height,
                ellipse ? "red" : "missing", banner, roads);
    return ellipse && banner > 50 && roads == 3 ? 0 : 1;
}

// The same below a bar at the screen's top: the saver's picture begins at
// the first row from which, for 20 rows on, each of its three roads has a
// white pixel within two of its column on every row (a bar's text never
// runs that far down three columns at once).
int checkBelowBar(int width, int height, const std::vector<std::uint8_t>& rgb) {
    auto roadsOnRow = [&](int y) {
        for (const double planeX : {400.0, 800.0, 1200.0}) {
            const int cx = static_cast<int>(planeX * width / 1600.0);
            bool found = false;
            for (int x = std::max(cx - 2, 0); x <= std::min(cx + 2, width - 1) && !found; ++x) {
                const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
                found = p[0] > 200 && p[1] > 200 && p[2] > 200;
            }
            if (!found) return false;
        }
        return true;
    };
    int top = -1;
    for (int y = 0; y + 20 <= height / 4 && top < 0; ++y) {
        int run = 0;
        while (run < 20 && roadsOnRow(y + run)) ++run;
        if (run == 20) top = y;
    }
    if (top <= 0) {
        std::printf("screen %dx%d: %s\n", width, height,
                    top == 0 ? "the saver's roads run from the top row: no bar above it" : "no road below a bar");
        return 1;
    }
    std::printf("screen %dx%d: a bar of %d rows, below it ", width, height, top);
    const std::vector<std::uint8_t> below(rgb.begin() + static_cast<std::ptrdiff_t>(top) * width * 3, rgb.end());
    return checkScreen(width, height - top, below);
}

// RGB rows of a PNG file; false when it cannot be read.
bool readPng(const char* path, int* width, int* height, std::vector<std::uint8_t>* rgb) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        std::fprintf(stderr, "screen_probe: cannot read %s: %s\n", path, image.message);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    rgb->assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr)) {
        std::fprintf(stderr, "screen_probe: cannot read %s: %s\n", path, image.message);
        return false;
    }
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return true;
}

int checkPngFile(const char* path, bool belowBar) {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    if (!readPng(path, &width, &height, &rgb)) return 2;
    return belowBar ? checkBelowBar(width, height, rgb) : checkScreen(width, height, rgb);
}

// With `at`, B against the part of A at (x, y); without, the whole of both.
int samePngFiles(const char* a, const char* b, bool at, int x, int y) {
    int wa = 0, ha = 0, wb = 0, hb = 0;
    std::vector<std::uint8_t> pa, pb;
    if (!readPng(a, &wa, &ha, &pa) || !readPng(b, &wb, &hb, &pb)) return 2;
    if (!at && (wa != wb || ha != hb)) {
        std::printf("sizes differ: %dx%d and %dx%d\n", wa, ha, wb, hb);
        return 1;
    }
    if (at && (x < 0 || y < 0 || x + wb > wa || y + hb > ha)) {
        std::printf("%dx%d at (%d, %d) does not lie within %dx%d\n", wb, hb, x, y, wa, ha);
        return 1;
    }
    long differing = 0;
    int firstX = 0, firstY = 0;
    for (int row = 0; row < hb; ++row) {
        for (int column = 0; column < wb; ++column) {
            const std::size_t i = (static_cast<std::size_t>(row + y) * wa + column + x) * 3;
            const std::size_t j = (static_cast<std::size_t>(row) * wb + column) * 3;
            if (std::memcmp(&pa[i], &pb[j], 3) != 0 && differing++ == 0) {
                firstX = column;
                firstY = row;
            }
        }
    }
    const std::string where = at ? " at (" + std::to_string(x) + ", " + std::to_string(y) + ")" : "";
    if (differing == 0) {
        std::printf("the same %dx%d pixels%s\n", wb, hb, where.c_str());
        return 0;
    }
    std::printf("%ld of %dx%d pixels%s differ, the first at (%d, %d)\n", differing, wb, hb, where.c_str(), firstX,
                firstY);
    return 1;
}

int handOver(char** argv) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (runtime == nullptr || name == nullptr) {
        std::fprintf(stderr, "screen_probe: XDG_RUNTIME_DIR and WAYLAND_DISPLAY must be set\n");
        return 2;
    }
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/%s", runtime, name);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "screen_probe: cannot connect to %s\n", address.sun_path);
        return 2;
    }
    const std::string text = std::to_string(fd);
    setenv("WAYLAND_SOCKET", text.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    execvp(argv[0], argv);
    std::fprintf(stderr, "screen_probe: cannot run %s\n", argv[0]);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0) return checkPngFile(argv[2], false);
    if (argc == 3 && std::strcmp(argv[1], "--check-below-bar") == 0) return checkPngFile(argv[2], true);
    if (argc == 4 && std::strcmp(argv[1], "--same") == 0) return samePngFiles(argv[2], argv[3], false, 0, 0);
    if (argc == 6 && std::strcmp(argv[1], "--same") == 0) {
        return samePngFiles(argv[2], argv[3], true, std::atoi(argv[4]), std::atoi(argv[5]));
    }
    if (argc >= 3 && std::strcmp(argv[1], "--hand-over") == 0) return handOver(argv + 2);
    if (argc != 2) {
        std::fprintf(stderr, "usage: screen_probe OUT.png | screen_probe --check IN.png | screen_probe "
                             "--check-below-bar IN.png | screen_probe --same A.png B.png [X Y] | "
                             "screen_probe --hand-over PROGRAM ARGS...\n");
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
    for (int y = 0; y < wa.height; ++y)
        for (int x = 0; x < wa.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            std::uint8_t* out = &rgb[(static_cast<std::size_t>(y) * wa.width + x) * 3];
            out[0] = (p >> 16) & 0xff;
            out[1] = (p >> 8) & 0xff;
            out[2] = p & 0xff;
        }
    XDestroyImage(image);
    XCloseDisplay(d);
    std::string error;
    if (!writePng(argv[1], wa.width, wa.height, rgb, &error)) {
        std::fprintf(stderr, "screen_probe: %s\n", error.c_str());
        return 2;
    }
    return checkScreen(wa.width, wa.height, rgb);
}
