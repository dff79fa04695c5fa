// Preloaded into the saver by a test: a frame that stays busy in the GL
// driver, as a first frame's shader compiles do on a loaded machine. From
// the 30th present on (a swap, or a copy of the back buffer's boxes), or
// from the one BUSY_SWAP_FROM gives, each spins on the CPU for 3 s before
// the real one, asking the X server nothing meanwhile. When
// BUSY_SWAP_MARK names a file, the first busy present makes it, so a test
// knows the saver is in there. Depends on the dynamic loader.
#include <GL/glx.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<int> g_presents{0};

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

int firstBusy() {
    const char* from = std::getenv("BUSY_SWAP_FROM");
    const int first = from != nullptr ? std::atoi(from) : 0;
    return first > 0 ? first : 30;
}

void busyFromTheFirstBusy() {
    static const int first = firstBusy();
    const int present = ++g_presents;
    if (present < first) return;
    const char* mark = std::getenv("BUSY_SWAP_MARK");
    if (mark != nullptr && present == first) {
        const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) close(fd);
    }
    const double until = now() + 3.0;
    while (now() < until) {
    }
}

using CopySubBuffer = void (*)(Display*, GLXDrawable, int, int, int, int);
CopySubBuffer g_copy = nullptr;

void busyCopy(Display* display, GLXDrawable drawable, int x, int y, int width, int height) {
    busyFromTheFirstBusy();
    g_copy(display, drawable, x, y, width, height);
}

template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" void glXSwapBuffers(Display* display, GLXDrawable drawable) {
    static const auto real = next<void (*)(Display*, GLXDrawable)>("glXSwapBuffers");
    busyFromTheFirstBusy();
    if (real != nullptr) real(display, drawable);
}

extern "C" __GLXextFuncPtr glXGetProcAddress(const GLubyte* name) {
    static const auto real = next<__GLXextFuncPtr (*)(const GLubyte*)>("glXGetProcAddress");
    __GLXextFuncPtr found = real != nullptr ? real(name) : nullptr;
    if (found == nullptr || std::strcmp(reinterpret_cast<const char*>(name), "glXCopySubBufferMESA") != 0) {
        return found;
    }
    g_copy = reinterpret_cast<CopySubBuffer>(found);
    return reinterpret_cast<__GLXextFuncPtr>(busyCopy);
}
