// The log's writer thread and its queue. Depends on POSIX threads and
// signals.
#include "host/process/LineWriter.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>


namespace {

// How long a saver's line waits once a stop came.
constexpr double stopWaitSeconds = 0.02;

struct LineWriter {
    std::mutex lock;
    std::condition_variable queued, written;
    std::deque<std::string> lines;
    std::size_t boundLines = 0;
    long dropped = 0;                // lines the full queue refused since the last it took
    unsigned long queuedCount = 0;   // lines taken into the queue so far
    unsigned long writtenCount = 0;  // of those, written (or given up on) by the thread
    LineSink sink;
    bool running = false;
    bool ending = false;  // the thread leaves once the queue is empty
    pthread_t thread{};
};
// Never destroyed: a writer still waiting on its condition at exit would
// hold up the destructor.
LineWriter& g_writer = *new LineWriter;

void* writeLines(void*) {
    std::unique_lock<std::mutex> held(g_writer.lock);
    for (;;) {
        g_writer.queued.wait(held, [] { return !g_writer.lines.empty() || g_writer.ending; });
        if (g_writer.lines.empty()) return nullptr;
        const std::string line = std::move(g_writer.lines.front());
        g_writer.lines.pop_front();
        held.unlock();
        // A line the log does not take (EFBIG at the size limit) is counted
        // there, and reported with the next it takes.
        g_writer.sink.write(line);
        held.lock();
        ++g_writer.writtenCount;
        g_writer.written.notify_all();
    }
    return nullptr;
}

// Takes `line` into the queue, after the report of lines dropped before it.
// Called with the lock held.
void take(const std::string& line) {
    if (g_writer.dropped > 0 && g_writer.sink.droppedLine != nullptr) {
        g_writer.lines.push_back(g_writer.sink.droppedLine(g_writer.dropped) + line);
    } else {
        g_writer.lines.push_back(line);
    }
    g_writer.dropped = 0;
    ++g_writer.queuedCount;
    g_writer.queued.notify_one();
}

}  // namespace

bool startLineWriter(LineSink sink, std::size_t boundLines) {
    if (g_writer.running) return true;
    g_writer.sink = sink;
    g_writer.boundLines = boundLines;
    g_writer.ending = false;  // a writer started after an end writes again
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const bool made = pthread_create(&g_writer.thread, nullptr, writeLines, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!made) return false;
    g_writer.running = true;
    return true;
}

bool lineWriterRunning() { return g_writer.running; }

bool queueLine(const std::string& line) {
    std::lock_guard<std::mutex> held(g_writer.lock);
    if (g_writer.lines.size() >= g_writer.boundLines) {
        ++g_writer.dropped;
        return false;
    }
    take(line);
    return true;
}

bool queueAndWait(const std::string& line, double seconds, bool (*stopPending)()) {
    using Seconds = std::chrono::duration<double>;
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> held(g_writer.lock);
    if (!line.empty()) take(line);
    const unsigned long until = g_writer.queuedCount;
    for (;;) {
        if (g_writer.writtenCount >= until) return true;
        const double waited = Seconds(std::chrono::steady_clock::now() - start).count();
        const double limit = stopPending != nullptr && stopPending() ? std::min(seconds, stopWaitSeconds) : seconds;
        if (waited >= limit) return false;
        // In slices, so that a stop that comes meanwhile cuts the wait short.
        g_writer.written.wait_for(held, Seconds(std::min(limit - waited, 0.01)));
    }
}

bool endLineWriter(double seconds) {
    if (!g_writer.running) return true;
    {
        std::lock_guard<std::mutex> held(g_writer.lock);
        g_writer.ending = true;
        g_writer.queued.notify_one();
    }
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    const long nanos = deadline.tv_nsec + static_cast<long>(seconds * 1e9);
    deadline.tv_sec += nanos / 1000000000L;
    deadline.tv_nsec = nanos % 1000000000L;
    if (pthread_timedjoin_np(g_writer.thread, nullptr, &deadline) != 0) return false;
    g_writer.running = false;
    return true;
}
