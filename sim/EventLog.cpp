// The event log: formats each line whole (any length) and hands it to the one
// sink. The default sink writes one time-stamped line to standard error.
#include "EventLog.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <utility>

#include "SimTraps.h"

namespace {

LogSink& currentSink() {
    static LogSink sink = stderrLogSink;
    return sink;
}

void deliver(const std::string& message) {
    LogSink& sink = currentSink();
    if (sink)
        sink(message);
    else
        stderrLogSink(message);
}

}  // namespace

void logEvent(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string message;
    if (length > 0) {
        // Measured first, then formatted into a buffer of exactly that size.
        message.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(&message[0], message.size(), format, again);
        message.resize(static_cast<std::size_t>(length));
    }
    va_end(again);
    deliver(message);
}

void logText(const char* text) { deliver(text ? std::string(text) : std::string()); }

void setLogSink(LogSink sink) { currentSink() = sink ? std::move(sink) : LogSink(stderrLogSink); }

void stderrLogSink(const std::string& message) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    const long millis = now.tv_nsec / 1000000;
    const long pid = static_cast<long>(getpid());
    const long tid = static_cast<long>(syscall(SYS_gettid));

    char head[96];
    const int headLength = std::snprintf(head, sizeof head, "%s.%03ld velstrade[%ld:%ld] ", stamp,
                                         millis, pid, tid);
    // One write per line, so lines of other writers never cut into ours.
    std::string line(head, headLength > 0 ? static_cast<std::size_t>(headLength) : 0);
    line += message;
    if (line.empty() || line.back() != '\n') line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
