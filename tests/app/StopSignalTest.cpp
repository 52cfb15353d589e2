// A stop from the system (SIGTERM as "systemctl stop" and a shutdown send it)
// during "plumora /D", "/A" and "/XMLTV": the real program, stopped at moments
// spread over its run, ends as a cancel does, with its one line and the cancel
// status, and leaves every file either as it was or finished. A second signal
// ends the process at once; the main window closes as its close box would.
#include "app/RunSummary.h"
#include "app/StopSignals.h"

#include "data/Areas.h"
#include "download/DownloadSpan.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/ErrorSink.h"
#include "platform/Registry.h"
#include "platform/SjisText.h"
#include "search/PeriodicList.h"
#include "settings/AppContext.h"
#include "settings/UnitTVG.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSite.h"
#include "tools/DemoSite.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kTokyo = 12;
constexpr int kOsaka = 27;
const QList<int> kAreas{kTokyo, kOsaka};
// The scan and the export get more to do, so that a stop can come at many steps of them.
const QList<int> kManyAreas{0, 5, 12, 13, 22, 26, 27, 39};

// Moments per mode; PLUMORA_STOP_MOMENTS asks for more when run by hand.
int momentCount() {
    const int n = qEnvironmentVariableIntValue("PLUMORA_STOP_MOMENTS");
    return n > 0 ? n : 8;
}

struct Exit {
    bool ended = false;
    bool normal = false; // not ended by a signal
    int code = -1;
    bool stopSent = false;
    qint64 ms = 0;
    QByteArray err;
};

// Whether the process has a handler for SIGTERM yet (before that, the signal's default action ends it,
// in the moment between the start and the handlers, where it has done nothing).
bool catchesSigterm(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask & (1ULL << (SIGTERM - 1)));
        }
    return false;
}

// Runs the program in workDir while this process keeps serving; sends SIGTERM stopAfterMs after it
// has taken the signal (never when negative) unless it has ended by then. The time counts from there.
Exit runPlumora(const QStringList& args, const QString& workDir, qint64 stopAfterMs = -1) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workDir);
    p.start(binaryDir() + QStringLiteral("/plumora"), args);
    Exit e;
    if (!p.waitForStarted(10000)) return e;
    QElapsedTimer t;
    t.start();
    while (p.state() == QProcess::Running && !catchesSigterm(p.processId()) && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        p.waitForFinished(1);
        if (!e.stopSent && stopAfterMs >= 0 && t.elapsed() >= stopAfterMs && p.state() == QProcess::Running) {
            ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
            e.stopSent = true;
        }
    }
    e.ms = t.elapsed();
    e.ended = p.state() == QProcess::NotRunning;
    if (!e.ended) {
        p.kill();
        p.waitForFinished(5000);
        return e;
    }
    e.normal = p.exitStatus() == QProcess::NormalExit;
    e.code = e.normal ? p.exitCode() : -1;
    e.err = p.readAllStandardError();
    return e;
}

// An uninterrupted run, timed as the second of two: the first pays for cold caches.
Exit wholeRun(const QStringList& args, const QString& workDir, const std::function<void()>& before = {}) {
    Exit e;
    for (int i = 0; i < 2; ++i) {
        if (before) before();
        e = runPlumora(args, workDir);
        EXPECT_EQ(e.code, 0) << e.err.constData();
    }
    return e;
}

// Moments spread over a run of runMs: one in each of n equal slices of its middle part, at a
// random place within the slice.
std::vector<qint64> momentsOver(qint64 runMs, int n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> within(0, 1);
    std::vector<qint64> out;
    for (int k = 0; k < n; ++k)
        out.push_back(
            static_cast<qint64>(static_cast<double>(runMs) * (0.05 + 0.8 * (k + within(random)) / n)));
    return out;
}

// Every file under a folder by its path relative to it.
std::map<QString, QByteArray> filesUnder(const QString& folder) {
    std::map<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        out[QDir(folder).relativeFilePath(path)] =
            f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?");
    }
    return out;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

void writeSettings(const std::function<void(TTVGuide&)>& change, const QList<int>& areaList = kAreas) {
    RegistryStore registry(appPaths::registryFile());
    SystemClock clock;
    ErrorSinks errors;
    AppContext ctx{
        registry, clock, errors, QStringLiteral("/D"), appPaths::dataDir(), appPaths::periodicListFile()};
    TTVGuide g(ctx);
    g.LoadSettings();
    g.TVArea.fill(false);
    for (int a : areaList)
        g.TVArea[static_cast<size_t>(a)] = true;
    // What earlier tests of this home left is set back: each run here names what it needs.
    g.DLLWeeks = 1;
    g.TimeOut = 20;
    g.FileSkip = false;
    g.NoDLL = false;
    g.ListingSource = TTVGuide::kSourceSite;
    g.SaveType = 0;
    change(g);
    g.SaveSettings();
}

DaySpan todaysSpan() {
    SystemClock c;
    return downloadDaySpan(c.now(), 1);
}

// What an earlier run left: a day file of its own bytes for every area and day of the span.
std::map<QString, QByteArray> writeEarlierDayFiles(const QString& data) {
    std::map<QString, QByteArray> before;
    const DaySpan span = todaysSpan();
    for (int area : kAreas)
        for (double d = span.first; d <= span.last + 0.5; d += 1) {
            const QString path = areas::dayFile(data, area, d);
            const QByteArray bytes = "\"NHK\",\"2020/01/01 05:00\",\"2020/01/01 06:00\",\"earlier " +
                                     QFileInfo(path).fileName().toLatin1() + "\",\"\",\"000000\"\r\n";
            writeFile(path, bytes);
            before[QDir(data).relativeFilePath(path)] = bytes;
        }
    return before;
}

// The one line of a run that a stop ended.
void expectStoppedLine(const Exit& e, const char* mode) {
    EXPECT_EQ(e.code, exitStatus::kCancelled) << e.err.constData();
    EXPECT_TRUE(e.err.startsWith(QByteArray("Plumora ") + mode + ": ended early by a signal (SIGTERM)"))
        << e.err.constData();
    EXPECT_EQ(e.err.count('\n'), 1) << e.err.constData();
}

struct Tally {
    qint64 runMs = 0;
    int stopped = 0, endedFirst = 0;
    QByteArray line; // one of the stopped runs' lines
    ~Tally() {
        std::printf("  %d runs stopped by the signal, %d ended before it came (a whole run: %lld ms)\n  %s",
                    stopped, endedFirst, static_cast<long long>(runMs), line.constData());
    }
};

} // namespace

TEST(StopSignal, TheFirstRequestIsTakenAndTheSecondEndsAtOnce) {
    // In a child of its own: the handlers are the process's.
    for (int requests : {1, 2}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            StopSignals::install();
            for (int i = 0; i < requests; ++i)
                std::raise(SIGTERM);
            ::_exit(StopSignals::received() == SIGTERM ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (requests == 1) {
            ASSERT_TRUE(WIFEXITED(status)) << "the first request only sets the flag";
            EXPECT_EQ(WEXITSTATUS(status), 0);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << "the second request ends the process";
            EXPECT_EQ(WTERMSIG(status), SIGTERM);
        }
    }
    EXPECT_EQ(StopSignals::signalName(SIGHUP), QStringLiteral("SIGHUP"));
}

TEST(StopSignal, ADownloadStoppedAtAnyMomentEndsAsACancelAndLeavesEveryFileOldOrFinished) {
    TestSite server;
    const QString work = freshDir(QStringLiteral("work"));
    // The finished files of an uninterrupted run, and how long it takes.
    const QString reference = freshDir(QStringLiteral("reference"));
    writeSettings([&](TTVGuide& g) {
        g.DataPath = reference;
        g.URL = server.url();
    });
    const Exit whole = wholeRun({QStringLiteral("/D")}, work);
    ASSERT_EQ(whole.code, 0) << whole.err.constData();
    const std::map<QString, QByteArray> finished = filesUnder(reference);
    ASSERT_GT(finished.size(), 100u);

    Tally tally;
    tally.runMs = whole.ms;
    for (qint64 moment : momentsOver(whole.ms, momentCount(), 20270101)) {
        SCOPED_TRACE(QStringLiteral("SIGTERM after %1 ms of %2").arg(moment).arg(whole.ms).toStdString());
        const QString data = freshDir(QStringLiteral("data"));
        const std::map<QString, QByteArray> before = writeEarlierDayFiles(data);
        writeSettings([&](TTVGuide& g) {
            g.DataPath = data;
            g.URL = server.url();
        });
        const Exit e = runPlumora({QStringLiteral("/D")}, work, moment);
        ASSERT_TRUE(e.ended);
        ASSERT_TRUE(e.normal) << "ended by the signal itself";
        if (e.code == 0) {
            ++tally.endedFirst;
        } else {
            ++tally.stopped;
            tally.line = e.err;
            expectStoppedLine(e, "/D");
        }
        for (const auto& [name, bytes] : filesUnder(data)) {
            EXPECT_FALSE(name.endsWith(QStringLiteral(".part"))) << name.toStdString();
            const auto done = finished.find(name);
            const auto old = before.find(name);
            const bool isFinished = done != finished.end() && done->second == bytes;
            const bool isOld = old != before.end() && old->second == bytes;
            EXPECT_TRUE(isFinished || isOld) << name.toStdString() << " is neither as it was nor finished";
        }
    }
}

TEST(StopSignal, AnImportStoppedAtAnyMomentEndsAsACancelAndLeavesEveryDayFileOldOrFinished) {
    const QString work = freshDir(QStringLiteral("work"));
    const QString doc = work + QStringLiteral("guide.xml");
    const DaySpan span = todaysSpan();
    {
        QFile f(doc);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        writeDemoXmltv(DemoSite(4), {0, 1, 2, 3, 4, 5, 6, 7}, span.first - 1, span.last + 1, f);
    }
    const auto importInto = [&](const QString& data) {
        writeSettings(
            [&](TTVGuide& g) {
                g.DataPath = data;
                g.ListingSource = TTVGuide::kSourceXmltv;
                g.XmltvSource = doc;
                g.XmltvArea = kTokyo;
            },
            {kTokyo});
    };
    const QString reference = freshDir(QStringLiteral("reference"));
    const Exit whole = wholeRun({QStringLiteral("/D")}, work, [&] { importInto(reference); });
    ASSERT_EQ(whole.code, 0) << whole.err.constData();
    const std::map<QString, QByteArray> finished = filesUnder(reference);
    ASSERT_GE(finished.size(), static_cast<size_t>(span.days()));

    Tally tally;
    tally.runMs = whole.ms;
    for (qint64 moment : momentsOver(whole.ms, momentCount(), 20270104)) {
        SCOPED_TRACE(QStringLiteral("SIGTERM after %1 ms of %2").arg(moment).arg(whole.ms).toStdString());
        const QString data = freshDir(QStringLiteral("data"));
        const std::map<QString, QByteArray> before = writeEarlierDayFiles(data);
        importInto(data);
        const Exit e = runPlumora({QStringLiteral("/D")}, work, moment);
        ASSERT_TRUE(e.ended);
        ASSERT_TRUE(e.normal) << "ended by the signal itself";
        if (e.code == 0) {
            ++tally.endedFirst;
        } else {
            ++tally.stopped;
            tally.line = e.err;
            expectStoppedLine(e, "/D");
        }
        for (const auto& [name, bytes] : filesUnder(data)) {
            const auto done = finished.find(name);
            const auto old = before.find(name);
            EXPECT_TRUE((done != finished.end() && done->second == bytes) ||
                        (old != before.end() && old->second == bytes))
                << name.toStdString() << " is neither as it was nor finished";
        }
    }
}

class StoppedScanAndExport : public ::testing::Test {
protected:
    void SetUp() override {
        data = freshDir(QStringLiteral("data"));
        work = freshDir(QStringLiteral("work"));
        const DaySpan span = todaysSpan();
        ASSERT_EQ(writeDemoPages(DemoSite(11), data, kManyAreas, span.first, span.last),
                  kManyAreas.size() * span.days() * 9);
        writeSettings(
            [&](TTVGuide& g) {
                g.DataPath = data;
                g.NoDLL = true;
                g.SearchDays = 7;
                g.SaveType = 1; // the export file in the working folder
            },
            kManyAreas);
        const Exit d = runPlumora({QStringLiteral("/D")}, work);
        ASSERT_EQ(d.code, 0) << d.err.constData();
        PeriodicEntries conditions{qStringToSjis(QStringLiteral("00ニュース")),
                                   qStringToSjis(QStringLiteral("01天気")),
                                   qStringToSjis(QStringLiteral("00ドラマ"))};
        PeriodicEntries keywords{qStringToSjis(QStringLiteral("99プロ野球"))};
        ASSERT_TRUE(SavePeriodicList(appPaths::periodicListFile(), conditions, keywords));
        dayFiles = filesUnder(data);
    }
    QString data, work;
    std::map<QString, QByteArray> dayFiles;
};

TEST_F(StoppedScanAndExport, AScanStoppedAtAnyMomentEndsAsACancelWithWholeExportLines) {
    const QString wholeWork = freshDir(QStringLiteral("scan"));
    const Exit whole = wholeRun({QStringLiteral("/A")}, wholeWork,
                                [&] { QFile::remove(wholeWork + QStringLiteral("plumora.csv")); });
    ASSERT_EQ(whole.code, 0) << whole.err.constData();
    const QByteArray full = fileBytes(wholeWork + QStringLiteral("plumora.csv"));
    ASSERT_GT(full.count("\r\n"), 20);

    Tally tally;
    tally.runMs = whole.ms;
    for (qint64 moment : momentsOver(whole.ms, momentCount(), 20270102)) {
        SCOPED_TRACE(QStringLiteral("SIGTERM after %1 ms of %2").arg(moment).arg(whole.ms).toStdString());
        const QString at = freshDir(QStringLiteral("scan"));
        const Exit e = runPlumora({QStringLiteral("/A")}, at, moment);
        ASSERT_TRUE(e.ended);
        ASSERT_TRUE(e.normal) << "ended by the signal itself";
        const QByteArray got = fileBytes(at + QStringLiteral("plumora.csv"));
        if (e.code == 0) {
            ++tally.endedFirst;
            EXPECT_EQ(got, full);
        } else {
            ++tally.stopped;
            tally.line = e.err;
            expectStoppedLine(e, "/A");
            // The lines saved before the stop, each whole, in the order of the whole run.
            EXPECT_TRUE(full.startsWith(got)) << "a line that is not the whole run's";
            EXPECT_TRUE(got.isEmpty() || got.endsWith("\r\n")) << "a line cut short";
        }
        EXPECT_EQ(filesUnder(data), dayFiles) << "the scan only reads the day files";
    }
}

TEST_F(StoppedScanAndExport, AnExportStoppedAtAnyMomentLeavesTheFileItWouldReplace) {
    const QString target = work + QStringLiteral("guide.xml");
    const Exit whole = wholeRun({QStringLiteral("/XMLTV"), target}, work);
    ASSERT_EQ(whole.code, 0) << whole.err.constData();
    const QByteArray full = fileBytes(target);
    ASSERT_GT(full.count("<programme "), 500);

    Tally tally;
    tally.runMs = whole.ms;
    const QByteArray earlier = "<?xml version=\"1.0\"?><tv>earlier</tv>\n";
    for (qint64 moment : momentsOver(whole.ms, momentCount(), 20270103)) {
        SCOPED_TRACE(QStringLiteral("SIGTERM after %1 ms of %2").arg(moment).arg(whole.ms).toStdString());
        const QString folder = freshDir(QStringLiteral("export"));
        writeFile(folder + QStringLiteral("guide.xml"), earlier);
        const Exit e =
            runPlumora({QStringLiteral("/XMLTV"), folder + QStringLiteral("guide.xml")}, work, moment);
        ASSERT_TRUE(e.ended);
        ASSERT_TRUE(e.normal) << "ended by the signal itself";
        const std::map<QString, QByteArray> left = filesUnder(folder);
        ASSERT_EQ(left.size(), 1u) << "no temporary file stays beside the export";
        if (e.code == 0) {
            ++tally.endedFirst;
            EXPECT_EQ(left.begin()->second, full);
        } else {
            ++tally.stopped;
            tally.line = e.err;
            expectStoppedLine(e, "/XMLTV");
            EXPECT_EQ(left.begin()->second, earlier);
        }
    }
}

TEST(StopSignal, TheMainWindowClosesAsItsCloseBoxWould) {
    writeSettings([](TTVGuide& g) {
        g.TVArea.fill(false);
        g.NoDLL = true;
    });
    const QString work = freshDir(QStringLiteral("work"));
    const Exit e = runPlumora({}, work, 2500);
    ASSERT_TRUE(e.stopSent);
    ASSERT_TRUE(e.ended);
    EXPECT_TRUE(e.normal) << "ended by the signal itself";
    EXPECT_EQ(e.code, 0);
    EXPECT_LT(e.ms, 20000);
}
