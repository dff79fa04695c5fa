// The event log: formats each line whole (any length) and hands it to the one
// sink. The default sink writes the message as one line to standard error.
#include "EventLog.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

#include "SimTraps.h"

namespace {

LogSink& currentSink() {
    static LogSink sink = plainStderrSink;
    return sink;
}

void deliver(const std::string& message) {
    LogSink& sink = currentSink();
    if (sink)
        sink(message);
    else
        plainStderrSink(message);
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

void setLogSink(LogSink sink) { currentSink() = sink ? std::move(sink) : LogSink(plainStderrSink); }

void plainStderrSink(const std::string& message) {
    // One write per line, so lines of other writers never cut into ours; a
    // reader that went away costs the line.
    std::string line = message;
    if (line.empty() || line.back() != '\n') line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
