// The saver's log sink. Depends on sim/EventLog.h, POSIX and syslog(3).
#include "host/ProcessLog.h"

#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>

#include "sim/EventLog.h"

namespace {

void stampedStderrSink(const std::string& message) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::string line =
        stampedLogLine(message, now, static_cast<long>(getpid()), static_cast<long>(syscall(SYS_gettid)));
    // One write per line, so lines of other writers never cut into ours. A
    // reader that went away costs the line (SIGPIPE is ignored).
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

std::string stampedLogLine(const std::string& message, const timespec& now, long pid, long tid) {
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char head[96];
    const int length = std::snprintf(head, sizeof head, "%s.%03ld velstrade[%ld:%ld] ", stamp,
                                     static_cast<long>(now.tv_nsec / 1000000), pid, tid);
    std::string line(head, length > 0 ? static_cast<std::size_t>(length) : 0);
    line += message;
    if (line.back() != '\n') line += '\n';
    return line;
}

void useProcessLog(bool alsoSyslog) {
    if (!alsoSyslog) {
        setLogSink(stampedStderrSink);
        return;
    }
    openlog("velstrade", LOG_PID, LOG_USER);
    setLogSink([](const std::string& message) {
        stampedStderrSink(message);
        syslog(LOG_NOTICE, "%s", message.c_str());
    });
}
