// The drawing layer on real Mesa under Xvfb: the plane's orientation and
// stretch, filled shapes, the road strip and bitmap text, read back as pixels.
#include "draw/GlutFonts.h"
#include "draw/OpenGLDraw2D.h"
#include "support/GlxWindow.h"
#include "traffic/NQRoad.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

class Pixels : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run through scripts/test.sh";
        window_ = std::make_unique<GlxWindow>(800, 450);  // half the plane in each axis
        ASSERT_TRUE(window_->ok()) << window_->error();
        std::string error;
        ASSERT_TRUE(glutFontsInit(nullptr, &error)) << error;
        initgraph(nullptr, nullptr, nullptr);
        glClearColor(0, 0, 0, 0);
        cleardevice();
    }
    // Plane point (x, y) read from the half-size frame.
    GlxWindow::Rgb plane(float x, float y) {
        return GlxWindow::at(frame_, window_->width(), static_cast<int>(x / 2), static_cast<int>(y / 2));
    }
    void read() { frame_ = window_->readPixels(); }

    std::unique_ptr<GlxWindow> window_;
    std::vector<std::uint8_t> frame_;
};

bool isColour(GlxWindow::Rgb p, int r, int g, int b) { return p.r == r && p.g == g && p.b == b; }

TEST_F(Pixels, PlaneRunsDownwardsAndStretchesOverTheViewport) {
    glColor3f(1, 0, 0);
    bar(0, 0, 800, 450);  // top-left quarter of the plane
    glColor3f(0, 0, 1);
    bar(800, 450, 1600, 900);  // bottom-right quarter
    read();
    EXPECT_TRUE(isColour(plane(100, 100), 255, 0, 0));
    EXPECT_TRUE(isColour(plane(1500, 800), 0, 0, 255));
    EXPECT_TRUE(isColour(plane(1500, 100), 0, 0, 0));
    EXPECT_TRUE(isColour(plane(100, 800), 0, 0, 0));
}

TEST_F(Pixels, FilledEllipseCoversItsRadiiAndNoMore) {
    glColor3f(1, 0, 0);
    setfillstyle(filledStyle);
    fillellipse(400, 300, 80, 60);
    read();
    EXPECT_TRUE(isColour(plane(400, 300), 255, 0, 0));
    EXPECT_TRUE(isColour(plane(460, 300), 255, 0, 0));  // inside along x
    EXPECT_TRUE(isColour(plane(400, 340), 255, 0, 0));  // inside along y
    EXPECT_TRUE(isColour(plane(490, 300), 0, 0, 0));    // past rx
    EXPECT_TRUE(isColour(plane(400, 370), 0, 0, 0));    // past ry
    EXPECT_TRUE(isColour(plane(470, 360), 0, 0, 0));    // outside the rim, inside the box
}

TEST_F(Pixels, OutlineEllipseLeavesTheCentreEmpty) {
    glColor3f(1, 1, 1);
    setfillstyle(outlineStyle);
    fillellipse(400, 300, 80, 60);
    setfillstyle(filledStyle);
    read();
    EXPECT_TRUE(isColour(plane(400, 300), 0, 0, 0));
    int lit = 0;
    for (int x = 300; x < 500; x += 2) lit += plane(static_cast<float>(x), 240).r > 0;  // the top of the rim
    EXPECT_GT(lit, 0);
}

TEST_F(Pixels, RoadIsAWhiteStripInTheCurrentColour) {
    std::vector<float> pts;
    for (int i = 0; i < 1600; ++i) {
        pts.push_back(static_cast<float>(i));
        pts.push_back(600.0f);
    }
    NQRoad road(pts.data(), 1600);
    glColor3f(1, 1, 1);
    road.draw(false);
    read();
    int white = 0;
    for (int x = 20; x < 1580; x += 10) white += isColour(plane(static_cast<float>(x), 600), 255, 255, 255);
    EXPECT_GT(white, 140);
    EXPECT_TRUE(isColour(plane(800, 500), 0, 0, 0));
    delete[] road.points;
}

TEST_F(Pixels, TextGoesOnWhereTheLastTextEnded) {
    glColor3f(1, 0, 0);
    gotoxy(8, 8);
    GLfloat start[4];
    glGetFloatv(GL_CURRENT_RASTER_POSITION, start);
    outtext("Made");
    GLfloat afterFirst[4];
    glGetFloatv(GL_CURRENT_RASTER_POSITION, afterFirst);
    outtext("with");
    GLfloat afterSecond[4];
    glGetFloatv(GL_CURRENT_RASTER_POSITION, afterSecond);
    // Raster positions are in window pixels: 4 characters of 8 units each,
    // at half scale, then 4 more.
    EXPECT_FLOAT_EQ(afterFirst[0] - start[0], 32.0f);
    EXPECT_FLOAT_EQ(afterSecond[0] - afterFirst[0], 32.0f);
    read();
    int red = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x) red += GlxWindow::at(frame_, window_->width(), x, y).r == 255;
    EXPECT_GT(red, 20);
}

}  // namespace
