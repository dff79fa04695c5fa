// The process's signals and standard descriptors. Depends on POSIX signals,
// pipes, poll and fcntl.
#include "host/Signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace {

// Lock-free, so the handlers may set them and the engine take them.
std::atomic<bool> g_stop{false};
std::atomic<bool> g_rebuild{false};
std::atomic<bool> g_stopEndsProcess{true};
static_assert(std::atomic<bool>::is_always_lock_free);
int g_pipe[2] = {-1, -1};

int g_connectionFd = -1;
const char* g_lostLine = nullptr;
struct sigaction g_previousSegv = {}, g_previousBus = {};

void onRequest(int number) {
    const int saved = errno;
    if (number == SIGUSR1) {
        g_rebuild = true;
    } else {
        if (g_stopEndsProcess) _exit(0);
        g_stop = true;
    }
    if (g_pipe[1] >= 0) {
        const char byte = 0;
        if (write(g_pipe[1], &byte, 1) < 0) {
            // A full pipe wakes the engine already; the flag holds the request.
        }
    }
    errno = saved;
}

void onCrash(int number) {
    if (g_connectionFd >= 0 && connectionClosed(g_connectionFd)) {
        if (write(STDERR_FILENO, g_lostLine, std::strlen(g_lostLine)) < 0) {
            // Nothing more to say where stderr is gone too.
        }
        _exit(1);
    }
    // Not ours: put back what was there, and the fault, repeated on return,
    // goes to it (a sanitizer's report, or a core dump).
    sigaction(number, number == SIGSEGV ? &g_previousSegv : &g_previousBus, nullptr);
}

}  // namespace

bool openStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // open() takes the lowest free descriptor: this one.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0) return false;
        if (opened != fd) {
            close(opened);
            return false;
        }
    }
    return true;
}

bool installSignalHandlers() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    struct sigaction action = {};
    action.sa_handler = onRequest;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGUSR1}) sigaction(number, &action, nullptr);

    if (g_pipe[0] >= 0) return true;
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    g_pipe[0] = ends[0];
    g_pipe[1] = ends[1];
    return true;
}

int signalWakeFd() { return g_pipe[0]; }

void setStopEndsProcess(bool atOnce) { g_stopEndsProcess = atOnce; }

SignalRequests takeSignalRequests() {
    char buffer[256];
    while (g_pipe[0] >= 0 && read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
    SignalRequests requests;
    requests.stop = g_stop;
    requests.rebuild = g_rebuild.exchange(false);
    return requests;
}

void guardLostServer(int connectionFd, const char* line) {
    g_lostLine = line;
    g_connectionFd = connectionFd;
    struct sigaction action = {};
    action.sa_handler = onCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_NODEFER;
    sigaction(SIGSEGV, &action, &g_previousSegv);
    sigaction(SIGBUS, &action, &g_previousBus);
}

bool connectionClosed(int connectionFd) {
    pollfd fd = {connectionFd, POLLRDHUP, 0};
    if (poll(&fd, 1, 0) <= 0) return false;
    return (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}
