/*
 * Runs one task on a POSIX thread, or inside the constructor if none can be started. m_running
 * says whether a thread is still to be joined, and the destructor joins it, so the thread never
 * outlives the object it points to.
 */
#include "app/SideTask.h"

#include <sched.h>
#include <utility>

SideTask::SideTask(std::function<void()> task) : m_task(std::move(task)) {
    pthread_attr_t attr;
    bool withAttr = pthread_attr_init(&attr) == 0;
    if (withAttr) {
        cpu_set_t allowed;
        const int here = sched_getcpu();
        // With processors 0 to 3 allowed and the caller on 2, the thread gets 0, 1 and 3. A single
        // allowed processor is kept, as clearing it would leave none.
        if (here >= 0 && sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_ISSET(here, &allowed) &&
            CPU_COUNT(&allowed) > 1) {
            CPU_CLR(here, &allowed);
            pthread_attr_setaffinity_np(&attr, sizeof allowed, &allowed);
        }
    }
    m_running = pthread_create(&m_thread, withAttr ? &attr : nullptr, &SideTask::run, this) == 0;
    // A processor set the system refuses is no reason to go without the thread.
    if (!m_running && withAttr) m_running = pthread_create(&m_thread, nullptr, &SideTask::run, this) == 0;
    if (withAttr) pthread_attr_destroy(&attr);
    if (!m_running) m_task();
}

SideTask::~SideTask() {
    join();
}

void SideTask::join() {
    if (!m_running) return;
    pthread_join(m_thread, nullptr);
    m_running = false;
}

void* SideTask::run(void* self) {
    static_cast<SideTask*>(self)->m_task();
    return nullptr;
}
