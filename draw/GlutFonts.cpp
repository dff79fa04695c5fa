// One glutInit per process, made survivable. freeglut hands its errors to the
// handler set with glutInitErrorFunc and, if the handler returns, carries on
// with a half-made state; so the handler jumps back out of glutInit instead.
// No C++ object with a destructor lives between the setjmp and the longjmp.
#include "GlutFonts.h"

#include <GL/freeglut.h>

#include <csetjmp>
#include <cstdarg>
#include <cstdio>

namespace {

enum class State { untried, ready, failed };
State g_state = State::untried;
std::string g_error;
std::jmp_buf g_escape;
char g_message[512];

void onGlutError(const char* fmt, va_list ap) {
    std::vsnprintf(g_message, sizeof g_message, fmt, ap);
    std::longjmp(g_escape, 1);
}

}  // namespace

bool glutFontsInit(const char* displayName, std::string* error) {
    if (g_state == State::untried) {
        char program[] = "velstrade";
        char displayFlag[] = "-display";
        char* argv[4] = {program, nullptr, nullptr, nullptr};
        int argc = 1;
        if (displayName && *displayName) {
            argv[1] = displayFlag;
            argv[2] = const_cast<char*>(displayName);
            argc = 3;
        }
        g_message[0] = '\0';
        glutInitErrorFunc(onGlutError);
        if (setjmp(g_escape) == 0) {
            glutInit(&argc, argv);
            g_state = State::ready;
        } else {
            g_state = State::failed;
            g_error = g_message;
        }
    }
    if (g_state == State::failed && error) *error = g_error;
    return g_state == State::ready;
}

bool glutFontsReady() { return g_state == State::ready; }
