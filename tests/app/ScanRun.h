// What the scan's end-to-end suites share: the instant the real program runs at (under
// faketime), the settings written as the program reads them, a day file's line split into its
// fields, and the export file's lines and forms.
#pragma once

#include "platform/AppContext.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/ErrorSink.h"
#include "platform/Registry.h"
#include "platform/SjisText.h"
#include "settings/UnitTVG.h"
#include "tests/support/TestPaths.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

namespace scanrun {

constexpr int kTokyo = 12;
constexpr int kOsaka = 27;
inline const QList<int> kAreas{kTokyo, kOsaka};
// The scan reads 9 (Saturday) to 13 (Wednesday) May.
constexpr int kSearchDays = 3;

// A Sunday in Japan: the download covers 9 to 16 May, the scan 9 to 13 May with SearchDays 3,
// so the first scanned day has no previous day's file. It is still Saturday on a machine on
// UTC or in America, where the program must go by Japan's day all the same.
inline QDateTime runInstant() {
    return QDateTime(QDate(2026, 5, 10), QTime(8, 0), dt::japanZone());
}

inline double may(int d) {
    return dt::encode(dt::Parts{2026, 5, d, 0, 0, 0, 0});
}

struct Exit {
    bool finished = false;
    int code = -1;
    QByteArray err;
};

// The real program with argument, in workingDir, at runInstant().
inline Exit runAt(const QString& argument, const QString& workingDir) {
    const QString faketime = QStandardPaths::findExecutable(QStringLiteral("faketime"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The sanitizer build's runtime would refuse to start after faketime's preload.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workingDir);
    // faketime reads the time in the machine's zone.
    const QString at = runInstant().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    p.start(faketime, {at, binaryDir() + QStringLiteral("/plumora"), argument});
    Exit r;
    if (!p.waitForStarted(10000)) return r;
    r.finished = p.waitForFinished(180000);
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = p.readAllStandardError();
    return r;
}

inline void writeSettings(const std::function<void(TTVGuide&)>& change) {
    RegistryStore registry(appPaths::registryFile());
    SystemClock clock;
    ErrorSinks errors;
    AppContext ctx{
        registry, clock, errors, QStringLiteral("/A"), appPaths::dataDir(), appPaths::periodicListFile()};
    TTVGuide g(ctx);
    g.LoadSettings();
    change(g);
    g.SaveSettings();
}

// A day file's line (its CR taken off) as its fields; quotes enclose texts (no comma or quote
// is a trail byte of Shift-JIS, so a byte split is safe).
inline QList<QByteArray> dayFields(const QByteArray& line) {
    QList<QByteArray> fields{QByteArray()};
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted)
            fields.append(QByteArray());
        else
            fields.back().append(c);
    }
    return fields;
}

// The export file's form of a day-file time, the Japanese short date and long time
// ("2026/05/09 0:40:00"), midnight as the date alone.
inline QString exportTime(const QString& t) {
    if (t.endsWith(QStringLiteral(" 00:00"))) return t.left(10);
    const QString hour = t.mid(11, 2).startsWith(QLatin1Char('0')) ? t.mid(12, 1) : t.mid(11, 2);
    return t.left(11) + hour + t.mid(13) + QStringLiteral(":00");
}

// A text as a CSV field: as it is, or quoted when it holds a comma or a quote.
inline QString csv(QString t) {
    if (!t.contains(QLatin1Char(',')) && !t.contains(QLatin1Char('"'))) return t;
    return QLatin1Char('"') + t.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// The export file's lines, each ending in CR LF, in UTF-8.
inline QStringList exportLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    QStringList lines;
    for (const QByteArray& l : bytes.split('\n'))
        if (!l.isEmpty()) {
            EXPECT_TRUE(l.endsWith('\r')) << "CR LF line ends";
            lines << sjisToQString(std::string(l.constData(), static_cast<size_t>(l.size() - 1)));
        }
    return lines;
}

} // namespace scanrun
