// The window toolkit and screen-saver engine that the saver's view expects,
// as our host stands in for them: the view tree with its redraw marks, the
// screen-saver view with its animation interval, the OpenGL surface view, and
// what a view needs of its window and of the GL system behind it (pixel
// formats, contexts). The X11/GLX host (host/x11), the Wayland/EGL host
// (host/wayland) and the null host (host/engine/NullHost.h) implement the
// window side. No window system here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// ---- Geometry and the view tree -------------------------------------------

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

class ViewWindow;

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
    ViewWindow* window() const;
    void setWindow(ViewWindow* window) { window_ = window; }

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
    ViewWindow* window_ = nullptr;
    bool needsDisplay_ = false;
};

// ---- What a view needs of its window ---------------------------------------

class OpenGLPixelFormat;
struct PixelBox;

// How a window's finished frames reach the screen.
enum class Presenting {
    asDrawn,      // drawn where the screen shows them (one buffer); frames end with glFlush
    wholeFrames,  // drawn in a back buffer and swapped in whole: the back buffer keeps nothing
    boxes,        // drawn in a back buffer that keeps them, and copied out box by box
};

// An OpenGL context bound to the window of the host it came from.
class OpenGLContext {
public:
    virtual ~OpenGLContext() = default;
    // Afterwards GL calls on this thread draw into the window.
    virtual void makeCurrentContext() = 0;
    // Follows the window's new size.
    virtual void update() = 0;
    // Hands the finished frame to the screen whole: a swap or a copy of the
    // whole back buffer, nothing more when frames are drawn as shown.
    virtual void flushBuffer() = 0;
    // Hands only these window boxes of it to the screen (boxes presenting).
    virtual void flushBoxes(const std::vector<PixelBox>&) { flushBuffer(); }
    // May change once, when a back buffer turns out not to keep its frames.
    virtual Presenting presenting() const { return Presenting::asDrawn; }
};

// The GL side of a view window.
class GlPlatform {
public:
    virtual ~GlPlatform() = default;
    // A pixel format for a zero-terminated attribute list (the words are
    // PixelFormatAttribute, below), or null when the window can take none.
    virtual std::unique_ptr<OpenGLPixelFormat> choosePixelFormat(const std::uint32_t* attributes) = 0;
    // A context for the pixel format, or null.
    virtual std::unique_ptr<OpenGLContext> createContext(const OpenGLPixelFormat& format) = 0;
};

// A pixel format: which platform made it, and its platform data.
class OpenGLPixelFormat {
public:
    explicit OpenGLPixelFormat(GlPlatform& platform) : platform_(platform) {}
    virtual ~OpenGLPixelFormat() = default;
    OpenGLPixelFormat(const OpenGLPixelFormat&) = delete;
    OpenGLPixelFormat& operator=(const OpenGLPixelFormat&) = delete;
    GlPlatform& platform() const { return platform_; }

    // The toolkit's initWithAttributes: on the window the view lives in.
    static std::unique_ptr<OpenGLPixelFormat> initWithAttributes(const std::uint32_t* attributes,
                                                                 ViewWindow* window);

private:
    GlPlatform& platform_;
};

// The window a view tree is shown in.
class ViewWindow {
public:
    virtual ~ViewWindow() = default;
    virtual Size size() const = 0;
    // False once the window is gone: views can no longer be made in it.
    virtual bool usable() const = 0;
    virtual GlPlatform& gl() = 0;
    // The refresh rate of the monitor the window is shown on, in hertz; 0
    // when nobody can say (the engine then paces at 60).
    virtual double refreshHz() const { return 0; }
    // How long before its slot a frame may start: where the screen asks for
    // each frame, the jitter of its asking, so that a frame asked a little
    // early is not held back (the slots, a period apart, still bound the
    // rate to the refresh).
    virtual double frameSlackSeconds() const { return 0; }
    // Whether anybody can see the window now. The engine draws no frame in
    // a window that cannot be seen, and the world takes no step for it.
    virtual bool canBeSeen() const { return true; }
    // Whether the screen takes the window's next frame now. A compositor
    // that paces its clients asks for each frame (a Wayland frame callback):
    // until it does, the engine draws no frame there and does not wake for
    // it, and the window still counts as seen.
    virtual bool wantsFrame() const { return true; }
};

// ---- The screen-saver view -------------------------------------------------

// A view made for one window, with an animation interval that the
// engine (host/engine/Engine.h) ticks at while it animates.
struct DamageFrames;

class ScreenSaverView : public View {
public:
    explicit ScreenSaverView(ViewWindow* window) { setWindow(window); }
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

    // The context the engine hands each redrawn frame to the screen through
    // (and draws its overlay on); null: the view presents nothing.
    virtual OpenGLContext* presentingContext() const { return nullptr; }
    // The view's damage record, which the engine's frame hooks
    // (host/view/DamageFrames.h) send and present; null: the view's frames
    // go straight to GL as drawn.
    virtual DamageFrames* damageFrames() { return nullptr; }

private:
    bool isPreview_ = false;
    bool animating_ = false;
    double intervalSeconds_ = 1.0 / 30.0;
};

// ---- The OpenGL surface view -----------------------------------------------

// Attribute words of a pixel format list; a zero word ends the list.
enum PixelFormatAttribute : std::uint32_t {
    pfaDoubleBuffer = 5,
    pfaDepthSize = 12,      // takes a value: bits
    pfaMinimumPolicy = 51,
    pfaAccelerated = 73,
    pfaClosestPolicy = 74,
};

class OpenGLView : public View {
public:
    OpenGLView() = default;
    ~OpenGLView() override;

    // The toolkit's initWithFrame:pixelFormat:. A null pixel format, or one
    // that gives no context, answers false.
    bool initWithFrame(Rect frame, const OpenGLPixelFormat* format);

    OpenGLContext* openGLContext() const { return context_.get(); }

private:
    std::unique_ptr<OpenGLContext> context_;
};
