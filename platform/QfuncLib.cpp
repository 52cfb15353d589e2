#include "platform/QfuncLib.h"

#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/EventPump.h"
#include "platform/InstanceLock.h"

#include <functional>

namespace {
// The single-instance lock of this process: its name and its handle (-1: none held).
QString singleInstanceName;
int singleInstanceHandle = -1;

// Short enough that the window stays responsive while a wait runs.
constexpr int kWaitSliceMs = 50;
constexpr int kClockPollMs = 10;

bool openWithRetry(QFile& file, int attempts, Clock& clock, const std::function<bool(QFile&)>& attempt) {
    int count = 1;
    bool ok = attempt(file);
    // A negative count of attempts never "reaches" its limit; treat it as one attempt
    // rather than as an endless wait.
    while (!ok && !(attempts != 0 && count >= attempts)) {
        WaitMinutes(1, clock);
        ++count;
        ok = attempt(file);
    }
    return ok;
}

void closeIfOpen(QFile& file) {
    if (file.isOpen()) file.close();
}
} // namespace

bool OpenSingleInstance(const QString& name) {
    singleInstanceName = name;
    const int handle = instanceLock::tryAcquire(appPaths::runtimeDir() + name + QStringLiteral(".lock"));
    if (handle < 0) return false;
    // A second successful call would mean a different name; keep only the newest lock.
    instanceLock::release(singleInstanceHandle);
    singleInstanceHandle = handle;
    return true;
}

void CloseSingleInstance() {
    instanceLock::release(singleInstanceHandle);
    singleInstanceHandle = -1;
}

QString GetTempDirectory() {
    return appPaths::tempDir();
}

bool AppendFileRetry(QFile& file, int attempts, Clock& clock) {
    return openWithRetry(file, attempts, clock, [](QFile& f) {
        closeIfOpen(f);
        // Appending needs the file to exist already.
        if (!f.exists()) return false;
        return f.open(QIODevice::WriteOnly | QIODevice::Append);
    });
}

bool ResetFileRetry(QFile& file, int attempts, Clock& clock) {
    return openWithRetry(file, attempts, clock, [](QFile& f) {
        closeIfOpen(f);
        return f.open(QIODevice::ReadOnly);
    });
}

bool RewriteFileRetry(QFile& file, int attempts, Clock& clock) {
    return openWithRetry(file, attempts, clock, [](QFile& f) {
        closeIfOpen(f);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    });
}

void WaitMinutes(int minutes, Clock& clock) {
    if (minutes <= 0 || minutes > 59) return;
    const long long target = static_cast<long long>(minutes) * 60;
    // Sum the forward steps of the wall clock in whole seconds: a wait across midnight
    // ends on time, and a clock set back does not stretch the wait.
    long long last = dt::wholeSeconds(clock.now());
    long long elapsed = 0;
    for (;;) {
        processPendingEvents();
        const long long nowSec = dt::wholeSeconds(clock.now());
        if (nowSec > last) elapsed += nowSec - last;
        last = nowSec;
        if (elapsed >= target) return;
        clock.sleepMs(kWaitSliceMs);
    }
}

QString GetUniqueTempFileName(Clock& clock) {
    for (;;) {
        const double t = clock.now();
        const QString name = GetTempDirectory() + QStringLiteral("_q") +
                             QString::fromStdString(dt::formatHhnnss(t)) + QStringLiteral(".tmp");
        // The next call must not see the same time of day.
        const long long shown = dt::wholeSeconds(t);
        while (dt::wholeSeconds(clock.now()) == shown)
            clock.sleepMs(kClockPollMs);
        if (!QFile::exists(name)) return name;
    }
}
