// A clock for tests: starts where the test says, advances only when told,
// by a fixed step on every reading, or when something sleeps on it. now() is
// Japan's time; the machine's own clock reads that plus a chosen offset (none
// unless the test sets one), as on a machine in another zone.
#pragma once

#include "platform/Clock.h"

class FakeClock final : public Clock {
public:
    explicit FakeClock(double start = 0.0, double stepPerReadSeconds = 0.0)
        : m_now(start), m_step(stepPerReadSeconds / 86400.0) {}
    double now() override {
        double t = m_now;
        m_now += m_step;
        ++m_reads;
        return t;
    }
    double machineNow() override { return now() + m_machineOffset; }
    void sleepMs(int ms) override {
        m_now += ms / 86400000.0;
        m_slept += ms;
    }
    void set(double t) { m_now = t; }
    void advanceSeconds(double s) { m_now += s / 86400.0; }
    void setStepSeconds(double s) { m_step = s / 86400.0; }
    // The machine's wall clock minus Japan's, in hours (-9 for a machine on UTC).
    void setMachineOffsetHours(double h) { m_machineOffset = h / 24.0; }
    double peek() const { return m_now; }
    long long sleptMs() const { return m_slept; }
    int reads() const { return m_reads; }

private:
    double m_now;
    double m_step;
    double m_machineOffset = 0.0;
    long long m_slept = 0;
    int m_reads = 0;
};
