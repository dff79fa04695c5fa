// Where the saver's lines go: its event lines to standard error always, one
// line each, stamped with the time, the process and the thread, and to the
// system log too when asked (--syslog); its own lines ("velstrade: ...") to
// standard error, after the event lines before them. No output can hold up
// the frame loop or a stop: a line the log does not take at once is dropped
// and counted, and the count goes into the log in one line of its own as
// soon as it takes lines again. Each line that goes reaches the log whole and
// in order. Standard error on a regular file or a device, whose writes can
// wait in the kernel, is written by a thread of its own from a bounded queue
// (host/process/LineWriter.h): the frame loop only queues. Depends on
// host/process/Output.h and the system log's socket; main hands
// logEventLine to the event log as its sink.
#pragma once

#include <ctime>
#include <string>

#include "host/process/Output.h"

// One log: where its lines go, the line that reports lines dropped, and
// what is left over.
struct LogOutput {
    Output output;
    std::string (*droppedLine)(long count) = nullptr;  // the bytes of the report
    std::string tail;  // the rest of a line the output took only part of, sent first
    long dropped = 0;  // lines not taken since the last one that was
};

// Hands `line` (its bytes as they go out) to `log` without waiting: false
// when the line is dropped, with errno saying why (EAGAIN: no room now).
// After drops, the report line goes first, in the same write (a socket: the
// message before); when that is not taken, this line is dropped too.
bool putLogLine(LogOutput& log, const std::string& line);

// The report of `count` lines dropped, as a message.
std::string droppedLinesMessage(long count);

// Opens standard error's log, for the lines of main and the sinks below.
// Call early in main, after the signal handlers are in place.
void openProcessLog();
// Where event lines go from now on: stderr, and the system log when
// `alsoSyslog`.
void useProcessLog(bool alsoSyslog);
// One event line, stamped, where useProcessLog said: the event log's sink.
void logEventLine(const std::string& message);
// The saver's own line "velstrade: <text>\n" on standard error, the control
// characters of `text` escaped. The last word of a process, so it waits for
// room, though for at most a quarter of a second and not at all once a stop
// is asked.
void logSaverLine(const std::string& text);
// A text as it stands (the usage), on the same terms.
void logSaverText(const std::string& text);
// Sends what is left of a line taken in part, on the same terms, or lets
// the writer write what it holds and end; main's last call before the end.
void finishProcessLog();

// One stamped line: "YYYY-MM-DD HH:MM:SS.mmm velstrade[PID:TID] message\n",
// the time in the local zone; a message's own final newline is kept, not doubled.
std::string stampedLogLine(const std::string& message, const timespec& now, long pid, long tid);
// One message for the system log's socket, as syslog(3) frames it with
// LOG_USER | LOG_NOTICE: "<13>Mmm dd HH:MM:SS velstrade[PID]: message", the
// message's final newline left out.
std::string systemLogMessage(const std::string& message, const timespec& now, long pid);
