// The OpenGL surface view: a view with its own OpenGL context, drawn into the
// window it lives in. Stands in for the toolkit's OpenGL view and names the
// pixel format attribute words the saver uses. No X11 here.
#pragma once

#include <cstdint>
#include <memory>

#include "host/HostWindow.h"
#include "host/View.h"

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
