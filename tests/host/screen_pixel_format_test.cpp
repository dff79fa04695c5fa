// The screen's pixel format on the test run's Xvfb with Mesa: the configs GLX
// pre-filters give the config that the whole table gives, for every kind of
// window the saver draws in, from far fewer attribute reads; and a window
// handed the screen's format answers the view's request with it.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <cstdlib>
#include <vector>

#include "host/view/VelstradeView.h"
#include "host/x11/ScreenPixelFormat.h"
#include "host/x11/X11ViewWindow.h"

namespace {

class ScreenPixelFormatTest : public ::testing::Test {
protected:
    // One connection for the whole test program, never closed: closing
    // the last connection that set up GLX unloads Mesa's driver, whose
    // process-lifetime allocations would then be reported as leaks of an
    // unknown module. The saver keeps its connection to the end likewise.
    static void SetUpTestSuite() {
        if (std::getenv("DISPLAY") != nullptr && shared == nullptr) shared = XOpenDisplay(nullptr);
    }
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display: run through scripts/test.sh";
        display = shared;
        ASSERT_NE(nullptr, display);
        trapXErrors();
    }
    static inline Display* shared = nullptr;
    Display* display = nullptr;
};

struct WindowKind {
    const char* name;
    unsigned long visual;
    bool secondBuffer;
};

// Own window (any visual), -db, the root window, and a window given by id
// (what -window-id meets) on visuals spread over the screen's list, with
// every depth it has: Mesa's Xvfb screen has hundreds, one per config.
std::vector<WindowKind> windowKinds(Display* d) {
    std::vector<WindowKind> kinds = {{"own window", 0, false},
                                     {"own window -db", 0, true},
                                     {"root", XVisualIDFromVisual(DefaultVisual(d, 0)), false},
                                     {"root -db", XVisualIDFromVisual(DefaultVisual(d, 0)), true}};
    XVisualInfo pattern = {};
    pattern.screen = 0;
    int count = 0;
    XVisualInfo* visuals = XGetVisualInfo(d, VisualScreenMask, &pattern, &count);
    const int step = count / 12 + 1;
    for (int i = 0; i < count; ++i) {
        if (i % step != 0 && i != count - 1 && visuals[i].depth == DefaultDepth(d, 0)) continue;
        kinds.push_back({"-window-id", visuals[i].visualid, false});
        kinds.push_back({"-window-id -db", visuals[i].visualid, true});
    }
    XFree(visuals);
    return kinds;
}

TEST_F(ScreenPixelFormatTest, PreFilteredChoiceIsTheWholeTablesForEveryWindowKind) {
    int chosen = 0;
    for (const WindowKind& kind : windowKinds(display)) {
        SCOPED_TRACE(::testing::Message() << kind.name << " visual 0x" << std::hex << kind.visual);
        const ScreenPixelFormat filtered = chooseScreenPixelFormat(
            display, 0, VelstradeView::pixelFormatAttributes, kind.secondBuffer, kind.visual, ConfigRead::preFiltered);
        const ScreenPixelFormat whole = chooseScreenPixelFormat(
            display, 0, VelstradeView::pixelFormatAttributes, kind.secondBuffer, kind.visual, ConfigRead::wholeTable);
        ASSERT_TRUE(filtered.glx);
        EXPECT_EQ(whole.configId, filtered.configId);
        EXPECT_EQ(whole.visualId, filtered.visualId);
        EXPECT_EQ(whole.configDouble, filtered.configDouble);
        EXPECT_LT(filtered.attributeReads, whole.attributeReads);
        if (filtered.config != nullptr) ++chosen;
        if (kind.visual == 0) {
            // Any visual: the choice is the saver's own window, and it fits.
            ASSERT_NE(nullptr, filtered.config);
            EXPECT_EQ(kind.secondBuffer, filtered.configDouble);
            EXPECT_LT(filtered.attributeReads, whole.attributeReads / 3);
        }
    }
    EXPECT_GE(chosen, 4);  // the own and root kinds at least found a config
}

// A window on the screen's chosen visual, made by the test.
::Window windowOn(Display* d, const ScreenPixelFormat& format) {
    XVisualInfo* vi = glXGetVisualFromFBConfig(d, format.config);
    XSetWindowAttributes wa = {};
    wa.colormap = XCreateColormap(d, RootWindow(d, 0), vi->visual, AllocNone);
    const ::Window w = XCreateWindow(d, RootWindow(d, 0), 0, 0, 64, 48, 0, vi->depth, InputOutput, vi->visual,
                                     CWColormap, &wa);
    XFree(vi);
    return w;
}

TEST_F(ScreenPixelFormatTest, WindowAnswersTheViewWithTheScreensFormatAndChoosesAgainOnlyForAnotherList) {
    const ScreenPixelFormat format =
        chooseScreenPixelFormat(display, 0, VelstradeView::pixelFormatAttributes, false);
    ASSERT_NE(nullptr, format.config);
    const ::Window w = windowOn(display, format);
    X11ViewWindow window(display, w, format);

    ASSERT_NE(nullptr, window.choosePixelFormat(VelstradeView::pixelFormatAttributes));
    EXPECT_EQ(format.configId, window.screenFormat().configId);
    EXPECT_EQ(format.attributeReads, window.screenFormat().attributeReads);  // not read again

    // Asked for a second buffer, the window needs a format of its own.
    const std::uint32_t doubleList[] = {pfaDoubleBuffer, pfaDepthSize, 16, pfaMinimumPolicy, 0};
    ASSERT_NE(nullptr, window.choosePixelFormat(doubleList));
    EXPECT_TRUE(window.screenFormat().request.doubleBuffer);
    XDestroyWindow(display, w);
    XSync(display, False);
}

}  // namespace
