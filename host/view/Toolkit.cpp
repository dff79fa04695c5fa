// The toolkit stand-in: the view tree (parent and child links, frame sizes,
// redraw marks), the screen-saver view's creation, pixel formats on the
// view's window and the OpenGL surface view. Depends on the standard library
// only; the GL work itself is the window's GlPlatform.
#include "host/view/Toolkit.h"

#include <algorithm>

#include "host/view/NoX11.h"

View::~View() {
    removeFromSuperview();
    for (View* child : subviews_) child->superview_ = nullptr;
}

void View::setFrameSize(Size size) {
    frame_.width = size.width;
    frame_.height = size.height;
}

void View::addSubview(View* child) {
    if (child == nullptr || child == this) return;
    child->removeFromSuperview();
    child->superview_ = this;
    subviews_.push_back(child);
}

void View::removeFromSuperview() {
    if (superview_ == nullptr) return;
    auto& siblings = superview_->subviews_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    superview_ = nullptr;
}

ViewWindow* View::window() const {
    const View* root = this;
    while (root->superview_ != nullptr) root = root->superview_;
    return root->window_;
}

bool View::displayIfNeeded() {
    if (!needsDisplay_) return false;
    needsDisplay_ = false;
    drawRect(bounds());
    return true;
}

void View::drawRect(Rect) {}

bool ScreenSaverView::initWithFrame(Rect frame, bool isPreview) {
    ViewWindow* host = window();
    if (host == nullptr || !host->usable()) return false;
    View::initWithFrame(frame);
    isPreview_ = isPreview;
    return true;
}

std::unique_ptr<OpenGLPixelFormat> OpenGLPixelFormat::initWithAttributes(const std::uint32_t* attributes,
                                                                         ViewWindow* window) {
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
