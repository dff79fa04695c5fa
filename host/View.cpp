// The view tree: parent and child links, frame sizes, redraw marks.
// Depends on nothing but the standard library.
#include "host/View.h"

#include <algorithm>

// Unlinks both ways, so neither the parent's list nor a surviving child keeps a pointer to this
// view.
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
    // Leaving the old parent first keeps a child in one list; adding it again to the same parent
    // moves it last.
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

// A window set on a view below the root is ignored.
HostWindow* View::window() const {
    const View* root = this;
    while (root->superview_ != nullptr) root = root->superview_;
    return root->window_;
}

bool View::displayIfNeeded() {
    if (!needsDisplay_) return false;
    // Cleared before drawing, so a mark set inside drawRect stands for the next call.
    needsDisplay_ = false;
    drawRect(bounds());
    return true;
}

void View::drawRect(Rect) {}
