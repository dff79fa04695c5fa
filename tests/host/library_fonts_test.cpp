// The Wayland form's text, drawn from the GLUT library's font records with no
// glutInit, against glutBitmapCharacter itself on real Mesa under the test
// run's Xvfb: per font and per case of a table, the same GL calls (the same
// pixel-store state, glBitmap's arguments and bitmap bytes) and the same
// pixels, and the same widths and heights. GL's pixel-store and bitmap calls
// are caught here on their way to libGL, GLUT's as well as ours.
#include "draw/GlutFonts.h"
#include "draw/LibraryFonts.h"
#include "support/GlxWindow.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// One GL call of a glyph's: its name, its arguments, and glBitmap's bytes.
struct GlyphCall {
    std::string fn;
    std::vector<double> args;
    std::vector<unsigned char> bytes;
    bool operator==(const GlyphCall& o) const { return fn == o.fn && args == o.args && bytes == o.bytes; }
};
bool g_catching = false;
std::vector<GlyphCall> g_caught;

template <typename Fn>
Fn real(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The four calls a glyph makes, caught and passed on to libGL. The test
// exports them, so GLUT's own calls come here too.
extern "C" {
void glPushClientAttrib(GLbitfield mask) {
    if (g_catching) g_caught.push_back({"glPushClientAttrib", {double(mask)}, {}});
    real<void (*)(GLbitfield)>("glPushClientAttrib")(mask);
}
void glPopClientAttrib() {
    if (g_catching) g_caught.push_back({"glPopClientAttrib", {}, {}});
    real<void (*)()>("glPopClientAttrib")();
}
void glPixelStorei(GLenum name, GLint value) {
    if (g_catching) g_caught.push_back({"glPixelStorei", {double(name), double(value)}, {}});
    real<void (*)(GLenum, GLint)>("glPixelStorei")(name, value);
}
void glBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
              const GLubyte* bitmap) {
    if (g_catching) {
        // Rows a byte apart (the unpack alignment of 1 both set).
        const std::size_t size = static_cast<std::size_t>((width + 7) / 8) * static_cast<std::size_t>(height);
        g_caught.push_back({"glBitmap",
                            {double(width), double(height), xorig, yorig, xmove, ymove},
                            std::vector<unsigned char>(bitmap, bitmap + size)});
    }
    real<void (*)(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)>("glBitmap")(
        width, height, xorig, yorig, xmove, ymove, bitmap);
}
}

namespace {

constexpr int windowWidth = 320, windowHeight = 240;
constexpr int charactersALine = 32;

struct TextCase {
    const char* name;
    std::vector<int> characters;  // as the draw layer hands them to GLUT
    bool lit;                     // whether any pixel must be drawn
};

// A string as outtext hands it over: each byte as a signed char.
std::vector<int> asDrawn(const std::string& text) {
    std::vector<int> out;
    for (char c : text) out.push_back(static_cast<signed char>(c));
    return out;
}

std::vector<int> codes(int first, int last) {
    std::vector<int> out;
    for (int c = first; c <= last; ++c) out.push_back(c);
    return out;
}

std::vector<TextCase> textCases() {
    std::string printable, high;
    for (int c = 0x20; c < 0x7f; ++c) printable += static_cast<char>(c);
    for (int c = 0x80; c <= 0xff; ++c) high += static_cast<char>(c);
    return {
        {"Empty", {}, false},
        {"PrintableAscii", asDrawn(printable), true},
        {"BytesFrom0x80AsTheDrawLayerPassesThem", asDrawn(high), false},
        {"EveryCode1To255", codes(1, 255), true},
        {"OutOfRangeCodes", {0, -1, 256, 1000}, false},
        {"AFpsLine", asDrawn("FPS: 59.9  view 1: 1600x900"), true},
    };
}

struct FontCase {
    const char* name;
    void* font;
};
const FontCase fontCases[] = {{"Fixed8x13", GLUT_BITMAP_8_BY_13}, {"Fixed9x15", GLUT_BITMAP_9_BY_15}};

class LibraryFonts : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run through scripts/test.sh";
        window_ = std::make_unique<GlxWindow>(windowWidth, windowHeight);
        ASSERT_TRUE(window_->ok()) << window_->error();
        std::string error;
        ASSERT_TRUE(glutFontsInit(nullptr, &error)) << error;
        ASSERT_TRUE(readLibraryFonts(&error)) << error;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, windowWidth, 0, windowHeight, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 0);
    }

    // The characters drawn one way, 32 a line from the top left; the calls
    // caught and the frame read back.
    template <typename Draw>
    std::vector<std::uint8_t> draw(const std::vector<int>& characters, Draw character,
                                   std::vector<GlyphCall>* calls) {
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(1, 1, 1);
        g_caught.clear();
        g_catching = true;
        for (std::size_t i = 0; i < characters.size(); ++i) {
            if (i % charactersALine == 0) {
                glRasterPos2f(2, static_cast<float>(windowHeight - 20 - 18 * static_cast<int>(i / charactersALine)));
            }
            character(characters[i]);
        }
        g_catching = false;
        *calls = g_caught;
        return window_->readPixels();
    }

    std::unique_ptr<GlxWindow> window_;
};

bool anyLit(const std::vector<std::uint8_t>& frame) {
    for (std::uint8_t b : frame) {
        if (b != 0) return true;
    }
    return false;
}

TEST_F(LibraryFonts, DrawTheCallsAndPixelsOfGlutBitmapCharacter) {
    for (const FontCase& f : fontCases) {
        for (const TextCase& t : textCases()) {
            SCOPED_TRACE(std::string(f.name) + " " + t.name);
            std::vector<GlyphCall> glutCalls, libraryCalls;
            const auto byGlut = draw(t.characters, [&](int c) { glutBitmapCharacter(f.font, c); }, &glutCalls);
            const auto byLibrary = draw(t.characters, [&](int c) { libraryCharacter(f.font, c); }, &libraryCalls);
            EXPECT_EQ(anyLit(byGlut), t.lit);
            EXPECT_TRUE(glutCalls == libraryCalls) << glutCalls.size() << " calls by GLUT, " << libraryCalls.size()
                                                   << " from the records";
            EXPECT_TRUE(byGlut == byLibrary) << "the pixels differ";
        }
    }
}

TEST_F(LibraryFonts, MeasureAsGlut) {
    for (const FontCase& f : fontCases) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(libraryFontHeight(f.font), glutBitmapHeight(f.font));
        for (int c = -1; c <= 256; ++c) {
            EXPECT_EQ(libraryCharacterWidth(f.font, c), glutBitmapWidth(f.font, c)) << "character " << c;
        }
    }
}

}  // namespace
