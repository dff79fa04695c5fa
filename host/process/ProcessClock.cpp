// The process's clocks. Depends on POSIX and /proc.
#include "host/process/ProcessClock.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Only the difference between two readings means anything; putWaiting adds its wait to one to get
// a deadline that setting the wall clock cannot move.
double monotonicSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double secondsSinceProcessStart() {
    FILE* f = std::fopen("/proc/self/stat", "r");
    if (f == nullptr) return -1;
    char buffer[1024];
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = '\0';
    // The last ')' is sought because the name may hold parentheses too.
    const char* p = std::strrchr(buffer, ')');  // the command name may hold spaces
    if (p == nullptr) return -1;
    unsigned long long startTicks = 0;
    // The pid and name are fields 1 and 2, so the first token after the ')' counts as 3.
    int field = 2;
    for (const char* token = std::strtok(const_cast<char*>(p + 1), " "); token; token = std::strtok(nullptr, " ")) {
        if (++field == 22) {
            startTicks = std::strtoull(token, nullptr, 10);
            break;
        }
    }
    // CLOCK_BOOTTIME counts suspended time, as the start ticks do; CLOCK_MONOTONIC would not.
    timespec boot;
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const double now = static_cast<double>(boot.tv_sec) + static_cast<double>(boot.tv_nsec) / 1e9;
    // At 100 ticks a second, a start at tick 5000 and a clock at 62.5 give 12.5.
    return now - static_cast<double>(startTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}
