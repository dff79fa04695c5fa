// GLUT is used only for its bitmap fonts, which need glutInit once per process.
// freeglut ends the process on its errors (no display, a second glutInit, a
// character before init); this unit initialises it once, on the display the
// caller names, and reports failure instead. Depends on GLUT only.
#pragma once

#include <string>

// Initialises GLUT on displayName (null: $DISPLAY). The first call decides:
// later calls return its result without touching GLUT again. On failure,
// error holds freeglut's message.
bool glutFontsInit(const char* displayName, std::string* error = nullptr);

// True once glutFontsInit has succeeded; text is drawn only then.
bool glutFontsReady();
