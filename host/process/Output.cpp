// Writing descriptors without waiting. Depends on POSIX, Linux's /proc and
// getrlimit.
#include "host/process/Output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// Whether a write of `size` bytes keeps the regular file `fd` within the
// process's file size limit.
bool fitsSizeLimit(int fd, std::size_t size) {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    off_t at = 0;
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_APPEND) != 0) {
        struct stat st{};
        if (fstat(fd, &st) != 0) return true;
        at = st.st_size;
    } else {
        at = lseek(fd, 0, SEEK_CUR);
        if (at < 0) return true;
    }
    return static_cast<rlim_t>(at) + size <= limit.rlim_cur;
}

int pollFd(const Output& output) { return output.ownFd >= 0 ? output.ownFd : output.fd; }

}  // namespace

Output openOutput(int fd) {
    Output output;
    output.fd = fd;
    struct stat st{};
    if (fstat(fd, &st) != 0) return output;
    if (S_ISREG(st.st_mode)) {
        output.kind = Output::regularFile;
    } else if (S_ISSOCK(st.st_mode)) {
        output.kind = Output::socket;
    } else if (S_ISFIFO(st.st_mode) || isatty(fd)) {
        output.kind = Output::pipeOrTerminal;
        // Opening the descriptor's /proc link makes a new description of
        // the same pipe or terminal: O_NONBLOCK on it is ours alone. A pipe
        // without a reader cannot be opened so (ENXIO); it takes nothing
        // anyway, and says so at once (EPIPE).
        char path[40];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        output.ownFd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    return output;
}

void closeOutput(Output& output) {
    if (output.ownFd >= 0) close(output.ownFd);
    output.ownFd = -1;
}

ssize_t writeNow(const Output& output, const char* data, std::size_t size) {
    if (output.fd < 0) {
        errno = EBADF;
        return -1;
    }
    switch (output.kind) {
        case Output::regularFile:
            if (!fitsSizeLimit(output.fd, size)) {
                errno = EFBIG;
                return -1;
            }
            return write(output.fd, data, size);
        case Output::socket:
            return send(output.fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        default:
            if (output.ownFd >= 0) return write(output.ownFd, data, size);
            break;
    }
    // A blocking description: write only what a poll found room for. A
    // pipe with a free buffer takes up to PIPE_BUF bytes without waiting;
    // another writer that fills it between the poll and the write is the
    // one case left that can wait, and only where /proc is missing.
    pollfd fd = {output.fd, POLLOUT, 0};
    const int ready = poll(&fd, 1, 0);
    if (ready < 0) return -1;
    if (ready == 0) {
        errno = EAGAIN;
        return -1;
    }
    return write(output.fd, data, size);
}

bool waitWritable(const Output& output, int timeoutMs, int wakeFd) {
    if (output.kind == Output::regularFile) return true;
    pollfd fds[2] = {{pollFd(output), POLLOUT, 0}, {wakeFd, POLLIN, 0}};
    const int count = wakeFd >= 0 ? 2 : 1;
    int ready = 0;
    do {
        ready = poll(fds, count, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && fds[0].revents != 0;
}
