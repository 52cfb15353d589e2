// Shared routines: the single-instance lock, file opening with attempts,
// waiting with the interface alive, temporary names.
#pragma once

#include <QFile>
#include <QString>

class Clock;

// True when this is the first instance holding the lock of that name.
bool OpenSingleInstance(const QString& name);
void CloseSingleInstance();

// The system's temporary folder, ending with a separator.
QString GetTempDirectory();

// An "assigned" file is a QFile that carries its path but is not open; the caller closes it.
// attempts 0 keeps trying once a minute until it succeeds. Failure is only the result.
bool AppendFileRetry(QFile& file, int attempts, Clock& clock);
bool ResetFileRetry(QFile& file, int attempts, Clock& clock);
bool RewriteFileRetry(QFile& file, int attempts, Clock& clock);

// Processes pending events until m wall-clock minutes have passed; m > 59 returns at once.
void WaitMinutes(int minutes, Clock& clock);

// Full path of a temporary file that does not exist yet (_qhhnnss.tmp); creates nothing.
QString GetUniqueTempFileName(Clock& clock);
