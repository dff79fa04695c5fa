// The log's writer thread: while its write is stuck (as in the kernel, on a
// frozen file system) whoever logs only queues, lines past the bound are
// dropped and counted, and once the write goes on every queued line goes
// out in order, the count in a line of its own before the next line queued.
// Neither a saver's line nor the end waits long on a write that never
// returns: those cases run in a child process each, whose stuck writer goes
// with it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/process/LineWriter.h"
#include "support/ChildRun.h"

namespace {

// A sink whose writes wait while the test holds them.
std::mutex g_lock;
std::condition_variable g_changed;
bool g_entered = false;  // a write has begun
bool g_stuck = true;
std::vector<std::string> g_written;

void writeWhenLetGo(const std::string& line) {
    std::unique_lock<std::mutex> held(g_lock);
    g_entered = true;
    g_changed.notify_all();
    g_changed.wait(held, [] { return !g_stuck; });
    g_written.push_back(line);
}

std::string droppedReport(long count) { return std::to_string(count) + " dropped\n"; }

bool noStop() { return false; }

TEST(LineWriter, QueuesWhileTheWriteIsStuckAndCountsWhatItDrops) {
    ASSERT_TRUE(startLineWriter({writeWhenLetGo, droppedReport}, 4));
    ASSERT_TRUE(queueLine("line 0\n"));
    {
        // The thread took line 0 and sits in its write: the queue is empty.
        std::unique_lock<std::mutex> held(g_lock);
        ASSERT_TRUE(g_changed.wait_for(held, std::chrono::seconds(10), [] { return g_entered; }));
    }
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(queueLine("line " + std::to_string(i) + "\n")) << i;
    EXPECT_FALSE(queueLine("line 5\n"));
    EXPECT_FALSE(queueLine("line 6\n"));
    // A saver's own line goes past the bound, waits for the stuck write and
    // gives up in time.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(queueAndWait("velstrade: last\n", 0.1, noStop));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    {
        std::lock_guard<std::mutex> held(g_lock);
        g_stuck = false;
    }
    g_changed.notify_all();
    EXPECT_TRUE(queueAndWait("after\n", 10, noStop));
    EXPECT_TRUE(endLineWriter(10)) << "the writer did not leave";
    std::lock_guard<std::mutex> held(g_lock);
    const std::vector<std::string> expected = {"line 0\n", "line 1\n", "line 2\n", "line 3\n", "line 4\n",
                                               "2 dropped\nvelstrade: last\n", "after\n"};
    EXPECT_EQ(expected, g_written);
}

// ---- A write that never returns ------------------------------------------

std::atomic<bool> g_neverEntered{false};

void writeNever(const std::string&) {
    g_neverEntered = true;
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// A writer stuck in its first line's write; false when it did not get there.
bool startStuckWriter() {
    if (!startLineWriter({writeNever, droppedReport}, 4) || !queueLine("stuck\n")) return false;
    for (int waitedMs = 0; !g_neverEntered && waitedMs < 10000; ++waitedMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return g_neverEntered;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::atomic<bool> g_stop{false};
bool stopFlag() { return g_stop; }

struct StopWaitCase {
    const char* name;
    double stopAfterSeconds;  // 0: the stop came before the line
};

void PrintTo(const StopWaitCase& c, std::ostream* os) { *os << c.name; }

class SaversLineBehindAStuckWrite : public ::testing::TestWithParam<StopWaitCase> {};

// The line may wait 30 s, but once a stop came it gives up within a moment:
// a stop ends the saver within 100 ms however frozen its log.
TEST_P(SaversLineBehindAStuckWrite, GivesUpOnceAStopCame) {
    const StopWaitCase& c = GetParam();
    const childrun::ChildEnd end = childrun::runInChild([&] {
        if (!startStuckWriter()) return 90;
        g_stop = c.stopAfterSeconds == 0;
        std::thread stopper([&] {
            if (c.stopAfterSeconds == 0) return;
            std::this_thread::sleep_for(std::chrono::duration<double>(c.stopAfterSeconds));
            g_stop = true;
        });
        const auto start = std::chrono::steady_clock::now();
        const bool written = queueAndWait("velstrade: last\n", 30, stopFlag);
        const double waited = secondsSince(start) - c.stopAfterSeconds;
        stopper.join();
        if (written) return 91;
        // Well past the 20 ms it takes, and far short of the 30 s asked.
        return waited < 2.0 ? 0 : 1;
    }, 60);
    EXPECT_EQ(0, end.status) << "1: it waited on past the stop; 9x: the set-up failed";
}

INSTANTIATE_TEST_SUITE_P(Cases, SaversLineBehindAStuckWrite,
                         ::testing::Values(StopWaitCase{"StopBeforeTheLine", 0},
                                           StopWaitCase{"StopWhileItWaits", 0.2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The end lets the writer go and waits for it only as long as it says: a
// writer stuck in the kernel stays, and the process ends without it.
TEST(LineWriterEnd, WaitsNoLongerThanItsBoundForAStuckWrite) {
    const childrun::ChildEnd end = childrun::runInChild([] {
        if (!startStuckWriter()) return 90;
        const auto start = std::chrono::steady_clock::now();
        if (endLineWriter(0.2)) return 91;
        if (!lineWriterRunning()) return 92;
        return secondsSince(start) < 5.0 ? 0 : 1;
    }, 30);
    EXPECT_EQ(0, end.status) << "-1: the end never came back; 1: it came back late; 9x: the set-up or result";
}

}  // namespace
