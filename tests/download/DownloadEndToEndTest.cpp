// "plumora /D" as the user's scheduler starts it: the real program against
// the demo site on loopback, settings in the registry file, and the day files
// it leaves checked against what the site published.
#include "data/Areas.h"
#include "data/CsvFile.h"
#include "data/DayFile.h"
#include "download/DownloadSpan.h"
#include "platform/AppContext.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/ErrorSink.h"
#include "platform/Registry.h"
#include "platform/SjisText.h"
#include "settings/UnitTVG.h"
#include "tests/support/LoopbackProxy.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSite.h"
#include "tools/DemoSiteServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <csignal>
#include <gtest/gtest.h>
#include <set>

namespace {

// Stores settings in the registry file, starts the built program as a child process against a demo
// site, and compares the day files it leaves with what the site generated. Settings must be
// written before each run that needs a change, because the program is given nothing but /D. While
// the child runs, runPlumora keeps this process's events going so that a TestSite can answer it;
// the last two tests use a site on its own thread instead. The expected rows come from published,
// and expectDayFileAsPublished checks them against the file in both directions.
constexpr int kTokyo = 12;
constexpr int kOsaka = 27;

// The settings a test varies. Changing a field has no effect on the program until writeSettings is
// called again.
struct Settings {
    QString data;
    QString url;
    bool fileSkip = false;
    bool noDll = false;
    // In seconds, as the time limit message of the stalled run shows.
    int timeOut = 20;
    // 0 makes a run of one day and 1 a run of eight, which is where the page counts in the tests
    // come from: nine for each day and area.
    int weeks = 0;
    QString proxy;
    int proxyPort = 80;
    QList<int> areas{kTokyo};
};

Settings settingsFor(const QString& url) {
    Settings s;
    s.data = freshDir(QStringLiteral("data"));
    s.url = url;
    return s;
}

// Goes through the program's own settings class, so values are stored in the form in which the
// child process will read them.
void writeSettings(const Settings& s) {
    RegistryStore registry(appPaths::registryFile());
    SystemClock clock;
    ErrorSinks errors;
    AppContext ctx{
        registry, clock, errors, QStringLiteral("/D"), appPaths::dataDir(), appPaths::periodicListFile()};
    TTVGuide g(ctx);
    // Loading first means that settings not touched here are saved back with the values they had.
    g.LoadSettings();
    g.DataPath = s.data;
    g.URL = s.url;
    g.FileSkip = s.fileSkip;
    g.NoDLL = s.noDll;
    g.TimeOut = s.timeOut;
    g.DLLWeeks = s.weeks;
    g.Proxy = s.proxy;
    g.ProxyPort = s.proxyPort;
    // Areas stored by an earlier test would otherwise still be switched on and add pages and
    // requests.
    g.TVArea.fill(false);
    for (int a : s.areas)
        g.TVArea[static_cast<size_t>(a)] = true;
    g.SaveSettings();
}

// Runs the program while this process keeps serving; false when it had to be killed.
struct Exit {
    // False covers both a kill asked for by the test and a run that outlasted its limit.
    bool finished = false;
    // Stays -1 when the program was killed or crashed, so it cannot be taken for one of the exit
    // statuses.
    int code = -1;
    qint64 ms = 0;
    QString err; // what it wrote on stderr
};

// The statuses of README.md's table.
constexpr int kFinished = 0;
constexpr int kFinishedWithFailures = 1;
constexpr int kTimeLimit = 2;
// Polls the child until it exits, the limit passes or one of the two kill conditions holds. A
// negative killAfterMs and an empty killWhen switch those conditions off. The checks on stderr are
// made only for a run that ended by itself.
Exit runPlumora(int timeoutMs, qint64 killAfterMs = -1, const std::function<bool()>& killWhen = {}) {
    const QString program = binaryDir() + QStringLiteral("/plumora");
    EXPECT_TRUE(QFileInfo::exists(program)) << "build the plumora target first";
    QProcess p;
    // As a timer starts it: no display, no platform named; the program finds its way alone.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the copy handed to the child loses these variables; the test process keeps its own.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "QT_LOGGING_RULES"})
        env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.start(program, {QStringLiteral("/D")});
    EXPECT_TRUE(p.waitForStarted(10000));
    // Started once the child is running, so kill times and the measured duration leave out the
    // launch.
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < timeoutMs) {
        // Handles events in slices of at most 5 ms instead of blocking on the child: a site served
        // from this thread could not answer during a blocking wait, and the program would wait for
        // it in vain.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if ((killAfterMs >= 0 && t.elapsed() >= killAfterMs) || (killWhen && killWhen())) {
            ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
            // Waits until the killed process is really gone, so that the files can be examined and
            // the next run started without it still writing.
            p.waitForFinished(5000);
            return {false, -1, t.elapsed(), QString()};
        }
    }
    Exit e;
    e.ms = t.elapsed();
    e.finished = p.state() == QProcess::NotRunning;
    if (!e.finished) {
        p.kill();
        p.waitForFinished(5000);
        return e;
    }
    // A crash also ends the process, but its exit code means nothing, so it is reported as -1.
    e.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    e.err = QString::fromUtf8(p.readAllStandardError());
    // An unattended run says how it ended in one line and nothing else.
    EXPECT_EQ(e.err.count(QLatin1Char('\n')), 1) << e.err.toStdString();
    EXPECT_TRUE(e.err.startsWith(QStringLiteral("Plumora /D: "))) << e.err.toStdString();
    return e;
}

// The span the program computes for today (the test can run on any weekday).
DaySpan todaysSpan(int weeks) {
    SystemClock c;
    return downloadDaySpan(c.now(), weeks);
}

// The fields keep the bytes of the day file. Station names are in Shift JIS there, which is why
// published converts its names before they are used as keys.
struct Line {
    std::string station, start, end;
};

std::vector<Line> readDayFile(const QString& path) {
    TCsvFile csv;
    // The CSV engine has to be set up before loading, since its settings govern how the text is
    // split into fields.
    dayFile::setUpEngine(csv, dayFile::Reader::Analysis);
    csv.LoadFromFile(path);
    std::vector<Line> rows;
    for (int r = 0; r < csv.RecordCount(); ++r) {
        // A record cut off in the middle would have too few fields and is reported here with its
        // line.
        EXPECT_EQ(csv.GetRecord(r).size(), size_t{dayFile::kColumnCount})
            << path.toStdString() << " line " << r;
        rows.push_back({csv.GetText(dayFile::Station, r), csv.GetText(dayFile::StartTime, r),
                        csv.GetText(dayFile::EndTime, r)});
    }
    return rows;
}

// What the site published for the listing day: station and start of every
// programme on its nine pages (a programme on two pages counts once), with the
// end the listing gives it: the next programme of its station, and for a
// station's last one the end the last page shows in parentheses.
std::map<std::pair<std::string, std::string>, std::string> published(const DemoSite& site, int area,
                                                                     double day) {
    const QList<DemoStation> st = site.stations(area);
    // The start text begins with the date, so the map's text order is also time order, and the
    // step to the next programme below depends on that.
    std::map<int, std::map<std::string, std::string>> byStation; // start -> own end
    // A programme running over a page edge has the same station and start on both pages, so the
    // second one lands on the same key.
    for (int band = 0; band < areas::kBandCount; ++band)
        for (const DemoProgramme& p : site.pageProgrammes(area, day, band))
            if (!p.gap) byStation[p.station][dt::formatYmdHn(p.start)] = dt::formatYmdHn(p.end);
    std::map<std::pair<std::string, std::string>, std::string> out;
    for (const auto& [k, starts] : byStation) {
        const std::string name = qStringToSjis(st[k].name);
        for (auto it = starts.begin(); it != starts.end(); ++it) {
            // The own end is used only for the last programme. One running from 19:00 to 19:54
            // with the next at 20:00 is expected to end at 20:00, so a gap is taken into the
            // programme before it.
            auto next = std::next(it);
            out[{name, it->first}] = next == starts.end() ? it->second : next->first;
        }
    }
    return out;
}

// A finished day file holds exactly the published programmes with their real
// dates (the night after the listing day included), their ends, in start order.
void expectDayFileAsPublished(const DemoSite& site, const QString& data, int area, double day,
                              bool lastDayOfRun) {
    // The rows are read once, checked for order, and put into a map by station and start; two
    // loops then look for programmes that are missing and for ones that were never published.
    const QString path = areas::dayFile(data, area, day);
    // A failure here leaves only this function; the calling test goes on with its next day.
    ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    const auto lines = readDayFile(path);
    const auto want = published(site, area, day);
    std::map<std::pair<std::string, std::string>, std::string> got;
    std::string previous;
    bool afterMidnight = false;
    for (const Line& l : lines) {
        // The empty string sorts before everything, so the first row passes. The order holds over
        // the whole file, not station by station.
        EXPECT_GE(l.start, previous) << path.toStdString();
        previous = l.start;
        got[{l.station, l.start}] = l.end;
        // The first ten characters are the date, so this notes whether any programme starts on the
        // day after the listing day.
        afterMidnight |= l.start.substr(0, 10) == dt::formatYmdHn(day + 1).substr(0, 10);
    }
    // Rows with the same station and start fall together in the map, which makes it smaller than
    // the list.
    EXPECT_EQ(got.size(), lines.size()) << "no repeats";
    // A station's last programme whose kept copy shows no end in parentheses ends at
    // its next programme in the next day's file; only on the last day of the run,
    // which has no next day's file, does it end at its own start.
    for (const auto& [key, end] : want) {
        auto it = got.find(key);
        if (it == got.end()) {
            ADD_FAILURE() << path.toStdString() << ": missing " << key.second;
        } else if (it->second != end) {
            // A different end is accepted on the last day of the run alone, and even then it has
            // to equal the programme's own start.
            EXPECT_TRUE(lastDayOfRun) << path.toStdString() << ": end of " << key.second << " is "
                                      << it->second << ", published " << end;
            EXPECT_EQ(it->second, key.second) << path.toStdString() << ": end of " << key.second;
        }
    }
    for (const auto& [key, end] : got)
        if (!want.count(key)) ADD_FAILURE() << path.toStdString() << ": not published " << key.second;
    EXPECT_TRUE(afterMidnight) << "the last page's night hours belong to the next day";
}

// Looks in each area folder and in the table folder below it, the places where day files and pages
// are kept, and returns the paths relative to the data folder.
QStringList partFiles(const QString& data) {
    QStringList found;
    QDir root(data);
    for (const QString& area : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& sub : {area + QLatin1Char('/'), area + QStringLiteral("/table/")})
            for (const QString& f : QDir(data + sub).entryList({QStringLiteral("*.part")}, QDir::Files))
                found << sub + f;
    return found;
}

// A file that cannot be opened gives the same empty result as an empty file, so existence has to
// be checked separately where it matters.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(DownloadEndToEnd, UnattendedRunFetchesAndLeavesTheDayFilesAsPublished) {
    const DaySpan span = todaysSpan(1);
    TestSite server;
    Settings s = settingsFor(server.url());
    s.weeks = 1;
    s.areas = {kTokyo, kOsaka};
    writeSettings(s);
    const Exit e = runPlumora(120000);
    ASSERT_TRUE(e.finished);
    EXPECT_EQ(e.code, kFinished);
    EXPECT_EQ(e.err.toStdString(),
              QStringLiteral("Plumora /D: finished: 144 pages fetched, 0 failed, 0 skipped, "
                             "16 day files written\n")
                  .toStdString());
    // Two areas, eight days and nine pages make 144 requests, one for each page the program
    // reports as fetched; two areas times eight days are the 16 day files.
    EXPECT_EQ(server.requestCount(), 2 * 8 * 9);
    for (int area : {kTokyo, kOsaka})
        for (double d = span.first; d <= span.last; d += 1)
            expectDayFileAsPublished(server.site(), s.data, area, d, d == span.last);
    EXPECT_TRUE(partFiles(s.data).isEmpty()) << partFiles(s.data).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(server.heads().front().contains("User-Agent: Mozilla/3.0 (compatible)"));

    // Again with FileSkip: nothing is requested and the day files stay as they are.
    const QString day0 = areas::dayFile(s.data, kTokyo, span.first);
    const QByteArray before = fileBytes(day0);
    // The time stamp is kept along with the bytes, because a file rewritten with the same content
    // would not show in the bytes.
    const QDateTime stamp = QFileInfo(day0).lastModified();
    s.fileSkip = true;
    writeSettings(s);
    ASSERT_EQ(runPlumora(60000).code, 0);
    // The counter was not reset, so the same total means that the second run asked for nothing.
    EXPECT_EQ(server.requestCount(), 2 * 8 * 9);
    EXPECT_EQ(fileBytes(day0), before);
    EXPECT_EQ(QFileInfo(day0).lastModified(), stamp);
}

TEST(DownloadEndToEnd, LocalFilesModeRebuildsFromStoredPagesWithoutARequest) {
    const DaySpan span = todaysSpan(0);
    TestSite server;
    Settings s = settingsFor(server.url());
    s.noDll = true;
    ASSERT_EQ(writeDemoPages(server.site(), s.data, {kTokyo}, span.first, span.last), 9);
    writeSettings(s);
    ASSERT_EQ(runPlumora(60000).code, 0);
    EXPECT_EQ(server.requestCount(), 0);
    expectDayFileAsPublished(server.site(), s.data, kTokyo, span.first, true);
    // No one sees the window of an unattended run: it sets up no fonts for it.
    const QDir runtime(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    ASSERT_TRUE(runtime.exists());
    EXPECT_TRUE(runtime.entryList({QStringLiteral("plumora-fonts-*")}).isEmpty());
}

TEST(DownloadEndToEnd, GoesThroughTinyproxy) {
    if (LoopbackProxy::executable().isEmpty()) GTEST_SKIP() << "tinyproxy is not installed";
    const DaySpan span = todaysSpan(0);
    TestSite server;
    LoopbackProxy proxy;
    ASSERT_TRUE(proxy.start()) << "tinyproxy did not start";
    const quint16 port = proxy.port();

    Settings s = settingsFor(server.url());
    s.proxy = QStringLiteral("127.0.0.1");
    s.proxyPort = port;
    writeSettings(s);
    const Exit e = runPlumora(60000);
    // Stopped before the first check that can leave the test.
    proxy.stop();
    ASSERT_EQ(e.code, 0);
    EXPECT_EQ(server.requestCount(), 9);
    ASSERT_FALSE(server.heads().isEmpty());
    // Tinyproxy puts its name into the Via header it adds to a forwarded request, so finding it at
    // the server shows that the request did not go there directly.
    EXPECT_TRUE(server.heads().front().contains("tinyproxy")) << server.heads().front().constData();
    expectDayFileAsPublished(server.site(), s.data, kTokyo, span.first, true);
}

TEST(DownloadEndToEnd, RefusedAndBrokenPagesNeitherHangNorStopTheOthers) {
    const DaySpan span = todaysSpan(0);
    TestSite server;
    const QString mmdd = QString::fromStdString(dt::formatMmdd(span.first));
    auto name = [&](int band) { return mmdd + areas::bandText(band) + QStringLiteral("tb.htm"); };
    // Each fault sits on one page only: bands 1 to 4 fail in four different ways and bands 0 and 5
    // to 8 are answered normally, which gives 5 fetched and 4 failed.
    server.setPageFault(kTokyo, span.first, 1, DemoFault::NotFound);
    server.setPageFault(kTokyo, span.first, 2, DemoFault::ServerError);
    server.setPageFault(kTokyo, span.first, 3, DemoFault::ShortBody);
    server.setPageFault(kTokyo, span.first, 4, DemoFault::DropMidBody);
    Settings s = settingsFor(server.url());
    writeSettings(s);
    const Exit e = runPlumora(60000);
    ASSERT_TRUE(e.finished);
    EXPECT_EQ(e.code, kFinishedWithFailures);
    EXPECT_TRUE(e.err.contains(QStringLiteral(": 5 pages fetched, 4 failed, 0 skipped, 1 day files written")))
        << e.err.toStdString();
    EXPECT_EQ(server.requestCount(), 9);
    const auto page = [&](int band) { return areas::pageFile(s.data, kTokyo, span.first, band); };
    EXPECT_FALSE(QFileInfo::exists(page(1)));
    EXPECT_FALSE(QFileInfo::exists(page(2))) << "an error page is never kept, however long";
    EXPECT_FALSE(QFileInfo::exists(page(3)));
    EXPECT_FALSE(QFileInfo::exists(page(4)));
    EXPECT_TRUE(QFileInfo::exists(page(5)));
    // The day file is still built from the five pages that arrived.
    EXPECT_GT(readDayFile(areas::dayFile(s.data, kTokyo, span.first)).size(), 100u);
    EXPECT_TRUE(partFiles(s.data).isEmpty());

    // With FileSkip a later run asks again for every page that failed.
    s.fileSkip = true;
    writeSettings(s);
    ASSERT_EQ(runPlumora(60000).code, kFinishedWithFailures);
    // The faults are still set, so the four pages are asked for and fail once more, while the five
    // stored ones are skipped.
    EXPECT_EQ(server.requestCount(), 9 + 4);
    // The first nine paths belong to the run before. The rest must be exactly the failed pages, in
    // band order.
    EXPECT_EQ(
        server.paths().mid(9),
        (QStringList{QStringLiteral("/tokyo/table/") + name(1), QStringLiteral("/tokyo/table/") + name(2),
                     QStringLiteral("/tokyo/table/") + name(3), QStringLiteral("/tokyo/table/") + name(4)}));
}

TEST(DownloadEndToEnd, AStalledPageEndsTheRunAfterTheTimeLimit) {
    const DaySpan span = todaysSpan(0);
    const QString mmdd = QString::fromStdString(dt::formatMmdd(span.first));
    TestSite server;
    // Bands 0 and 1 are served before this one, which explains the two fetched pages and the three
    // requests expected below.
    server.setPageFault(kTokyo, span.first, 2, DemoFault::Stall);
    Settings s = settingsFor(server.url());
    s.timeOut = 2;
    writeSettings(s);
    const Exit e = runPlumora(60000);
    ASSERT_TRUE(e.finished) << "no hang";
    EXPECT_EQ(e.code, kTimeLimit);
    EXPECT_EQ(e.err,
              QStringLiteral("Plumora /D: ended early by the time limit (2 s on %1tokyo/table/%2tb.htm): "
                             "2 pages fetched, 1 failed, 0 skipped, 0 day files written\n")
                  .arg(server.url(), mmdd + QStringLiteral("07")))
        << e.err.toStdString();
    // The limit is 2000 ms; a little less is accepted because the clock here starts only after the
    // program does.
    EXPECT_GE(e.ms, 1900);
    EXPECT_EQ(server.requestCount(), 3) << "the run stops after the stalled page";
    EXPECT_FALSE(QFileInfo::exists(areas::dayFile(s.data, kTokyo, span.first))) << "no reading pass";
    EXPECT_TRUE(partFiles(s.data).isEmpty());
}

TEST(DownloadEndToEnd, AKilledRunNeverLeavesAPartialDayFileThatFileSkipKeeps) {
    const DaySpan span = todaysSpan(2);
    TestSite server;
    const DemoSite& site = server.site();
    Settings s = settingsFor(server.url());
    s.weeks = 2;
    s.fileSkip = true;
    s.areas = {kTokyo, kOsaka};
    writeSettings(s);
    // Killed in the fetch pass, then at several moments of the reading and
    // analysis passes of later runs; every run resumes with FileSkip.
    const int total = 2 * span.days() * 9;
    EXPECT_FALSE(runPlumora(60000, -1, [&] { return server.requestCount() >= total / 2; }).finished);
    for (qint64 after : {250, 500, 900, 1400}) {
        // The result is not checked, as a run may end before its kill time on a fast machine. What
        // counts is the state of the files afterwards.
        runPlumora(60000, after);
        // A day file may be absent after a kill, but one that exists has to be complete: FileSkip
        // would keep a partial one through all later runs.
        for (int area : s.areas)
            for (double d = span.first; d <= span.last; d += 1)
                if (QFileInfo::exists(areas::dayFile(s.data, area, d)))
                    expectDayFileAsPublished(site, s.data, area, d, d == span.last);
    }
    const Exit e = runPlumora(120000);
    ASSERT_TRUE(e.finished);
    EXPECT_EQ(e.code, 0);
    // A page whose request was cut by the kill is asked for again, nothing else.
    EXPECT_GE(server.requestCount(), total);
    // Five runs were killed, and one cut request for each of them makes up the extra five.
    EXPECT_LE(server.requestCount(), total + 5);
    for (int area : s.areas)
        for (double d = span.first; d <= span.last; d += 1)
            expectDayFileAsPublished(site, s.data, area, d, d == span.last);
    // Partial files that the killed runs may have left must be gone too after a run that finishes.
    EXPECT_TRUE(partFiles(s.data).isEmpty()) << partFiles(s.data).join(QLatin1Char(' ')).toStdString();
}

// A night on which the site answers every page with an error, against a stored fortnight and
// against an empty data folder.

namespace {

// Keyed by path with the full content as value, so comparing two snapshots shows files added,
// removed or changed. Only the Tokyo area and page folders are covered.
std::map<QString, QByteArray> snapshot(const QString& data) {
    std::map<QString, QByteArray> files;
    for (const QString& dir : {areas::areaFolder(data, kTokyo), areas::pageFolder(data, kTokyo)})
        for (const QString& f : QDir(dir).entryList(QDir::Files))
            files[dir + f] = fileBytes(dir + f);
    return files;
}

int pageFiles(const QString& data) {
    return static_cast<int>(QDir(areas::pageFolder(data, kTokyo)).entryList(QDir::Files).size());
}

} // namespace

TEST(DownloadEndToEnd, AStoredFortnightSurvivesANightOf404s500sAndEmptyAnswers) {
    DemoSiteThread site(7);
    ASSERT_TRUE(site.start());
    const DaySpan span = todaysSpan(2);
    Settings s = settingsFor(site.baseUrl());
    s.weeks = 2;
    writeSettings(s);
    ASSERT_EQ(runPlumora(120000).code, kFinished);
    const auto stored = snapshot(s.data);
    ASSERT_EQ(pageFiles(s.data), span.days() * 9);
    // Ten files for each day: nine pages and the day file built from them.
    ASSERT_EQ(stored.size(), static_cast<size_t>(span.days() * 10));

    for (bool fileSkip : {false, true})
        for (DemoFault fault : {DemoFault::NotFound, DemoFault::ServerError, DemoFault::ShortBody}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(fault)) + (fileSkip ? " FileSkip" : ""));
            s.fileSkip = fileSkip;
            writeSettings(s);
            // Replaces the fault of the round before. The first run had to come earlier, while the
            // site still answered normally, to have something stored.
            site.server().setFault(fault);
            const Exit e = runPlumora(120000);
            // With FileSkip on, the stored pages are skipped, so the faulty site does the run no
            // harm; with it off, every page is requested and fails.
            EXPECT_EQ(e.code, fileSkip ? kFinished : kFinishedWithFailures) << e.err.toStdString();
            // Compared inside EXPECT_TRUE, so a difference does not print the bytes of every
            // stored file.
            EXPECT_TRUE(snapshot(s.data) == stored) << "the stored listing is as it was";
        }
}

TEST(DownloadEndToEnd, ANightOf500sLeavesNoPageAndTheNextGoodNightBuildsEveryDay) {
    DemoSiteThread site(7);
    ASSERT_TRUE(site.start());
    const DaySpan span = todaysSpan(2);
    Settings s = settingsFor(site.baseUrl());
    s.weeks = 2;
    s.fileSkip = true; // an error page kept once would never be asked for again
    writeSettings(s);
    site.server().setFault(DemoFault::ServerError);
    const Exit bad = runPlumora(120000);
    EXPECT_EQ(bad.code, kFinishedWithFailures);
    // Every page of the span fails, and without pages no day file is written.
    EXPECT_EQ(bad.err,
              QStringLiteral("Plumora /D: finished with failures: 0 pages fetched, %1 failed, 0 skipped, "
                             "0 day files written\n")
                  .arg(span.days() * 9));
    EXPECT_EQ(pageFiles(s.data), 0);
    EXPECT_TRUE(partFiles(s.data).isEmpty());

    site.server().clearFaults();
    // Sets the counter back to zero, so that the count below covers the good run alone.
    site.server().resetRequests();
    const Exit good = runPlumora(120000);
    EXPECT_EQ(good.code, kFinished) << good.err.toStdString();
    // Every page is requested again although FileSkip is still on, because the bad night stored
    // nothing that could be skipped.
    EXPECT_EQ(site.server().requestCount(), span.days() * 9);
    for (double d = span.first; d <= span.last; d += 1)
        expectDayFileAsPublished(site.server().site(), s.data, kTokyo, d, d == span.last);
}
