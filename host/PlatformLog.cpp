// The platform log sink. Depends on sim/EventLog.h and syslog(3).
#include "host/PlatformLog.h"

#include <syslog.h>

#include "sim/EventLog.h"

void usePlatformLog(bool alsoSyslog) {
    if (!alsoSyslog) {
        setLogSink({});
        return;
    }
    openlog("velstrade", LOG_PID, LOG_USER);
    setLogSink([](const std::string& message) {
        stderrLogSink(message);
        syslog(LOG_NOTICE, "%s", message.c_str());
    });
}
