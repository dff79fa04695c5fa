// The saver's view: creation in its fixed order, resize, tick, redraw,
// teardown. Depends on the host view classes, GL/GLU for the resize, and
// sim/ for the world build, the frame step and the event log.
#include "host/view/VelstradeView.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <chrono>

#include "sim/EventLog.h"
#include "sim/FrameStep.h"
#include "sim/WorldBuild.h"

#include "host/view/NoX11.h"

std::unique_ptr<VelstradeView> VelstradeView::create(ViewWindow* window, Rect frame, bool isPreview,
                                                     std::optional<unsigned> worldSeed) {
    auto view = std::make_unique<VelstradeView>(window, worldSeed);
    if (!view->initWithFrame(frame, isPreview)) return nullptr;
    return view;
}

bool VelstradeView::initWithFrame(Rect frame, bool isPreview) {
    if (!ScreenSaverView::initWithFrame(frame, isPreview)) return false;

    // Held for this call only; a null format goes on to the surface as it is.
    std::unique_ptr<OpenGLPixelFormat> format =
        OpenGLPixelFormat::initWithAttributes(pixelFormatAttributes, window());
    auto surface = std::make_unique<NQOpenGLView>();
    if (surface->initWithFrame(zeroRect, format.get())) glView = std::move(surface);
    if (!glView) {
        logText("Couldn't initialize OpenGL view.");
        return false;  // the world store is left as it was
    }

    const auto start = std::chrono::steady_clock::now();
    if (worldSeed_) {
        buildWorld(hitCount, *worldSeed_);
    } else {
        buildWorld(hitCount);
    }
    worldBuildSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    addSubview(glView.get());
    setUpOpenGL();
    setAnimationTimeInterval(animationIntervalSeconds);
    return true;
}

void VelstradeView::setUpOpenGL() { glView->openGLContext()->makeCurrentContext(); }

void VelstradeView::setFrameSize(Size size) {
    ScreenSaverView::setFrameSize(size);
    glView->setFrameSize(size);
    glView->openGLContext()->makeCurrentContext();
    glViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const float aspect = size.width / size.height;  // single precision, as drawn
    gluPerspective(45.0, static_cast<double>(aspect), static_cast<double>(0.1f), 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glView->openGLContext()->update();
    setDamageViewport(damage_.record, static_cast<int>(size.width), static_cast<int>(size.height));
}

void VelstradeView::chooseRedraw(bool fullRedraw) {
    glView->openGLContext()->makeCurrentContext();
    chooseDamageRedraw(damage_, fullRedraw, glView->openGLContext()->presenting());
}

void VelstradeView::animateOneFrame() { setNeedsDisplay(true); }

void VelstradeView::drawRect(Rect dirty) {
    ScreenSaverView::drawRect(dirty);
    glView->openGLContext()->makeCurrentContext();
    frameStep(hitCount);
}

VelstradeView::~VelstradeView() {
    if (glView) {
        glView->removeFromSuperview();
        glView.reset();
    }
}
