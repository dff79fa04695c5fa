// GLUT initialisation: once per process, on the display the caller names,
// here or on a thread of its own, failures reported instead of ending the
// process. Each case runs in a forked child (the parent never touches GLUT),
// so each starts from a fresh process.
#include "draw/GlutFonts.h"
#include "draw/OpenGLDraw2D.h"
#include "glrec/GlRecorder.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <cstdlib>

namespace {

// Runs a test body in a child process and carries its verdict back through the exit status. Failed
// expectations in the child don't reach the parent by themselves, so the child exits with 1 if
// there were any, and the parent expects 0. The body is a single macro argument: a comma outside
// parentheses, as in "int a, b;", would split it.
#define IN_FRESH_PROCESS(body)                                                  \
    EXPECT_EXIT(                                                                \
        {                                                                       \
            body;                                                               \
            std::exit(::testing::Test::HasFailure() ? 1 : 0);                   \
        },                                                                      \
        ::testing::ExitedWithCode(0), "")

// The second call names another display and still returns true, because it reports the first
// start's result; its own name is ignored.
TEST(GlutFonts, InitialisesOnceOnTheNamedDisplay) {
    IN_FRESH_PROCESS({
        EXPECT_FALSE(glutFontsReady());
        EXPECT_TRUE(glutFontsInit(":7"));
        EXPECT_TRUE(glutFontsReady());
        EXPECT_EQ(glrec::glutInitDisplay(), ":7");
        EXPECT_TRUE(glutFontsInit(":8"));
        EXPECT_EQ(glrec::glutInitCalls(), 1);
        EXPECT_EQ(glrec::glutInitDisplay(), ":7");
    });
}

TEST(GlutFonts, NullDisplayLeavesTheChoiceToGlut) {
    IN_FRESH_PROCESS({
        EXPECT_TRUE(glutFontsInit(nullptr));
        EXPECT_EQ(glrec::glutInitDisplay(), "");
    });
}

// The failure has to be arranged before the first attempt, as that is the only one to reach
// glutInit. The second call returns the stored message with the count still at 1.
TEST(GlutFonts, FailureIsReportedAndSticks) {
    IN_FRESH_PROCESS({
        glrec::failGlutInitWith("failed to open display ':99'");
        std::string error;
        EXPECT_FALSE(glutFontsInit(":99", &error));
        EXPECT_EQ(error, "failed to open display ':99'");
        EXPECT_FALSE(glutFontsReady());
        std::string again;
        EXPECT_FALSE(glutFontsInit(":99", &again));
        EXPECT_EQ(again, error);
        EXPECT_EQ(glrec::glutInitCalls(), 1);
        glrec::reset();
        outtext("no font yet");
        EXPECT_TRUE(glrec::calls().empty());
    });
}

// A new thread inherits its creator's signal mask, so the test looks at both sides: SIGTERM
// blocked on the GLUT thread, yet open on the caller's. The recorder's thread and counts are read
// only after glutFontsInit has waited for the start. A later start changes nothing.
TEST(GlutFonts, StartedOnAThreadOfItsOwnWithSignalsBlocked) {
    IN_FRESH_PROCESS({
        glutFontsStart(":7");
        sigset_t mask;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        EXPECT_FALSE(sigismember(&mask, SIGTERM));  // the caller's mask is as it was
        EXPECT_TRUE(glutFontsInit(":8"));           // waits for the start; the start's display
        EXPECT_TRUE(glutFontsReady());
        EXPECT_EQ(glrec::glutInitCalls(), 1);
        EXPECT_EQ(glrec::glutInitDisplay(), ":7");
        EXPECT_FALSE(pthread_equal(glrec::glutInitThread(), pthread_self()));
        EXPECT_TRUE(glrec::glutInitBlockedTerm());
        glutFontsStart(":9");
        EXPECT_TRUE(glutFontsInit(nullptr));
        EXPECT_EQ(glrec::glutInitCalls(), 1);
    });
}

// After an init on this thread, a start must not run GLUT again.
TEST(GlutFonts, InitOnTheCallersThreadWhenNotStarted) {
    IN_FRESH_PROCESS({
        EXPECT_TRUE(glutFontsInit(":7"));
        EXPECT_TRUE(pthread_equal(glrec::glutInitThread(), pthread_self()));
        glutFontsStart(":8");
        EXPECT_EQ(glrec::glutInitCalls(), 1);
    });
}

// The first readiness check holds whether the thread is still running or has already failed, so it
// doesn't depend on timing.
TEST(GlutFonts, FailureOnTheThreadIsReportedByInit) {
    IN_FRESH_PROCESS({
        glrec::failGlutInitWith("failed to open display ':99'");
        glutFontsStart(":99");
        EXPECT_FALSE(glutFontsReady());
        std::string error;
        EXPECT_FALSE(glutFontsInit(":99", &error));
        EXPECT_EQ(error, "failed to open display ':99'");
        EXPECT_FALSE(glutFontsReady());
        EXPECT_FALSE(pthread_equal(glrec::glutInitThread(), pthread_self()));
        glrec::reset();
        outtext("no font");
        EXPECT_TRUE(glrec::calls().empty());
    });
}

// Only the characters are dropped: outtextxy still sets the raster position, which is the one call
// recorded. Drawing text doesn't start GLUT by itself either.
TEST(GlutFonts, TextBeforeInitDrawsNothing) {
    IN_FRESH_PROCESS({
        glrec::reset();
        outtext("early");
        outtextxy(1, 2, "early");
        ASSERT_EQ(glrec::calls().size(), 1u);
        EXPECT_EQ(glrec::calls()[0].fn, glrec::Fn::RasterPos2f);
        EXPECT_EQ(glrec::glutInitCalls(), 0);
    });
}

}  // namespace
