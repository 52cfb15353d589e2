// The single-instance lock: an exclusive advisory lock (flock) on a file.
// The kernel drops it when the process ends, so a crash never blocks the next start.
#pragma once

#include <QString>

namespace instanceLock {
// The handle of the lock when this process now holds it; -1 when another
// process holds it or the file cannot be opened.
int tryAcquire(const QString& lockFilePath);
// Gives the lock back; -1 is ignored.
void release(int handle);
} // namespace instanceLock
