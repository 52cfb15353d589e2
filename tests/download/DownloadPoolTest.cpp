// The reading and analysis passes on a pool of threads against the same passes
// on the interface thread alone: the same bytes in every day file for many
// areas (days rebuilt, days kept by FileSkip, days without pages whose older
// file the day before reads for its end times), the steps shown in the passes'
// order, and a cancel that leaves what the one-thread passes leave.
#include "download/DownloadRun.h"

#include "data/Areas.h"
#include "platform/DateTime.h"
#include "platform/HttpCli.h"
#include "tests/support/Dates.h"
#include "tests/support/DownloadViews.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestPaths.h"
#include "tools/DemoSite.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sched.h>

namespace {

using RecordingView = RecordingDownloadView;

const DaySpan kSpan{date(2027, 4, 10), date(2027, 4, 14)};

// Every file under the folder (page files left out) by its path inside it.
std::map<QString, QByteArray> dayFiles(const QString& dir) {
    std::map<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QStringLiteral("tb.htm"))) continue;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        files[QDir(dir).relativeFilePath(path)] = f.readAll();
    }
    return files;
}

void copyFile(const QString& from, const QString& to) {
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
}

struct Outcome {
    std::map<QString, QByteArray> files;
    QStringList labels;
    DownloadTally tally;
};

// The same pages (and older day files) in a fresh folder, run with that many workers.
Outcome runWith(int workers, const QList<int>& areaList, bool fileSkip, const QString& older,
                const std::function<void(DownloadRun&, RecordingView&)>& before = {}) {
    const QString data = freshDir(QStringLiteral("pool-%1-%2").arg(workers).arg(fileSkip));
    EXPECT_EQ(writeDemoPages(DemoSite(11), data, areaList, kSpan.first, kSpan.last),
              areaList.size() * kSpan.days() * 9);
    // Area by area a different day has lost its pages and keeps an older day file; the day
    // before reads that file for its end times. Every third area also has no older file there.
    for (int k = 0; k < areaList.size(); ++k) {
        const int area = areaList[k];
        const double gap = kSpan.first + (k % kSpan.days());
        for (int j = 0; j < areas::kBandCount; ++j)
            QFile::remove(areas::pageFile(data, area, gap, j));
        if (k % 3 != 2 && !older.isEmpty())
            copyFile(areas::dayFile(older, area, gap + 1), areas::dayFile(data, area, gap));
        // And a longer older day file that FileSkip keeps, a day after the gap.
        if (!older.isEmpty() && gap + 1 <= kSpan.last)
            copyFile(areas::dayFile(older, area, gap), areas::dayFile(data, area, gap + 1));
    }
    DownloadSettings settings;
    settings.DataPath = data;
    settings.NoDLL = true;
    settings.FileSkip = fileSkip;
    settings.Workers = workers;
    for (int a : areaList)
        settings.TVArea[static_cast<size_t>(a)] = true;
    FakeClock clock{date(2027, 4, 16) + 0.5};
    RecordingView view;
    THttpCli http;
    Outcome out;
    {
        DownloadRun run(settings, kSpan, clock, view, http);
        if (before) before(run, view);
        run.Run();
        out.tally = run.tally();
    }
    out.files = dayFiles(data);
    out.labels = view.labels;
    return out;
}

// Keeps this thread (and the threads it starts) on its first allowed core while it lives.
class OneCore {
public:
    explicit OneCore(bool pin) {
        if (!pin || sched_getaffinity(0, sizeof m_old, &m_old) != 0) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &m_old)) {
                CPU_SET(c, &one);
                break;
            }
        m_pinned = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneCore() {
        if (m_pinned) sched_setaffinity(0, sizeof m_old, &m_old);
    }
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;

private:
    cpu_set_t m_old{};
    bool m_pinned = false;
};

QList<int> allAreas() {
    QList<int> list;
    for (int a = 0; a < areas::kAreaCount; ++a)
        list << a;
    return list;
}

} // namespace

TEST(DownloadPool, EveryDayFileHasTheBytesOfTheOneThreadPasses) {
    // Finished day files of every area and day (and the day after the span) for the older files.
    const QString older = freshDir(QStringLiteral("older"));
    {
        const QList<int> list = allAreas();
        ASSERT_GT(writeDemoPages(DemoSite(5), older, list, kSpan.first, kSpan.last + 1), 0);
        DownloadSettings s;
        s.DataPath = older;
        s.NoDLL = true;
        s.FileSkip = false;
        s.Workers = 4;
        for (int a : list)
            s.TVArea[static_cast<size_t>(a)] = true;
        FakeClock clock{date(2027, 4, 16)};
        RecordingView view;
        THttpCli http;
        DownloadRun(s, DaySpan{kSpan.first, kSpan.last + 1}, clock, view, http).Run();
    }
    for (bool fileSkip : {false, true}) {
        SCOPED_TRACE(fileSkip ? "FileSkip" : "no FileSkip");
        const Outcome one = runWith(1, allAreas(), fileSkip, older);
        ASSERT_GT(one.files.size(), 47u * 4);
        // 0 on one core (as taskset leaves it): the pool with a single thread.
        for (int workers : {3, 0}) {
            SCOPED_TRACE(workers);
            const OneCore pinned(workers == 0);
            if (workers == 0) {
                DownloadSettings automatic;
                ASSERT_EQ(DownloadRun::workerCount(automatic), 1);
            }
            const Outcome pool = runWith(workers, allAreas(), fileSkip, older);
            ASSERT_EQ(pool.files.size(), one.files.size());
            for (const auto& [name, bytes] : one.files) {
                const auto it = pool.files.find(name);
                ASSERT_NE(it, pool.files.end()) << name.toStdString();
                EXPECT_EQ(it->second, bytes) << name.toStdString();
            }
            EXPECT_EQ(pool.tally.dayFiles, one.tally.dayFiles);
        }
    }
}

TEST(DownloadPool, StepsAreShownInThePassesOrder) {
    const QList<int> list{3, 12, 40};
    const Outcome one = runWith(1, list, false, QString());
    const Outcome pool = runWith(4, list, false, QString());
    // The one-thread passes show a label for every day of both passes, in order.
    EXPECT_EQ(pool.labels, one.labels);
}

TEST(DownloadPool, ACancelLeavesWhatTheOneThreadPassesLeave) {
    // Cancelled where the first area's analysis reaches its third day: its second day is
    // finished (its first has no pages), every other day keeps what it had.
    const QList<int> list{3, 12};
    const QString label = downloadDayLabel(3, kSpan.first + 2, DownloadStage::Analyse);
    auto cancelAt = [&](DownloadRun& r, RecordingView& v) {
        v.onLabel = [&r, label](const QString& l) {
            if (l == label) r.Cancel();
        };
    };
    const Outcome one = runWith(1, list, false, QString(), cancelAt);
    const Outcome pool = runWith(6, list, false, QString(), cancelAt);
    ASSERT_TRUE(one.labels.contains(label));
    EXPECT_EQ(pool.labels.last(), label);
    EXPECT_EQ(pool.files, one.files);
    EXPECT_EQ(one.tally.dayFiles, 1);
    EXPECT_EQ(pool.tally.dayFiles, 1);
    for (const auto& [name, bytes] : pool.files)
        EXPECT_FALSE(name.endsWith(QStringLiteral(".part"))) << name.toStdString();
}
