// The direct table: GL's and GLUT's own entry points.
#define GLCALLS_TABLE_ONLY
#include "GLCalls.h"

const GLCalls directGL = {
    &glBegin,      &glEnd,          &glVertex2f, &glColor3f,   &glClear,       &glClearColor, &glMatrixMode,
    &glLoadIdentity, &glOrtho,      &glTranslatef, &glDisable, &glRasterPos2f, &glFlush,      &glutBitmapCharacter,
};

const GLCalls* frameGL = &directGL;
