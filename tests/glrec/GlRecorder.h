// A recording stand-in for the GL, GLU and GLUT entry points the saver calls.
// Linked into unit tests and benchmarks in place of libGL and libglut; built
// against the real headers, so every signature is checked by the compiler and
// a call it lacks is a link error. Records exact floats, enums and fonts.
#pragma once

#include <pthread.h>

#include <GL/gl.h>

#include <cstddef>
#include <string>
#include <vector>

namespace glrec {

enum class Fn {
    Begin, End, Vertex2f, Color3f, Clear, ClearColor, MatrixMode, LoadIdentity,
    Ortho, Translatef, Disable, RasterPos2f, Viewport, Flush, Perspective,
    BitmapCharacter, GlutInit, Enable, Scissor,
    PushClientAttrib, PixelStorei, Bitmap, PopClientAttrib,
};

const char* name(Fn fn);

// One call. Arguments are widened to double (exact for every float and enum);
// `font` holds the GLUT font object of BitmapCharacter, and the bitmap's
// bytes of Bitmap (width, height, x and y origin, x and y move in `a`).
struct Call {
    Fn fn;
    double a[6];
    const void* font;
};

// The calls since the last reset, in order. When recording is off the calls
// are only counted (for benchmarks of call submission).
const std::vector<Call>& calls();
std::size_t callCount();
void reset();
void setRecording(bool on);

// A glBegin ... glEnd pair with its vertices, in order.
struct Primitive {
    GLenum mode;
    std::vector<float> xy;  // interleaved x, y
    std::size_t vertexCount() const { return xy.size() / 2; }
};
std::vector<Primitive> primitives();

// Calls of one function only.
std::vector<Call> only(Fn fn);

// glutInit in the stand-in succeeds unless a failure message is set here, in
// which case it reports that message to the installed GLUT error handler.
void failGlutInitWith(const std::string& message);
int glutInitCalls();

// What glGetString(GL_RENDERER) answers; "glrec" until set.
void setRenderer(const std::string& renderer);
const std::string& glutInitDisplay();  // the -display argument of the last glutInit
// The thread the last glutInit ran on, and whether TERM was blocked there.
pthread_t glutInitThread();
bool glutInitBlockedTerm();

}  // namespace glrec
