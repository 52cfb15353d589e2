// The one source of "now" and of waiting; tests inject a fake so that nothing
// waits for real minutes.
#pragma once

class Clock {
public:
    virtual ~Clock() = default;
    // Local wall-clock date-time (days since 1899-12-30).
    virtual double now() = 0;
    // Blocks the calling thread for about ms milliseconds (a fake advances its time instead).
    virtual void sleepMs(int ms) = 0;
};

class SystemClock final : public Clock {
public:
    double now() override;
    void sleepMs(int ms) override;
};
