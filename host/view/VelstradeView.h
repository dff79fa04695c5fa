// The saver's view: builds the shared traffic world when it is made and runs
// one frame step of it per redraw into its OpenGL surface, an NQOpenGLView.
// Depends on the host's view classes and on sim/ (world build, frame step,
// event log). No X11 here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "host/view/DamageFrames.h"
#include "host/view/Toolkit.h"

// The drawing surface: an OpenGL view that is not opaque.
class NQOpenGLView : public OpenGLView {
public:
    bool isOpaque() const override { return false; }
};

class VelstradeView : public ScreenSaverView {
public:
    // Single buffer, 16-bit depth, accelerated, closest match.
    static constexpr std::uint32_t pixelFormatAttributes[] = {
        pfaAccelerated, pfaDepthSize, 16, pfaMinimumPolicy, pfaClosestPolicy, 0,
    };
    static constexpr double animationIntervalSeconds = 0.0001;

    // The host's creation: the view, or null when it cannot be made. A view
    // given up on the way is destroyed here; its teardown finds no surface.
    // The world it builds is seeded with `worldSeed`, or from the clock.
    static std::unique_ptr<VelstradeView> create(ViewWindow* window, Rect frame, bool isPreview,
                                                 std::optional<unsigned> worldSeed = std::nullopt);

    VelstradeView(ViewWindow* window, std::optional<unsigned> worldSeed)
        : ScreenSaverView(window), worldSeed_(worldSeed) {}
    ~VelstradeView() override;  // teardown

    bool initWithFrame(Rect frame, bool isPreview);
    void setFrameSize(Size size) override;
    void startAnimation() override { ScreenSaverView::startAnimation(); }
    void stopAnimation() override { ScreenSaverView::stopAnimation(); }
    void animateOneFrame() override;
    void drawRect(Rect dirty) override;
    bool hasConfigureSheet() const override { return false; }
    View* configureSheet() override { return nullptr; }
    OpenGLContext* presentingContext() const override { return glView ? glView->openGLContext() : nullptr; }

    void setUpOpenGL();

    // Takes what decides damage redraw (damageRedrawOn): --full-redraw and
    // the renderer, read with the context current; the window's way of
    // presenting is asked at every frame.
    void chooseRedraw(bool fullRedraw);
    DamageFrames* damageFrames() override { return &damage_; }
    const DamageRedraw& damageRedraw() const { return damage_.record; }

    NQOpenGLView* surface() const { return glView.get(); }
    int frameCounter() const { return hitCount; }

    // Wall time of the world build at this view's creation.
    double worldBuildSeconds() const { return worldBuildSeconds_; }

private:
    std::unique_ptr<NQOpenGLView> glView;
    int hitCount = 0;
    std::optional<unsigned> worldSeed_;
    double worldBuildSeconds_ = 0;
    DamageFrames damage_;
};
