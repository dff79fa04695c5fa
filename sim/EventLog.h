// The event log: one line per event, formatted whole in UTF-8, handed to one
// sink. The default sink writes to standard error, one line each:
//   YYYY-MM-DD HH:MM:SS.mmm velstrade[PID:TID] <message>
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
// The default sink: one time-stamped line on standard error.
void stderrLogSink(const std::string& message);
