// The end of an unattended run as a scheduler sees it: one line on stderr and
// an exit status per outcome (the table under "Unattended modes" in README.md).
#pragma once

#include "app/Startup.h"

#include <QString>

struct RunOutcome;

namespace exitStatus {
constexpr int kFinished = 0;
constexpr int kFinishedWithFailures = 1; // ran to its end, but some pages failed
constexpr int kTimeLimit = 2;            // ended early: a request took longer than the time limit
constexpr int kCancelled = 3;       // ended early: cancel button, closed window, system suspend, a signal
constexpr int kError = 4;           // ended early: an error (a file that cannot be written, ...)
constexpr int kAnotherInstance = 5; // another instance runs; nothing was done
} // namespace exitStatus

// "/D", "/A" or "/XMLTV"; empty for the main window.
QString modeName(RunMode mode);
int exitStatusOf(const RunOutcome& outcome);
// "Plumora /D: finished: 135 pages fetched, 0 failed, 0 skipped, 15 day files written".
QString summaryLine(RunMode mode, const RunOutcome& outcome);
// "Plumora /D: another instance is running".
QString anotherInstanceLine(RunMode mode);
