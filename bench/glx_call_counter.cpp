// An LD_PRELOAD library that counts the GLX config queries a program makes
// and writes the counts to stderr when it exits:
//   glx-calls: getFBConfigs N chooseFBConfig N getFBConfigAttrib N
// The benchmark loads it into the saver to see what start-up asks of GLX.
// Depends on GLX's declarations and the dynamic loader.
#include <GL/glx.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<long> g_getConfigs{0};
std::atomic<long> g_chooseConfig{0};
std::atomic<long> g_getAttrib{0};

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

struct Report {
    ~Report() {
        char line[160];
        const int n = std::snprintf(line, sizeof line, "glx-calls: getFBConfigs %ld chooseFBConfig %ld getFBConfigAttrib %ld\n",
                                    g_getConfigs.load(), g_chooseConfig.load(), g_getAttrib.load());
        if (n > 0 && write(STDERR_FILENO, line, static_cast<size_t>(n)) < 0) {
            // Nowhere left to say it.
        }
    }
} g_report;

}  // namespace

extern "C" {

GLXFBConfig* glXGetFBConfigs(Display* dpy, int screen, int* nelements) {
    static auto real = next<GLXFBConfig* (*)(Display*, int, int*)>("glXGetFBConfigs");
    ++g_getConfigs;
    return real(dpy, screen, nelements);
}

GLXFBConfig* glXChooseFBConfig(Display* dpy, int screen, const int* attribList, int* nitems) {
    static auto real = next<GLXFBConfig* (*)(Display*, int, const int*, int*)>("glXChooseFBConfig");
    ++g_chooseConfig;
    return real(dpy, screen, attribList, nitems);
}

int glXGetFBConfigAttrib(Display* dpy, GLXFBConfig config, int attribute, int* value) {
    static auto real = next<int (*)(Display*, GLXFBConfig, int, int*)>("glXGetFBConfigAttrib");
    ++g_getAttrib;
    return real(dpy, config, attribute, value);
}

}  // extern "C"
