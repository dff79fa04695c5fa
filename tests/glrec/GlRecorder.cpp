// The recording stand-in: each entry point appends one Call.
#include "GlRecorder.h"

#include <GL/freeglut.h>
#include <GL/glu.h>

#include <signal.h>

#include <cstdarg>

namespace glrec {
namespace {

// Only record() adds to this log, while glBegin and the other entry points feed it; primitives()
// and only() rebuild their answers from it on each call, so what they return depends on what was
// logged since the last reset().
std::vector<Call> g_calls;
std::size_t g_count = 0;
bool g_recording = true;
std::string g_glutFailure;
int g_glutInitCalls = 0;
std::string g_glutDisplay;
// Written only by glutInit, so it means nothing until glutInitCalls() is above zero.
pthread_t g_glutThread;
bool g_glutBlockedTerm = false;
// Null until glutInitErrorFunc sets it; glutInit checks it before reporting a failure.
void (*g_errorFunc)(const char*, va_list) = nullptr;
std::string g_renderer = "glrec";

// Every number travels as a double, which holds a GLfloat or a 32-bit integer exactly; arguments
// an entry point lacks stay 0. The pointer is passed on without being read, so for glBitmap the
// log keeps the bitmap's address, not its bytes.
void record(Fn fn, double a0 = 0, double a1 = 0, double a2 = 0, double a3 = 0, double a4 = 0,
            double a5 = 0, const void* font = nullptr) {
    // Counted before the recording check, so callCount() goes on rising while recording is off and
    // the log stays as it was.
    ++g_count;
    if (g_recording) g_calls.push_back(Call{fn, {a0, a1, a2, a3, a4, a5}, font});
}

// The callback takes a va_list, which only a variadic function can build, hence this wrapper. It
// calls g_errorFunc unchecked, so the caller must have tested it.
void reportGlutError(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    g_errorFunc(fmt, ap);
    va_end(ap);
}

}  // namespace

const char* name(Fn fn) {
    // Indexed by the enumerator's value with no range check, so the names must stand in the order
    // of Fn's enumerators.
    static const char* const names[] = {
        "glBegin", "glEnd", "glVertex2f", "glColor3f", "glClear", "glClearColor",
        "glMatrixMode", "glLoadIdentity", "glOrtho", "glTranslatef", "glDisable",
        "glRasterPos2f", "glViewport", "glFlush", "gluPerspective", "glutBitmapCharacter",
        "glutInit", "glEnable", "glScissor", "glPushClientAttrib", "glPixelStorei", "glBitmap",
        "glPopClientAttrib",
    };
    return names[static_cast<int>(fn)];
}

const std::vector<Call>& calls() { return g_calls; }
std::size_t callCount() { return g_count; }
// Clears the log and the count only: the recording switch, the renderer and everything about
// glutInit carry over.
void reset() {
    g_calls.clear();
    g_count = 0;
}
void setRecording(bool on) { g_recording = on; }

// glBegin(GL_LINES), vertices (1, 2) and (3, 4), then glEnd give one Primitive with xy 1, 2, 3, 4.
// Vertices outside a pair are dropped, a glBegin inside an open pair starts another Primitive, and
// a pair never ended is still returned.
std::vector<Primitive> primitives() {
    std::vector<Primitive> out;
    bool open = false;
    for (const Call& c : g_calls) {
        if (c.fn == Fn::Begin) {
            out.push_back(Primitive{static_cast<GLenum>(c.a[0]), {}});
            open = true;
        } else if (c.fn == Fn::End) {
            open = false;
        } else if (c.fn == Fn::Vertex2f && open) {
            // back() exists here because open is set only after a push.
            out.back().xy.push_back(static_cast<float>(c.a[0]));
            out.back().xy.push_back(static_cast<float>(c.a[1]));
        }
    }
    return out;
}

std::vector<Call> only(Fn fn) {
    std::vector<Call> out;
    for (const Call& c : g_calls)
        if (c.fn == fn) out.push_back(c);
    return out;
}

// The message stays for every later glutInit; an empty one turns the failure off.
void failGlutInitWith(const std::string& message) { g_glutFailure = message; }
int glutInitCalls() { return g_glutInitCalls; }
void setRenderer(const std::string& renderer) { g_renderer = renderer; }
const std::string& glutInitDisplay() { return g_glutDisplay; }
pthread_t glutInitThread() { return g_glutThread; }
bool glutInitBlockedTerm() { return g_glutBlockedTerm; }

}  // namespace glrec

using glrec::Fn;
using glrec::record;

void GLAPIENTRY glBegin(GLenum mode) { record(Fn::Begin, mode); }
void GLAPIENTRY glEnd() { record(Fn::End); }
void GLAPIENTRY glVertex2f(GLfloat x, GLfloat y) { record(Fn::Vertex2f, x, y); }
void GLAPIENTRY glColor3f(GLfloat r, GLfloat g, GLfloat b) { record(Fn::Color3f, r, g, b); }
void GLAPIENTRY glClear(GLbitfield mask) { record(Fn::Clear, mask); }
void GLAPIENTRY glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
    record(Fn::ClearColor, r, g, b, a);
}
void GLAPIENTRY glMatrixMode(GLenum mode) { record(Fn::MatrixMode, mode); }
void GLAPIENTRY glLoadIdentity() { record(Fn::LoadIdentity); }
void GLAPIENTRY glOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    record(Fn::Ortho, l, r, b, t, n, f);
}
void GLAPIENTRY glTranslatef(GLfloat x, GLfloat y, GLfloat z) { record(Fn::Translatef, x, y, z); }
void GLAPIENTRY glDisable(GLenum cap) { record(Fn::Disable, cap); }
void GLAPIENTRY glRasterPos2f(GLfloat x, GLfloat y) { record(Fn::RasterPos2f, x, y); }
void GLAPIENTRY glViewport(GLint x, GLint y, GLsizei w, GLsizei h) { record(Fn::Viewport, x, y, w, h); }
void GLAPIENTRY glFlush() { record(Fn::Flush); }
void GLAPIENTRY glEnable(GLenum cap) { record(Fn::Enable, cap); }
void GLAPIENTRY glScissor(GLint x, GLint y, GLsizei w, GLsizei h) { record(Fn::Scissor, x, y, w, h); }
void GLAPIENTRY glPushClientAttrib(GLbitfield mask) { record(Fn::PushClientAttrib, mask); }
void GLAPIENTRY glPixelStorei(GLenum name, GLint value) { record(Fn::PixelStorei, name, value); }
void GLAPIENTRY glBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
                         const GLubyte* bitmap) {
    record(Fn::Bitmap, width, height, xorig, yorig, xmove, ymove, bitmap);
}
void GLAPIENTRY glPopClientAttrib() { record(Fn::PopClientAttrib); }
// A query, not drawing: not recorded.
const GLubyte* GLAPIENTRY glGetString(GLenum name) {
    // The pointer is into g_renderer's own storage, so a later setRenderer may leave it dangling.
    return name == GL_RENDERER ? reinterpret_cast<const GLubyte*>(glrec::g_renderer.c_str()) : nullptr;
}
void GLAPIENTRY gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar) {
    record(Fn::Perspective, fovy, aspect, zNear, zFar);
}

// The font objects: their addresses are the GLUT font handles.
void* glutBitmap8By13 = nullptr;
void* glutBitmap9By15 = nullptr;

void FGAPIENTRY glutBitmapCharacter(void* font, int character) {
    // The zeros fill the unused numbers so that the font lands in the pointer argument.
    record(Fn::BitmapCharacter, character, 0, 0, 0, 0, 0, font);
}

// Font metrics for the damage boxes: the two fixed fonts' widths and a line
// height near theirs. Queries, not recorded.
int FGAPIENTRY glutBitmapWidth(void* font, int) { return font == &glutBitmap9By15 ? 9 : 8; }
// Any handle other than the 9 by 15 font's gets the other font's height.
int FGAPIENTRY glutBitmapHeight(void* font) { return font == &glutBitmap9By15 ? 15 : 14; }

void FGAPIENTRY glutInitErrorFunc(void (*callback)(const char* fmt, va_list ap)) {
    glrec::g_errorFunc = callback;
}

void FGAPIENTRY glutInit(int* argcp, char** argv) {
    ++glrec::g_glutInitCalls;
    glrec::g_glutThread = pthread_self();
    sigset_t mask;
    // With a null new set this only reads the calling thread's mask and changes nothing.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    glrec::g_glutBlockedTerm = sigismember(&mask, SIGTERM) == 1;
    // Keeps an earlier call's display from showing when this one names none.
    glrec::g_glutDisplay.clear();
    // Stops one short of the end so that a value always follows: with three arguments only i = 1
    // is tried, and a trailing -display is ignored. The last -display wins, and argv is left as it
    // was.
    for (int i = 1; i + 1 < *argcp; ++i)
        if (std::string(argv[i]) == "-display") glrec::g_glutDisplay = argv[i + 1];
    // Logged before any failure is reported, so the call is there even if the callback does not
    // return.
    record(Fn::GlutInit, *argcp);
    // The message goes through "%s", so a percent sign in it is not taken as a format.
    if (!glrec::g_glutFailure.empty() && glrec::g_errorFunc)
        glrec::reportGlutError("%s", glrec::g_glutFailure.c_str());
}
