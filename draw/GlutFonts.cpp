// One glutInit per process, made survivable. freeglut hands its errors to the
// handler set with glutInitErrorFunc and, if the handler returns, carries on
// with a half-made state; so the handler jumps back out of glutInit instead,
// and is removed once glutInit has returned or been left.
// No C++ object with a destructor lives between the setjmp and the longjmp.
// Started on a thread, glutInit runs there, setjmp and longjmp included; the
// thread's end, joined, hands its result over.
#include "GlutFonts.h"

#include "LibraryFonts.h"

#include <GL/freeglut.h>
#include <pthread.h>
#include <signal.h>

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

enum class State { untried, starting, ready, library, failed };
State g_state = State::untried;
std::string g_error;
std::jmp_buf g_escape;
char g_message[512];
char g_display[256];
pthread_t g_thread;

void onGlutError(const char* fmt, va_list ap) {
    std::vsnprintf(g_message, sizeof g_message, fmt, ap);
    std::longjmp(g_escape, 1);
}

// glutInit on g_display (empty: GLUT's own choice); on failure g_error says why.
bool initGlut() {
    char program[] = "velstrade";
    char displayFlag[] = "-display";
    char* argv[4] = {program, nullptr, nullptr, nullptr};
    int argc = 1;
    if (g_display[0] != '\0') {
        argv[1] = displayFlag;
        argv[2] = g_display;
        argc = 3;
    }
    g_message[0] = '\0';
    glutInitErrorFunc(onGlutError);
    if (setjmp(g_escape) == 0) {
        glutInit(&argc, argv);
        // The jump's target ends with this call (on GLUT's thread, with the
        // thread): from here freeglut handles its own errors.
        glutInitErrorFunc(nullptr);
        return true;
    }
    glutInitErrorFunc(nullptr);
    g_error = g_message;
    return false;
}

// The thread's result; read once it is joined.
bool g_threadReady = false;

void* initGlutThread(void*) {
    g_threadReady = initGlut();
    return nullptr;
}

void settle(bool ready) { g_state = ready ? State::ready : State::failed; }

bool nameDisplay(const char* displayName) {
    const char* name = displayName ? displayName : "";
    if (std::strlen(name) >= sizeof g_display) {
        g_state = State::failed;
        g_error = std::string("display name too long: ") + name;
        return false;
    }
    std::strcpy(g_display, name);
    return true;
}

}  // namespace

void glutFontsStart(const char* displayName) {
    if (g_state != State::untried || !nameDisplay(displayName)) return;
    // Signals sent to the process stay the caller's: the new thread starts
    // with them blocked. A fault of its own (Mesa's, on a connection whose
    // server went away) still reaches the process's handler there: a
    // blocked fault would end the process without it.
    sigset_t sent, old;
    sigfillset(&sent);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&sent, fault);
    pthread_sigmask(SIG_SETMASK, &sent, &old);
    const int made = pthread_create(&g_thread, nullptr, initGlutThread, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (made == 0) {
        g_state = State::starting;
    } else {
        settle(initGlut());  // no thread to be had: here, then
    }
}

void glutFontsJoin() {
    if (g_state != State::starting) return;
    pthread_join(g_thread, nullptr);
    settle(g_threadReady);
}

bool glutFontsInit(const char* displayName, std::string* error) {
    if (g_state == State::untried && nameDisplay(displayName)) settle(initGlut());
    glutFontsJoin();
    if (g_state == State::failed && error) *error = g_error;
    return g_state == State::ready;
}

bool glutFontsFromLibrary(std::string* error) {
    if (g_state == State::untried) {
        if (readLibraryFonts(&g_error)) {
            g_state = State::library;
        } else {
            g_state = State::failed;
        }
    }
    if (g_state == State::failed && error) *error = g_error;
    return g_state == State::library;
}

bool glutFontsReady() { return g_state == State::ready || g_state == State::library; }

void fontCharacter(void* font, int character) {
    if (g_state == State::ready) {
        glutBitmapCharacter(font, character);
    } else if (g_state == State::library) {
        libraryCharacter(font, character);
    }
}

int fontCharacterWidth(void* font, int character) {
    if (g_state == State::ready) return glutBitmapWidth(font, character);
    return g_state == State::library ? libraryCharacterWidth(font, character) : 0;
}

int fontHeight(void* font) {
    if (g_state == State::ready) return glutBitmapHeight(font);
    return g_state == State::library ? libraryFontHeight(font) : 0;
}
