// bare_glx WIDTH HEIGHT geometry|clear|boxes|scaled-boxes|car-boxes [FRAMES]: the benchmark's
// floor. A bare GLX program with no host: a window of WIDTH x HEIGHT on the
// config the saver chooses for its mode (the same buffers, so the same cost
// per pixel), a direct context, and a frame every 1/60 s until FRAMES
// frames or SIGTERM.
//  - geometry: each frame is the saver's own frame step (sim/, drawing with
//    draw/ and GLUT's fonts), on a world built from seed 1, so it issues the
//    same primitives, in the same order, as the saver does per frame; one
//    buffer, as the saver's full redraw;
//  - clear: each frame clears and flushes, nothing else; one buffer;
//  - boxes: the limit for this picture under damage redraw: each frame
//    draws two 60 x 60 boxes (the size of what a car's move damages) into a
//    back buffer and presents only those two with glXCopySubBufferMESA;
//  - scaled-boxes: the same with boxes of 60 x 60 on the saver's 1600 x 900
//    plane, scaled with it to the window (12 x 13 at 320 x 200, 144 x 144
//    at 3840 x 2160), as a car's damage grows with the picture;
//  - car-boxes: the scaled boxes, and in the first of them the one thing of
//    the picture the boxes leave out that costs the most under damage
//    redraw: the ellipse car, drawn as the saver draws it (fillellipse of
//    radii 20 and 15 on the plane, a fan of 361 vertices), moving by half a
//    unit a frame within its box.
// The first frame is followed by XSync (on screen), as the saver does. The
// llvmpipe thread count is chosen the saver's way for the window's size.
// It is measured from outside, by glx_probe. Depends on Xlib, GLX, draw/,
// sim/ and the saver's thread rule and pixel format choice.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "draw/GlutFonts.h"
#include "draw/OpenGLDraw2D.h"
#include "host/view/VelstradeView.h"
#include "host/saver/RasteriserThreads.h"
#include "host/x11/ScreenPixelFormat.h"
#include "sim/FrameStep.h"
#include "sim/WorldBuild.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void onTerm(int) { g_stop = 1; }

void waitForMap(Display* d, Window w) {
    XEvent event;
    do {
        XWindowEvent(d, w, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT geometry|clear|boxes|scaled-boxes|car-boxes [FRAMES]\n",
                     argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    const bool geometry = std::strcmp(argv[3], "geometry") == 0;
    const bool car = std::strcmp(argv[3], "car-boxes") == 0;
    const bool scaled = car || std::strcmp(argv[3], "scaled-boxes") == 0;
    const bool boxes = scaled || std::strcmp(argv[3], "boxes") == 0;
    const int boxWidth = scaled ? 60 * width / 1600 : 60, boxHeight = scaled ? 60 * height / 900 : 60;
    const long frames = argc > 4 ? std::atol(argv[4]) : 0;
    signal(SIGTERM, onTerm);

    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 1;
    Options threadOptions;
    threadOptions.fullRedraw = !boxes;  // whole frames, or boxes
    chooseRasteriserThreads(threadOptions, 60.0, width, height);
    const int screen = DefaultScreen(d);
    const ScreenPixelFormat format =
        chooseScreenPixelFormat(d, screen, VelstradeView::pixelFormatAttributes, boxes);
    if (format.config == nullptr) return 1;
    using CopySubBuffer = void (*)(Display*, GLXDrawable, int, int, int, int);
    const auto copySubBuffer = reinterpret_cast<CopySubBuffer>(
        glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
    if (boxes && (!format.configDouble || copySubBuffer == nullptr)) return 1;
    const GLXFBConfig config = format.config;
    XVisualInfo* vi = glXGetVisualFromFBConfig(d, config);
    XSetWindowAttributes wa = {};
    wa.colormap = XCreateColormap(d, RootWindow(d, screen), vi->visual, AllocNone);
    wa.event_mask = StructureNotifyMask;
    const Window w = XCreateWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, vi->depth, InputOutput, vi->visual,
                                   CWColormap | CWEventMask, &wa);
    XFree(vi);
    XMapWindow(d, w);
    waitForMap(d, w);
    const GLXContext context = glXCreateNewContext(d, config, GLX_RGBA_TYPE, nullptr, True);
    if (context == nullptr) return 1;
    glXMakeCurrent(d, w, context);
    int hitCount = 0;
    if (geometry) {
        if (!glutFontsInit(DisplayString(d))) return 1;
        buildWorld(hitCount, 1);
    }
    glViewport(0, 0, width, height);

    timespec slot;
    clock_gettime(CLOCK_MONOTONIC, &slot);
    for (long frame = 1; !g_stop && (frames == 0 || frame <= frames); ++frame) {
        if (geometry) {
            frameStep(hitCount);  // ends with glFlush
        } else if (boxes) {
            // Two boxes a frame, each a different grey from the last frame's.
            const int at[2][2] = {{width / 4, height / 2}, {3 * width / 4 - 60, height / 3}};
            glEnable(GL_SCISSOR_TEST);
            for (const auto& box : at) {
                glScissor(box[0], box[1], boxWidth, boxHeight);
                const float grey = static_cast<float>(frame % 16) / 16.0f;
                glClearColor(grey, grey, grey, 1);
                glClear(GL_COLOR_BUFFER_BIT);
                if (car && &box == &at[0]) {
                    // The box's centre on the plane (y down), and half a unit further each frame.
                    const float x = static_cast<float>((box[0] + boxWidth / 2.0) * 1600 / width) +
                                    0.5f * static_cast<float>(frame % 16) - 4;
                    const float y = static_cast<float>(900 - (box[1] + boxHeight / 2.0) * 900 / height);
                    initgraph(nullptr, nullptr, nullptr);
                    setfillstyle(filledStyle);
                    glColor3f(0.67f, 0.33f, 0.67f);
                    fillellipse(x, y, 20, 15);
                }
            }
            glDisable(GL_SCISSOR_TEST);
            glFlush();
            if (frame == 1) {
                copySubBuffer(d, w, 0, 0, width, height);
            } else {
                for (const auto& box : at) copySubBuffer(d, w, box[0], box[1], boxWidth, boxHeight);
            }
        } else {
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            glFlush();
        }
        if (frame == 1) XSync(d, False);
        XFlush(d);  // the frame's requests go to the server now, as a program with an event loop sends them
        slot.tv_nsec += 1000000000L / 60;
        if (slot.tv_nsec >= 1000000000L) {
            slot.tv_nsec -= 1000000000L;
            ++slot.tv_sec;
        }
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > slot.tv_sec || (now.tv_sec == slot.tv_sec && now.tv_nsec > slot.tv_nsec)) {
            slot = now;  // late: the next slot starts now
        } else {
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &slot, nullptr) == EINTR && !g_stop) {
            }
        }
    }
    glFinish();
    glXMakeCurrent(d, None, nullptr);
    glXDestroyContext(d, context);
    XDestroyWindow(d, w);
    XSync(d, False);
    return 0;
}
