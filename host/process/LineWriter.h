// A writer of its own for a log whose writes can wait in the kernel: a
// regular file (on a frozen, full or stalled file system) or a device. A
// thread takes whole lines from a bounded queue and writes them; whoever
// logs only queues, and a line that finds the queue full is dropped and
// counted, and the count goes out in a line of its own before the next line
// queued. The thread has every signal blocked, so no signal waits on it
// while it sits in the kernel. Depends on POSIX threads; what it writes
// with is handed in.
#pragma once

#include <cstddef>
#include <string>

// How the writer's lines go out: `write` sends one whole line (the log
// counts one it cannot take); `droppedLine` makes the line that reports
// `count` lines dropped at the queue.
struct LineSink {
    void (*write)(const std::string& line) = nullptr;
    std::string (*droppedLine)(long count) = nullptr;
};

// Starts the writer on `sink`, which from now on only the writer writes;
// false (and nothing started) when no thread can be had. `boundLines`:
// how many lines the queue holds at most. Once started, true at once.
bool startLineWriter(LineSink sink, std::size_t boundLines);
bool lineWriterRunning();
// Queues an event line; false when the queue was full and it was dropped.
bool queueLine(const std::string& line);
// Queues a line of the saver's own past the bound (empty: none), then
// waits until everything queued so far has been written: true. False after
// `seconds`, or 20 ms once `stopPending` says a stop came.
bool queueAndWait(const std::string& line, double seconds, bool (*stopPending)());
// Lets the writer write what is queued and leave, waiting for it at most
// `seconds`: whether it left (a writer stuck in the kernel stays).
bool endLineWriter(double seconds);
