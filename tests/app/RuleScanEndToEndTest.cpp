// "plumora /A" with conditions that carry rules: the real program under a fixed
// date (faketime), day files written by "plumora /D" from the demo site's
// pages, the rule file written by hand, and each export file checked line by
// line against what the test itself reads out of the same day files.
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
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace {

using namespace scanrun;

// The run's status; err takes its stderr.
int runStatus(const QString& argument, const QString& workingDir, QByteArray* err = nullptr) {
    // A run that did not finish gives -3, which no exit status of a finished program can equal, so
    // a hang never passes for an expected status.
    const Exit e = runAt(argument, workingDir);
    if (err) *err = e.err;
    return e.finished ? e.code : -3;
}

// ---- the test's own reading of the day files -------------------------------------------

struct Line {
    // The area is not in the row itself; readDay fills it in from the file it opened, for the
    // conditions that test areas.
    int area = 0;
    QString station, start, end, title, detail;
    QDateTime s, e;
};

// Decodes Shift-JIS first and then drops every quote, inner ones included. trimmed() works on
// Unicode white space, so full-width spaces at the ends go too.
QString field(const QByteArray& raw) {
    QString t = sjisToQString(std::string(raw.constData(), static_cast<size_t>(raw.size())));
    t.remove(QLatin1Char('"'));
    return t.trimmed();
}

// A day file that cannot be opened gives no rows, and rows with fewer than five fields are
// skipped, so an empty result is not an error here; tests that need rows must check for them.
std::vector<Line> readDay(int area, double day, const QString& data) {
    std::vector<Line> out;
    QFile f(areas::dayFile(data, area, day));
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (QByteArray l : f.readAll().split('\n')) {
        if (l.endsWith('\r')) l.chop(1);
        if (l.isEmpty()) continue;
        const QList<QByteArray> fields = dayFields(l);
        if (fields.size() < 5) continue;
        Line x{area,
               field(fields[0]),
               field(fields[1]),
               field(fields[2]),
               field(fields[3]),
               field(fields[4]),
               {},
               {}};
        // The start and end stay as text for the export and the duplicate key; the parsed forms
        // serve the weekday, window and length conditions.
        x.s = QDateTime::fromString(x.start, QStringLiteral("yyyy/MM/dd HH:mm"));
        x.e = QDateTime::fromString(x.end, QStringLiteral("yyyy/MM/dd HH:mm"));
        out.push_back(x);
    }
    return out;
}

using Want = std::function<bool(const Line&)>;

// The first two characters of the line choose where the keyword is looked for: 00 in the title
// only, 01 in the title or the detail. The predicate must repeat that choice by using inTitle or
// inEither.
struct Condition {
    QString line; // "00ニュース"
    Want want;    // the whole condition, keyword included, as the test reads it
};

// Every wanted programme once, in day / area / condition / row order.
QStringList expected(const QString& data, const std::vector<Condition>& conditions) {
    QStringList out;
    std::set<QString> seen;
    // Both ends count, so the days run from 9 May through kSearchDays + 1 days later. The nesting
    // of the loops sets the order of the lines, which the comparison relies on.
    for (int k = 0; k <= kSearchDays + 1; ++k)
        for (int area : kAreas) {
            const std::vector<Line> rows = readDay(area, may(9 + k), data);
            for (const Condition& c : conditions)
                for (const Line& p : rows) {
                    // The condition is tested before the insert, so a programme one condition
                    // rejects is not marked as seen and a later condition can still take it.
                    // Station and start form the key: a row repeated in another area is listed
                    // once, at its first place.
                    if (!c.want(p) || !seen.insert(p.station + p.start).second) continue;
                    out << QStringList{csv(p.title), csv(p.station), exportTime(p.start), exportTime(p.end),
                                       csv(p.detail)}
                               .join(QLatin1Char(','));
                }
        }
    return out;
}

// Compares exactly, with no folding of case or width, so a predicate spells the word as NHK even
// where its rule says nhk or ＮＨＫ.
bool inTitle(const Line& p, const QString& w) {
    return p.title.contains(w);
}
bool inEither(const Line& p, const QString& w) {
    return p.title.contains(w) || p.detail.contains(w);
}
int minuteOfDay(const Line& p) {
    return p.s.time().hour() * 60 + p.s.time().minute();
}
qint64 lengthOf(const Line& p) {
    return p.s.secsTo(p.e) / 60;
}

// Each test starts from freshly downloaded day files. The tests compute their wanted lines with
// expected() and compare them with what scan() brings back from the real program.
class RuleScanEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("faketime")).isEmpty())
            GTEST_SKIP() << "faketime is not installed";
        ASSERT_TRUE(QFileInfo::exists(binaryDir() + QStringLiteral("/plumora"))) << "build plumora first";
        data = freshDir(QStringLiteral("data"));
        work = freshDir(QStringLiteral("work"));
        // The 7 is the number of days from 8 to 14 May, both included; a change of the range
        // changes this count.
        ASSERT_EQ(writeDemoPages(DemoSite(11), data, kAreas, may(8), may(14)), 2 * 7 * 9);
        writeSettings([&](TTVGuide& g) {
            g.DataPath = data;
            g.NoDLL = true;
            g.DLLWeeks = 1;
            // Cleared first, so that the areas scanned are exactly those expected() walks through.
            g.TVArea.fill(false);
            for (int a : kAreas)
                g.TVArea[static_cast<size_t>(a)] = true;
            g.SearchDays = kSearchDays;
            g.SaveType = 1;
            // Another suite of this process may have pointed the export elsewhere.
            g.CsvFileName = work + QStringLiteral("plumora.csv");
        });
        // Runs last because it needs both the pages and the settings above; readDay and the scans
        // then work on the day files it leaves.
        ASSERT_EQ(runStatus(QStringLiteral("/D"), work), 0);
    }

    // Writes the list and the rule file, runs the scan, and gives the export file's lines; the
    // scan's status is wantStatus and its stderr goes to err.
    QStringList scan(const std::vector<Condition>& conditions, const QString& rules, int wantStatus = 0,
                     QByteArray* err = nullptr) {
        // The keyword list k stays empty, so no listing-shift note is added to a title and
        // expected() can use the titles as they are.
        PeriodicEntries c, k;
        for (const Condition& x : conditions)
            c.push_back(qStringToSjis(x.line));
        EXPECT_TRUE(SavePeriodicList(appPaths::periodicListFile(), c, k));
        // The rule file sits beside the list under the same base name. Only the last suffix is
        // replaced, so a list named a.b.txt would have its rules in a.b.rules.
        const QString rulePath = QFileInfo(appPaths::periodicListFile())
                                     .dir()
                                     .filePath(QFileInfo(appPaths::periodicListFile()).completeBaseName() +
                                               QStringLiteral(".rules"));
        QFile f(rulePath);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write((QStringLiteral("Plumora Rules 1\n") + rules).toUtf8());
        // Closed before the run, so that the buffered text is on disk when the other process reads
        // it.
        f.close();
        // A scan appends to an existing export file, so the lines of the previous case must go
        // first.
        QFile::remove(work + QStringLiteral("plumora.csv"));
        QByteArray own;
        // Without a caller's buffer the stderr still lands in own, so a wrong status can be
        // reported with its message.
        QByteArray& got = err ? *err : own;
        EXPECT_EQ(runStatus(QStringLiteral("/A"), work, &got), wantStatus) << got.constData();
        // Drops the header line; what remains matches the rows of expected().
        return exportLines(work + QStringLiteral("plumora.csv")).mid(1);
    }

    QString data, work;
};

TEST_F(RuleScanEndToEnd, EachRuleFindsExactlyWhatItsDefinitionSays) {
    const QString news = QStringLiteral("ニュース");
    // Two stations of Tokyo's listing, as its day files name them.
    const std::vector<Line> tokyo = readDay(kTokyo, may(10), data);
    ASSERT_FALSE(tokyo.empty());
    QStringList stations;
    for (const Line& p : tokyo)
        if (!stations.contains(p.station) && stations.size() < 2) stations << p.station;
    // The stations case below indexes both entries, so the test has to stop here if there are
    // fewer.
    ASSERT_EQ(stations.size(), 2);

    struct Case {
        const char* name;
        std::vector<Condition> conditions;
        // The body of the rule file. "occurrence 0 of 1" ties a rule to one of several equal
        // condition lines, counted from zero. In the last case 00ニュース stands twice, and "0 of 2"
        // gives the rule to the first only; were it applied to both, titles without a digit would
        // be lost.
        QString rules;
        int status = 0;        // the scan's exit status
        const char* line = ""; // the line it ends with on stderr, when not empty
    };
    const QString n00 = QStringLiteral("00ニュース");
    const std::vector<Case> cases{
        {"AND, written in lower case",
         {{n00, [&](const Line& p) { return inTitle(p, news) && inTitle(p, QStringLiteral("NHK")); }}},
         QStringLiteral("rule 00ニュース\noccurrence 0 of 1\nall nhk\nend\n")},
        {"AND over title and detail",
         {{QStringLiteral("01ニュース"),
           [&](const Line& p) { return inEither(p, news) && inEither(p, QStringLiteral("天気")); }}},
         QStringLiteral("rule 01ニュース\noccurrence 0 of 1\nall 天気\nend\n")},
        {"OR",
         {{n00,
           [&](const Line& p) {
               // The rule writes this digit full-width, as ７, so the case also needs the scan to
               // match it with an ASCII 7 in a title.
               return inTitle(p, news) &&
                      (inTitle(p, QStringLiteral("7")) || inTitle(p, QStringLiteral("プラス")));
           }}},
         QStringLiteral("rule 00ニュース\noccurrence 0 of 1\nany ７\tプラス\nend\n")},
        {"NOT",
         {{n00, [&](const Line& p) { return inTitle(p, news) && !inTitle(p, QStringLiteral("NHK")); }}},
         QStringLiteral("rule 00ニュース\noccurrence 0 of 1\nnone ＮＨＫ\nend\n")},
        {"regex",
         {{n00, [&](const Line& p) { return p.title.startsWith(news); }}},
         QStringLiteral("rule 00ニュース\noccurrence 0 of 1\nregex ^ニュース\nend\n")},
        // Regression: the unattended scan switched such a rule off silently and ended with status 0.
        {"a regex that does not compile finds nothing and is a failure",
         {{n00, [](const Line&) { return false; }}},
         QStringLiteral("rule 00ニュース\noccurrence 0 of 1\nregex ニュース(\nend\n"),
         1,
         "Plumora /A: finished with failures (rule of 「00ニュース」 unusable: 正規表現が正しくありません（"},
        {"stations",
         {{n00, [&](const Line& p) { return inTitle(p, news) && stations.contains(p.station); }}},
         QStringLiteral("rule 00ニュース\noccurrence 0 of 1\nstations %1\t%2\nend\n")
             .arg(stations[0], stations[1])},
        {"areas",
         {{n00, [&](const Line& p) { return inTitle(p, news) && p.area == kOsaka; }}},
         QStringLiteral("rule 00ニュース\noccurrence 0 of 1\nareas 27\nend\n")},
        {"weekdays",
         {{n00,
           [&](const Line& p) {
               const int d = p.s.date().dayOfWeek(); // Monday 1 .. Sunday 7
               return inTitle(p, news) && (d == 1 || d == 3);
           }}},
         QStringLiteral("rule 00ニュース\noccurrence 0 of 1\nweekdays Mon\tWed\nend\n")},
        {"a window across midnight",
         {{n00,
           [&](const Line& p) {
               // The window wraps, hence the "or": 23:30 is minute 1410 and passes the first half,
               // 01:30 is minute 90 and passes the second. 22:00 is inside and 02:00 is outside.
               const int m = minuteOfDay(p);
               return inTitle(p, news) && (m >= 22 * 60 || m < 2 * 60);
           }}},
         QStringLiteral("rule 00ニュース\noccurrence 0 of 1\nwindow 22:00-02:00\nend\n")},
        {"lengths",
         {{n00,
           [&](const Line& p) {
               // Both limits count: programmes of exactly 10 and exactly 30 minutes are wanted.
               const qint64 l = lengthOf(p);
               return inTitle(p, news) && l >= 10 && l <= 30;
           }}},
         QStringLiteral("rule 00ニュース\noccurrence 0 of 1\nlength 10-30\nend\n")},
        {"a switched-off rule beside a plain condition",
         {{n00, [](const Line&) { return false; }},
          {QStringLiteral("00天気"), [](const Line& p) { return inTitle(p, QStringLiteral("天気")); }}},
         QStringLiteral("rule 00ニュース\noccurrence 0 of 1\non no\nall NHK\nend\n")},
        {"a mix, with a plain twin left alone",
         {{QStringLiteral("01ニュース"),
           [&](const Line& p) {
               // Sunday and Monday evenings 21:00 to 03:00: the small hours count for the evening before.
               const int m = minuteOfDay(p);
               // A start at 01:00 on Tuesday is minute 60, so the date steps back to Monday and
               // the programme counts; 01:00 on Sunday belongs to Saturday and does not.
               const int evening = (m < 3 * 60 ? p.s.date().addDays(-1) : p.s.date()).dayOfWeek();
               const qint64 l = lengthOf(p);
               return inEither(p, news) && !inEither(p, QStringLiteral("NHK")) && p.area == kTokyo &&
                      (m >= 21 * 60 || m < 3 * 60) && (evening == 7 || evening == 1) && l >= 5 && l <= 60;
           }},
          {n00,
           [&](const Line& p) { return inTitle(p, news) && p.title.contains(QRegularExpression("[0-9]")); }},
          {n00, [&](const Line& p) { return inTitle(p, news); }}},
         QStringLiteral("rule 01ニュース\noccurrence 0 of 1\nnone nhk\nareas 12\nweekdays Sun\tMon\n"
                        "window 21:00-03:00\nlength 5-60\nend\n"
                        "rule 00ニュース\noccurrence 0 of 2\nregex [0-9]\nend\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList want = expected(data, c.conditions);
        QByteArray err;
        const QStringList got = scan(c.conditions, c.rules, c.status, &err);
        // Only a case that names an ending line has its stderr checked; an empty string stops at
        // its terminator.
        if (*c.line) {
            EXPECT_TRUE(QString::fromUtf8(err).contains(QString::fromUtf8(c.line))) << err.constData();
            EXPECT_TRUE(err.trimmed().endsWith(": 0 found, 0 saved, 0 failed, 1 rule unusable"))
                << err.constData();
        }
        EXPECT_EQ(got.size(), want.size());
        // The size check above does not stop the test, so the shorter length keeps the index in
        // range. Only the first difference is reported, since one missing line shifts all that
        // follow.
        for (qsizetype i = 0; i < std::min(got.size(), want.size()); ++i)
            if (got[i] != want[i]) {
                ADD_FAILURE() << "line " << i + 1 << ":\n  got  " << got[i].toStdString() << "\n  want "
                              << want[i].toStdString();
                break;
            }
        // The listing holds cases for every rule: its first condition finds something, and less
        // than the same line without its rule.
        const Condition& first = c.conditions.front();
        const bool detail = first.line.startsWith(QStringLiteral("01"));
        // Only the first condition is counted, because a plain twin in the same case would hide
        // what the rule removes.
        const QStringList narrowed = expected(data, {first});
        // The keyword is fixed to ニュース here, so the first condition of every case must use it.
        const QStringList plain = expected(data, {{first.line, [&](const Line& p) {
                                                       return detail ? inEither(p, news) : inTitle(p, news);
                                                   }}});
        // The exemption goes by words in the case name: the two cases whose first condition wants
        // nothing hold "nothing" or "switched". Renaming a case can therefore turn these checks on
        // or off.
        if (std::string(c.name).find("nothing") == std::string::npos &&
            std::string(c.name).find("switched") == std::string::npos) {
            EXPECT_GT(narrowed.size(), 0);
            EXPECT_LT(narrowed.size(), plain.size());
        }
    }
}

} // namespace
