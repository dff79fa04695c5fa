// The window over one output, its frame callbacks and its wl_shm buffers,
// which take from the framebuffer only the boxes they lack. Depends on
// libwayland-client, the generated layer-shell and xdg-shell code, GL and
// POSIX shared memory.
#include "host/wayland/OutputWindow.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "host/process/ProcessClock.h"
#include "fractional-scale-v1-client-protocol.h"
#include "layer-shell-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

OutputWindow& windowOf(void* data) { return *static_cast<OutputWindow*>(data); }

void onConfigure(void* data, zwlr_layer_surface_v1* surface, std::uint32_t serial, std::uint32_t width,
                 std::uint32_t height) {
    windowOf(data).configure(surface, serial, width, height);
}
void onClosed(void* data, zwlr_layer_surface_v1*) { windowOf(data).closed(); }
const zwlr_layer_surface_v1_listener layerListener = {onConfigure, onClosed};

void onToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
    windowOf(data).toplevelConfigure(width, height);
}
void onToplevelClose(void* data, xdg_toplevel*) { windowOf(data).closed(); }
// Filled by name: later releases add events, which a toplevel of an
// xdg_wm_base bound at version 2 is never sent.
xdg_toplevel_listener makeToplevelListener() {
    xdg_toplevel_listener listener{};
    listener.configure = onToplevelConfigure;
    listener.close = onToplevelClose;
    return listener;
}
const xdg_toplevel_listener toplevelListener = makeToplevelListener();
void onSurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
    windowOf(data).surfaceConfigure(surface, serial);
}
const xdg_surface_listener xdgSurfaceListener = {onSurfaceConfigure};

void onPreferredScale(void* data, wp_fractional_scale_v1*, std::uint32_t scale120) {
    windowOf(data).preferScale(scale120);
}
const wp_fractional_scale_v1_listener fractionalListener = {onPreferredScale};

void onFrameDone(void* data, wl_callback* callback, std::uint32_t) { windowOf(data).frameDone(callback); }
const wl_callback_listener frameListener = {onFrameDone};

void onRelease(void* data, wl_buffer* buffer) { windowOf(data).released(buffer); }
const wl_buffer_listener bufferListener = {onRelease};

// Buffers one surface may have at once; with all of them held by the
// compositor a frame waits in the framebuffer for the next.
constexpr std::size_t mostBuffers = 4;
}  // namespace

OutputWindow::OutputWindow(WaylandDisplay& wayland, WaylandOutput& output, EglDisplay& egl, WindowRole role)
    : wayland_(wayland), output_(output), egl_(egl) {
    size_.scale = output.scale;
    surface_ = wl_compositor_create_surface(wayland_.compositor());
    // Drawn at the output's own pixels where the compositor can be told the
    // buffer's size apart from its scale.
    if (wayland_.viewporter() != nullptr) {
        viewport_ = wp_viewporter_get_viewport(wayland_.viewporter(), surface_);
        size_.viewport = true;
        if (wayland_.fractionalScales() != nullptr) {
            fractional_ = wp_fractional_scale_manager_v1_get_fractional_scale(wayland_.fractionalScales(), surface_);
            wp_fractional_scale_v1_add_listener(fractional_, &fractionalListener, this);
        }
    }
    followOutput();
    if (role == WindowRole::fullscreen) {
        xdgSurface_ = xdg_wm_base_get_xdg_surface(wayland_.wmBase(), surface_);
        xdg_surface_add_listener(xdgSurface_, &xdgSurfaceListener, this);
        toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
        xdg_toplevel_add_listener(toplevel_, &toplevelListener, this);
        xdg_toplevel_set_title(toplevel_, "Velstrade");
        xdg_toplevel_set_app_id(toplevel_, "velstrade");
        xdg_toplevel_set_fullscreen(toplevel_, output_.output);
    } else {
        const bool overlay = role == WindowRole::overlay;
        layer_ = zwlr_layer_shell_v1_get_layer_surface(
            wayland_.layerShell(), surface_, output_.output,
            overlay ? ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY : ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM, "velstrade");
        zwlr_layer_surface_v1_add_listener(layer_, &layerListener, this);
        zwlr_layer_surface_v1_set_size(layer_, 0, 0);
        zwlr_layer_surface_v1_set_anchor(layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        // The background is above the wallpaper (which a desktop draws on
        // the layer below) and below every window; the overlay is above
        // them all. The overlay reaches over the whole output, bars and
        // all. The background keeps out of the bars' exclusive zones and
        // fills what they leave: a bar may share its layer, where which of
        // two is on top depends on the compositor (sway 1.7 keeps its bar
        // above, 1.10 puts the later one above). The overlay takes the
        // keyboard, the background never.
        zwlr_layer_surface_v1_set_exclusive_zone(layer_, overlay ? -1 : 0);
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            layer_, overlay ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                            : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    }
    // No buffer until the compositor has said the size: the first one
    // attached carries the first frame, so nothing else is ever shown.
    wl_surface_commit(surface_);
}

OutputWindow::~OutputWindow() {
    if (frameCallback_) wl_callback_destroy(frameCallback_);
    for (const auto& buffer : buffers_) {
        wl_buffer_destroy(buffer->buffer);
        munmap(buffer->pixels, buffer->bytes);
    }
    if (fractional_) wp_fractional_scale_v1_destroy(fractional_);
    if (viewport_) wp_viewport_destroy(viewport_);
    if (toplevel_) xdg_toplevel_destroy(toplevel_);
    if (xdgSurface_) xdg_surface_destroy(xdgSurface_);
    if (layer_) zwlr_layer_surface_v1_destroy(layer_);
    wl_surface_destroy(surface_);
    wl_display_flush(wayland_.display());
}

Size OutputWindow::pixelSize() const {
    return {static_cast<float>(size_.pixelWidth()), static_cast<float>(size_.pixelHeight())};
}

bool OutputWindow::canBeSeen() const {
    return frameAsked_ || monotonicSeconds() - askedAt_ <= unseenAfterSeconds;
}

double OutputWindow::unseenAt() const {
    if (frameAsked_) return std::numeric_limits<double>::infinity();
    return askedAt_ + unseenAfterSeconds;
}

std::unique_ptr<OpenGLPixelFormat> OutputWindow::choosePixelFormat(const std::uint32_t*) {
    // Every frame is drawn into the context's framebuffer, one buffer with
    // a depth buffer of 16 bits, whatever the list asks.
    if (closed_) return nullptr;
    return std::make_unique<OpenGLPixelFormat>(*this);
}

std::unique_ptr<OpenGLContext> OutputWindow::createContext(const OpenGLPixelFormat&) {
    if (closed_) return nullptr;
    return FramebufferContext::create(egl_, *this);
}

void OutputWindow::configure(zwlr_layer_surface_v1* surface, std::uint32_t serial, std::uint32_t width,
                            std::uint32_t height) {
    zwlr_layer_surface_v1_ack_configure(surface, serial);
    size_.configure(static_cast<int>(width), static_cast<int>(height));
}

void OutputWindow::toplevelConfigure(std::int32_t width, std::int32_t height) {
    toplevelWidth_ = width;
    toplevelHeight_ = height;
}

// A fullscreen toplevel told no size takes its output's.
void OutputWindow::surfaceConfigure(xdg_surface* surface, std::uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    const int scale = std::max(1, output_.scale);
    const int width = toplevelWidth_ > 0 ? toplevelWidth_ : output_.modeWidth / scale;
    const int height = toplevelHeight_ > 0 ? toplevelHeight_ : output_.modeHeight / scale;
    size_.configure(width, height);
}

void OutputWindow::preferScale(std::uint32_t scale120) { size_.preferScale(static_cast<int>(scale120)); }

void OutputWindow::followOutput() {
    const int before = size_.pixelWidth(), beforeHeight = size_.pixelHeight();
    size_.outputLogicalWidth = output_.logicalWidth;
    size_.outputLogicalHeight = output_.logicalHeight;
    size_.outputPixelWidth = output_.modeWidth;
    size_.outputPixelHeight = output_.modeHeight;
    if (size_.configured && (size_.pixelWidth() != before || size_.pixelHeight() != beforeHeight)) {
        size_.resized = true;
    }
}

bool OutputWindow::takeResize() {
    followOutput();
    return size_.takeResize(output_.scale);
}

void OutputWindow::frameDone(wl_callback* callback) {
    wl_callback_destroy(callback);
    if (callback == frameCallback_) frameCallback_ = nullptr;
    frameAsked_ = true;
}

void OutputWindow::released(wl_buffer* buffer) {
    for (const auto& b : buffers_) {
        if (b->buffer == buffer) b->busy = false;
    }
}

ShmBuffer* OutputWindow::freeBuffer(int width, int height) {
    // Buffers of an old size go once the compositor lets them go.
    for (auto it = buffers_.begin(); it != buffers_.end();) {
        ShmBuffer& b = **it;
        if (!b.busy && (b.width != width || b.height != height)) {
            wl_buffer_destroy(b.buffer);
            munmap(b.pixels, b.bytes);
            if (shown_ == &b) shown_ = nullptr;
            it = buffers_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& b : buffers_) {
        if (!b->busy) return b.get();
    }
    if (buffers_.size() >= mostBuffers) return nullptr;
    auto made = std::make_unique<ShmBuffer>();
    made->width = width;
    made->height = height;
    const int stride = width * 4;
    made->bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    const int fd = memfd_create("velstrade-frame", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    if (ftruncate(fd, static_cast<off_t>(made->bytes)) != 0) {
        close(fd);
        return nullptr;
    }
    void* pixels = mmap(nullptr, made->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    made->pixels = static_cast<std::uint8_t*>(pixels);
    wl_shm_pool* pool = wl_shm_create_pool(wayland_.shm(), fd, static_cast<std::int32_t>(made->bytes));
    made->buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(made->buffer, &bufferListener, this);
    buffers_.push_back(std::move(made));
    return buffers_.back().get();
}

// GL's rows run from the bottom, the buffer's from the top.
void OutputWindow::copyFromFramebuffer(ShmBuffer& buffer, const std::vector<PixelBox>& boxes) {
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (const PixelBox& box : boxes) {
        const int w = box.x1 - box.x0, h = box.y1 - box.y0;
        if (w <= 0 || h <= 0) continue;
        const std::size_t row = static_cast<std::size_t>(w) * 4;
        rows_.resize(row * static_cast<std::size_t>(h));
        glReadPixels(box.x0, box.y0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, rows_.data());
        for (int r = 0; r < h; ++r) {
            const std::size_t top = static_cast<std::size_t>(buffer.height - 1 - (box.y0 + r));
            std::memcpy(buffer.pixels + top * static_cast<std::size_t>(buffer.width) * 4 +
                            static_cast<std::size_t>(box.x0) * 4,
                        rows_.data() + static_cast<std::size_t>(r) * row, row);
        }
    }
}

void OutputWindow::sendFrame(const std::vector<PixelBox>* damage) {
    if (closed_ || !size_.configured) return;
    const int width = size_.pixelWidth(), height = size_.pixelHeight();
    const PixelBox all{0, 0, width, height};
    // What changed since the last frame: the damage redraw's boxes, or all.
    std::vector<PixelBox> changed = changedBoxes(damage, width, height);
    std::vector<BufferContent*> contents;
    for (const auto& b : buffers_) contents.push_back(&b->content);
    noteFrameChanged(contents, changed, damage == nullptr);
    ShmBuffer* buffer = freeBuffer(width, height);
    if (buffer == nullptr) {
        // The frame stays in the framebuffer, which every buffer now lacks;
        // the compositor hears of its changes with the next one sent.
        unsent_.insert(unsent_.end(), changed.begin(), changed.end());
        return;
    }
    changed.insert(changed.end(), unsent_.begin(), unsent_.end());
    unsent_.clear();
    BufferContent& content = buffer->content;
    copyFromFramebuffer(*buffer, content.stale ? std::vector<PixelBox>{all} : content.missing);
    content.stale = false;
    content.missing.clear();

    if (size_.byViewport()) {
        wl_surface_set_buffer_scale(surface_, 1);
        wp_viewport_set_destination(viewport_, size_.logicalWidth, size_.logicalHeight);
    } else {
        if (viewport_ != nullptr) wp_viewport_set_destination(viewport_, -1, -1);
        wl_surface_set_buffer_scale(surface_, size_.scale);
    }
    wl_surface_attach(surface_, buffer->buffer, 0, 0);
    for (const BufferDamage& d : compositorDamage(changed, height)) {
        wl_surface_damage_buffer(surface_, d.x, d.y, d.width, d.height);
    }
    if (frameCallback_) wl_callback_destroy(frameCallback_);
    frameCallback_ = wl_surface_frame(surface_);
    wl_callback_add_listener(frameCallback_, &frameListener, this);
    frameAsked_ = false;
    askedAt_ = monotonicSeconds();
    wl_surface_commit(surface_);
    buffer->busy = true;
    shown_ = buffer;
    wl_display_flush(wayland_.display());
}
