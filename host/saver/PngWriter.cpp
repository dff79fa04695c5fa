// Writing a frame as a PNG file that replaces the target whole or not at
// all: into a new file of its own in the target's folder (created
// exclusively, so nothing planted under its name is followed), flushed to
// disk, and only then renamed over the target. Whatever fails on the way (a
// full disk, a size limit, a folder we may not write), the old file is
// untouched and the new one removed. Both forms write their screenshots
// with it. Depends on libpng, POSIX files and the process's ending (the
// file a stop removes).
#include "host/saver/PngWriter.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/LineText.h"
#include "host/process/Ending.h"

namespace {

// Where libpng's output goes: the descriptor, and the first write error.
struct PngSink {
    int fd;
    int writeError = 0;
    std::string pngError = "libpng failed";
};

// libpng's own messages would go to stderr beside ours: keep the error for
// our one line, drop the warnings.
void onPngError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    if (message != nullptr) sink->pngError = message;
    png_longjmp(png, 1);
}
void onPngWarning(png_structp, png_const_charp) {}

void writeToSink(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    while (length > 0) {
        const ssize_t n = write(sink->fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            sink->writeError = n < 0 ? errno : EIO;
            png_error(png, "write failed");
        }
        data += n;
        length -= static_cast<png_size_t>(n);
    }
}
void flushNothing(png_structp) {}  // the file is flushed once, whole, by fsync

// The PNG into `sink`; false with the reason when it cannot be.
bool encodePng(PngSink* sink, int width, int height, const std::vector<std::uint8_t>& rgb, std::string* reason) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, onPngError, onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        *reason = sink->writeError != 0 ? std::strerror(sink->writeError) : sink->pngError;
        return false;
    }
    png_set_write_fn(png, sink, writeToSink, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        png_write_row(png, &rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3]);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// TERM and INT held back over a step that must not be cut in two: a file
// made and noted for removal, or renamed and forgotten.
class StopsHeld {
public:
    StopsHeld() {
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGTERM);
        sigaddset(&stops, SIGINT);
        pthread_sigmask(SIG_BLOCK, &stops, &before_);
    }
    ~StopsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    StopsHeld(const StopsHeld&) = delete;
    StopsHeld& operator=(const StopsHeld&) = delete;

private:
    sigset_t before_;
};

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A name for the new file, unlikely to be taken; taken names are tried again.
std::string newFileName(const std::string& folder, int attempt) {
    unsigned long long bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        bits = static_cast<unsigned long long>(now.tv_nsec) * 2654435761ULL ^
               static_cast<unsigned long long>(getpid()) << 32 ^ static_cast<unsigned long long>(attempt);
    }
    char name[64];
    std::snprintf(name, sizeof name, ".velstrade-%012llx.png.new", bits & 0xffffffffffffULL);
    return (folder == "/" ? "" : folder) + "/" + name;
}

}  // namespace

bool writePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb,
              std::string* error) {
    const std::string cannot = "cannot write " + boundedForLine(path) + ": ";
    if (width <= 0 || height <= 0 || rgb.size() < static_cast<std::size_t>(width) * height * 3) {
        *error = "no frame to write";
        return false;
    }
    // Only a regular file, or a link that the rename replaces, is ours to
    // replace; lstat opens nothing, so a FIFO without a reader cannot block.
    struct stat target{};
    bool replacesAFile = false;
    if (lstat(path.c_str(), &target) == 0) {
        replacesAFile = S_ISREG(target.st_mode);
        if (!S_ISREG(target.st_mode) && !S_ISLNK(target.st_mode)) {
            *error = cannot + "not a regular file";
            return false;
        }
    } else if (errno != ENOENT) {
        *error = cannot + std::strerror(errno);
        return false;
    }

    const std::string folder = folderOf(path);
    std::string temporary;
    int fd = -1, openError = 0;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = newFileName(folder, attempt);
        StopsHeld held;
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        openError = errno;
        if (fd >= 0) removeOnStop(temporary.c_str());
        if (fd < 0 && openError != EEXIST) break;
    }
    if (fd < 0) {
        *error = cannot + std::strerror(openError);
        return false;
    }

    // The file it replaces keeps its owner where we may give it, and its
    // permissions (not set-id bits), as an editor keeps them: a private
    // screenshot stays private. A new name gets the umask's mode.
    if (replacesAFile) {
        if (fchown(fd, target.st_uid, target.st_gid) != 0) {
            // Only root gives a file away: ours, then, as any new file is.
        }
        if (fchmod(fd, target.st_mode & 0777) != 0) {
            // Our own new file: nothing refuses this.
        }
    }
    PngSink sink{fd};
    std::string reason;
    bool ok = encodePng(&sink, width, height, rgb, &reason);
    if (ok && fsync(fd) != 0) {
        ok = false;
        reason = std::strerror(errno);
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        reason = std::strerror(errno);
    }
    StopsHeld held;
    if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        reason = std::strerror(errno);
    }
    if (!ok) unlink(temporary.c_str());
    removeOnStop(nullptr);
    if (!ok) *error = cannot + reason;
    return ok;
}
