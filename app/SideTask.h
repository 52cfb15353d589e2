// A short piece of the start-up's work on a thread of its own, beside the main thread.
#pragma once

#include <functional>
#include <pthread.h>

class SideTask {
public:
    // Starts task at once, on another processor than the caller's where there is one: a new
    // thread may otherwise take the caller's processor for its first time slice, and the
    // caller then waits on the task instead of working beside it. Without a thread the task
    // runs here and now.
    explicit SideTask(std::function<void()> task);
    ~SideTask();
    SideTask(const SideTask&) = delete;
    SideTask& operator=(const SideTask&) = delete;

    // Waits for the task to end; later calls return at once.
    void join();

private:
    static void* run(void* self);

    std::function<void()> m_task;
    pthread_t m_thread{};
    bool m_running = false;
};
