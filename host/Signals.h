// The process's signals. TERM and INT ask the saver to stop, USR1 to build a
// new world: the handlers set flags, which are never lost however many
// signals come, and write a byte to a pipe only to wake the engine's poll.
// A stop the process has not ended in time cuts its X connection, so that
// nothing the X server keeps waiting can hold it.
// SIGPIPE and SIGXFSZ are ignored, so a log reader that goes away or a file
// size limit costs a log line, not the saver. A crash inside the GL driver
// after the X server died ends the process as a lost connection. POSIX only.
#pragma once

struct SignalRequests {
    bool stop = false;
    bool rebuild = false;
};

// Opens /dev/null on whichever of descriptors 0, 1 and 2 are closed, so no
// later descriptor (the X connection, the wake pipe) can take their place.
// False when /dev/null cannot be opened.
bool openStandardDescriptors();

// Installs the handlers, with TERM, INT and USR1 blocked until all are in
// place, and leaves those three unblocked whatever the parent's mask was;
// false (with errno set) when the wake pipe cannot be made. Call first
// thing in main, after openStandardDescriptors.
bool installSignalHandlers();
// The read end to poll; -1 before installSignalHandlers.
int signalWakeFd();
// While set, TERM or INT end the process at once with exit status 0: start-up
// has nothing to tear down that the X server does not free itself, and its
// longest step (the GL driver loading) cannot be cut short otherwise. Set
// from the installation of the handlers until the engine's loop begins, and
// again once it has ended (the screenshot is then written).
void setStopEndsProcess(bool atOnce);
// While a path is set, a stop that ends the process at once removes that
// file first: a new file of ours that is not whole yet. nullptr: none. The
// path must stay valid while it is set.
void removeOnStop(const char* path);
// The requests so far: a stop stays asked for, a rebuild is taken.
SignalRequests takeSignalRequests();
// Whether a stop has been asked, for a wait on output; a rebuild stays
// asked for. Empties the wake pipe.
bool stopAsked();
// Whether a stop has been asked, and nothing else: cheap enough to ask
// between any two pieces of a long piece of work.
bool stopPending();

// From now on a SIGSEGV or SIGBUS while the X server behind `connectionFd`
// has gone away (Mesa crashes on missing replies) ends the process with
// exit status 1 and `line` on stderr; any other crash goes on to the
// handler that was there before. `line` must outlive the process.
void guardLostServer(int connectionFd, const char* line);

// From now on a stop (TERM, INT) that has not ended the process
// `afterSeconds` after it came cuts the connection behind `connectionFd`
// (shuts its socket down). Whatever waits on the X server then fails at
// once: a round trip can wait behind everything a client that floods the
// window made the server queue for us, without end, and no frame or
// teardown finishes before it. The one that meets the cut calls `end`,
// which must end the process as the stop would: Xlib's I/O error handler
// (ask lateStopCut), or the crash guard above when the GL driver falls over
// the missing reply.
void cutConnectionOnLateStop(int connectionFd, double afterSeconds, void (*end)());
// Whether a late stop has cut the connection. Async-signal-safe.
bool lateStopCut();
// Called by whatever ends the process on a failed X connection, before its
// line: returns to the first thread that comes, which then says why and ends
// the process; a later one (GLUT's connection and the saver's each fail on
// their own thread) waits there for that end, so one line is written.
// Async-signal-safe.
void claimLastLine();
// Whether the peer of `connectionFd` has closed its end. Async-signal-safe.
bool connectionClosed(int connectionFd);
