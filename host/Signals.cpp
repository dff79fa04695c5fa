// The signal pipe. Depends on POSIX signals, pipes and fcntl.
#include "host/Signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace {

int g_pipe[2] = {-1, -1};

void onSignal(int number) {
    const int saved = errno;
    const char byte = number == SIGUSR1 ? 'r' : 's';
    if (write(g_pipe[1], &byte, 1) < 0) {
        // A full pipe already holds a request of each kind that matters.
    }
    errno = saved;
}

}  // namespace

bool installSignalPipe() {
    if (g_pipe[0] >= 0) return true;
    if (pipe(g_pipe) != 0) return false;
    for (int fd : g_pipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGUSR1}) sigaction(number, &action, nullptr);
    return true;
}

int signalPipeFd() { return g_pipe[0]; }

SignalRequests takeSignalRequests() {
    SignalRequests requests;
    char buffer[64];
    ssize_t n;
    while ((n = read(g_pipe[0], buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == 'r') requests.rebuild = true;
            else requests.stop = true;
        }
    }
    return requests;
}
