// The harness for tests of the real velstrade binary: a run of the saver
// with its argv, environment and standard descriptors; a private Xvfb; a
// window the test makes and reads back; PNG reading. Depends on POSIX,
// Xlib and libpng (in SaverHarness.cpp only: no X11 macros leak from here).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <ostream>
#include <string>
#include <vector>

struct _XDisplay;

namespace harness {

using Clock = std::chrono::steady_clock;

// A file name under $TMPDIR (or /tmp) that names this test process.
std::string tempPath(const std::string& name);
std::string slurp(const std::string& path);
int lineCount(const std::string& text);

// How a run of the saver is started.
struct Launch {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::vector<std::string> unset;
    std::vector<int> closedFds;  // of 0, 1, 2: closed at exec, as some session managers start programs
    bool stderrReaderGone = false;  // stderr is a pipe whose reader has left
    // The test's own descriptors as the saver's stdout and stderr, in place
    // of the captured files (out() and err() are then empty).
    int stdoutFd = -1;
    int stderrFd = -1;
    struct Limit {
        int resource;  // RLIMIT_*
        unsigned long value;
    };
    std::vector<Limit> limits = {};  // soft limits set at exec
};

// One run of the saver, captured output; killed when the test lets it go.
class Saver {
public:
    explicit Saver(Launch launch);
    Saver(std::vector<std::string> args, std::map<std::string, std::string> env = {},
          std::vector<std::string> unset = {});
    ~Saver();
    Saver(const Saver&) = delete;
    Saver& operator=(const Saver&) = delete;

    // The exit status (128 + N when killed by signal N), or -1 when it is
    // still running after `seconds`.
    int wait(double seconds);
    // When wait first saw the saver's own end: its main thread gone (the
    // process a zombie), or the process reaped. The kernel reports the end
    // to the parent only once every thread has run once more, and the GL
    // driver's shader-cache writer runs at nice 19: on a machine with every
    // core busy, after writing a new shader, it can wait 100 ms and more
    // for its turn to die. Stop bounds measure the saver, to here; the
    // reaping is held to wait's own bound.
    Clock::time_point endedAt() const { return ended_; }
    // Milliseconds from `sent` to that end; to now while none was seen.
    double endedMsAfter(Clock::time_point sent) const {
        const Clock::time_point end = ended_ == Clock::time_point{} ? Clock::now() : ended_;
        return std::chrono::duration<double, std::milli>(end - sent).count();
    }
    // Whether it ended by a signal rather than by exit.
    bool signalled() const { return signalled_; }
    // Waits until the process has a handler for `signal` (it runs main).
    bool waitForHandler(int signal, double seconds);
    void signal(int number);
    // Whether `number` is pending for the process, not yet handled.
    bool pending(int number) const;
    // Waits until every thread of the process is stopped (SIGSTOP taken).
    bool waitUntilStopped(double seconds) const;
    pid_t pid() const { return pid_; }
    Clock::time_point startedAt() const { return started_; }
    // What it wrote to standard output and error so far.
    std::string out() const;
    std::string err() const;

private:
    static inline int serial_ = 0;
    pid_t pid_ = -1;
    int status_ = -1;
    bool signalled_ = false;
    Clock::time_point started_;
    Clock::time_point ended_{};
    int outFd_, errFd_;  // regular files, unlinked as they were made
};

struct Rgb {
    int r, g, b;
};
bool near(Rgb a, Rgb b, int tolerance = 3);
std::ostream& operator<<(std::ostream& o, Rgb c);
inline constexpr Rgb red{255, 0, 0}, white{255, 255, 255}, black{0, 0, 0};

// A PNG read back as RGB rows; empty when it cannot be read.
struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    Rgb at(int x, int y) const;
    // Whether some pixel within `radius` of (x, y) is near `colour`.
    bool around(int x, int y, int radius, Rgb colour) const;
    int count(int x0, int y0, int x1, int y1, Rgb colour) const;
};
Image readPng(const std::string& path);

// What the screen shows of `window` (0: the root window) on $DISPLAY in the
// rectangle, read with XGetImage; empty when it cannot be read.
Image grabWindow(unsigned long window, int x, int y, int width, int height);

// The mapped children of `window` (0: the root window) on $DISPLAY as
// "WxH+X+Y", sorted: on a server of the test's own, the windows the saver
// made for its views. A child destroyed while they are listed is left out.
std::vector<std::string> mappedChildren(unsigned long window);

// Runs a program (an X client such as xrandr) with the test's environment
// and waits for it: its exit status, or -1 when it did not start or end
// within `seconds`. Its output goes to /dev/null.
int runProgram(const std::vector<std::string>& argv, double seconds = 30);

// A window the test makes on $DISPLAY, read back with XGetImage, which is
// what xwd -id does.
class TestWindow {
public:
    explicit TestWindow(int width, int height, bool inputOnly = false, int x = 0, int y = 0);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    bool ok() const { return display_ != nullptr && window_ != 0; }
    std::string id() const;
    void resize(int w, int h);
    void move(int x, int y);
    void destroy();
    Rgb pixel(int x, int y);
    // Waits until (x, y) shows `colour`; false after `seconds`.
    bool waitFor(int x, int y, Rgb colour, double seconds = 15);
    // Waits until what the window shows differs from what it showed when
    // called: a new frame drawn (the cars and lamps change every frame or
    // two, and a window keeps its last picture when nobody draws). False
    // after `seconds`.
    bool waitForNewFrame(double seconds = 15);

private:
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
};

// An X server of our own. startXServer runs `command` (the server and its
// arguments; -displayfd and -nolisten tcp are added) and lets the server
// pick a free display number, which it tells once it is ready. The server
// is ours only when it holds the display's socket and a first connection
// answers within the time-out; otherwise it is killed and the result is
// empty (pid -1). One start-up for every X server of the tests.
struct XServer {
    pid_t pid = -1;
    std::string name;  // ":N"
    int number = -1;
};
XServer startXServer(const std::vector<std::string>& command, double seconds = 30);
// Removes what a killed server on display `number` leaves in /tmp.
void removeLeftovers(int number);

// A private Xvfb: every test gets a server of its own, so that windows of
// tests running side by side never cover one another (XGetImage reads what
// is on screen). `extraArgs` go to the server (e.g. "-extension", "GLX").
// Ends an X server this process started, and waits for it: TERM until it
// goes, KILL after 5 s. False when it had to be killed (its socket is then
// left behind).
bool endXServer(pid_t pid);

class PrivateXvfb {
public:
    explicit PrivateXvfb(const char* size = "640x360x24", std::vector<std::string> extraArgs = {});
    ~PrivateXvfb();
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;

    const std::string& name() const { return name_; }
    // Ends the server at once (SIGKILL), as a crash would.
    void kill();
    // Stops and continues the server, as a stalled one.
    void stall();
    void resume();

private:
    pid_t pid_ = -1;
    std::string name_;
    int number_ = -1;
};

}  // namespace harness
