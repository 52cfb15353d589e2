/*
 * Answers the clock interface with real time from dt and a sleep that blocks the calling thread.
 */
#include "platform/Clock.h"

#include "platform/DateTime.h"

#include <chrono>
#include <thread>

double SystemClock::now() {
    return dt::japanNow();
}

double SystemClock::machineNow() {
    return dt::machineNow();
}

void SystemClock::sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
