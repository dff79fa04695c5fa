// Preloaded into the saver by a test: the late stop's cut, then a fault
// inside malloc with the allocator's lock held, as a GL driver that falls
// over the reply the cut took away would give. malloc takes a lock of its
// own around glibc's; the first allocation after the saver shut a socket
// down faults while holding it, so any allocation in the fault's handler
// waits for ever. Not for sanitized builds, whose runtime owns the
// allocator.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<bool> g_cut{false};
std::atomic<bool> g_faulted{false};
int* volatile g_nowhere = nullptr;

}  // namespace

extern "C" void* malloc(std::size_t size) {
    pthread_mutex_lock(&g_lock);
    if (g_cut && !g_faulted.exchange(true)) *g_nowhere = 0;
    void* p = __libc_malloc(size);
    pthread_mutex_unlock(&g_lock);
    return p;
}

extern "C" int shutdown(int fd, int how) {
    const int result = static_cast<int>(syscall(SYS_shutdown, fd, how));
    g_cut = true;
    // What the driver allocates on its way out, after the cut.
    void* volatile block = malloc(16);
    free(block);
    return result;
}
