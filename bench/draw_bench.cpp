// The drawing layer's cost of call submission on the recording stand-in
// (counting only): fillellipse from its rim table against fresh sine and
// cosine per rim point, and a road strip.
#include "draw/OpenGLDraw2D.h"
#include "glrec/GlRecorder.h"
#include "traffic/NQRoad.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// The rim computed the direct way: one sine and one cosine per point.
void fillellipseFresh(float x, float y, float rx, float ry) {
    glBegin(GL_TRIANGLE_FAN);
    glVertex2f(x, y);
    for (float t = 0; t < 360; t += 1.0f) {
        const double a = static_cast<double>(t) / 360 * 3.1415 * 2;
        glVertex2f(static_cast<float>(x + rx * std::sin(a)), static_cast<float>(y + ry * std::cos(a)));
    }
    glEnd();
}

void BM_fillellipse_table(benchmark::State& state) {
    glrec::setRecording(false);
    setfillstyle(filledStyle);
    float x = 50;
    for (auto _ : state) {
        fillellipse(x, 200, 40, 30);
        benchmark::DoNotOptimize(x += 0.25f);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_fillellipse_table);

void BM_fillellipse_fresh_trigonometry(benchmark::State& state) {
    glrec::setRecording(false);
    float x = 50;
    for (auto _ : state) {
        fillellipseFresh(x, 200, 40, 30);
        benchmark::DoNotOptimize(x += 0.25f);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_fillellipse_fresh_trigonometry);

void BM_road_strip_1600_points(benchmark::State& state) {
    glrec::setRecording(false);
    std::vector<float> pts;
    for (int i = 0; i < 1600; ++i) {
        pts.push_back(static_cast<float>(i));
        pts.push_back(static_cast<float>(450 - 100 * std::sin(i * 0.0174527)));
    }
    NQRoad road(pts.data(), 1600);
    for (auto _ : state) road.draw(false);
    state.SetItemsProcessed(state.iterations() * 1600);
    delete[] road.points;
}
BENCHMARK(BM_road_strip_1600_points);

}  // namespace
