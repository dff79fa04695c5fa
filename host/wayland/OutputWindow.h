// A view's window on a Wayland compositor, over one whole output at its
// pixels: a layer surface (the background or the overlay) or, where the
// compositor has no layer shell, a fullscreen toplevel. It takes a frame
// when the compositor asks for one and hands it over in wl_shm buffers,
// each updated only where it lacks the latest frame; a frame not called
// back in time means the output is unseen. Depends on libwayland-client,
// the layer-shell and xdg-shell protocols, EGL and GL.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "host/view/Toolkit.h"
#include "host/wayland/SurfaceFrames.h"
#include "host/wayland/WaylandDisplay.h"
#include "host/wayland/WaylandGl.h"

struct zwlr_layer_surface_v1;
struct xdg_surface;
struct xdg_toplevel;
struct wp_viewport;
struct wp_fractional_scale_v1;

// What the window is to the compositor.
enum class WindowRole {
    background,  // the layer above the wallpaper and below every window
    overlay,     // the layer above everything, taking the keyboard
    fullscreen,  // a toplevel made fullscreen on its output: no layer shell
};

// One wl_shm buffer of a surface, with what it lacks of the latest frame.
struct ShmBuffer {
    wl_buffer* buffer = nullptr;
    std::uint8_t* pixels = nullptr;  // XRGB8888, top row first
    std::size_t bytes = 0;
    int width = 0, height = 0;
    bool busy = false;               // the compositor holds it
    BufferContent content;           // what it lacks of the latest frame
};

class OutputWindow : public ViewWindow, public GlPlatform, public FramePresenter {
public:
    // A frame asked for and not called back this long: the output is not
    // shown (covered by a fullscreen window, or off).
    static constexpr double unseenAfterSeconds = 0.5;

    OutputWindow(WaylandDisplay& wayland, WaylandOutput& output, EglDisplay& egl, WindowRole role);
    ~OutputWindow() override;
    OutputWindow(const OutputWindow&) = delete;
    OutputWindow& operator=(const OutputWindow&) = delete;

    // ViewWindow
    Size size() const override { return pixelSize(); }
    bool usable() const override { return !closed_; }
    GlPlatform& gl() override { return *this; }
    // The compositor's frame callbacks pace the view, and the engine's clock
    // at the output's refresh bounds them: KWin's virtual output, which says
    // 60 Hz, calls back 60 to 76 times a second (61.5 on average). A
    // callback up to a quarter of a period before its slot is not held back.
    double refreshHz() const override { return output_.refreshHz; }
    double frameSlackSeconds() const override {
        return output_.refreshHz > 1.0 ? 0.25 / output_.refreshHz : 0.25 / 60.0;
    }
    bool canBeSeen() const override;
    bool wantsFrame() const override { return size_.configured && frameAsked_; }

    // GlPlatform
    std::unique_ptr<OpenGLPixelFormat> choosePixelFormat(const std::uint32_t* attributes) override;
    std::unique_ptr<OpenGLContext> createContext(const OpenGLPixelFormat& format) override;

    // FramePresenter
    void sendFrame(const std::vector<PixelBox>* changed) override;
    Size pixelSize() const override;

    WaylandOutput& output() const { return output_; }
    bool configured() const { return size_.configured; }
    // Whether the engine was handed the window for a view.
    bool hasView() const { return hasView_; }
    void setHasView(bool has) { hasView_ = has; }
    // True at its first frame shown, false after.
    bool takeFirstShown() {
        const bool first = !everShown_;
        everShown_ = true;
        return first;
    }
    // The size changed since the last call (a configure, a new scale).
    bool takeResize();
    // When a frame asked for stops being called back, for the host's wake-up;
    // infinity while none is waiting.
    double unseenAt() const;
    // The last frame handed to the compositor: XRGB8888 rows, top first.
    const ShmBuffer* shownBuffer() const { return shown_; }

    // The layer surface's, the toplevel's and the frame callback's listeners.
    void configure(zwlr_layer_surface_v1* surface, std::uint32_t serial, std::uint32_t width, std::uint32_t height);
    void toplevelConfigure(std::int32_t width, std::int32_t height);
    void surfaceConfigure(xdg_surface* surface, std::uint32_t serial);
    void preferScale(std::uint32_t scale120);
    void closed() { closed_ = true; }
    void frameDone(wl_callback* callback);
    void released(wl_buffer* buffer);

private:
    ShmBuffer* freeBuffer(int width, int height);
    // The output's own sizes, which its mode or place may change.
    void followOutput();
    void copyFromFramebuffer(ShmBuffer& buffer, const std::vector<PixelBox>& boxes);

    WaylandDisplay& wayland_;
    WaylandOutput& output_;
    EglDisplay& egl_;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    xdg_surface* xdgSurface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    wp_viewport* viewport_ = nullptr;
    wp_fractional_scale_v1* fractional_ = nullptr;
    int toplevelWidth_ = 0, toplevelHeight_ = 0;  // the last toplevel configure's; 0: the output's
    wl_callback* frameCallback_ = nullptr;
    SurfaceSize size_;
    bool hasView_ = false;
    bool everShown_ = false;  // a frame of it has been shown
    bool closed_ = false;
    bool frameAsked_ = true;   // the compositor takes the next frame
    double askedAt_ = 0;       // when the last frame's callback was asked for
    std::vector<std::unique_ptr<ShmBuffer>> buffers_;
    ShmBuffer* shown_ = nullptr;
    std::vector<PixelBox> unsent_;    // changes of frames no buffer was free for
    std::vector<std::uint8_t> rows_;  // a box read back, bottom row first
};
