// The view tree of our host: a rectangle in its window, a parent, children,
// and a "needs display" mark that the engine turns into drawRect calls.
// Stands in for the window toolkit's view class. No X11 here: a view reaches
// its window only through HostWindow (HostWindow.h).
#pragma once

#include <vector>

struct Size {
    float width = 0;
    float height = 0;
};

struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    Size size() const { return {width, height}; }
};

// The rectangle with origin (0, 0) and size 0 x 0.
constexpr Rect zeroRect{};

class HostWindow;

class View {
public:
    View() = default;
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Sets the frame; a view made this way has no parent yet.
    void initWithFrame(Rect frame) { frame_ = frame; }
    Rect frame() const { return frame_; }
    Rect bounds() const { return {0, 0, frame_.width, frame_.height}; }

    // Takes the new size and keeps the origin.
    virtual void setFrameSize(Size size);

    // The child is not owned: whoever made it keeps it and takes it out
    // again with removeFromSuperview before it goes.
    void addSubview(View* child);
    void removeFromSuperview();
    View* superview() const { return superview_; }
    const std::vector<View*>& subviews() const { return subviews_; }

    // The window of the tree's root view; null for a view in no window.
    HostWindow* window() const;
    void setWindow(HostWindow* window) { window_ = window; }

    // Redraw requests coalesce: any number of marks give one drawRect at the
    // next displayIfNeeded.
    void setNeedsDisplay(bool flag) { needsDisplay_ = flag; }
    bool needsDisplay() const { return needsDisplay_; }
    // Calls drawRect with the bounds when marked; answers whether it drew.
    bool displayIfNeeded();

    virtual void drawRect(Rect dirty);
    virtual bool isOpaque() const { return true; }

private:
    Rect frame_;
    View* superview_ = nullptr;
    std::vector<View*> subviews_;
    HostWindow* window_ = nullptr;
    bool needsDisplay_ = false;
};
