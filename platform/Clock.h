// The one source of "now" and of waiting; tests inject a fake so that nothing
// waits for real minutes.
#pragma once

class Clock {
public:
    virtual ~Clock() = default;
    // Japan's wall-clock date-time (days since 1899-12-30), whatever the machine's zone:
    // every listing time is a Japanese broadcast time and is compared with this.
    virtual double now() = 0;
    // The machine's own wall-clock date-time, for what is about when the user's machine runs
    // (the weekly automatic download); nothing compares it with a listing time.
    virtual double machineNow() { return now(); }
    // Blocks the calling thread for about ms milliseconds (a fake advances its time instead).
    virtual void sleepMs(int ms) = 0;
};

class SystemClock final : public Clock {
public:
    double now() override;
    double machineNow() override;
    void sleepMs(int ms) override;
};
