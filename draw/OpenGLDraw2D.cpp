// The drawing layer on immediate-mode OpenGL: every shape is one glBegin ...
// glEnd pair with one glVertex2f per vertex, nothing cached or batched. A
// shape's vertices are worked out first and handed to the frame's table in
// one call, which gives them to GL one glVertex2f each.
#include "OpenGLDraw2D.h"

#include "GLCalls.h"
#include "GlutFonts.h"

#include <cmath>

NQFillStyle style = filledStyle;

namespace {

// The ellipse rim: 360 points at a = (t / 360) * 3.1415 * 2 for a float
// counter t = 0 ... 359, pi taken as 3.1415 (one step is just under a degree).
// The sines and cosines are computed once, in double precision with exactly
// that expression, so every vertex is bit-identical to computing them per call.
struct RimTable {
    double s[360];
    double c[360];
    RimTable() {
        float t = 0.0f;
        for (int i = 0; i < 360; ++i, t += 1.0f) {
            const double a = static_cast<double>(t) / 360 * 3.1415 * 2;
            s[i] = std::sin(a);
            c[i] = std::cos(a);
        }
    }
};
const RimTable rim;

void emitPoints(const float* p, int n) { frameGL->vertices2f(p, n); }

void emitText(void* font, const char* s) {
    if (!glutFontsReady()) return;  // freeglut would end the process
    for (const char* c = s; *c; ++c) glutBitmapCharacter(font, static_cast<signed char>(*c));
}

}  // namespace

void initgraph(int*, int*, const char*) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1600, 900, 0, 0, 1);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Three eighths of a unit puts vertices on pixel centres.
    glTranslatef(0.375f, 0.375f, 0.0f);
}

void cleardevice() { glClear(GL_COLOR_BUFFER_BIT); }

void setfillstyle(NQFillStyle s) { style = s; }

void fillpoly(int n, const float* points) {
    glBegin(style == filledStyle ? GL_POLYGON : GL_LINE_LOOP);
    emitPoints(points, n);
    glEnd();
}

void bar(float x1, float y1, float x2, float y2) {
    glBegin(style == filledStyle ? GL_QUADS : GL_LINE_LOOP);
    glVertex2f(x1, y1);
    glVertex2f(x2, y1);
    glVertex2f(x2, y2);
    glVertex2f(x1, y2);
    glEnd();
}

void line(float x1, float y1, float x2, float y2) {
    glBegin(GL_LINES);
    glVertex2f(x1, y1);
    glVertex2f(x2, y2);
    glEnd();
}

void putpixel(float x, float y) {
    glBegin(GL_POINTS);
    glVertex2f(x, y);
    glEnd();
}

void fillellipse(float x, float y, float rx, float ry) {
    const bool filled = style == filledStyle;
    glBegin(filled ? GL_TRIANGLE_FAN : GL_LINE_LOOP);
    if (filled) glVertex2f(x, y);
    // The sine goes to x and the cosine to y: the rim starts straight below
    // the centre and runs counter-clockwise on screen, 360 points, not closed.
    float points[2 * 360];
    for (int i = 0; i < 360; ++i) {
        points[2 * i] = static_cast<float>(x + rx * rim.s[i]);
        points[2 * i + 1] = static_cast<float>(y + ry * rim.c[i]);
    }
    emitPoints(points, 360);
    glEnd();
}

void NQPointArray(const float* points, int n) {
    glBegin(GL_POINTS);
    emitPoints(points, n);
    glEnd();
}

void NQLinedPointArray(const float* points, int n) {
    glBegin(GL_LINE_STRIP);
    // Each run of points kept goes as it lies in the array.
    int kept = 0;  // of the points just before i
    for (int i = 0; i < n; ++i) {
        const float x = points[2 * i];
        const float y = points[2 * i + 1];
        // -0.0 == 0 holds and NaN == 0 does not: negative zero is left out, NaN kept.
        if (x != 0 && y != 0) {
            ++kept;
            continue;
        }
        if (kept > 0) emitPoints(points + 2 * (i - kept), kept);
        kept = 0;
    }
    if (kept > 0) emitPoints(points + 2 * (n - kept), kept);
    glEnd();
}

void gotoxy(int column, int row) {
    glRasterPos2f(static_cast<float>(column) * 8.0f, static_cast<float>(row) * 13.0f);
}

void outtext(const char* s) { emitText(GLUT_BITMAP_8_BY_13, s); }

void outtextxy(float x, float y, const char* s) {
    glRasterPos2f(x, y);
    emitText(GLUT_BITMAP_9_BY_15, s);
}
