// GLUT's 8 x 13 and 9 x 15 bitmap fonts without GLUT's start-up: the glyphs
// are read from the font records the GLUT library the program is linked
// with exports, and drawn with the glBitmap call, and the pixel-store state
// around it, that glutBitmapCharacter makes; so the pixels are GLUT's, and
// no X display is needed. Depends on GL, GLUT's header and the dynamic linker.
#pragma once

#include <string>

// Finds and checks the two fonts' records; false with `error` set when the
// library exports none, or records laid out otherwise than expected.
bool readLibraryFonts(std::string* error);

// As glutBitmapCharacter, glutBitmapWidth and glutBitmapHeight, for
// GLUT_BITMAP_8_BY_13 and GLUT_BITMAP_9_BY_15 once readLibraryFonts has
// succeeded: a character outside 1 ... 255, or another font, draws nothing
// and measures 0.
void libraryCharacter(void* font, int character);
int libraryCharacterWidth(void* font, int character);
int libraryFontHeight(void* font);
