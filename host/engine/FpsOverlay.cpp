// The frame-rate overlay. Depends on GL (colour) and draw/ (bar, text).
#include "host/engine/FpsOverlay.h"

#include <GL/gl.h>

#include <cstdio>

#include "draw/OpenGLDraw2D.h"
#include "host/view/NoX11.h"

// Counts frames over windows of at least one second and keeps each window's rate for draw, which
// shows 0.0 until the first window closes.
void FpsOverlay::frameDrawn(double now) {
    if (windowStart_ < 0) windowStart_ = now;
    ++framesInWindow_;
    const double elapsed = now - windowStart_;
    if (elapsed >= 1.0) {
        // Dividing by the time really elapsed keeps slow frames right: 3 frames in 1.5 s give 2.0.
        fps_ = framesInWindow_ / elapsed;
        windowStart_ = now;
        framesInWindow_ = 0;
    }
}

void FpsOverlay::draw() const {
    char text[32];
    std::snprintf(text, sizeof text, "FPS: %.1f", fps_);
    glColor3f(0, 0, 0);
    setfillstyle(filledStyle);
    bar(0, 872, 120, 900);
    // Set only after the bar, which takes the current colour too.
    glColor3f(1, 1, 0);
    outtextxy(8, 892, text);
    glFlush();
}
