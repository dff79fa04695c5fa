// Signals as loop events: TERM and INT ask the engine to stop, USR1 to
// build a new world. Handlers only write a byte to a pipe whose read end the
// engine polls beside the X connection. POSIX only.
#pragma once

struct SignalRequests {
    bool stop = false;
    bool rebuild = false;
};

// Installs the handlers; false (with errno set) when the pipe cannot be made.
bool installSignalPipe();
// The read end to poll; -1 before installSignalPipe.
int signalPipeFd();
// Reads whatever arrived since the last call.
SignalRequests takeSignalRequests();
