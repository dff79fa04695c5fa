// The process's signals. TERM, INT and HUP ask the saver to stop, USR1 to
// build a new world: the handlers set flags, which are never lost however
// many signals come, and write a byte to a pipe only to wake the engine's
// poll; how a stop ends the process is the ending's (host/process/Ending.h).
// ALRM is the late stop's: it cuts the X connections and, in the loop,
// ends the process with the report so far; it does nothing while no stop
// is pending. SEGV and BUS sent by another process are a
// stop; a fault of our own after the cut, or while the X server goes away,
// ends the process as the ending says; any other goes on to the handler
// that was there before. SIGPIPE and SIGXFSZ are ignored, so a log reader
// that goes away or a file size limit costs a log line, not the saver.
// Depends on host/process/Ending.h and POSIX.
#pragma once

struct SignalRequests {
    bool stop = false;
    bool rebuild = false;
};

// Opens /dev/null on whichever of descriptors 0, 1 and 2 are closed, so no
// later descriptor (the X connection, the wake pipe) can take their place.
// False when /dev/null cannot be opened.
bool openStandardDescriptors();

// Installs the handlers, with TERM, INT, HUP, USR1 and ALRM blocked until
// all are in place, and leaves those unblocked whatever the parent's mask
// was; false (with errno set) when the wake pipe cannot be made. Call first
// thing in main, after openStandardDescriptors.
bool installSignalHandlers();
// The read end to poll; -1 before installSignalHandlers.
int signalWakeFd();
// The requests so far: a stop stays asked for, a rebuild is taken.
SignalRequests takeSignalRequests();
// Whether a stop has been asked, for a wait on output; a rebuild stays
// asked for. Empties the wake pipe.
bool stopAsked();
// Whether a stop has been asked, and nothing else: cheap enough to ask
// between any two pieces of a long piece of work. Async-signal-safe.
bool stopPending();
