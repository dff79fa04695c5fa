// Where the saver's event lines go: standard error always, one line each,
// stamped with the time, the process and the thread; the system log too
// when asked (--syslog). Depends on sim/EventLog.h (the sink) and syslog(3).
#pragma once

#include <ctime>
#include <string>

// Sets the event log's sink for the process.
void useProcessLog(bool alsoSyslog);

// One stamped line: "YYYY-MM-DD HH:MM:SS.mmm velstrade[PID:TID] message\n",
// the time in the local zone; a message's own final newline is kept, not doubled.
std::string stampedLogLine(const std::string& message, const timespec& now, long pid, long tid);
