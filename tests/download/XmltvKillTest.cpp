// "plumora /D" with an XMLTV document killed at any moment: every day file is
// either the one it had before or the finished one, and the next run ends the
// work; the export command "/XMLTV" writes what the day files hold.
#include "data/Areas.h"
#include "download/DownloadSpan.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/ErrorSink.h"
#include "platform/Registry.h"
#include "settings/AppContext.h"
#include "settings/UnitTVG.h"
#include "tests/support/TestPaths.h"
#include "tools/DemoSite.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace {

// Runs the built plumora program as a child process and judges it by its exit status, its stderr
// and the files it leaves. The child gets only a command such as "/D"; source, folder, area and
// time limit reach it through the settings that Profile saves, so a Profile must exist before a
// run, and setSource changes those settings between runs. runPlumora can kill the child at a given
// time, while runCaptured keeps the last line it printed and the time it took. The area number
// here has to be the same in the settings and in the paths the tests read.
constexpr int kTokyo = 12;

// Gives an empty array both for an empty file and for one that cannot be opened, so a caller that
// must tell them apart needs a check of its own.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the program; kills it after killAfterMs (when not negative). The exit code, or -1 when killed.
int runPlumora(const QStringList& args, qint64 killAfterMs = -1) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(binaryDir() + QStringLiteral("/plumora"), args);
    EXPECT_TRUE(p.waitForStarted(10000));
    QElapsedTimer t;
    // Starts after waitForStarted, so killAfterMs counts from the running process and not from the
    // call.
    t.start();
    // Waits in steps of 2 ms, so that the kill lands close to the time asked for.
    while (p.state() != QProcess::NotRunning && t.elapsed() < 120000) {
        p.waitForFinished(2);
        // The state is asked again because the process may have ended during the wait; such a run
        // falls through to its real exit code.
        if (killAfterMs >= 0 && t.elapsed() >= killAfterMs && p.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
            // Waits until the killed process is gone, so that the caller looks at files nobody
            // writes to any more.
            p.waitForFinished(5000);
            return -1;
        }
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Members are initialised in the order they stand, and doc is built from data, so data has to come
// first. The constructor writes the document and saves settings that point to it.
struct Profile {
    QString data = freshDir(QStringLiteral("data"));
    QString doc = data + QStringLiteral("guide.xml");
    DaySpan span;
    Profile() {
        SystemClock clock;
        // Two weeks, as DLLWeeks below; if the two differ, the tests look at other days than the
        // program writes.
        span = downloadDaySpan(clock.now(), 2);
        // Stays open until the constructor returns, when its destructor flushes the document; no
        // run can start before that.
        QFile f(doc);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The range is one day wider than the span at both ends, so the first and last day are not
        // at the document's edge.
        writeDemoXmltv(DemoSite(4), {0, 1, 2, 3, 4, 5, 6, 7}, span.first - 1, span.last + 1, f);
        RegistryStore registry(appPaths::registryFile());
        ErrorSinks errors;
        AppContext ctx{
            registry, clock, errors, QStringLiteral("/D"), appPaths::dataDir(), appPaths::periodicListFile()};
        TTVGuide g(ctx);
        // Loading first keeps the settings that are not set below as they were when SaveSettings
        // writes them back.
        g.LoadSettings();
        g.DataPath = data;
        g.FileSkip = false;
        g.DLLWeeks = 2;
        g.TVArea.fill(false);
        g.TVArea[kTokyo] = true;
        g.ListingSource = TTVGuide::kSourceXmltv;
        g.XmltvSource = doc;
        g.XmltvArea = kTokyo;
        g.SaveSettings();
    }
    QString dayFile(double d) const { return areas::dayFile(data, kTokyo, d); }
};

} // namespace

// An undisturbed run gives the reference files. Then, for six kill times, the day files are put
// back to a known old line, the run is cut short and the files are compared with both states.
TEST(XmltvKill, AKilledImportLeavesEveryDayFileOldOrFinished) {
    ASSERT_TRUE(QFileInfo::exists(binaryDir() + QStringLiteral("/plumora")))
        << "build the plumora target first";
    Profile p;
    ASSERT_EQ(runPlumora({QStringLiteral("/D")}), 0);
    std::map<long long, QByteArray> finished;
    for (double d = p.span.first; d <= p.span.last; d += 1) {
        // The day number is a double; rounding makes it a whole key that the later loops find
        // again.
        finished[std::llround(d)] = fileBytes(p.dayFile(d));
        // Without this, a missing file would match a missing reference, as both read as empty.
        ASSERT_FALSE(finished[std::llround(d)].isEmpty());
    }
    const QByteArray old = "\"old\",\"2000/01/01 10:00\",\"2000/01/01 11:00\",\"OLD\",\"\",\"000000\"\r\n";
    for (qint64 after : {80, 200, 350, 500, 700, 900}) {
        for (double d = p.span.first; d <= p.span.last; d += 1) {
            QFile f(p.dayFile(d));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(old);
        }
        // The exit code is not looked at: a run may finish before its kill time, and its files
        // then pass as finished ones.
        runPlumora({QStringLiteral("/D")}, after);
        for (double d = p.span.first; d <= p.span.last; d += 1) {
            const QByteArray now = fileBytes(p.dayFile(d));
            // A missing or half-written file equals neither side and fails here.
            EXPECT_TRUE(now == old || now == finished[std::llround(d)])
                << "killed after " << after << " ms: " << p.dayFile(d).toStdString();
        }
    }
    // Starts from whatever the last killed run left and is not killed itself, so it has to bring
    // all days to the finished state.
    ASSERT_EQ(runPlumora({QStringLiteral("/D")}), 0);
    for (double d = p.span.first; d <= p.span.last; d += 1)
        EXPECT_EQ(fileBytes(p.dayFile(d)), finished[std::llround(d)]);
    EXPECT_TRUE(QDir(areas::areaFolder(p.data, kTokyo)).entryList({QStringLiteral("*.part")}).isEmpty());

    // "/XMLTV" writes the download areas and span as XMLTV.
    const QString out = p.data + QStringLiteral("export.xml");
    ASSERT_EQ(runPlumora({QStringLiteral("/XMLTV"), out}), 0);
    const QByteArray xml = fileBytes(out);
    EXPECT_TRUE(xml.contains("<tv generator-info-name=\"Plumora\">"));
    // Every day-file line is tagged once; a programme that stands in two lines is written once.
    EXPECT_EQ(xml.count("<episode-num system=\"plumora-seqno\">"), [&] {
        qsizetype lines = 0;
        // Lines end in CR LF, so counting those counts lines: files of 3 and 4 lines ask for 7
        // tags.
        for (const auto& [d, bytes] : finished)
            lines += bytes.count("\r\n");
        return lines;
    }());
    EXPECT_EQ(runPlumora({QStringLiteral("/XMLTV"), p.data + QStringLiteral("no/such/folder/x.xml")}), 4);
}

namespace {

// The defaults are also the answer for a run that had to be killed for taking too long: code -1,
// which no test here expects.
struct Ending {
    int code = -1;
    QString line; // the last line on stderr
    qint64 ms = 0;
};

Ending runCaptured(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    // Starts before the process does, so ms includes the program's start-up.
    t.start();
    p.start(binaryDir() + QStringLiteral("/plumora"), args);
    EXPECT_TRUE(p.waitForStarted(10000));
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return {};
    }
    Ending e;
    e.ms = t.elapsed();
    e.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // Skipping empty parts drops the piece after the final line break; otherwise last() would give
    // an empty string.
    const QStringList lines =
        QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    e.line = lines.isEmpty() ? QString() : lines.last();
    return e;
}

// Changes only the source and the time limit in seconds; folder, area and weeks stay as Profile
// saved them.
void setSource(const QString& source, int timeOut) {
    SystemClock clock;
    RegistryStore registry(appPaths::registryFile());
    ErrorSinks errors;
    AppContext ctx{
        registry, clock, errors, QStringLiteral("/D"), appPaths::dataDir(), appPaths::periodicListFile()};
    TTVGuide g(ctx);
    g.LoadSettings();
    g.XmltvSource = source;
    g.TimeOut = timeOut;
    g.SaveSettings();
}

} // namespace

// A failed import ended "/D" with "finished: ... 0 day files written" and status 0.
TEST(XmltvKill, AFailedImportEndsTheUnattendedRunWithItsStatusAndCause) {
    ASSERT_TRUE(QFileInfo::exists(binaryDir() + QStringLiteral("/plumora")))
        << "build the plumora target first";
    Profile p;
    const Ending good = runCaptured({QStringLiteral("/D")});
    EXPECT_EQ(good.code, 0) << good.line.toStdString();
    EXPECT_EQ(
        good.line,
        QStringLiteral("Plumora /D: finished: 0 pages fetched, 0 failed, 0 skipped, 15 day files written"));

    const QString missing = p.data + QStringLiteral("missing.xml");
    setSource(missing, 20);
    const Ending gone = runCaptured({QStringLiteral("/D")});
    EXPECT_EQ(gone.code, 4);
    EXPECT_TRUE(gone.line.startsWith(
        QStringLiteral("Plumora /D: ended early by an error (XMLTV: cannot open ") + missing))
        << gone.line.toStdString();
    // Start and end are checked apart, which leaves the system's reason for the failed open free
    // to vary.
    EXPECT_TRUE(
        gone.line.endsWith(QStringLiteral("): 0 pages fetched, 0 failed, 0 skipped, 0 day files written")))
        << gone.line.toStdString();

    const QString fifo = p.data + QStringLiteral("guide.fifo");
    // Nobody writes to this pipe, so no document comes out of it and the limit of 1 s has to end
    // the run.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    setSource(fifo, 1);
    const Ending stalled = runCaptured({QStringLiteral("/D")});
    // The time limit has its own status, 2, apart from the 4 of an error.
    EXPECT_EQ(stalled.code, 2);
    EXPECT_LT(stalled.ms, 20000);
    EXPECT_TRUE(
        stalled.line.startsWith(QStringLiteral("Plumora /D: ended early by the time limit (1 s on ") + fifo))
        << stalled.line.toStdString();
}
