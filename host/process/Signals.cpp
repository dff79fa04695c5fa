// The process's signals and standard descriptors. Depends on POSIX signals,
// pipes and fcntl, and host/process/Ending.h for what a stop or a fault ends.
#include "host/process/Signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <initializer_list>

#include "host/process/Ending.h"

namespace {

// Lock-free, so the handlers may set them and the engine take them.
std::atomic<bool> g_stop{false};
std::atomic<bool> g_rebuild{false};
static_assert(std::atomic<bool>::is_always_lock_free);
int g_pipe[2] = {-1, -1};
struct sigaction g_previousSegv = {}, g_previousBus = {};

void wakeEngine() {
    if (g_pipe[1] >= 0) {
        const char byte = 0;
        if (write(g_pipe[1], &byte, 1) < 0) {
            // A full pipe wakes the engine already; the flag holds the request.
        }
    }
}

void askStop() {
    g_stop = true;
    stopCame();
    wakeEngine();
}

void onRequest(int number) {
    const int saved = errno;
    if (number == SIGUSR1) {
        g_rebuild = true;
        wakeEngine();
    } else {
        askStop();
    }
    errno = saved;
}

// The late stop's timer, or anyone's ALRM: only a pending stop is cut short.
void onAlarm(int) {
    if (g_stop) lateStopCame();
}

void onFault(int number, siginfo_t* info, void*) {
    const int saved = errno;
    // Sent by another process: no fault of ours, and taken as TERM is.
    if (info != nullptr && info->si_code == SI_USER) {
        askStop();
        errno = saved;
        return;
    }
    // The driver fell over a reply that the late stop's cut took away: the
    // stop ends the process as it would have.
    if (connectionsCut()) endWithReport(true);
    // A crash inside the GL driver while the X server goes away (Mesa
    // crashes on missing replies) is that server's loss.
    if (heldConnectionClosesSoon()) endWithLine("velstrade: lost the connection to the X server\n");
    // Not ours: put back what was there, and the fault, repeated on return,
    // goes to it (a sanitizer's report, or a core dump).
    sigaction(number, number == SIGSEGV ? &g_previousSegv : &g_previousBus, nullptr);
    errno = saved;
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
    for (int number : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGALRM}) sigaddset(&requests, number);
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
    for (int number : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) sigaction(number, &action, nullptr);
    action.sa_handler = onAlarm;
    sigaction(SIGALRM, &action, nullptr);

    // A fault inside the handler is not caught again (the fault stays
    // blocked there): the kernel ends the process rather than let it wait.
    struct sigaction fault = {};
    fault.sa_sigaction = onFault;
    fault.sa_mask = requests;
    fault.sa_flags = SA_SIGINFO;
    sigaction(SIGSEGV, &fault, &g_previousSegv);
    sigaction(SIGBUS, &fault, &g_previousBus);

    sigprocmask(SIG_UNBLOCK, &requests, nullptr);
    errno = why;
    return ok;
}

int signalWakeFd() { return g_pipe[0]; }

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
