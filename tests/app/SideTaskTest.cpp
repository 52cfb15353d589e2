// A start-up task beside the main thread: it runs once, off the caller's processor, and is
// waited for.
#include "app/SideTask.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <thread>

// A new thread placed on the caller's processor took it for a whole time slice while the
// start-up waited.
TEST(SideTask, RunsOffTheCallersProcessor) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "one processor only";
    int caller = -1;
    pthread_t callerThread = pthread_self();
    bool otherThread = false;
    bool callerExcluded = false;
    {
        caller = sched_getcpu();
        SideTask task([&] {
            otherThread = !pthread_equal(pthread_self(), callerThread);
            cpu_set_t mine;
            callerExcluded = sched_getaffinity(0, sizeof mine, &mine) == 0 && !CPU_ISSET(caller, &mine);
        });
        task.join();
    }
    EXPECT_TRUE(otherThread);
    EXPECT_TRUE(callerExcluded);
}

TEST(SideTask, JoinAndTheEndOfTheScopeWaitForTheTask) {
    std::atomic<int> runs{0};
    {
        SideTask task([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++runs;
        });
        task.join();
        EXPECT_EQ(runs.load(), 1);
        task.join(); // a second wait returns at once
    }
    {
        SideTask task([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++runs;
        });
    }
    EXPECT_EQ(runs.load(), 2);
}
