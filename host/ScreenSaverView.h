// The screen-saver view base class: a view made for one host window, with an
// animation interval that the engine (Engine.h) ticks at while it animates.
// Stands in for the screen-saver engine's view class. No X11 here.
#pragma once

#include "host/HostWindow.h"
#include "host/View.h"

class ScreenSaverView : public View {
public:
    explicit ScreenSaverView(HostWindow* window) { setWindow(window); }
    ~ScreenSaverView() override = default;

    // Answers false, and the view is given up, when there is no usable window.
    bool initWithFrame(Rect frame, bool isPreview);
    bool isPreview() const { return isPreview_; }

    void setAnimationTimeInterval(double seconds) { intervalSeconds_ = seconds; }
    double animationTimeInterval() const { return intervalSeconds_; }

    virtual void startAnimation() { animating_ = true; }
    virtual void stopAnimation() { animating_ = false; }
    bool isAnimating() const { return animating_; }

    // The tick; the base class does nothing.
    virtual void animateOneFrame() {}

    virtual bool hasConfigureSheet() const { return false; }
    virtual View* configureSheet() { return nullptr; }

private:
    bool isPreview_ = false;
    bool animating_ = false;
    double intervalSeconds_ = 1.0 / 30.0;
};
