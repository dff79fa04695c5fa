// The saver harness. Depends on POSIX (fork, exec, signals), Xlib and libpng.
#include "support/SaverHarness.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#ifndef VELSTRADE_BINARY
#error "VELSTRADE_BINARY names the saver binary under test"
#endif

namespace harness {

std::string tempPath(const std::string& name) {
    // The process id keeps test programs that run side by side apart; within one program the
    // caller has to vary `name`.
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/velstrade-it-" + std::to_string(getpid()) + "-" + name;
}

std::string slurp(const std::string& path) {
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int lineCount(const std::string& text) {
    int n = 0;
    // Counts line ends, so a last line without one is left out: "a\nb" gives 1.
    for (char c : text) n += c == '\n';
    return n;
}

// ---- Saver -------------------------------------------------------------------

Saver::Saver(std::vector<std::string> args, std::map<std::string, std::string> env, std::vector<std::string> unset)
    : Saver(Launch{.args = std::move(args), .env = std::move(env), .unset = std::move(unset), .closedFds = {},
                   .stderrReaderGone = false}) {}

namespace {

// A regular file in the test's temporary folder, as the saver's output was
// always one, but unlinked the moment it is made: nothing of it is left
// behind, whatever ends the test (a crash, a time-out's kill). -1 when it
// cannot be made.
int unlinkedFile(const std::string& path) {
    // Close-on-exec keeps the file out of other children; the saver gets it through dup2, whose
    // copy does not carry the flag.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) unlink(path.c_str());
    return fd;
}

// Everything written to `fd` so far.
std::string contents(int fd) {
    std::string text;
    char buffer[65536];
    // The saver's descriptor shares its file position with this one. pread leaves that position
    // alone; a plain read after a seek would move the place where the saver writes next.
    for (off_t at = 0;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, at);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return text;
}

}  // namespace

// The number is raised for the first file and only read for the second, so the pair shares it as
// long as outFd_ is declared before errFd_. The parent keeps both descriptors, which out() and
// err() read at any time, also after the saver has ended.
Saver::Saver(Launch launch)
    : outFd_(unlinkedFile(tempPath("out-" + std::to_string(++serial_)))),
      errFd_(unlinkedFile(tempPath("err-" + std::to_string(serial_)))) {
    int brokenPipe[2] = {-1, -1};
    if (launch.stderrReaderGone && pipe(brokenPipe) != 0) return;
    // Taken before the fork, so times measured from it include the fork and the exec.
    started_ = Clock::now();
    pid_ = fork();
    if (pid_ == 0) {
        // The X11 form, also when the tests run from a Wayland desktop: -root
        // with a compositor to reach would draw natively there.
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("WAYLAND_SOCKET");
        // No system bus unless the test gives one: a laptop on battery
        // paces the saver at half the rate.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:abstract=/velstrade-test/no-system-bus", 1);
        // The test's variables come after the defaults above and may replace them; `unset` comes
        // last and wins over both.
        for (const auto& [k, v] : launch.env) setenv(k.c_str(), v.c_str(), 1);
        for (const auto& k : launch.unset) unsetenv(k.c_str());
        dup2(launch.stdoutFd >= 0 ? launch.stdoutFd : outFd_, 1);
        // A descriptor given by the test comes first, then the broken pipe, then the unlinked
        // file.
        dup2(launch.stderrFd >= 0 ? launch.stderrFd : launch.stderrReaderGone ? brokenPipe[1] : errFd_, 2);
        // This pipe is not close-on-exec. A read end left open in the saver would keep the pipe
        // whole, and its writes to stderr would not fail.
        if (launch.stderrReaderGone) {
            close(brokenPipe[0]);
            close(brokenPipe[1]);
        }
        // Closed after the dup2 calls, so a test may name 1 or 2 here and start the saver without
        // that stream.
        for (int fd : launch.closedFds) close(fd);
        for (const Launch::Limit& limit : launch.limits) {
            rlimit now{};
            getrlimit(limit.resource, &now);
            // Only the soft limit changes; the hard one is written back as it was read.
            now.rlim_cur = limit.value;
            setrlimit(limit.resource, &now);
        }
        // The test runner's signal dispositions must not reach the saver.
        ::signal(SIGPIPE, SIG_DFL);
        std::vector<char*> argv{const_cast<char*>(VELSTRADE_BINARY)};
        for (auto& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(VELSTRADE_BINARY, argv.data());
        // Reached only when the exec failed; wait() then reports 127.
        _exit(127);
    }
    if (launch.stderrReaderGone) {
        close(brokenPipe[0]);  // the reader leaves before the saver says anything
        close(brokenPipe[1]);
    }
}

Saver::~Saver() {
    // A status below zero means the saver has not been reaped. After reaping, its id may belong to
    // another process and must not be signalled.
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

std::string Saver::out() const { return contents(outFd_); }
std::string Saver::err() const { return contents(errFd_); }

// Gives the exit status, or 128 + N after signal N: a saver ended by SIGKILL (9) gives 137. On a
// time-out it gives -1 and leaves the saver running, so it can be called again; once the end is
// known, the stored status comes back at once.
int Saver::wait(double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    const std::string stat = "/proc/" + std::to_string(pid_) + "/stat";
    while (status_ < 0) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // Set here only if the zombie state was not seen first, so ended_ holds the earlier of
            // the two moments.
            if (ended_ == Clock::time_point{}) ended_ = Clock::now();
            signalled_ = WIFSIGNALED(status);
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        // The main thread can show as a zombie before waitpid is able to reap the process, for
        // instance while other threads are still being torn down. Looking at the state as well
        // gives the closer time of the end.
        if (ended_ == Clock::time_point{}) {
            // The state follows the command's closing parenthesis.
            std::ifstream in(stat);
            const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Searched from the back, because the command name in the parentheses may itself
            // contain ") ".
            const std::size_t at = line.rfind(") ");
            if (at != std::string::npos && at + 2 < line.size() && line[at + 2] == 'Z') ended_ = Clock::now();
        }
        if (Clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return status_;
}

// Lets a test hold back a signal until the saver has a handler for it; sent earlier, the signal
// would have its default effect.
bool Saver::waitForHandler(int number, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    const std::string path = "/proc/" + std::to_string(pid_) + "/status";
    while (Clock::now() < deadline) {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("SigCgt:", 0) != 0) continue;
            const unsigned long long caught = std::strtoull(line.c_str() + 7, nullptr, 16);
            // SigCgt is a hexadecimal mask in which signal N has bit N - 1: SIGTERM (15) is bit
            // 14, so a mask of 4000 means it is caught.
            if ((caught >> (number - 1)) & 1) return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

void Saver::signal(int number) { ::kill(pid_, number); }

// Threads come to a stop one by one, so the main thread's state alone would not show that the
// whole process stands still.
bool Saver::waitUntilStopped(double seconds) const {
    // Each thread's state is the third field of its stat, after "(name)".
    auto allStopped = [this] {
        const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
        DIR* dir = opendir(tasks.c_str());
        if (dir == nullptr) return false;
        bool stopped = true, any = false;
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream stat(tasks + "/" + entry->d_name + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const std::size_t paren = text.rfind(')');
            // A thread that ended after it was listed has no readable stat. It is skipped, and
            // `any` keeps a listing without one readable thread from passing as stopped.
            if (paren == std::string::npos || paren + 2 >= text.size()) continue;
            any = true;
            // 'T' is a stop by signal; a tracer's stop shows as 't' and does not count.
            stopped = stopped && text[paren + 2] == 'T';
        }
        closedir(dir);
        return any && stopped;
    };
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!allStopped()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Tells whether a signal has been sent but not yet delivered. An unreadable status file, as after
// the saver was reaped, counts as not pending.
bool Saver::pending(int number) const {
    // Read with one read(2): this runs tens of thousands of times a test.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid_));
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return false;
    char text[4096];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    // SigPnd holds what waits for the main thread alone, ShdPnd what waits for the process as a
    // whole, where a kill() to the process goes. Both are masks with signal N at bit N - 1.
    for (const char* key : {"SigPnd:", "ShdPnd:"}) {
        const char* at = std::strstr(text, key);
        if (at != nullptr && ((std::strtoull(at + std::strlen(key), nullptr, 16) >> (number - 1)) & 1)) return true;
    }
    return false;
}

// ---- Pixels --------------------------------------------------------------------

bool near(Rgb a, Rgb b, int tolerance) {
    // Each channel is compared on its own: with a tolerance of 10, (110,90,100) is near
    // (100,100,100) and (111,100,100) is not.
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::ostream& operator<<(std::ostream& o, Rgb c) { return o << "(" << c.r << "," << c.g << "," << c.b << ")"; }

Rgb Image::at(int x, int y) const {
    // Rows follow one another without padding, three bytes a pixel: in an image 640 wide, (2, 1)
    // starts at (640 + 2) * 3 = 1926. Nothing is clipped here, so x and y must lie inside the
    // image.
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

// Looks through a square of 2 * radius + 1 pixels a side and is content with one match. Points
// beyond the edge are skipped, so the centre may lie near a border.
bool Image::around(int x, int y, int radius, Rgb colour) const {
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px >= 0 && py >= 0 && px < width && py < height && near(at(px, py), colour)) return true;
        }
    return false;
}

// x1 and y1 are left out: (0, 0) to (10, 5) covers 50 pixels. The rectangle must lie inside the
// image, as at() does not clip.
int Image::count(int x0, int y0, int x1, int y1, Rgb colour) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += near(at(x, y), colour);
    return n;
}

// Each failure gives an empty image of 0 x 0, never a partly read one.
Image readPng(const std::string& path) {
    Image image;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return image;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error in the calls below by jumping back to here. The image may be half
    // filled by then, so a fresh one is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return Image{};
    }
    png_init_io(png, f);
    png_read_info(png, info);
    image.width = static_cast<int>(png_get_image_width(png, info));
    image.height = static_cast<int>(png_get_image_height(png, info));
    // No conversion is asked of libpng, so rows arrive as they are stored. Only 8-bit RGB fits the
    // three bytes a pixel set aside below; RGBA would need four.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return Image{};
    }
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    for (int y = 0; y < image.height; ++y) png_read_row(png, &image.rgb[static_cast<std::size_t>(y) * image.width * 3], nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return image;
}

// ---- TestWindow ----------------------------------------------------------------

TestWindow::TestWindow(int width, int height, bool inputOnly, int x, int y) {
    // Uses $DISPLAY as it stands now, so a test with a private server must set it first. Without a
    // connection display_ stays null and the destructor has nothing to do.
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes wa = {};
    wa.background_pixel = BlackPixel(display_, screen);
    // Keeps a window manager from moving, resizing or framing the window.
    wa.override_redirect = True;
    // X refuses an InputOnly window that has a depth, a border or a background, so that form
    // passes 0 for the first two and leaves CWBackPixel out.
    window_ = inputOnly ? XCreateWindow(display_, RootWindow(display_, screen), x, y, width, height, 0, 0,
                                        InputOnly, CopyFromParent, CWOverrideRedirect, &wa)
                        : XCreateWindow(display_, RootWindow(display_, screen), x, y, width, height, 0,
                                        CopyFromParent, InputOutput, CopyFromParent,
                                        CWBackPixel | CWOverrideRedirect, &wa);
    XMapRaised(display_, window_);
    // Waits until the server has handled the requests, so that the window exists when its id is
    // given to another client.
    XSync(display_, False);
}

TestWindow::~TestWindow() {
    if (display_ == nullptr) return;
    if (window_ != 0) XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

std::string TestWindow::id() const {
    char text[32];
    // Window ids belong to the server, not to the connection, so this text names the same window
    // in another process.
    std::snprintf(text, sizeof text, "0x%lx", window_);
    return text;
}

void TestWindow::resize(int w, int h) {
    XResizeWindow(display_, window_, w, h);
    XSync(display_, False);
}

void TestWindow::move(int x, int y) {
    XMoveWindow(display_, window_, x, y);
    XSync(display_, False);
}

void TestWindow::destroy() {
    XDestroyWindow(display_, window_);
    XSync(display_, False);
    // Tells the destructor that the window is gone; destroying it again would raise an X error,
    // which by default ends the program.
    window_ = 0;
}

Rgb TestWindow::pixel(int x, int y) {
    XImage* image = XGetImage(display_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return {-1, -1, -1};
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // Reads the value as 0xRRGGBB, the layout of a 24-bit screen with red on top: 0xff8000 gives
    // (255, 128, 0).
    return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
}

// Polls every 20 ms; a colour that shows only between two looks can be missed.
bool TestWindow::waitFor(int x, int y, Rgb colour, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        if (near(pixel(x, y), colour)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Compares the whole window with its contents at the time of the call. A frame drawn with the very
// same pixels is therefore not noticed, and the saver has to be drawing something that changes.
bool TestWindow::waitForNewFrame(double seconds) {
    auto contents = [this] {
        std::vector<unsigned long> pixels;
        ::Window root;
        int x, y;
        unsigned w = 0, h = 0, border, depth;
        // The size is asked each time, since the window may have been resized. A failed read gives
        // an empty list.
        if (!XGetGeometry(display_, window_, &root, &x, &y, &w, &h, &border, &depth)) return pixels;
        XImage* image = XGetImage(display_, window_, 0, 0, w, h, AllPlanes, ZPixmap);
        if (image == nullptr) return pixels;
        pixels.reserve(static_cast<std::size_t>(w) * h);
        for (int row = 0; row < static_cast<int>(h); ++row)
            for (int col = 0; col < static_cast<int>(w); ++col) pixels.push_back(XGetPixel(image, col, row));
        XDestroyImage(image);
        return pixels;
    };
    const std::vector<unsigned long> before = contents();
    // Without a first picture there is nothing to compare with.
    if (before.empty()) return false;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::vector<unsigned long> now = contents();
        // A failed read is no new frame; a changed size is one, as the lists then differ.
        if (!now.empty() && now != before) return true;
    }
    return false;
}

namespace {
// Xlib's default handler prints the error and ends the process; this one lets the failed call
// return instead.
int ignoreXError(Display*, XErrorEvent*) { return 0; }
}  // namespace

// Lists the visible children of a window, or of the root for 0, as "640x360+0+0": size, then
// position within the parent. Without a display the list is empty, the same as when none is shown.
std::vector<std::string> mappedChildren(unsigned long window) {
    std::vector<std::string> shown;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return shown;
    // A child may be destroyed between the listing and the question about it; the X error this
    // brings must not end the test. The handler is process-wide, so the previous one is put back
    // below.
    const XErrorHandler previous = XSetErrorHandler(ignoreXError);
    ::Window root, parent, *children = nullptr;
    unsigned int n = 0;
    XQueryTree(d, window != 0 ? window : DefaultRootWindow(d), &root, &parent, &children, &n);
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes wa;
        // IsViewable asks for more than being mapped: the ancestors must be mapped too.
        if (XGetWindowAttributes(d, children[i], &wa) && wa.map_state == IsViewable) {
            shown.push_back(std::to_string(wa.width) + "x" + std::to_string(wa.height) + "+" + std::to_string(wa.x) +
                            "+" + std::to_string(wa.y));
        }
    }
    if (children) XFree(children);
    // Brings in errors still on their way while they are being ignored, before the old handler
    // returns.
    XSync(d, False);
    XSetErrorHandler(previous);
    XCloseDisplay(d);
    // The server lists children in stacking order; sorting makes the result comparable whatever
    // that order is.
    std::sort(shown.begin(), shown.end());
    return shown;
}

// Takes the pixels from the server over a connection of its own; 0 stands for the root window. The
// image is empty when there is no connection or no picture.
Image grabWindow(unsigned long window, int x, int y, int width, int height) {
    Image image;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return image;
    XImage* got = XGetImage(d, window != 0 ? window : DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (got != nullptr) {
        image.width = width;
        image.height = height;
        image.rgb.reserve(static_cast<std::size_t>(width) * height * 3);
        for (int row = 0; row < height; ++row) {
            for (int col = 0; col < width; ++col) {
                // The same 0xRRGGBB layout as in TestWindow::pixel.
                const unsigned long p = XGetPixel(got, col, row);
                image.rgb.push_back(static_cast<unsigned char>((p >> 16) & 0xff));
                image.rgb.push_back(static_cast<unsigned char>((p >> 8) & 0xff));
                image.rgb.push_back(static_cast<unsigned char>(p & 0xff));
            }
        }
        XDestroyImage(got);
    }
    XCloseDisplay(d);
    return image;
}

namespace {

// Whether child `pid` ends within `seconds` (its wait status in `status`);
// one that does not is killed and waited for.
bool endsWithin(pid_t pid, double seconds, int* status) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    // waitpid gives 0 while the child runs. An error ends the loop as well and leaves `status`
    // untouched, which is why the callers set it to 0 first.
    while (waitpid(pid, status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

// Gives the program's exit status, 127 when it could not be run, and -1 when the fork failed, the
// time ran out or a signal ended it. Its output is thrown away.
int runProgram(const std::vector<std::string>& argv, double seconds) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (!endsWithin(pid, seconds, &status)) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- Private X servers ---------------------------------------------------------

namespace {

// Whether process `pid` holds the socket named for display `number` in the
// abstract namespace (where a name is bound once only, and where Xlib
// connects first): the server on that number is the one we started, not
// someone else's.
bool listensOn(pid_t pid, int number) {
    // The kernel's table shows the leading zero byte of an abstract name as "@".
    const std::string name = "@/tmp/.X11-unix/X" + std::to_string(number);
    std::vector<std::string> inodes;
    std::istringstream table(slurp("/proc/net/unix"));
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string field[8];
        for (std::string& f : field) fields >> f;
        // The seventh column is the inode and the eighth the name, which sockets without one lack.
        // Several sockets may carry the same name, so all their inodes are kept.
        if (field[7] == name) inodes.push_back("socket:[" + field[6] + "]");
    }
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
    // A socket's link in the fd folder reads "socket:[inode]", the form built above. Descriptors 0
    // to 255 are looked at; for an unused one readlink fails and it is skipped.
    for (int fd = 0; fd < 256; ++fd) {
        char target[64];
        const ssize_t n = readlink((fds + std::to_string(fd)).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        // readlink writes no terminator; the buffer was offered one byte short to leave room for
        // it.
        target[n] = '\0';
        for (const std::string& inode : inodes)
            if (inode == target) return true;
    }
    return false;
}

// Opens a connection to `name` and closes it again, in a child process: a
// server that accepts the connection and never answers cannot hang us.
bool answersWithin(const std::string& name, double seconds) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        Display* d = XOpenDisplay(name.c_str());
        if (d == nullptr) _exit(1);
        XCloseDisplay(d);
        _exit(0);
    }
    int status = 0;
    // A child killed for taking too long counts as no answer, just like one that could not
    // connect.
    return endsWithin(child, seconds, &status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Starts a server, reads the display number it chose, and then checks that this very process holds
// the display's socket and answers a client. Only then is the result filled in; otherwise the
// process is killed and reaped, and the caller gets an XServer as it was constructed.
XServer startXServer(const std::vector<std::string>& command, double seconds) {
    XServer server;
    // Start-ups take turns: with -displayfd, servers started side by side
    // race for one display number (each opens its sockets before it takes
    // the lock) and break one another. The turn is a lock on /tmp, which
    // every start-up of ours shares and which leaves no file behind; the
    // server does not inherit it.
    const int turn = open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Waits as long as another start-up holds the turn; this wait is not part of `seconds`. If
    // /tmp cannot be opened, the start goes on without a turn.
    if (turn >= 0) flock(turn, LOCK_EX);
    int numberPipe[2];
    if (pipe2(numberPipe, O_CLOEXEC) != 0) {
        if (turn >= 0) close(turn);
        return server;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        dup2(numberPipe[1], 3);  // dup2 clears close-on-exec
        std::vector<const char*> argv;
        for (const auto& a : command) argv.push_back(a.c_str());
        // With -displayfd the server picks a free display number and writes it to descriptor 3,
        // the pipe's write end.
        for (const char* a : {"-displayfd", "3", "-nolisten", "tcp"}) argv.push_back(a);
        argv.push_back(nullptr);
        execvp(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    // Once the server has closed its end too, read gives 0 instead of waiting for ever.
    close(numberPipe[1]);
    // The server writes its number once it is ready for connections.
    std::string text;
    bool ended = false;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    // A blocking read would see neither the deadline nor the server's death.
    fcntl(numberPipe[0], F_SETFL, O_NONBLOCK);
    while (pid > 0 && text.find('\n') == std::string::npos && Clock::now() < deadline) {
        char buffer[16];
        const ssize_t n = read(numberPipe[0], buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;  // the server closed it without a number
        } else if (waitpid(pid, nullptr, WNOHANG) == pid) {
            // That waitpid has already reaped the process; the flag keeps the clean-up below from
            // signalling an id that is no longer ours.
            ended = true;
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    close(numberPipe[0]);
    // Closing the descriptor gives up the lock. The checks below can run outside the turn, as the
    // server has settled on its number.
    if (turn >= 0) close(turn);
    // Only a complete line counts: "12" without its line end could be the start of 123. atoi stops
    // at the line end, so "12\n" gives 12.
    const int number = text.find('\n') != std::string::npos ? std::atoi(text.c_str()) : -1;
    const std::string name = ":" + std::to_string(number);
    if (pid > 0 && number >= 0 && listensOn(pid, number) &&
        answersWithin(name, std::chrono::duration<double>(deadline - Clock::now()).count() + 1.0)) {
        server.pid = pid;
        server.name = name;
        server.number = number;
        return server;
    }
    if (pid > 0 && !ended) {
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return server;
}

// Removes the display's socket file. To be called only for a server that was killed: after an
// orderly end the number may already belong to another server.
void removeLeftovers(int number) { unlink(("/tmp/.X11-unix/X" + std::to_string(number)).c_str()); }

PrivateXvfb::PrivateXvfb(const char* size, std::vector<std::string> extraArgs) {
    // Without -noreset the server would reset when its last client leaves, which happens as early
    // as the connection check in startXServer.
    std::vector<std::string> command{"Xvfb", "-screen", "0", size, "-noreset"};
    command.insert(command.end(), extraArgs.begin(), extraArgs.end());
    XServer server;
    // Up to three tries with the same command; the first server that passes the checks ends the
    // loop.
    for (int attempt = 0; attempt < 3 && server.pid < 0; ++attempt) server = startXServer(command);
    pid_ = server.pid;
    name_ = server.name;
    number_ = server.number;
}

// True when the server went on SIGTERM, false when it had to be killed and so could not clear up
// its socket. Either way it is reaped on return. SIGCONT comes first because a stalled server
// would not act on the SIGTERM.
bool endXServer(pid_t pid) {
    // A TERM that comes just before the server goes to sleep is seen only
    // when it wakes, which may be minutes later: it is sent again until the
    // server goes.
    ::kill(pid, SIGCONT);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        ::kill(pid, SIGTERM);
        // 20 looks 10 ms apart, so SIGTERM is repeated about every 0.2 s for up to 5 s.
        for (int i = 0; i < 20; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
}

PrivateXvfb::~PrivateXvfb() {
    if (pid_ > 0 && !endXServer(pid_)) removeLeftovers(number_);
}

void PrivateXvfb::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    // Keeps the destructor, stall() and resume() from signalling an id that may have been given to
    // another process.
    pid_ = -1;
    removeLeftovers(number_);  // a killed server leaves its socket
}

void PrivateXvfb::stall() {
    // Connections stay open while the server is stopped, so clients wait for replies instead of
    // seeing an error.
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void PrivateXvfb::resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

}  // namespace harness
