// "plumora /A" as a daily timer starts it: the real program under a fixed date
// (Debian's faketime), day files written by "plumora /D" from the demo site's
// pages, and the export file checked line by line against an independent
// reading of the same day files.
#include "data/Areas.h"
#include "platform/AppContext.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/ErrorSink.h"
#include "platform/Registry.h"
#include "platform/SjisText.h"
#include "search/PeriodicList.h"
#include "settings/UnitTVG.h"
#include "tests/app/ScanRun.h"
#include "tests/support/TestPaths.h"
#include "tools/DemoSite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTimeZone>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace {

using namespace scanrun;

// ---- the independent reading ----------------------------------------------------

struct Line {
    QString station, start, end, title, detail;
    qint64 minutes = 0; // start in minutes since the epoch of QDateTime
};

QString field(const QByteArray& raw) {
    QString t = sjisToQString(std::string(raw.constData(), static_cast<size_t>(raw.size())));
    t.remove(QLatin1Char('"'));
    while (!t.isEmpty() && (t.front() <= QLatin1Char(' ') || t.front() == QChar(0x3000)))
        t.remove(0, 1);
    while (!t.isEmpty() && (t.back() <= QLatin1Char(' ') || t.back() == QChar(0x3000)))
        t.chop(1);
    return t;
}

qint64 minutesOf(const QString& text) {
    const QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy/MM/dd HH:mm"));
    EXPECT_TRUE(t.isValid()) << text.toStdString();
    return QDateTime(QDate(2000, 1, 1), QTime(0, 0)).secsTo(t) / 60;
}

// A day file as lines of fields; quotes enclose texts (no comma or quote is a
// trail byte of Shift-JIS, so a byte split is safe).
std::vector<Line> readDay(const QString& path) {
    std::vector<Line> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (QByteArray l : f.readAll().split('\n')) {
        if (l.endsWith('\r')) l.chop(1);
        if (l.isEmpty()) continue;
        const QList<QByteArray> fields = dayFields(l);
        EXPECT_GE(fields.size(), 5) << path.toStdString();
        Line x{field(fields[0]), field(fields[1]), field(fields[2]), field(fields[3]), field(fields[4])};
        x.minutes = minutesOf(x.start);
        out.push_back(x);
    }
    return out;
}

// Line by line, in UTF-8, so that a difference reads as text.
void expectSameLines(const QStringList& got, const QStringList& want) {
    EXPECT_EQ(got.size(), want.size());
    for (qsizetype i = 0; i < std::min(got.size(), want.size()); ++i)
        if (got[i] != want[i]) {
            ADD_FAILURE() << "line " << i + 1 << ":\n  got  " << got[i].toStdString() << "\n  want "
                          << want[i].toStdString();
            return;
        }
}

struct Expected {
    QStringList lines;
    QStringList appointments; // "subject|yyyy/mm/dd hh:nn"
    int notes = 0, notesFromPreviousFile = 0, notesAcrossMidnight = 0;
    int notTenHours = 0;      // a same-station game ten hours or more before, none nearer: no note
    int otherStationOnly = 0; // a game within ten hours on another station only: no note
};

// Each matching programme once, in day / area / condition / row order, with the
// note when a same-station programme holding the keyword started less than ten
// hours before it in the previous and the current day's files.
Expected expectedLines(const QString& data, const QStringList& conditions, const QString& keyword) {
    Expected e;
    std::set<QString> seen;
    for (int k = 0; k <= kSearchDays + 1; ++k) {
        const double d = may(9 + k);
        for (int area : kAreas) {
            const std::vector<Line> own = readDay(areas::dayFile(data, area, d));
            std::vector<Line> table = readDay(areas::dayFile(data, area, d - 1));
            const size_t firstOwn = table.size();
            table.insert(table.end(), own.begin(), own.end());
            for (const QString& c : conditions) {
                const bool detail = c.startsWith(QStringLiteral("01"));
                const QString kw = c.mid(2);
                for (size_t r = firstOwn; r < table.size(); ++r) {
                    const Line& p = table[r];
                    if (!p.title.contains(kw) && !(detail && p.detail.contains(kw))) continue;
                    if (!seen.insert(p.station + p.start).second) continue;
                    bool note = false, far = false, elsewhere = false;
                    for (size_t q = 0; q < r; ++q) {
                        if (!table[q].title.contains(keyword)) continue;
                        const qint64 before = p.minutes - table[q].minutes;
                        if (before < 0) continue;
                        const bool near = before < 600;
                        if (table[q].station != p.station) {
                            elsewhere |= near;
                        } else if (near && !note) {
                            note = true;
                            e.notesFromPreviousFile += q < firstOwn;
                            e.notesAcrossMidnight += table[q].start.left(10) != p.start.left(10);
                        } else {
                            far |= !near;
                        }
                    }
                    e.notes += note;
                    e.notTenHours += far && !note;
                    e.otherStationOnly += elsewhere && !note;
                    const QString title = note ? p.title + QStringLiteral(" 注)") + keyword : p.title;
                    e.appointments << title + QLatin1Char('|') + p.start;
                    e.lines << QStringList{csv(title), csv(p.station), exportTime(p.start), exportTime(p.end),
                                           csv(p.detail)}
                                   .join(QLatin1Char(','));
                }
            }
        }
    }
    return e;
}

// The appointments of a vdir calendar folder as "subject|yyyy/mm/dd hh:nn", sorted.
QStringList calendarAppointments(const QString& folder) {
    QStringList out;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.ics")}, QDir::Files)) {
        QFile f(folder + name);
        if (!f.open(QIODevice::ReadOnly)) continue;
        // Unfold the content lines, then read the two properties.
        const QString text = QString::fromUtf8(f.readAll()).replace(QStringLiteral("\r\n "), QString());
        QString subject, start;
        for (const QString& line : text.split(QStringLiteral("\r\n"))) {
            if (line.startsWith(QStringLiteral("SUMMARY"))) {
                subject = line.section(QLatin1Char(':'), 1);
                subject.replace(QStringLiteral("\\,"), QStringLiteral(","))
                    .replace(QStringLiteral("\\;"), QStringLiteral(";"))
                    .replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
            } else if (line.startsWith(QStringLiteral("DTSTART"))) {
                const QString v = line.section(QLatin1Char(':'), -1);
                QDateTime t = QDateTime::fromString(v.left(15), QStringLiteral("yyyyMMdd'T'HHmmss"));
                if (v.endsWith(QLatin1Char('Z'))) {
                    t.setTimeZone(QTimeZone::utc());
                    t = t.toLocalTime();
                }
                start = t.toString(QStringLiteral("yyyy/MM/dd HH:mm"));
            }
        }
        out << subject + QLatin1Char('|') + start;
    }
    out.sort();
    return out;
}

class ScanEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("faketime")).isEmpty())
            GTEST_SKIP() << "faketime is not installed";
        ASSERT_TRUE(QFileInfo::exists(binaryDir() + QStringLiteral("/plumora"))) << "build plumora first";
        data = freshDir(QStringLiteral("data"));
        work = freshDir(QStringLiteral("work"));
        // The day files come from the program itself, reading the demo site's pages.
        ASSERT_EQ(writeDemoPages(DemoSite(11), data, kAreas, may(9), may(16)), 2 * 8 * 9);
        // Regression: another suite of this process left its settings and rule file in the shared
        // home, so the export went to its folder. Each test starts from a profile of its own.
        QFile::remove(appPaths::registryFile());
        const QFileInfo list(appPaths::periodicListFile());
        QFile::remove(list.dir().filePath(list.completeBaseName() + QStringLiteral(".rules")));
        writeSettings([&](TTVGuide& g) {
            g.DataPath = data;
            g.NoDLL = true;
            g.DLLWeeks = 1;
            g.TVArea.fill(false);
            for (int a : kAreas)
                g.TVArea[static_cast<size_t>(a)] = true;
            g.SearchDays = kSearchDays;
            g.SaveType = 1;
        });
        const Exit d = runAt(QStringLiteral("/D"), work);
        ASSERT_TRUE(d.finished);
        ASSERT_EQ(d.code, 0) << d.err.constData();
        for (int area : kAreas)
            for (int day = 9; day <= 16; ++day)
                ASSERT_TRUE(QFileInfo::exists(areas::dayFile(data, area, may(day))));
    }
    void writeList(const QStringList& conditions, const QStringList& keywords) {
        PeriodicEntries c, k;
        for (const QString& s : conditions)
            c.push_back(qStringToSjis(s));
        for (const QString& s : keywords)
            k.push_back(qStringToSjis(s));
        ASSERT_TRUE(SavePeriodicList(appPaths::periodicListFile(), c, k));
    }
    QString data, work;
};

const QString kHeader = QStringLiteral("番組名,放送局,開始日時,終了日時,内容・出演者");

TEST_F(ScanEndToEnd, ExportFileHoldsEveryMatchOnceWithTheListingShiftNotes) {
    const QStringList conditions{QStringLiteral("00ニュース"), QStringLiteral("01天気"),
                                 QStringLiteral("00ニュース")};
    writeList(conditions, {QStringLiteral("99プロ野球")});
    const Exit a = runAt(QStringLiteral("/A"), work);
    ASSERT_TRUE(a.finished) << "the scan ends by itself";
    EXPECT_EQ(a.code, 0) << a.err.constData();

    const Expected want = expectedLines(data, conditions, QStringLiteral("プロ野球"));
    const QStringList got = exportLines(work + QStringLiteral("plumora.csv"));
    ASSERT_FALSE(got.isEmpty()) << "the export file in the working folder";
    EXPECT_EQ(got.front().toStdString(), kHeader.toStdString());
    expectSameLines(got.mid(1), want.lines);
    // The listing's content covers every case of the note.
    EXPECT_GT(want.lines.size(), 50);
    EXPECT_GT(want.notes, 0);
    EXPECT_GT(want.notesFromPreviousFile, 0);
    EXPECT_GT(want.notesAcrossMidnight, 0);
    EXPECT_GT(want.notTenHours, 0);
    EXPECT_GT(want.otherStationOnly, 0);

    // A second run appends every programme again, without a second header.
    ASSERT_EQ(runAt(QStringLiteral("/A"), work).code, 0);
    expectSameLines(exportLines(work + QStringLiteral("plumora.csv")),
                    QStringList{kHeader} + want.lines + want.lines);
}

TEST_F(ScanEndToEnd, CalendarGetsTheSameProgrammesAndASecondRunReplacesThem) {
    const QStringList conditions{QStringLiteral("00ニュース"), QStringLiteral("01天気")};
    writeList(conditions, {QStringLiteral("99プロ野球")});
    writeSettings([](TTVGuide& g) {
        g.SaveType = 0;
        g.OverWrite = false; // saved at once: nobody confirms an unattended run
    });
    const QString folder = appPaths::calendarDir();
    Expected want = expectedLines(data, conditions, QStringLiteral("プロ野球"));
    // Programmes of two stations (two areas) with one title and start are one
    // appointment: the calendar keeps one item per subject and start.
    want.appointments.sort();
    want.appointments.removeDuplicates();
    ASSERT_GT(want.appointments.size(), 50);
    const Exit a = runAt(QStringLiteral("/A"), work);
    ASSERT_TRUE(a.finished);
    EXPECT_EQ(a.code, 0) << a.err.constData();
    expectSameLines(calendarAppointments(folder), want.appointments);
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("plumora.csv")));
    // Regression: the run ended before the calendar wrote its index of what it saved, so the next
    // run read every one of its files again.
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/plumora");
    EXPECT_EQ(QDir(cache).entryList({QStringLiteral("calendar-*.idx")}, QDir::Files).size(), 1)
        << cache.toStdString();

    // Nothing changed: every file keeps its bytes and its modification time.
    QHash<QString, std::pair<QByteArray, QDateTime>> before;
    for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("*.ics")}, QDir::Files)) {
        QFile in(f.filePath());
        in.open(QIODevice::ReadOnly);
        before.insert(f.fileName(), {in.readAll(), f.lastModified()});
    }
    const Exit again = runAt(QStringLiteral("/A"), work);
    ASSERT_TRUE(again.finished);
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.ics")}, QDir::Files).size(), want.appointments.size())
        << "replaced, not duplicated";
    expectSameLines(calendarAppointments(folder), want.appointments);
    for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("*.ics")}, QDir::Files)) {
        QFile in(f.filePath());
        in.open(QIODevice::ReadOnly);
        EXPECT_EQ(in.readAll(), before.value(f.fileName()).first) << f.fileName().toStdString();
        EXPECT_EQ(f.lastModified(), before.value(f.fileName()).second) << f.fileName().toStdString();
    }
}

TEST_F(ScanEndToEnd, WithConfirmationOnAndNoDisplayNothingIsSavedAndTheLineNamesTheSetting) {
    // Regression: each programme became a file in the temporary folder and was counted as failed.
    writeList({QStringLiteral("00ニュース")}, {});
    writeSettings([](TTVGuide& g) {
        g.SaveType = 0;
        g.OverWrite = true; // the default
    });
    const QString tmp = freshDir(QStringLiteral("tmp"));
    const QStringList calendarBefore =
        QDir(appPaths::calendarDir()).entryList({QStringLiteral("*.ics")}, QDir::Files);
    qputenv("TMPDIR", tmp.toUtf8());
    const Exit a = runAt(QStringLiteral("/A"), work);
    qunsetenv("TMPDIR");
    ASSERT_TRUE(a.finished);
    EXPECT_EQ(a.code, 4) << a.err.constData();
    const QList<QByteArray> lines = a.err.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1) << a.err.constData();
    EXPECT_TRUE(lines[0].startsWith("Plumora /A: ended early by an error")) << a.err.constData();
    EXPECT_TRUE(QString::fromUtf8(lines[0]).contains(QStringLiteral("保存する前に確認する")))
        << a.err.constData();
    EXPECT_TRUE(lines[0].contains("Over Write"));
    EXPECT_TRUE(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_EQ(QDir(appPaths::calendarDir()).entryList({QStringLiteral("*.ics")}, QDir::Files),
              calendarBefore);
}

// Regression: an export file that could not be written was counted as saved, with status 0.
TEST_F(ScanEndToEnd, AnUnwritableExportFileCountsEveryProgrammeFailed) {
    const QStringList conditions{QStringLiteral("00ニュース")};
    writeList(conditions, {});
    const QString path = work + QStringLiteral("missing/plumora.csv");
    writeSettings([&](TTVGuide& g) { g.CsvFileName = path; });
    const int found =
        static_cast<int>(expectedLines(data, conditions, QStringLiteral("プロ野球")).lines.size());
    ASSERT_GT(found, 0);
    const Exit a = runAt(QStringLiteral("/A"), work);
    ASSERT_TRUE(a.finished);
    EXPECT_EQ(a.code, 1) << a.err.constData();
    const QString err = QString::fromUtf8(a.err);
    EXPECT_TRUE(err.startsWith(QStringLiteral("Plumora /A: finished with failures (last failure: "
                                              "エクスポートファイル「%1」に書き込めません: ")
                                   .arg(path)))
        << a.err.constData();
    EXPECT_TRUE(err.contains(QStringLiteral("): %1 found, 0 saved, %1 failed").arg(found)))
        << a.err.constData();
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(ScanEndToEnd, AnEmptyConditionListSavesNothingAndEnds) {
    writeList({}, {QStringLiteral("99プロ野球")});
    const Exit a = runAt(QStringLiteral("/A"), work);
    ASSERT_TRUE(a.finished);
    EXPECT_EQ(a.code, 0);
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("plumora.csv")));
}

// Regression: an export file that could not be written counted every programme as saved.
TEST_F(ScanEndToEnd, AnExportFileThatCannotBeWrittenIsAFailureWithItsReason) {
    writeList({QStringLiteral("00ニュース")}, {});
    // The default name, whatever an earlier test of this run left in the settings.
    writeSettings([](TTVGuide& g) { g.CsvFileName = QStringLiteral("plumora.csv"); });
    // A folder where the file should be: no line can be appended, whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("plumora.csv")));
    const Exit a = runAt(QStringLiteral("/A"), work);
    ASSERT_TRUE(a.finished);
    EXPECT_EQ(a.code, 1) << a.err.constData();
    const QString line = QString::fromUtf8(a.err);
    EXPECT_TRUE(line.startsWith(QStringLiteral("Plumora /A: finished with failures (last failure: "
                                               "エクスポートファイル「plumora.csv」に書き込めません: ")))
        << a.err.constData();
    EXPECT_TRUE(line.contains(QStringLiteral(" found, 0 saved, "))) << a.err.constData();
    EXPECT_FALSE(line.contains(QStringLiteral(" 0 found"))) << a.err.constData();
}

} // namespace

namespace {

// The timer units the build writes for itself: each service runs one unattended
// mode of this build's program, and systemd accepts all four. (The installed ones
// are checked by the install test.)
TEST(TimerUnits, RunTheUnattendedModesAndVerify) {
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty()) GTEST_SKIP() << "systemd-analyze is not installed";
    const QString units = binaryDir() + QStringLiteral("/systemd/");
    QStringList files;
    for (const auto& [name, mode] : {std::pair{"plumora-download", "/D"}, std::pair{"plumora-scan", "/A"}}) {
        for (const char* kind : {".service", ".timer"}) {
            QFile in(units + QLatin1String(name) + QLatin1String(kind));
            ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << name << kind;
            const QString text = QString::fromUtf8(in.readAll());
            if (QLatin1String(kind) == QLatin1String(".service")) {
                EXPECT_TRUE(text.contains(QStringLiteral("ExecStart=") + binaryDir() +
                                          QStringLiteral("/plumora ") + QLatin1String(mode) +
                                          QLatin1Char('\n')))
                    << name;
            } else {
                EXPECT_TRUE(text.contains(QStringLiteral("WantedBy=timers.target"))) << name;
            }
            files << in.fileName();
        }
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(analyze, QStringList{QStringLiteral("verify"), QStringLiteral("--man=no")} + files);
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray said = p.readAll();
    EXPECT_EQ(p.exitCode(), 0) << said.constData();
    EXPECT_TRUE(said.trimmed().isEmpty()) << said.constData();
}

} // namespace
