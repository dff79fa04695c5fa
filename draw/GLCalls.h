// The GL and GLUT entry points a frame draws with, as one table that the
// drawing layer, the traffic objects, the frame step and the frame-rate
// overlay call through. Normally the table is GL itself (`directGL`); while a
// view records its frame to redraw only what changed (draw/DamageRedraw.h),
// it is the recorder. Files that draw a frame include this header in place of
// <GL/gl.h>: after it, glBegin(...) and the rest go through `frameGL`, as a
// GL loader's names do; the likeliest other drawing calls are poisoned there,
// so they are compile errors. GL has hundreds more than a poison list names:
// the build checks the object files of frame code for any GL call outside
// the table (cmake/FrameGLCalls.cmake). Depends on GL and GLUT only.
#pragma once

#include <GL/freeglut.h>
#include <GL/gl.h>

struct GLCalls {
    void (*begin)(GLenum mode);
    void (*end)();
    void (*vertex2f)(GLfloat x, GLfloat y);
    void (*color3f)(GLfloat r, GLfloat g, GLfloat b);
    void (*clear)(GLbitfield mask);
    void (*clearColor)(GLclampf r, GLclampf g, GLclampf b, GLclampf a);
    void (*matrixMode)(GLenum mode);
    void (*loadIdentity)();
    void (*ortho)(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar);
    void (*translatef)(GLfloat x, GLfloat y, GLfloat z);
    void (*disable)(GLenum cap);
    void (*rasterPos2f)(GLfloat x, GLfloat y);
    void (*flush)();
    void (*bitmapCharacter)(void* font, int character);
    // `count` vertices, x then y each: to GL, that many vertex2f calls.
    void (*vertices2f)(const GLfloat* xy, int count);
};

// The entry points of the GL and GLUT the program is linked with.
extern const GLCalls directGL;
// Where a frame's drawing goes now: `directGL` unless a recorder is active.
// One for the process, like the current GL context of the drawing thread.
extern const GLCalls* frameGL;

#ifndef GLCALLS_TABLE_ONLY
#define glBegin(mode) frameGL->begin(mode)
#define glEnd() frameGL->end()
#define glVertex2f(x, y) frameGL->vertex2f(x, y)
#define glColor3f(r, g, b) frameGL->color3f(r, g, b)
#define glClear(mask) frameGL->clear(mask)
#define glClearColor(r, g, b, a) frameGL->clearColor(r, g, b, a)
#define glMatrixMode(mode) frameGL->matrixMode(mode)
#define glLoadIdentity() frameGL->loadIdentity()
#define glOrtho(l, r, b, t, n, f) frameGL->ortho(l, r, b, t, n, f)
#define glTranslatef(x, y, z) frameGL->translatef(x, y, z)
#define glDisable(cap) frameGL->disable(cap)
#define glRasterPos2f(x, y) frameGL->rasterPos2f(x, y)
#define glFlush() frameGL->flush()
#define glutBitmapCharacter(font, character) frameGL->bitmapCharacter(font, character)

// Drawing that the table does not carry: frame code that wants one of these
// adds it to the table (and to the recorder) first.
#pragma GCC poison glEnable glScissor glBitmap glDrawPixels glCopyPixels glRectf glRecti
#pragma GCC poison glVertex2i glVertex2d glVertex3f glVertex2fv glColor3ub glColor4f glColor3d glColor4ub
#pragma GCC poison glRasterPos2i glRasterPos2d glRasterPos3f glWindowPos2i glWindowPos2f
#pragma GCC poison glLineWidth glPointSize glPolygonMode glPushMatrix glPopMatrix glLoadMatrixf glMultMatrixf
#pragma GCC poison glRotatef glScalef glTranslated glDrawArrays glDrawElements glCallList
#pragma GCC poison glutBitmapString glutStrokeCharacter glutStrokeString
#endif
