// The font records as the GLUT library lays them out: a name, a glyph count,
// a height, a table of glyphs (each its advance width, then its rows, bottom
// first, packed a byte per 8 pixels), and the glyphs' origin. The layout is
// checked against what the fonts must be before any glyph is drawn. Depends
// on GL, GLUT's header and dlsym.
#include "LibraryFonts.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <dlfcn.h>

#include <cstring>

namespace {

struct FontRecord {
    const char* name;
    int quantity;
    int height;
    const GLubyte** characters;
    float xorig, yorig;
};

struct LibraryFont {
    const char* symbol;     // the record's name in the library
    const char* nameStart;  // how its X font name begins
    int width;              // every glyph's advance: the fonts are fixed
    const FontRecord* record;
};

LibraryFont fonts[] = {
    {"fgFontFixed8x13", "-misc-fixed-medium-r-normal--13-", 8, nullptr},
    {"fgFontFixed9x15", "-misc-fixed-medium-r-normal--15-", 9, nullptr},
};

const FontRecord* recordOf(void* font) {
    if (font == GLUT_BITMAP_8_BY_13) return fonts[0].record;
    if (font == GLUT_BITMAP_9_BY_15) return fonts[1].record;
    return nullptr;
}

// Whether a record reads as the fixed font it must be: its name, 256 glyphs,
// each present with the font's advance, a height and origin a glyph of its
// size can have.
bool plausible(const FontRecord& r, const LibraryFont& font) {
    if (r.name == nullptr || std::strncmp(r.name, font.nameStart, std::strlen(font.nameStart)) != 0) return false;
    if (r.quantity != 256 || r.height < 13 || r.height > 20 || r.characters == nullptr) return false;
    if (!(r.xorig >= 0 && r.xorig < 8 && r.yorig >= 0 && r.yorig < 8)) return false;
    for (int c = 0; c < 256; ++c) {
        if (r.characters[c] == nullptr || r.characters[c][0] != font.width) return false;
    }
    return true;
}

}  // namespace

bool readLibraryFonts(std::string* error) {
    for (LibraryFont& font : fonts) {
        const auto* record = static_cast<const FontRecord*>(dlsym(RTLD_DEFAULT, font.symbol));
        if (record == nullptr) {
            *error = std::string("the GLUT library has no font ") + font.symbol;
            return false;
        }
        if (!plausible(*record, font)) {
            *error = std::string("the GLUT library's font ") + font.symbol + " is not laid out as expected";
            return false;
        }
    }
    // Both or neither.
    for (LibraryFont& font : fonts) font.record = static_cast<const FontRecord*>(dlsym(RTLD_DEFAULT, font.symbol));
    return true;
}

void libraryCharacter(void* font, int character) {
    const FontRecord* r = recordOf(font);
    if (r == nullptr || character < 1 || character > 255) return;
    const GLubyte* glyph = r->characters[character];
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBitmap(glyph[0], r->height, r->xorig, r->yorig, static_cast<float>(glyph[0]), 0.0f, glyph + 1);
    glPopClientAttrib();
}

int libraryCharacterWidth(void* font, int character) {
    const FontRecord* r = recordOf(font);
    if (r == nullptr || character < 1 || character > 255) return 0;
    return r->characters[character][0];
}

int libraryFontHeight(void* font) {
    const FontRecord* r = recordOf(font);
    return r == nullptr ? 0 : r->height;
}
