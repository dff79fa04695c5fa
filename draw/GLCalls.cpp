// The direct table: GL's and GLUT's own entry points.
#define GLCALLS_TABLE_ONLY
#include "GLCalls.h"

namespace {

void vertices2f(const GLfloat* xy, int count) {
    for (int i = 0; i < count; ++i) glVertex2f(xy[2 * i], xy[2 * i + 1]);
}

}  // namespace

const GLCalls directGL = {
    &glBegin,      &glEnd,          &glVertex2f, &glColor3f,   &glClear,       &glClearColor, &glMatrixMode,
    &glLoadIdentity, &glOrtho,      &glTranslatef, &glDisable, &glRasterPos2f, &glFlush,      &glutBitmapCharacter,
    &vertices2f,
};

const GLCalls* frameGL = &directGL;
