// The process's clocks: monotonic seconds for pacing and waits, and the time
// since the process started, for the first frame's figure. The benchmark
// measures its bare GL program with the same function. Depends on POSIX.
#pragma once

// Seconds on the monotonic clock.
double monotonicSeconds();

// Seconds since this process started: from its start time in /proc (clock
// ticks since boot, i.e. its fork) to now on the boot-time clock; -1 when
// /proc cannot say.
double secondsSinceProcessStart();
