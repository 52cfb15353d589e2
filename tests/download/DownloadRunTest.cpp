// The download run's passes without the window: what each page outcome leaves
// on disk and in the status line, FileSkip, NoDLL, the cancel sources, and
// that day files appear at their names only when finished.
#include "download/DownloadRun.h"
#include "data/DayFile.h"

#include "data/Areas.h"
#include "data/CsvFile.h"
#include "platform/DateTime.h"
#include "platform/HttpCli.h"
#include "tests/support/Dates.h"
#include "tests/support/DownloadViews.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSite.h"
#include "tools/DemoSite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kTokyo = 12;

using RecordingView = RecordingDownloadView;

struct Fixture {
    DaySpan span{date(2027, 4, 10), date(2027, 4, 12)}; // three days, the 10th a Saturday
    QString data = freshDir(QStringLiteral("data"));
    FakeClock clock{date(2027, 4, 14) + 0.5};
    RecordingView view;
    THttpCli http;
    DownloadSettings settings;
    Fixture() {
        settings.DataPath = data;
        settings.TVArea[kTokyo] = true;
        settings.TimeOut = 30;
    }
    QString page(int dayOffset, int band) const {
        return areas::pageFile(data, kTokyo, span.first + dayOffset, band);
    }
    QString dayFile(int dayOffset) const { return areas::dayFile(data, kTokyo, span.first + dayOffset); }
    void writePages() {
        ASSERT_EQ(writeDemoPages(DemoSite(TestSite::kSeed), data, {kTokyo}, span.first, span.last),
                  span.days() * 9);
    }
    void run(const std::function<void(DownloadRun&)>& before = {}) {
        DownloadRun r(settings, span, clock, view, http);
        if (before) before(r);
        r.Run();
        EXPECT_FALSE(r.sortRunning());
    }
    QStringList leftovers() const {
        QStringList found;
        for (const QString& dir : {areas::areaFolder(data, kTokyo), areas::pageFolder(data, kTokyo)})
            for (const QString& f : QDir(dir).entryList({QStringLiteral("*.part")}, QDir::Files))
                found << f;
        return found;
    }
};

std::vector<std::vector<std::string>> readDayFile(const QString& path) {
    TCsvFile csv;
    dayFile::setUpEngine(csv, dayFile::Reader::Analysis);
    csv.LoadFromFile(path);
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < csv.RecordCount(); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < dayFile::kColumnCount; ++c)
            row.push_back(csv.GetText(c, r));
        rows.push_back(row);
    }
    return rows;
}

// Six fields, dates within the listing day and the night after, an end for
// every programme, in start order.
void expectFinishedDayFile(const QString& path, double day) {
    ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    const auto rows = readDayFile(path);
    ASSERT_GT(rows.size(), 50u) << path.toStdString();
    std::string previous;
    for (const auto& r : rows) {
        double start = 0, end = 0;
        const std::string& s = r[dayFile::StartTime];
        const std::string& e = r[dayFile::EndTime];
        ASSERT_TRUE(dayFile::parseTime(s, start)) << s;
        ASSERT_TRUE(dayFile::parseTime(e, end)) << e;
        EXPECT_GE(start, day - 1) << s;
        EXPECT_LT(start, day + 2) << s;
        EXPECT_GE(end, start) << s << " " << e;
        EXPECT_GE(s, previous) << "sorted by start";
        previous = s;
        EXPECT_EQ(r[dayFile::SeqNo].size(), 6u);
        EXPECT_FALSE(r[dayFile::Station].empty());
    }
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int openDescriptors() {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

} // namespace

TEST(DownloadRun, FetchesEveryPageAndBuildsFinishedDayFiles) {
    Fixture f;
    TestSite server(f.clock.peek());
    f.settings.URL = server.url();
    f.settings.FileSkip = false;
    f.run();
    EXPECT_EQ(server.requestCount(), 27);
    EXPECT_EQ(server.paths().front(), QStringLiteral("/tokyo/table/041001tb.htm"));
    for (int d = 0; d < 3; ++d)
        expectFinishedDayFile(f.dayFile(d), f.span.first + d);
    EXPECT_TRUE(f.leftovers().isEmpty()) << f.leftovers().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(QFileInfo(f.page(1, 4)).size(),
              DemoSite(TestSite::kSeed).page(kTokyo, f.span.first + 1, 4).size());
    EXPECT_EQ(f.view.statuses.front(), QStringLiteral("Loading"));
    EXPECT_TRUE(f.view.statuses.contains(
        DownloadRun::receivedText(DemoSite(TestSite::kSeed).page(kTokyo, f.span.first, 0).size())));
    EXPECT_EQ(f.view.hints.back(), server.url() + QStringLiteral("tokyo/table/041223tb.htm"));
    EXPECT_EQ(f.view.captions, QStringList{QStringLiteral("ダウンロード終了...")});
    EXPECT_TRUE(f.view.labels.contains(QStringLiteral("東京  04月11日をダウンロード中...")));
    EXPECT_TRUE(f.view.labels.contains(QStringLiteral("東京  04月12日を読み込み中")));
    EXPECT_TRUE(f.view.labels.contains(QStringLiteral("東京  04月10日を解析中")));
    EXPECT_TRUE(std::is_sorted(f.view.progress.begin(), f.view.progress.begin() + 30));
    // The last band of the last day: (3 + 8/8) / (2 + 2) of the way.
    EXPECT_EQ(*std::max_element(f.view.progress.begin(), f.view.progress.end()), 100);
}

TEST(DownloadRun, LocalFilesModeRebuildsFromStoredPagesWithoutARequest) {
    Fixture f;
    f.writePages();
    TestSite server(f.clock.peek());
    f.settings.URL = server.url();
    f.settings.NoDLL = true;
    f.settings.FileSkip = false;
    QFile::remove(f.page(2, 0)); // a day may lack pages: the rest still reads
    f.run();
    EXPECT_EQ(server.requestCount(), 0);
    for (int d = 0; d < 3; ++d)
        expectFinishedDayFile(f.dayFile(d), f.span.first + d);
    EXPECT_FALSE(f.view.statuses.contains(QStringLiteral("Loading")));
}

TEST(DownloadRun, FileSkipRequestsNothingStoredAndKeepsLongDayFiles) {
    Fixture f;
    f.writePages();
    QFile::remove(f.page(0, 3));
    QFile::remove(f.page(2, 8));
    // Day 1 already holds 200 lines: kept as it is; day 2 holds 199: rebuilt.
    auto fill = [](const QString& path, int lines) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        for (int i = 0; i < lines; ++i)
            out.write("NHK,2027/04/11 05:00,2027/04/11 05:10,X,,000000\r\n");
    };
    fill(f.dayFile(1), 200);
    fill(f.dayFile(2), 199);
    const QByteArray kept = fileBytes(f.dayFile(1));
    TestSite server(f.clock.peek());
    f.settings.URL = server.url();
    f.settings.FileSkip = true;
    f.run();
    EXPECT_EQ(server.paths(), (QStringList{QStringLiteral("/tokyo/table/041010tb.htm"),
                                           QStringLiteral("/tokyo/table/041223tb.htm")}));
    EXPECT_EQ(fileBytes(f.dayFile(1)), kept);
    expectFinishedDayFile(f.dayFile(0), f.span.first);
    expectFinishedDayFile(f.dayFile(2), f.span.first + 2);
    EXPECT_EQ(DownloadRun::dayFileLineCount(f.dayFile(1)), 200);
    EXPECT_EQ(DownloadRun::dayFileLineCount(f.data + QStringLiteral("none.csv")), 0);
}

TEST(DownloadRun, RefusedAndBrokenPagesShowTheirStatusAndKeepOnlyWholeBodies) {
    struct Case {
        DemoFault fault;
        QString status;
        bool pageKept;
    };
    const Case cases[] = {
        {DemoFault::NotFound, QStringLiteral("Failed : 404 Not Found"), false},
        {DemoFault::ServerError, QStringLiteral("Failed : 500 Internal Server Error"), false},
        {DemoFault::ShortBody, DownloadRun::receivedText(15), false}, // "<HTML></HTML>" and a line end
        {DemoFault::DropMidBody, QStringLiteral("Failed : 404 "), false},
        {DemoFault::Oversized, QStringLiteral("Failed : 404 Body cut off after 8388608 bytes"), false},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.span.last = f.span.first;
        TestSite server(f.clock.peek());
        f.settings.URL = server.url();
        f.settings.FileSkip = false;
        server.setPageFault(kTokyo, f.span.first, 1, c.fault);
        server.setOversizeBytes(9 * 1024 * 1024); // over the client's cap of 8 MiB
        f.run();
        EXPECT_EQ(server.requestCount(), 9);
        EXPECT_TRUE(std::any_of(f.view.statuses.begin(), f.view.statuses.end(),
                                [&](const QString& s) { return s.startsWith(c.status); }))
            << c.status.toStdString() << " in " << f.view.statuses.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(QFileInfo::exists(f.page(0, 1)), c.pageKept) << c.status.toStdString();
        EXPECT_TRUE(QFileInfo::exists(f.page(0, 2)));
        expectFinishedDayFile(f.dayFile(0), f.span.first); // the other pages still make the day
        EXPECT_TRUE(f.leftovers().isEmpty());
    }
}

TEST(DownloadRun, ABrokenTransferLeavesTheStoredPageAsItWas) {
    Fixture f;
    f.span.last = f.span.first;
    f.writePages();
    const QByteArray before = fileBytes(f.page(0, 5));
    TestSite server(f.clock.peek());
    f.settings.URL = server.url();
    f.settings.FileSkip = false;
    f.settings.NoDLL = false;
    server.setPageFault(kTokyo, f.span.first, 5, DemoFault::DropMidBody);
    f.run();
    EXPECT_EQ(fileBytes(f.page(0, 5)), before);
}

TEST(DownloadRun, TimeLimitAbortsTheRequestAndEndsTheRun) {
    Fixture f;
    TestSite server(f.clock.peek());
    f.settings.URL = server.url();
    f.settings.FileSkip = false;
    f.settings.TimeOut = 45;
    server.setPageFault(kTokyo, f.span.first, 2, DemoFault::Stall);
    bool cancelled = false;
    {
        DownloadRun r(f.settings, f.span, f.clock, f.view, f.http);
        // Once the stalled page is asked for, its time limit runs with the setting's
        // length; then it is let run out at once instead of after 45 s.
        int limitMs = 0;
        server.onRequest([&](const QString& path) {
            if (!path.endsWith(QStringLiteral("041007tb.htm"))) return;
            QTimer::singleShot(0, &r, [&] {
                QTimer* limit = r.findChild<QTimer*>();
                ASSERT_NE(limit, nullptr);
                EXPECT_TRUE(limit->isActive());
                limitMs = limit->interval();
                limit->start(0);
            });
        });
        r.Run();
        cancelled = r.cancelled();
        EXPECT_EQ(limitMs, 45000);
    }
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(server.requestCount(), 3);
    EXPECT_EQ(f.view.statuses.back(), QStringLiteral("Failed : 404 Connection aborted on request"));
    EXPECT_TRUE(f.view.captions.isEmpty()) << "no reading pass";
    EXPECT_FALSE(QFileInfo::exists(f.dayFile(0)));
    EXPECT_FALSE(QFileInfo::exists(f.page(0, 2)));
    EXPECT_TRUE(f.leftovers().isEmpty());
}

TEST(DownloadRun, CancelBetweenPagesStoresNothingOfTheRequestAlreadyOnItsWay) {
    // The next page is asked for while the last one is put away; a cancel then leaves its
    // answer unread: no page, no part file, and the connection is not left holding it.
    Fixture f;
    TestSite server(f.clock.peek());
    f.settings.URL = server.url();
    f.settings.FileSkip = false;
    f.run([&](DownloadRun& r) {
        f.view.onLabel = [&](const QString& l) {
            if (l == QStringLiteral("東京  04月11日をダウンロード中...")) r.Cancel();
        };
    });
    for (int j = 0; j < 9; ++j)
        EXPECT_TRUE(QFileInfo::exists(f.page(0, j))) << j;
    EXPECT_FALSE(QFileInfo::exists(f.page(1, 0)));
    EXPECT_TRUE(f.leftovers().isEmpty());
    // The site runs on this thread: whether it has read the request sent ahead yet depends on
    // whether an event round came between; either way nothing of it is stored.
    EXPECT_LE(server.requestCount(), 10);
    EXPECT_TRUE(f.view.captions.isEmpty()) << "no reading pass";
    // The answer left behind went with its connection: the same client asks again on a fresh one.
    EXPECT_EQ(f.http.connectionsOpened(), 1);
    QFile sink(f.data + QStringLiteral("again.htm"));
    ASSERT_TRUE(sink.open(QIODevice::WriteOnly));
    f.http.setUrl(server.url() + QStringLiteral("tokyo/table/041101tb.htm"));
    f.http.setRcvdStream(&sink);
    f.http.Get();
    f.http.setRcvdStream(nullptr);
    EXPECT_EQ(f.http.connectionsOpened(), 2);
    EXPECT_EQ(sink.size(), DemoSite(TestSite::kSeed).page(kTokyo, f.span.first + 1, 0).size());
}

// Regression: a cancel used to delete the stored day files of every day not yet analysed.
TEST(DownloadRun, ACancelLeavesEveryUnfinishedDayFileAsItWas) {
    const struct {
        const char* label; // the step the cancel comes at
        int finishedDays;  // days analysed and stored before it
    } cases[] = {
        {"東京  04月11日を読み込み中", 0}, // reading: the first day read, none analysed
        {"東京  04月12日を読み込み中", 0},
        {"東京  04月11日を解析中", 1}, // analysis: the first day finished, the others read only
    };
    for (int workers : {1, 4}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + " workers " + std::to_string(workers));
            Fixture f;
            f.writePages();
            // A later area, which the pool may have read ahead when the cancel comes.
            constexpr int kOsaka = 27;
            ASSERT_EQ(writeDemoPages(DemoSite(TestSite::kSeed), f.data, {kOsaka}, f.span.first, f.span.last),
                      f.span.days() * 9);
            f.settings.TVArea[kOsaka] = true;
            f.settings.NoDLL = true;
            f.settings.FileSkip = false;
            f.settings.Workers = workers;
            // The listings of an earlier run, each day's bytes its own.
            std::map<int, QByteArray> before;
            std::map<int, QByteArray> laterArea;
            for (int d = 0; d < 3; ++d) {
                before[d] = QByteArray("\"NHK\",\"2027/04/1") + QByteArray::number(d) +
                            QByteArray(" 05:00\",\"2027/04/10 06:00\",\"earlier\",\"\",\"000000\"\r\n");
                QFile out(f.dayFile(d));
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                out.write(before[d]);
                laterArea[d] = "osaka " + before[d];
                QFile later(areas::dayFile(f.data, kOsaka, f.span.first + d));
                ASSERT_TRUE(later.open(QIODevice::WriteOnly));
                later.write(laterArea[d]);
            }
            f.run([&](DownloadRun& r) {
                f.view.onLabel = [&](const QString& l) {
                    if (l == QString::fromUtf8(c.label)) r.Cancel();
                };
            });
            for (int d = 0; d < 3; ++d) {
                if (d < c.finishedDays)
                    expectFinishedDayFile(f.dayFile(d), f.span.first + d);
                else
                    EXPECT_EQ(fileBytes(f.dayFile(d)), before[d]) << d;
                EXPECT_EQ(fileBytes(areas::dayFile(f.data, kOsaka, f.span.first + d)), laterArea[d]) << d;
            }
            EXPECT_TRUE(f.leftovers().isEmpty()) << f.leftovers().join(QLatin1Char(' ')).toStdString();
        }
    }
}

TEST(DownloadRun, CancelDuringASortWaitsForTheThreadAndKeepsFinishedDays) {
    for (int sortOfDay1 : {1, 2}) { // the first sort of day 1, or its last
        Fixture f;
        f.writePages();
        f.settings.NoDLL = true;
        f.settings.FileSkip = false;
        f.settings.Workers = 1; // the sort thread is the one-thread passes' own
        QString cancelledOn;
        f.run([&](DownloadRun& r) {
            QObject::connect(&r, &DownloadRun::sortStarted, &r, [&, n = 0](const QString& path) mutable {
                if (!path.contains(QStringLiteral("0411"))) return;
                if (++n != sortOfDay1) return;
                EXPECT_TRUE(r.sortRunning());
                cancelledOn = path;
                r.Cancel();
            });
        });
        ASSERT_FALSE(cancelledOn.isEmpty());
        expectFinishedDayFile(f.dayFile(0), f.span.first);
        // The run returns only once the sort thread has reported its end (f.run checks that no
        // sort is running); whatever the run left queued behind it runs now, and must not bring
        // the file back.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_FALSE(QFileInfo::exists(cancelledOn));
        EXPECT_FALSE(QFileInfo::exists(f.dayFile(1)));
        EXPECT_FALSE(QFileInfo::exists(f.dayFile(2)));
        EXPECT_TRUE(f.leftovers().isEmpty());
    }
}

// Regression: a page that the disk could take only in part ended the run with "Unknown error"
// ("未知のエラー"), and without the page's name.
TEST(DownloadRun, APageThatCannotBeWrittenNamesThePageAndTheSystemsReason) {
    Fixture f;
    TestSite server(f.clock.peek());
    f.settings.URL = server.url();
    f.settings.FileSkip = false;
    // A file size limit makes the write that crosses it short, and the next one fail (EFBIG).
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 1500;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString message;
    try {
        DownloadRun r(f.settings, f.span, f.clock, f.view, f.http);
        r.Run();
    } catch (const std::runtime_error& e) {
        message = QString::fromUtf8(e.what());
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(message, QStringLiteral("Cannot write %1: %2")
                           .arg(f.page(0, 0), QString::fromLocal8Bit(std::strerror(EFBIG))));
    EXPECT_TRUE(f.leftovers().isEmpty());
}

// Regression: a day file the disk took only in part ended the run with "Cannot store <file>" and
// no reason.
TEST(DownloadRun, ADayFileThatCannotBeStoredNamesTheFileAndTheSystemsReason) {
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        Fixture f;
        f.writePages();
        f.settings.NoDLL = true;
        f.settings.FileSkip = false;
        f.settings.Workers = workers;
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 3000; // less than a day file, more than nothing
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        QString message;
        try {
            DownloadRun r(f.settings, f.span, f.clock, f.view, f.http);
            r.Run();
        } catch (const std::runtime_error& e) {
            message = QString::fromUtf8(e.what());
        }
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        // On the pool, whichever day reaches its store first.
        bool named = false;
        for (int d = 0; d < 3; ++d)
            named |= message == QStringLiteral("Cannot store %1: %2")
                                    .arg(f.dayFile(d), QString::fromLocal8Bit(std::strerror(EFBIG)));
        EXPECT_TRUE(named) << message.toStdString();
        for (int d = 0; d < 3; ++d)
            EXPECT_FALSE(QFileInfo::exists(f.dayFile(d))) << d;
        EXPECT_TRUE(f.leftovers().isEmpty());
    }
}

// Regression: on the pool, a day file that could not be renamed into place ended the run while
// later days were still being written, and their part files stayed behind.
TEST(DownloadRun, ADayFileThatCannotBeRenamedIntoPlaceEndsTheRunAndLeavesNoPart) {
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        Fixture f;
        f.writePages();
        f.settings.NoDLL = true;
        f.settings.FileSkip = false;
        f.settings.Workers = workers;
        // A folder that is not empty where the second day file belongs: rename(2) refuses it.
        ASSERT_TRUE(QDir().mkpath(f.dayFile(1) + QStringLiteral("/inside")));
        const int descriptors = openDescriptors();
        QString message;
        try {
            DownloadRun r(f.settings, f.span, f.clock, f.view, f.http);
            r.Run();
        } catch (const std::runtime_error& e) {
            message = QString::fromUtf8(e.what());
        }
        EXPECT_EQ(message, QStringLiteral("Cannot store %1: %2")
                               .arg(f.dayFile(1), QString::fromLocal8Bit(std::strerror(EISDIR))));
        expectFinishedDayFile(f.dayFile(0), f.span.first);
        EXPECT_TRUE(QFileInfo(f.dayFile(1)).isDir());
        EXPECT_FALSE(QFileInfo::exists(f.dayFile(2))) << "the days are renamed in their order";
        EXPECT_TRUE(f.leftovers().isEmpty()) << f.leftovers().join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(openDescriptors(), descriptors);
    }
}

// An existing day file is replaced by a new file, never written over: a second name for the
// old one still shows the old bytes. Nothing of the run stays open afterwards.
TEST(DownloadRun, AnExistingDayFileIsReplacedWholeAndNothingStaysOpen) {
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        Fixture f;
        f.writePages();
        f.settings.NoDLL = true;
        f.settings.FileSkip = false;
        f.settings.Workers = workers;
        const QByteArray old = "\"000001\",\"old\"\r\n";
        QDir().mkpath(QFileInfo(f.dayFile(0)).absolutePath());
        for (int d = 0; d < 3; ++d) {
            QFile file(f.dayFile(d));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(old);
        }
        const QString second = f.data + QStringLiteral("second-name");
        ASSERT_EQ(::link(QFile::encodeName(f.dayFile(1)).constData(), QFile::encodeName(second).constData()),
                  0);
        const int descriptors = openDescriptors();
        f.run();
        for (int d = 0; d < 3; ++d)
            expectFinishedDayFile(f.dayFile(d), f.span.first + d);
        EXPECT_EQ(fileBytes(second), old);
        EXPECT_TRUE(f.leftovers().isEmpty());
        EXPECT_EQ(openDescriptors(), descriptors);
    }
}

// Regression: a NUL in the data folder's path cut the message at the NUL, and the files of the run
// went to the path before it.
TEST(DownloadRun, ADataFolderWithANulIsRefusedWithItsWholePath) {
    Fixture f;
    TestSite server(f.clock.peek());
    f.settings.URL = server.url();
    f.settings.DataPath = f.data + QStringLiteral("a") + QChar(0) + QStringLiteral("b/");
    QString message;
    try {
        DownloadRun r(f.settings, f.span, f.clock, f.view, f.http);
        r.Run();
    } catch (const std::runtime_error& e) {
        message = QString::fromUtf8(e.what());
    }
    EXPECT_EQ(message, QStringLiteral("Cannot use the data folder ") + f.data +
                           QStringLiteral("a\\0b/: its path holds a NUL character"));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(QDir(f.data).isEmpty()) << "nothing made under the part before the NUL";
}

TEST(DownloadRun, APageThatCannotBeCreatedEndsTheRun) {
    Fixture f;
    TestSite server(f.clock.peek());
    f.settings.URL = server.url();
    QDir().mkpath(areas::areaFolder(f.data, kTokyo));
    QFile(areas::areaFolder(f.data, kTokyo) + QStringLiteral("table")).open(QIODevice::WriteOnly);
    DownloadRun r(f.settings, f.span, f.clock, f.view, f.http);
    EXPECT_THROW(r.Run(), std::runtime_error);
    EXPECT_EQ(server.requestCount(), 0);
}
