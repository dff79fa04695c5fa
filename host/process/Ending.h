// How the process ends. One record says where the process stands (its
// phase), which X connections a late stop cuts, which file a stop removes,
// and the end report, prepared as bytes in normal context, so that a signal
// handler, or Xlib's I/O error handler, can end the process as main would
// with write, unlink, shutdown and _exit alone. Only main and this module
// decide the exit status. Depends on host/process/Output.h and POSIX.
#pragma once

#include <string>

// Where the process stands, for a stop that comes now.
enum class ProcessPhase {
    starting,           // nothing to tear down the server does not free itself: a stop ends it at once
    looping,            // the engine's loop (and the Wayland form's teardown): a stop goes through the loop,
                        // a late one cuts the connections and ends the process with the report prepared
    writingScreenshot,  // a new stop ends it at once, the screenshot's new file removed
    ending,             // after the loop: as looping, until main has written the end
};

// The end as it goes out: what standard output gets (the --stats report),
// the saver's own whole lines for standard error, and the exit status.
struct EndReport {
    std::string standardOutput;
    std::string lines;
    std::string cutLines;  // said too when the end comes through a late stop's cut
    int status = 0;
};

// The outputs the end is written to, standard output and error, opened once
// for writes that never wait. Call in main after openStandardDescriptors.
void openEnding();

void setProcessPhase(ProcessPhase phase);
// Async-signal-safe.
ProcessPhase processPhase();

// Replaces the report an end from a handler writes; normal context. Main
// prepares the first as soon as the options are read; the engine's side
// calls it after each frame and at every change of phase. A stop that came
// while starting, before the first, ends the process here with it.
void prepareEndReport(const EndReport& report);

// A connection to the X server the process holds: a late stop cuts it
// (shuts its socket down), so that whatever waits on the server fails at
// once, and a crash while its server goes away is taken as that server's
// loss. At most eight.
void holdConnection(int connectionFd);
// Holds every connection of the process to the peer of `connectionFd`
// (the X server of the saver's own: GLUT's too), found by their sockets.
void holdConnectionsToPeerOf(int connectionFd);
// How long a stop may take before it cuts the connections.
void setLateStopSeconds(double seconds);
// The file a stop that ends the process at once removes first (a new
// file of ours that is not whole yet); nullptr: none. Kept as a copy.
void removeOnStop(const char* path);

// ---- From handlers; every one async-signal-safe ----------------------------

// A stop came (TERM, INT, HUP): in the starting and screenshot phases the
// process ends at once (while starting with no report prepared yet, as soon
// as the first is); else the late stop's timer is armed, by the first stop
// only, so that a stream of stops cannot put the cut off.
void stopCame();
// The late stop's time is up: every connection held is cut, so that what
// waits on the X server fails at once; in the loop the process ends then
// too, with the report of the frames so far, since a frame busy in the GL
// driver (its first, compiling, on a loaded machine) asks the server
// nothing for a long while.
void lateStopCame();
// Every connection held is cut.
void cutConnections();
bool connectionsCut();
// Whether the peer of `connectionFd` has closed its end.
bool connectionClosed(int connectionFd);
// Whether one of the connections held closes within half a second: a dying
// server closes its clients' connections one after another.
bool heldConnectionClosesSoon();
// Ends the process with the report prepared last, its cut lines too when
// `byCut`; the file to remove goes first.
[[noreturn]] void endWithReport(bool byCut);
// Ends the process with status 1 and `line` (whole, with its newline) on
// standard error. A second thread that comes here while the first ends the
// process waits for that end, so one line is written.
[[noreturn]] void endWithLine(const char* line);

// ---- Main's last call ------------------------------------------------------

// Ends the process with `status` once main has written its end: the
// connections are cut, so the screen is released at once, and the process
// leaves with _exit, so no exit handler (GLUT's closes its display with a
// round trip) waits on the X server. Under LeakSanitizer the leak check
// runs before the _exit, while every library that holds memory is loaded.
[[noreturn]] void endProcess(int status);
