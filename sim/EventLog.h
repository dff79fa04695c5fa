// The event log: one line per event, formatted whole in UTF-8, handed to one
// sink. The process that runs the world sets the sink (the saver stamps each
// line with time, process and thread: host/process/ProcessLog.h); until then the
// messages go to standard error as they stand, one line each.
#pragma once

#include <functional>
#include <string>

using LogSink = std::function<void(const std::string& message)>;

// Formats printf-style and hands the whole message to the sink.
void logEvent(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Hands a fixed text to the sink as it stands (no formatting).
void logText(const char* text);

// Replaces the sink; an empty sink restores the default.
void setLogSink(LogSink sink);
// The default sink: the message as one line on standard error.
void plainStderrSink(const std::string& message);
