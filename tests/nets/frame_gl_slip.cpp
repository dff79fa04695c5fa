// A planted fault for the frame-call net (cmake/FrameGLCalls.cmake): frame
// code that draws with a GL call the frame's table does not carry. It
// compiles (only some such calls are poisoned), so only the check of the
// object files can tell; ctest runs that check on this and expects it to
// name the call.
#include "draw/GLCalls.h"

void plantedFrame() {
    glBegin(GL_POINTS);
    glColor3i(1, 0, 0);  // past the table, so past the frame's record
    glVertex2f(1, 1);
    glEnd();
}
