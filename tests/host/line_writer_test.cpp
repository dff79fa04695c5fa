// The log's writer thread: while its write is stuck (as in the kernel, on a
// frozen file system) whoever logs only queues, lines past the bound are
// dropped and counted, and once the write goes on every queued line goes
// out in order, the count in a line of its own before the next line queued.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "host/process/LineWriter.h"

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

}  // namespace
