// A piece of a test run in a child process of its own, for code that ends
// the process or holds process-wide state (the ending, the log's writer):
// its standard output and error captured, its exit status and how long it
// took. Header only; depends on POSIX fork, pipes and poll.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

namespace childrun {

struct ChildEnd {
    int status = -1;         // the exit status, 128 + N when killed by signal N, -1 when it did not end
    bool signalled = false;
    std::string out, err;
    double seconds = 0;      // from the fork to the end of its output and its exit
};

// Runs `body` in a child with stdout and stderr on pipes; the child exits
// with what `body` returns, unless `body` ends it first. Past `seconds` the
// child is killed and the result says it did not end (status -1).
inline ChildEnd runInChild(const std::function<int()>& body, double seconds = 20) {
    ChildEnd end;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0) return end;
    if (pipe(errPipe) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return end;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
        _exit(body());
    }
    close(outPipe[1]);
    close(errPipe[1]);
    const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(seconds));
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* into[2] = {&end.out, &end.err};
    int open = pid > 0 ? 2 : 0;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (poll(fds, 2, 10) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    pid_t reaped = 0;
    while (pid > 0 && (reaped = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        usleep(1000);
    }
    end.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (pid > 0 && reaped == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    } else if (reaped == pid) {
        end.signalled = WIFSIGNALED(status);
        end.status = end.signalled ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
    close(outPipe[0]);
    close(errPipe[0]);
    return end;
}

}  // namespace childrun
