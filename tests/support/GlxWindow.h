// A real X window with a GLX context current on it, for tests where pixels
// matter: Mesa's software renderer under the test run's own Xvfb.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class GlxWindow {
public:
    // Opens $DISPLAY and makes a single-buffered RGB window of width x height
    // with a current context. ok() says whether that worked; error() why not.
    GlxWindow(int width, int height);
    ~GlxWindow();
    GlxWindow(const GlxWindow&) = delete;
    GlxWindow& operator=(const GlxWindow&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Finishes drawing and reads the frame back, top row first, RGB bytes.
    std::vector<std::uint8_t> readPixels();

    // Pixel at (x, y) with y counted from the top, as on the drawing plane
    // when the plane and the window have the same size.
    struct Rgb {
        int r, g, b;
    };
    static Rgb at(const std::vector<std::uint8_t>& frame, int width, int x, int y);

private:
    struct Impl;
    Impl* impl_ = nullptr;
    bool ok_ = false;
    std::string error_;
    int width_;
    int height_;
};
