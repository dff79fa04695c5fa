// The process clock's first-frame figure: the seconds since the process
// started, read from its start time in /proc, in a process of known age.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include "host/process/ProcessClock.h"

namespace {

double bootSeconds() {
    timespec ts;
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A child forked here is at most as old as the time since just before the
// fork, and at least as old as it slept; /proc counts whole clock ticks, so
// the figure may be up to one tick more.
TEST(ProcessClock, SecondsSinceTheProcessStartedCountFromItsFork) {
    int pipeFds[2];
    ASSERT_EQ(0, pipe(pipeFds));
    const double beforeFork = bootSeconds();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        timespec nap{0, 300'000'000};
        nanosleep(&nap, nullptr);
        const double figures[2] = {secondsSinceProcessStart(), bootSeconds()};
        const bool written = write(pipeFds[1], figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
        _exit(written ? 0 : 1);
    }
    close(pipeFds[1]);
    double figures[2] = {0, 0};
    const ssize_t got = read(pipeFds[0], figures, sizeof figures);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(static_cast<ssize_t>(sizeof figures), got);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    const double figure = figures[0], atMost = figures[1] - beforeFork;
    EXPECT_GE(figure, 0.3 - 1e-3) << "it slept 300 ms first";
    EXPECT_LE(figure, atMost + tick + 1e-3) << "not older than the time since the fork";
}

}  // namespace
