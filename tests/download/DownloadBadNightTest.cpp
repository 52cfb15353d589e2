// A bad night of the listing site (404s, 500s with a page of their own, empty
// answers, broken and stalled transfers) against listings stored by earlier
// runs: no page file and no day file is lost or replaced by an error page, with
// FileSkip off and on, and the next good night builds every day again.
#include "download/DownloadRun.h"

#include "data/Areas.h"
#include "platform/DateTime.h"
#include "platform/HttpCli.h"
#include "tests/support/Dates.h"
#include "tests/support/DownloadViews.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestPaths.h"
#include "tools/DemoSiteServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <map>

namespace {

constexpr int kTokyo = 12;

using NullView = RecordingDownloadView;

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file under the data folder, by its path inside it.
std::map<QString, QByteArray> snapshot(const QString& data) {
    std::map<QString, QByteArray> files;
    for (const QString& dir : {areas::areaFolder(data, kTokyo), areas::pageFolder(data, kTokyo)})
        for (const QString& f : QDir(dir).entryList(QDir::Files))
            files[QDir(data).relativeFilePath(dir + f)] = fileBytes(dir + f);
    return files;
}

struct Night {
    DaySpan span{date(2026, 12, 19), date(2026, 12, 21)}; // three days from a Saturday
    FakeClock clock{date(2026, 12, 20, 10)};
    DemoSiteServer site{7, &clock};
    QString data = freshDir(QStringLiteral("data"));
    THttpCli http;
    DownloadSettings settings;
    NullView view;
    DownloadTally tally;
    Night() {
        EXPECT_TRUE(site.listen());
        settings.DataPath = data;
        settings.URL = site.baseUrl();
        settings.TVArea[kTokyo] = true;
        settings.TimeOut = 30;
        settings.FileSkip = false;
    }
    void run() {
        DownloadRun r(settings, span, clock, view, http);
        r.Run();
        tally = r.tally();
    }
    QString page(int dayOffset, int band) const {
        return areas::pageFile(data, kTokyo, span.first + dayOffset, band);
    }
    QString dayFile(int dayOffset) const { return areas::dayFile(data, kTokyo, span.first + dayOffset); }
    int dayFiles() const {
        int n = 0;
        for (int d = 0; d < span.days(); ++d)
            n += QFileInfo::exists(dayFile(d));
        return n;
    }
};

struct BadNight {
    const char* name;
    DemoFault fault;
};
const BadNight kBadNights[] = {
    {"404", DemoFault::NotFound},
    {"500 with a page", DemoFault::ServerError},
    {"empty answers", DemoFault::ShortBody},
    {"dropped bodies", DemoFault::DropMidBody},
    {"stalled bodies", DemoFault::StallMidBody},
};

TEST(DownloadBadNight, StoredPagesAndDayFilesSurviveWithFileSkipOffAndOn) {
    for (const BadNight& bad : kBadNights)
        for (bool fileSkip : {false, true}) {
            SCOPED_TRACE(std::string(bad.name) + (fileSkip ? ", FileSkip on" : ", FileSkip off"));
            Night n;
            n.run(); // a good night first
            ASSERT_EQ(n.dayFiles(), 3);
            const auto stored = snapshot(n.data);
            n.settings.FileSkip = fileSkip;
            n.settings.TimeOut = 1;
            n.site.setFault(bad.fault);
            n.run();
            EXPECT_EQ(snapshot(n.data), stored);
            if (!fileSkip) {
                EXPECT_EQ(n.tally.failed, bad.fault == DemoFault::StallMidBody ? 1 : 27);
                EXPECT_EQ(n.tally.fetched, 0);
            } else {
                EXPECT_EQ(n.tally.skipped, 27);
            }
        }
}

TEST(DownloadBadNight, DayFilesWithoutTheirPagesSurviveAndErrorPagesAreNeverStored) {
    // Day files kept while their pages were cleared away: a night on which no page can be
    // had leaves every one of them, and leaves no page file that a later FileSkip would keep.
    for (const BadNight& bad : kBadNights) {
        if (bad.fault == DemoFault::StallMidBody) continue; // ends the run before the reading pass
        for (bool fileSkip : {false, true}) {
            SCOPED_TRACE(std::string(bad.name) + (fileSkip ? ", FileSkip on" : ", FileSkip off"));
            Night n;
            n.run();
            QDir(areas::pageFolder(n.data, kTokyo)).removeRecursively();
            const auto stored = snapshot(n.data);
            ASSERT_EQ(stored.size(), 3u);
            n.settings.FileSkip = fileSkip;
            n.site.setFault(bad.fault);
            n.run();
            EXPECT_EQ(snapshot(n.data), stored);
            EXPECT_EQ(n.tally.failed, 27);
            EXPECT_EQ(n.tally.dayFiles, 0);
            if (bad.fault == DemoFault::ServerError) {
                EXPECT_TRUE(n.view.statuses.contains(QStringLiteral("Failed : 500 Internal Server Error")));
            }

            // The next good night asks for every page again and rebuilds every day.
            n.site.clearFaults();
            n.site.resetRequests();
            n.run();
            EXPECT_EQ(n.site.requestCount(), 27);
            EXPECT_EQ(n.tally.fetched, 27);
            EXPECT_EQ(n.tally.dayFiles, fileSkip ? 0 : 3) << "FileSkip keeps day files of 200 lines";
            EXPECT_EQ(n.dayFiles(), 3);
        }
    }
}

TEST(DownloadBadNight, AnErrorAnswerNeverReplacesOrCreatesAPageButAGoodOneDoes) {
    Night n;
    n.span.last = n.span.first;
    n.run();
    const QByteArray good = fileBytes(n.page(0, 4));
    ASSERT_GT(good.size(), 1000);
    QFile::remove(n.page(0, 5));
    const QString stored = QStringLiteral("/tokyo/table/121913tb.htm");  // band 4, stored
    const QString missing = QStringLiteral("/tokyo/table/121916tb.htm"); // band 5, not stored
    for (DemoFault fault : {DemoFault::ServerError, DemoFault::ShortBody, DemoFault::NotFound}) {
        n.site.clearFaults();
        n.site.setFault(stored, fault);
        n.site.setFault(missing, fault);
        n.run();
        EXPECT_EQ(fileBytes(n.page(0, 4)), good) << static_cast<int>(fault);
        EXPECT_FALSE(QFileInfo::exists(n.page(0, 5))) << static_cast<int>(fault);
        EXPECT_EQ(n.tally.failed, 2);
        EXPECT_EQ(n.tally.fetched, 7);
    }
    n.site.clearFaults();
    n.run();
    EXPECT_TRUE(QFileInfo::exists(n.page(0, 5)));
    EXPECT_EQ(n.tally.fetched, 9);
}

} // namespace
