// The process's end: the state record, the late stop's timer and cut, and
// the ends a handler makes from what normal context prepared. Depends on
// host/process/Output.h, POSIX timers, sockets and poll, and /proc.
#include "host/process/Ending.h"

#include <dirent.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/process/Output.h"

extern "C" void __lsan_do_leak_check(void) __attribute__((weak));

namespace {

constexpr int maxConnections = 8;  // as many -1s below

// The report as a handler writes it. A handler reads only the one
// published; normal context writes only the other, and not at all once a
// handler has begun an end.
struct PreparedReport {
    std::string standardOutput, lines, cutLines;
    int status = 0;
};

// Everything the end needs, in one place.
struct EndingRecord {
    std::atomic<ProcessPhase> phase{ProcessPhase::starting};
    // The X connections to cut, and whether the late stop has cut them.
    std::atomic<int> connections[maxConnections] = {-1, -1, -1, -1, -1, -1, -1, -1};
    std::atomic<int> connectionCount{0};
    std::atomic<bool> cut{false};
    // The file a stop removes: the path is whole while `removeSet` holds.
    char removePath[PATH_MAX] = {};
    std::atomic<bool> removeSet{false};
    // The end report: two copies, made when first prepared, one of them
    // published (-1: none yet).
    PreparedReport* reports[2] = {nullptr, nullptr};
    std::atomic<int> published{-1};
    // The thread that ends the process (0: none yet), and the status main
    // decided (-1: none yet).
    std::atomic<long> endingThread{0};
    std::atomic<int> decidedStatus{-1};
    Output standardOutput{STDOUT_FILENO, -1, Output::other};
    Output standardError{STDERR_FILENO, -1, Output::other};
    // The late stop: a one-shot timer armed by the first stop.
    timer_t lateStopTimer{};
    bool timerMade = false;
    timespec lateStopAfter = {0, 40000000};
    std::atomic<bool> armed{false};
    // A stop came while starting, before there was a report to end with:
    // the first report prepared ends the process.
    std::atomic<bool> stopBeforeReport{false};
};
// Constant-initialised, with nothing for a constructor to do: the process
// sets it up before any constructor runs (host/main.cpp), and a
// constructor that ran after would lose a stop that came meanwhile. clang
// refuses to build a record that would need one.
#if defined(__clang__)
[[clang::require_constant_initialization]]
#endif
EndingRecord g_end;

static_assert(std::atomic<ProcessPhase>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<long>::is_always_lock_free);

// What a written end must not wait past: a stop ends within 100 ms.
constexpr double standardOutputWaitSeconds = 0.02;
constexpr double standardErrorWaitSeconds = 0.05;

const char stdoutFullLine[] = "velstrade: cannot write to standard output: a stop came while it was full\n";

double monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Writes `size` bytes within `seconds`: whether all went.
bool writeWithin(const Output& output, const char* data, std::size_t size, double seconds) {
    const double deadline = monotonicNow() + seconds;
    while (size > 0) {
        const ssize_t n = writeNow(output, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        const double left = deadline - monotonicNow();
        if (left <= 0) return false;
        waitWritable(output, static_cast<int>(left * 1000.0) + 1, -1);
    }
    return true;
}

enum class Claim { first, again, other };

// Takes the end for this thread. A thread that comes while another ends
// the process waits there for the end; one that comes back into its own
// end (a fault inside it) is told so.
Claim claimEnd() {
    const long me = syscall(SYS_gettid);
    long none = 0;
    if (g_end.endingThread.compare_exchange_strong(none, me)) return Claim::first;
    if (none == me) return Claim::again;
    for (;;) pause();  // the first thread's _exit ends this one
}

void removeFile() {
    if (g_end.removeSet) unlink(g_end.removePath);
}

}  // namespace

void openEnding() {
    g_end.standardOutput = openOutput(STDOUT_FILENO);
    g_end.standardError = openOutput(STDERR_FILENO);
    for (auto& connection : g_end.connections) connection = -1;
}

void setProcessPhase(ProcessPhase phase) { g_end.phase = phase; }

ProcessPhase processPhase() { return g_end.phase; }

void prepareEndReport(const EndReport& report) {
    if (g_end.endingThread != 0) return;
    const int spare = g_end.published == 0 ? 1 : 0;
    if (g_end.reports[spare] == nullptr) g_end.reports[spare] = new PreparedReport;
    PreparedReport& into = *g_end.reports[spare];
    into.standardOutput = report.standardOutput;
    into.lines = report.lines;
    into.cutLines = report.cutLines;
    into.status = report.status;
    g_end.published = spare;
    if (g_end.stopBeforeReport && g_end.phase == ProcessPhase::starting) endWithReport(false);
}

void holdConnection(int connectionFd) {
    const int at = g_end.connectionCount;
    if (connectionFd < 0 || at >= maxConnections) return;
    for (int i = 0; i < at; ++i) {
        if (g_end.connections[i] == connectionFd) return;
    }
    g_end.connections[at] = connectionFd;
    g_end.connectionCount = at + 1;
    // A stop that came before there was a connection is late already.
    if (g_end.armed && g_end.cut) shutdown(connectionFd, SHUT_RDWR);
}

void holdConnectionsToPeerOf(int connectionFd) {
    holdConnection(connectionFd);
    sockaddr_storage server{};
    socklen_t serverLength = sizeof server;
    if (getpeername(connectionFd, reinterpret_cast<sockaddr*>(&server), &serverLength) != 0) return;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return;
    while (const dirent* entry = readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == dirfd(fds)) continue;
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) continue;
        if (peerLength == serverLength && std::memcmp(&peer, &server, peerLength) == 0) {
            holdConnection(static_cast<int>(fd));
        }
    }
    closedir(fds);
}

void setLateStopSeconds(double seconds) {
    const long nanos = static_cast<long>(seconds * 1e9);
    g_end.lateStopAfter = {nanos / 1000000000L, nanos % 1000000000L};
    if (!g_end.timerMade) {
        sigevent notify = {};
        notify.sigev_notify = SIGEV_SIGNAL;
        notify.sigev_signo = SIGALRM;
        g_end.timerMade = timer_create(CLOCK_MONOTONIC, &notify, &g_end.lateStopTimer) == 0;
    }
}

void removeOnStop(const char* path) {
    g_end.removeSet = false;
    if (path == nullptr || std::strlen(path) >= sizeof g_end.removePath) return;
    std::strcpy(g_end.removePath, path);
    g_end.removeSet = true;
}

void stopCame() {
    const ProcessPhase phase = g_end.phase;
    if (phase == ProcessPhase::starting && g_end.published < 0) {
        g_end.stopBeforeReport = true;
        return;
    }
    if (phase == ProcessPhase::starting || phase == ProcessPhase::writingScreenshot) endWithReport(false);
    if (!g_end.timerMade || g_end.armed.exchange(true)) return;
    const itimerspec once = {{0, 0}, g_end.lateStopAfter};
    timer_settime(g_end.lateStopTimer, 0, &once, nullptr);
}

void cutConnections() {
    const int saved = errno;
    g_end.cut = true;
    const int count = g_end.connectionCount;
    for (int i = 0; i < count; ++i) shutdown(g_end.connections[i], SHUT_RDWR);
    errno = saved;
}

void lateStopCame() {
    cutConnections();
    if (g_end.phase == ProcessPhase::looping) endWithReport(true);
}

bool connectionsCut() { return g_end.cut; }

bool connectionClosed(int connectionFd) {
    pollfd fd = {connectionFd, POLLRDHUP, 0};
    if (poll(&fd, 1, 0) <= 0) return false;
    return (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool heldConnectionClosesSoon() {
    const int count = g_end.connectionCount;
    if (count == 0) return false;
    for (int waitedMs = 0; waitedMs <= 500; ++waitedMs) {
        for (int i = 0; i < count; ++i) {
            if (connectionClosed(g_end.connections[i])) return true;
        }
        const timespec oneMs = {0, 1000000};
        nanosleep(&oneMs, nullptr);
    }
    return false;
}

void endWithReport(bool byCut) {
    const Claim claim = claimEnd();
    const int at = g_end.published;
    const PreparedReport* report = at >= 0 ? g_end.reports[at] : nullptr;
    if (claim == Claim::again) {
        const int decided = g_end.decidedStatus;
        _exit(decided >= 0 ? decided : report != nullptr ? report->status : 0);
    }
    removeFile();
    if (report == nullptr) _exit(0);
    int status = report->status;
    const std::string& out = report->standardOutput;
    if (!out.empty() && !writeWithin(g_end.standardOutput, out.data(), out.size(), standardOutputWaitSeconds)) {
        writeWithin(g_end.standardError, stdoutFullLine, sizeof stdoutFullLine - 1, standardErrorWaitSeconds);
        status = 1;
    }
    writeWithin(g_end.standardError, report->lines.data(), report->lines.size(), standardErrorWaitSeconds);
    if (byCut) {
        writeWithin(g_end.standardError, report->cutLines.data(), report->cutLines.size(),
                    standardErrorWaitSeconds);
    }
    _exit(status);
}

void endWithLine(const char* line) {
    if (claimEnd() == Claim::again) _exit(1);
    removeFile();
    writeWithin(g_end.standardError, line, std::strlen(line), standardErrorWaitSeconds);
    _exit(1);
}

void endProcess(int status) {
    claimEnd();
    g_end.decidedStatus = status;
    // First, so the screen is released even while the leak check below
    // waits to stop a thread that sits in the kernel (the log's writer in a
    // write to a frozen file system).
    cutConnections();
    // Under LeakSanitizer the check runs here, while every library that
    // holds memory is still loaded: nothing is unloaded before _exit.
    if (__lsan_do_leak_check != nullptr) __lsan_do_leak_check();
    _exit(status);
}
