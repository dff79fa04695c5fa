// The road: points, direction angle, drawing and the road record.
#include "NQRoad.h"

#include "draw/OpenGLDraw2D.h"

#include "draw/GLCalls.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

NQRoad::NQRoad(float* p, int n) {
    count = n < 0 ? 0 : n;
    points = new float[2 * static_cast<std::size_t>(count)];
    if (count > 0) std::memcpy(points, p, 2 * static_cast<std::size_t>(count) * sizeof(float));
}

void NQRoad::incx() {
    for (int i = 0; i < count; ++i) points[2 * i] += 1.0f;
}

void NQRoad::decx() {
    for (int i = 0; i < count; ++i) points[2 * i] -= 1.0f;
}

void NQRoad::incy() {
    for (int i = 0; i < count; ++i) points[2 * i + 1] += 1.0f;
}

void NQRoad::decy() {
    for (int i = 0; i < count; ++i) points[2 * i + 1] -= 1.0f;
}

void NQRoad::getCoords(float& x, float& y, int i) {
    x = points[2 * i];
    y = points[2 * i + 1];
}

float NQRoad::proizv(int i) {
    const int k = i == 0 ? 1 : i;
    const float dx = points[2 * k] - points[2 * (k - 1)];
    // A vertical segment: pi / 2 with pi taken as 3.1415, whichever way y runs.
    if (dx == 0.0f) return 1.57075f;
    const float dy = points[2 * k + 1] - points[2 * (k - 1) + 1];
    return std::atan(dy / dx);  // atanf
}

void NQRoad::draw(bool clearFirst) {
    if (clearFirst) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    NQLinedPointArray(points, count);
}

bool NQRoad::toFile(FILE* f) {
    if (std::fwrite(&count, 4, 1, f) != 1) return false;
    const std::size_t floats = 2 * static_cast<std::size_t>(count);
    return floats == 0 || std::fwrite(points, 4, floats, f) == floats;
}

bool NQRoad::fromFile(FILE* f) {
    int n;
    if (std::fread(&n, 4, 1, f) != 1 || n < 0) return false;
    // The count is the record's only length information and may lie: read in
    // bounded chunks, so memory grows only with the bytes the stream really has.
    const std::size_t floats = 2 * static_cast<std::size_t>(n);
    const std::size_t chunk = 1 << 16;
    std::vector<float> buffer;
    while (buffer.size() < floats) {
        const std::size_t want = std::min(chunk, floats - buffer.size());
        const std::size_t have = buffer.size();
        buffer.resize(have + want);
        if (std::fread(buffer.data() + have, 4, want, f) != want) return false;
    }
    points = new float[floats];
    if (floats > 0) std::memcpy(points, buffer.data(), floats * sizeof(float));
    count = n;
    return true;
}
