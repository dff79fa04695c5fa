// Frame read-back from the current GL context, for the X11 form's
// screenshot. Depends on GL.
#include "host/x11/Screenshot.h"

#include <GL/gl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

bool readLastFrame(int width, int height, bool swapped, std::vector<std::uint8_t>* rgb, std::string* error) {
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    try {
        rgb->assign(row * static_cast<std::size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        rgb->clear();
        *error = std::string(std::strerror(ENOMEM)) + " for a frame of " + std::to_string(width) + " x " +
                 std::to_string(height);
        return false;
    }
    glFinish();
    glReadBuffer(swapped ? GL_BACK : GL_FRONT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb->data());
    // GL reads the bottom row first; PNG wants the top one first.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* a = rgb->data() + static_cast<std::size_t>(top) * row;
        std::swap_ranges(a, a + row, rgb->data() + static_cast<std::size_t>(bottom) * row);
    }
    return true;
}

