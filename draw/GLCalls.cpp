// The direct table: GL's own entry points, and the text's glyphs from GLUT
// or from its library's records, as the process started them.
#define GLCALLS_TABLE_ONLY
#include "GLCalls.h"
#include "GlutFonts.h"

namespace {

void vertices2f(const GLfloat* xy, int count) {
    for (int i = 0; i < count; ++i) glVertex2f(xy[2 * i], xy[2 * i + 1]);
}

}  // namespace

const GLCalls directGL = {
    &glBegin,      &glEnd,          &glVertex2f, &glColor3f,   &glClear,       &glClearColor, &glMatrixMode,
    &glLoadIdentity, &glOrtho,      &glTranslatef, &glDisable, &glRasterPos2f, &glFlush,      &fontCharacter,
    &vertices2f,
};

const GLCalls* frameGL = &directGL;
