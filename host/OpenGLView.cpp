// The OpenGL surface view and pixel format creation; the GL work itself is
// the host's GlPlatform. Depends on HostWindow.h only.
#include "host/OpenGLView.h"

std::unique_ptr<OpenGLPixelFormat> OpenGLPixelFormat::initWithAttributes(const std::uint32_t* attributes,
                                                                         HostWindow* window) {
    if (attributes == nullptr || window == nullptr || !window->usable()) return nullptr;
    return window->gl().choosePixelFormat(attributes);
}

OpenGLView::~OpenGLView() = default;

bool OpenGLView::initWithFrame(Rect frame, const OpenGLPixelFormat* format) {
    View::initWithFrame(frame);
    if (format == nullptr) return false;
    context_ = format->platform().createContext(*format);
    return context_ != nullptr;
}
