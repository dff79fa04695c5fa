// The platform log: where the event lines go. Standard error always, one
// time-stamped line each; the system log too when asked (--syslog).
// Depends on sim/EventLog.h (the sink) and syslog(3).
#pragma once

void usePlatformLog(bool alsoSyslog);
