/*
 * Reads the system's local time as a day count and waits by really sleeping.
 */
#include "platform/Clock.h"

#include "platform/DateTime.h"

#include <QDateTime>
#include <chrono>
#include <thread>

double SystemClock::now() {
    return dt::fromQDateTime(QDateTime::currentDateTime());
}

void SystemClock::sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
