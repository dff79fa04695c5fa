// The drawing layer: classic Borland graphics names on immediate-mode OpenGL.
// Everything draws on a fixed 1600 x 900 plane (y grows downwards) set up by
// initgraph; text comes from GLUT bitmap fonts. Depends on GL and GLUT only.
// Callers set the GL colour themselves; the fill style is the only state here.
#pragma once

enum NQFillStyle : int {
    filledStyle = 0,
    outlineStyle = 1,  // any non-zero value means outlines only
};

// The layer's only state: read by fillpoly, bar and fillellipse.
extern NQFillStyle style;

// Sets up the 1600 x 900 plane on the current context. Arguments are ignored.
void initgraph(int* driver, int* mode, const char* path);
void cleardevice();
void setfillstyle(NQFillStyle s);

// Shapes: one glBegin ... glEnd pair each.
void fillpoly(int n, const float* points);
void bar(float x1, float y1, float x2, float y2);
void line(float x1, float y1, float x2, float y2);
void putpixel(float x, float y);
void fillellipse(float x, float y, float rx, float ry);

// Point arrays: interleaved x, y floats and a count of points.
void NQPointArray(const float* points, int n);
void NQLinedPointArray(const float* points, int n);  // leaves out points with x or y == 0

// Text: bytes go to the font as signed character codes, not decoded.
void gotoxy(int column, int row);
void outtext(const char* s);                      // 8 x 13 font at the raster position
void outtextxy(float x, float y, const char* s);  // 9 x 15 font at a plane position
