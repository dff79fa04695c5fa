// The process's signals and standard descriptors. Depends on POSIX signals,
// pipes, poll and fcntl, and host/ProcessLog.h for the crash line.
#include "host/Signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <initializer_list>

#include "host/ProcessLog.h"

namespace {

// Lock-free, so the handlers may set them and the engine take them.
std::atomic<bool> g_stop{false};
std::atomic<bool> g_rebuild{false};
std::atomic<bool> g_stopEndsProcess{true};
std::atomic<const char*> g_removeOnStop{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<const char*>::is_always_lock_free);
// Taken by the first thread that ends the process on a failed connection.
std::atomic<bool> g_ending{false};
int g_pipe[2] = {-1, -1};

int g_connectionFd = -1;
const char* g_lostLine = nullptr;
struct sigaction g_previousSegv = {}, g_previousBus = {};

// The late stop: a one-shot timer armed by the first stop, whose SIGALRM
// cuts the connection.
std::atomic<int> g_cutFd{-1};
std::atomic<bool> g_cutArmed{false};
std::atomic<bool> g_cut{false};
void (*g_lateStopEnd)() = nullptr;
timer_t g_lateStopTimer;
timespec g_lateStopAfter = {};
static_assert(std::atomic<int>::is_always_lock_free);

void armLateStop() {
    if (g_cutFd < 0 || g_cutArmed.exchange(true)) return;
    const itimerspec once = {{0, 0}, g_lateStopAfter};
    timer_settime(g_lateStopTimer, 0, &once, nullptr);
}

void onLateStop(int) {
    const int fd = g_cutFd;
    if (fd < 0 || g_cut) return;
    const int saved = errno;
    g_cut = true;
    shutdown(fd, SHUT_RDWR);
    errno = saved;
}

void onRequest(int number) {
    const int saved = errno;
    if (number == SIGUSR1) {
        g_rebuild = true;
    } else {
        if (g_stopEndsProcess) {
            if (const char* path = g_removeOnStop) unlink(path);
            _exit(0);
        }
        g_stop = true;
        armLateStop();
    }
    if (g_pipe[1] >= 0) {
        const char byte = 0;
        if (write(g_pipe[1], &byte, 1) < 0) {
            // A full pipe wakes the engine already; the flag holds the request.
        }
    }
    errno = saved;
}

// Whether the connection closes within half a second. A dying server closes
// its clients' connections one after another, and the crash may come from
// one that closed before ours (GLUT's connection, which the server may have
// put on a lower descriptor); a server that is alive closes none.
bool connectionClosesSoon(int connectionFd) {
    for (int waitedMs = 0; waitedMs < 500; ++waitedMs) {
        if (connectionClosed(connectionFd)) return true;
        const timespec oneMs = {0, 1000000};
        nanosleep(&oneMs, nullptr);
    }
    return connectionClosed(connectionFd);
}

void onCrash(int number) {
    // The driver fell over a reply that the cut took away: the stop ends
    // the process as it would have.
    if (g_cut && g_lateStopEnd != nullptr) g_lateStopEnd();
    if (g_connectionFd >= 0 && connectionClosesSoon(g_connectionFd)) {
        claimLastLine();
        logLineFromSignalHandler(g_lostLine);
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
    // Every disposition is set while the requests are blocked, so that none
    // arrives between two of them; then they are unblocked, also where the
    // parent started the process with them blocked. One that came in the
    // meantime is handled then.
    sigset_t requests;
    sigemptyset(&requests);
    for (int number : {SIGTERM, SIGINT, SIGUSR1}) sigaddset(&requests, number);
    sigprocmask(SIG_BLOCK, &requests, nullptr);

    bool ok = true;
    if (g_pipe[0] < 0) {
        int ends[2];
        if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
            g_pipe[0] = ends[0];
            g_pipe[1] = ends[1];
        } else {
            ok = false;
        }
    }
    const int why = errno;

    // A log reader that left costs a line (EPIPE); a file at the size limit
    // refuses it (EFBIG): neither ends the process.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int number : {SIGPIPE, SIGXFSZ}) sigaction(number, &ignore, nullptr);

    struct sigaction action = {};
    action.sa_handler = onRequest;
    action.sa_mask = requests;
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGUSR1}) sigaction(number, &action, nullptr);

    sigprocmask(SIG_UNBLOCK, &requests, nullptr);
    errno = why;
    return ok;
}

int signalWakeFd() { return g_pipe[0]; }

void setStopEndsProcess(bool atOnce) { g_stopEndsProcess = atOnce; }

void removeOnStop(const char* path) { g_removeOnStop = path; }

SignalRequests takeSignalRequests() {
    char buffer[256];
    while (g_pipe[0] >= 0 && read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
    SignalRequests requests;
    requests.stop = g_stop;
    requests.rebuild = g_rebuild.exchange(false);
    return requests;
}

bool stopAsked() {
    char buffer[256];
    while (g_pipe[0] >= 0 && read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
    return g_stop;
}

bool stopPending() { return g_stop; }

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

void claimLastLine() {
    if (!g_ending.exchange(true)) return;
    for (;;) pause();  // the first thread's _exit ends this one
}

bool connectionClosed(int connectionFd) {
    pollfd fd = {connectionFd, POLLRDHUP, 0};
    if (poll(&fd, 1, 0) <= 0) return false;
    return (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void cutConnectionOnLateStop(int connectionFd, double afterSeconds, void (*end)()) {
    sigevent notify = {};
    notify.sigev_notify = SIGEV_SIGNAL;
    notify.sigev_signo = SIGALRM;
    if (g_cutFd < 0 && timer_create(CLOCK_MONOTONIC, &notify, &g_lateStopTimer) != 0) return;
    struct sigaction action = {};
    action.sa_handler = onLateStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &action, nullptr);
    const long nanos = static_cast<long>(afterSeconds * 1e9);
    g_lateStopAfter = {nanos / 1000000000L, nanos % 1000000000L};
    g_lateStopEnd = end;
    g_cutFd = connectionFd;
    // A stop that came before there was a connection to cut is late already.
    if (g_stop) armLateStop();
}

bool lateStopCut() { return g_cut; }
