// Long jobs run on the interface thread and call this after each step so the
// window stays alive (handlers may run inside it).
#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

void processPendingEvents();

// Inside a long job pending events are processed at most this often: often enough
// that the window answers at once, rarely enough that it does not repaint after
// every step (a cell of the listing, a programme of the scan).
constexpr qint64 kPumpIntervalMs = 8;
// A search adds the lines it found to its list before each pump, and the list's
// repaint costs far more than a step of the search, so it pumps less often.
constexpr qint64 kListPumpIntervalMs = 40;

// True when pending events are due: none processed yet since last was started, or
// the interval has passed since.
inline bool pumpDue(const QElapsedTimer& last, qint64 intervalMs = kPumpIntervalMs) {
    return !last.isValid() || last.elapsed() >= intervalMs;
}
