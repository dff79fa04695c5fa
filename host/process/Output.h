// A descriptor written without ever waiting on it, for outputs whose reader
// may stop reading: standard error under a locker, standard output into a
// pipe, the system log's socket. The open file description the descriptor
// shares with the parent (often a terminal) is never changed: a pipe or a
// terminal gets a description of its own, opened non-blocking through
// /proc; a socket is sent to with MSG_DONTWAIT; a regular file never waits.
// Depends on POSIX and Linux's /proc.
#pragma once

#include <sys/types.h>

#include <cstddef>

struct Output {
    enum Kind { regularFile, socket, pipeOrTerminal, other };
    int fd = -1;     // as given
    int ownFd = -1;  // our own non-blocking description of fd's pipe or terminal, or -1
    Kind kind = other;
};

// What writing `fd` without waiting takes. A pipe or terminal whose own
// description cannot be opened (no /proc, no reader) is written after a
// poll that finds room, as any other device is.
Output openOutput(int fd);
// Closes what openOutput opened; `fd` itself stays open.
void closeOutput(Output& output);

// Writes as much of `data` as `output` takes now: the count, possibly
// short, or -1 with errno (EAGAIN: nothing now). A regular file takes a
// write only whole within RLIMIT_FSIZE (EFBIG when it does not fit), so the
// limit never cuts a line in two. Async-signal-safe.
ssize_t writeNow(const Output& output, const char* data, std::size_t size);

// Waits until `output` may take bytes: true; false after `timeoutMs`
// (-1: no bound) or as soon as `wakeFd` (when >= 0) is readable.
bool waitWritable(const Output& output, int timeoutMs, int wakeFd);
