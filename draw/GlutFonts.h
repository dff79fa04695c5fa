// GLUT is used only for its bitmap fonts, which need glutInit once per process.
// freeglut ends the process on its errors (no display, a second glutInit, a
// character before init); this unit initialises it once, on the display the
// caller names, and reports failure instead. glutInit opens a connection of
// its own and sets up GL on it, which takes tens of milliseconds; a caller
// may start it on a thread and go on with its own start-up meanwhile.
// Depends on GLUT and POSIX threads.
#pragma once

#include <string>

// Starts glutInit on displayName (null: $DISPLAY) on a thread of its own,
// with every signal but the faults blocked there, and returns at once; the next
// glutFontsInit waits for it. Only the first start or init of the process
// does anything. The caller's GL must be set up already: two GL set-ups at
// once are not safe in every driver.
void glutFontsStart(const char* displayName);

// Initialises GLUT on displayName (null: $DISPLAY), or waits for the one
// glutFontsStart began. The first start or init decides: later calls return
// its result without touching GLUT again. On failure, error holds freeglut's
// message.
bool glutFontsInit(const char* displayName, std::string* error = nullptr);

// Waits for the thread glutFontsStart began, if one runs, and settles its
// result; starts nothing. For an end that comes before the text was needed.
void glutFontsJoin();

// True once glutFontsInit has succeeded; text is drawn only then.
bool glutFontsReady();
