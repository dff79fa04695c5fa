// The saver's logs: standard error and the system log's socket, written
// without waiting; standard error through a writer of its own where a
// write can wait in the kernel. Depends on host/process/Output.h, host/process/Signals.h
// (a stop cuts a wait short) and POSIX sockets.
#include "host/process/ProcessLog.h"

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/LineText.h"
#include "host/process/LineWriter.h"
#include "host/process/ProcessClock.h"
#include "host/process/Signals.h"

namespace {

// The wait for room the saver's own last lines allow themselves.
constexpr double saverLineWaitSeconds = 0.25;
// The lines the writer of a log that can wait in the kernel holds at most.
constexpr std::size_t writerQueueLines = 1024;

std::string stampedNow(const std::string& message) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return stampedLogLine(message, now, static_cast<long>(getpid()), static_cast<long>(syscall(SYS_gettid)));
}

std::string stderrDroppedLine(long count) { return stampedNow(droppedLinesMessage(count)); }

// Until openProcessLog, standard error as a device written after a poll.
LogOutput g_stderr{Output{STDERR_FILENO, -1, Output::other}, stderrDroppedLine, {}, 0};

// The system log: connected at its first line, again after the daemon left.
// An old daemon's stream socket takes messages ended by a NUL byte.
bool g_syslogStream = false;

std::string systemLogNow(const std::string& message) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::string bytes = systemLogMessage(message, now, static_cast<long>(getpid()));
    if (g_syslogStream) bytes += '\0';
    return bytes;
}

std::string syslogDroppedLine(long count) { return systemLogNow(droppedLinesMessage(count)); }

LogOutput g_syslog{Output{-1, -1, Output::socket}, syslogDroppedLine, {}, 0};
bool g_alsoSyslog = false;

// The system log's socket, connected and non-blocking; -1 when no daemon
// listens (its lines are then dropped, as syslog(3) drops them).
int connectSystemLog() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, "/dev/log", sizeof address.sun_path - 1);
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return -1;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            g_syslogStream = type == SOCK_STREAM;
            return fd;
        }
        const int why = errno;
        close(fd);
        if (why != EPROTOTYPE) return -1;
    }
    return -1;
}

// Sends `bytes` as far as the output takes them now: false when it took
// none; the rest of a part becomes the tail.
bool sendNow(LogOutput& log, const std::string& bytes) {
    const ssize_t n = writeNow(log.output, bytes.data(), bytes.size());
    if (n < 0) return false;
    if (n == 0 && !bytes.empty()) {
        errno = EAGAIN;
        return false;
    }
    log.tail.assign(bytes, static_cast<std::size_t>(n), std::string::npos);
    return true;
}

bool finishTail(LogOutput& log) {
    if (log.tail.empty()) return true;
    const ssize_t n = writeNow(log.output, log.tail.data(), log.tail.size());
    if (n < 0) return false;
    log.tail.erase(0, static_cast<std::size_t>(n));
    if (log.tail.empty()) return true;
    errno = EAGAIN;
    return false;
}

// putLogLine, but a line not taken is not counted.
bool tryLogLine(LogOutput& log, const std::string& line) {
    if (!finishTail(log)) return false;
    if (log.dropped == 0) return sendNow(log, line);
    const std::string report =
        log.droppedLine ? log.droppedLine(log.dropped) : droppedLinesMessage(log.dropped) + "\n";
    if (log.output.kind != Output::socket) {
        // The report and the line in one write: both go, or neither.
        if (!sendNow(log, report + line)) return false;
        log.dropped = 0;
        return true;
    }
    // A socket's message is one line.
    if (!sendNow(log, report)) return false;
    log.dropped = 0;
    if (!log.tail.empty()) {
        errno = EAGAIN;
        return false;
    }
    return sendNow(log, line);
}

// `line` (or, empty, only what is left of an earlier one) through `log`,
// waiting for room as logSaverLine says.
void putWaiting(LogOutput& log, const std::string& line) {
    const double deadline = monotonicSeconds() + saverLineWaitSeconds;
    bool taken = line.empty();
    for (;;) {
        if (!taken && tryLogLine(log, line)) taken = true;
        if (taken && finishTail(log)) return;
        const double left = deadline - monotonicSeconds();
        if (errno != EAGAIN || left <= 0 || stopAsked()) break;
        waitWritable(log.output, static_cast<int>(std::ceil(left * 1000.0)), signalWakeFd());
    }
    if (!taken) ++log.dropped;
}

// Whether standard error's lines go through a writer of their own; it
// starts with the first line.
bool g_stderrWriter = false;

void writeStderrLine(const std::string& line) { putLogLine(g_stderr, line); }

bool stderrThroughWriter() {
    return g_stderrWriter && startLineWriter({writeStderrLine, stderrDroppedLine}, writerQueueLines);
}

void toStderr(const std::string& message) {
    if (stderrThroughWriter()) {
        queueLine(stampedNow(message));
    } else {
        putLogLine(g_stderr, stampedNow(message));
    }
}

// A line of the saver's own on standard error (empty: only what is left).
void toStderrWaiting(const std::string& line) {
    if (stderrThroughWriter()) {
        queueAndWait(line, saverLineWaitSeconds, stopPending);
    } else {
        putWaiting(g_stderr, line);
    }
}

void toSystemLog(const std::string& message) {
    if (g_syslog.output.fd < 0) {
        g_syslog.output.fd = connectSystemLog();
        g_syslog.tail.clear();  // nothing was begun on a new connection
        if (g_syslog.output.fd < 0) {
            ++g_syslog.dropped;
            return;
        }
    }
    if (putLogLine(g_syslog, systemLogNow(message))) return;
    if (errno == ECONNREFUSED || errno == ENOTCONN || errno == ECONNRESET || errno == EPIPE) {
        close(g_syslog.output.fd);  // the daemon went: connect again at the next line
        g_syslog.output.fd = -1;
    }
}

}  // namespace

bool putLogLine(LogOutput& log, const std::string& line) {
    if (tryLogLine(log, line)) return true;
    const int why = errno;
    ++log.dropped;
    errno = why;
    return false;
}

std::string droppedLinesMessage(long count) {
    return std::to_string(count) + (count == 1 ? " line" : " lines") + " dropped while the log took no lines";
}

void openProcessLog() {
    g_stderr.output = openOutput(STDERR_FILENO);
    // A write to a regular file or a device can wait in the kernel, and
    // cannot be made not to: those lines go through a writer of their own,
    // a thread started with the first line (seldom before the GL driver
    // loads).
    const Output::Kind kind = g_stderr.output.kind;
    g_stderrWriter = kind == Output::regularFile || kind == Output::other;
}

void useProcessLog(bool alsoSyslog) { g_alsoSyslog = alsoSyslog; }

void logEventLine(const std::string& message) {
    toStderr(message);
    if (g_alsoSyslog) toSystemLog(message);
}

void logSaverLine(const std::string& text) { toStderrWaiting("velstrade: " + escapedForLine(text) + "\n"); }

void logSaverText(const std::string& text) {
    if (!text.empty()) toStderrWaiting(text);
}

void finishProcessLog() {
    if (lineWriterRunning()) {
        endLineWriter(stopPending() ? 0.02 : saverLineWaitSeconds);
    } else {
        putWaiting(g_stderr, {});
    }
}

std::string stampedLogLine(const std::string& message, const timespec& now, long pid, long tid) {
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char head[96];
    const int length = std::snprintf(head, sizeof head, "%s.%03ld velstrade[%ld:%ld] ", stamp,
                                     static_cast<long>(now.tv_nsec / 1000000), pid, tid);
    std::string line(head, length > 0 ? static_cast<std::size_t>(length) : 0);
    line += message;
    if (line.back() != '\n') line += '\n';
    return line;
}

std::string systemLogMessage(const std::string& message, const timespec& now, long pid) {
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
    char head[96];
    const int length = std::snprintf(head, sizeof head, "<13>%s velstrade[%ld]: ", stamp, pid);
    std::string bytes(head, length > 0 ? static_cast<std::size_t>(length) : 0);
    bytes += message;
    if (!message.empty() && message.back() == '\n') bytes.pop_back();
    return bytes;
}
