// GLUT is used only for its bitmap fonts, which need glutInit once per process.
// freeglut ends the process on its errors (no display, a second glutInit, a
// character before init); this unit initialises it once, on the display the
// caller names, and reports failure instead. glutInit opens a connection of
// its own and sets up GL on it, which takes tens of milliseconds; a caller
// may start it on a thread and go on with its own start-up meanwhile.
// Without an X display the same fonts come from the GLUT library's records
// instead (draw/LibraryFonts.h), with the same pixels and no glutInit.
// Depends on GLUT, the library's fonts and POSIX threads.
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

// The text's fonts read from the GLUT library, with no X display and no
// glutInit. As with the others, the first start, init or this decides; on
// failure, error says why.
bool glutFontsFromLibrary(std::string* error = nullptr);

// True once glutFontsInit or glutFontsFromLibrary has succeeded; text is
// drawn only then.
bool glutFontsReady();

// The text's glyphs and their sizes as glutBitmapCharacter,
// glutBitmapWidth and glutBitmapHeight give them: GLUT's own calls after
// glutInit, the library's records after glutFontsFromLibrary.
void fontCharacter(void* font, int character);
int fontCharacterWidth(void* font, int character);
int fontHeight(void* font);
