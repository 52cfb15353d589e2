// XMLTV documents as a listing source: the Shift-JIS stand-ins, the times, the
// listing-day placement and day-file lines, and what broken or hostile documents
// leave (a status text, no day file touched).
#include "download/XmltvImport.h"

#include "data/Areas.h"
#include "data/qNString.h"
#include "download/DownloadRun.h"
#include "download/XmltvText.h"
#include "platform/AppContext.h"
#include "platform/DateTime.h"
#include "platform/ErrorSink.h"
#include "platform/HttpCli.h"
#include "platform/Registry.h"
#include "platform/SjisText.h"
#include "settings/UnitTVG.h"
#include "tests/support/Dates.h"
#include "tests/support/DownloadViews.h"
#include "tests/support/FakeClock.h"
#include "tests/support/MachineZone.h"
#include "tests/support/TestPaths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>
#include <atomic>
#include <csignal>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace {

// Drives XMLTV import from single texts and times up to whole download runs and compares the
// outcome with exact day-file bytes, status texts and counts. Small builders assemble a document
// from programme elements; it then goes either through a memory buffer straight into the importer,
// which touches no disk, or through a file, pipe or local server into a run that stores day files.
// The run tests share a fixture with its own data folder, a fixed clock and a recording view, and
// a run reads the settings as they stand when it starts, so source and flags are set first. The
// size-cap tests replace the storing hooks with ones that fail the test, so a refused document
// cannot reach the disk unnoticed.
constexpr int kTokyo = 12;

std::string sjis(const char* utf8) {
    return sjisFromUtf8(utf8);
}

using RecordingView = RecordingDownloadView;

// A document of the given programme elements with two channels, one without a Japanese name.
QByteArray doc(const QString& programmes) {
    // The first channel lists its English name before the Japanese one, so a reader that simply
    // took the first name would fail the day-file comparison. The closing tag with its line break
    // is the last six bytes; the tests that stream without end cut exactly those six to leave the
    // root element open. Lengths matter elsewhere too: without programmes the part before the
    // closing tag is 275 bytes, so a cut at 300 falls inside the first programme's start tag and a
    // cut at 200 inside the first channel.
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n<tv>\n"
                           "<channel id=\"nhk\"><display-name lang=\"en\">NHK General</display-name>"
                           "<display-name lang=\"ja\">ＮＨＫ総合</display-name></channel>\n"
                           "<channel id=\"bs\"><display-name>BS Movie</display-name></channel>\n") +
            programmes + QStringLiteral("</tv>\n"))
        .toUtf8();
}

// The inner text goes in unescaped, so callers pass finished markup. It is appended after the
// placeholders are filled, so a percent sign in it is left alone.
QString prog(const char* channel, const char* start, const char* stop, const QString& inner) {
    QString s = QStringLiteral("<programme channel=\"%1\" start=\"%2\"")
                    .arg(QLatin1String(channel), QLatin1String(start));
    // A null stop leaves the attribute out altogether, which is how the tests ask for an end taken
    // from the station's next programme.
    if (stop) s += QStringLiteral(" stop=\"%1\"").arg(QLatin1String(stop));
    return s + QStringLiteral(">") + inner + QStringLiteral("</programme>\n");
}

// Imports from memory with only the span set and the other options at their defaults. The day
// texts come back in the result, keyed by day number, so nothing has to be cleaned up afterwards.
XmltvImportResult importBytes(const QByteArray& bytes, const DaySpan& span) {
    QBuffer b;
    b.setData(bytes);
    b.open(QIODevice::ReadOnly);
    XmltvImportOptions o;
    o.span = span;
    return ImportXmltv(b, o);
}

// Both days the sorted-listing test expects, the 15th and the 16th, lie inside this span; the 16th
// is its last day.
const DaySpan kSpan{date(2027, 4, 10), date(2027, 4, 16)};

// A file that cannot be opened gives empty bytes, so a check that looks for a text in it fails
// rather than passing by accident.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(XmltvText, GuideSymbolsBecomeTheSitesMarkersAndOtherCharactersAReadableStandIn) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"ニュース🈞", "ニュース[再]"},
        {"🈟ドラマ", "[新]ドラマ"},
        {"最終回🈡", "最終回[終]"},
        {"天気🈑", "天気[文字]"},
        {"みんなの手話🈐", "みんなの手話[手話]"},
        {"映画🈔🈖", "映画[二][解]"},
        {"野球🈢", "野球[生]"},
        {"🅊映像", "[HV]映像"},
        {"a\u301Cb", "a～b"}, // WAVE DASH has no CP932 code: the full-width tilde stands in
        {"Café", "Cafe"},     // the accent dropped, the letter kept
        {"x−y", "x－y"},      // MINUS SIGN
        {"♥", "♪"},
        {"😀", "□"},                   // nothing reads for an emoji
        {"①②", "①②"},                 // CP932 has them
        {"  行1\n行2\t ", "行1 行2"}, // line breaks as one blank, trimmed
    };
    // The input is given as UTF-8 and the expected text is converted by the shared converter, so
    // the comparison is made on Shift-JIS bytes.
    for (const Case& c : cases)
        EXPECT_EQ(xmltvText::toListingSjis(QString::fromUtf8(c.in)), sjis(c.out)) << c.in;
    // Every stand-in of the table is itself Shift-JIS.
    for (char32_t c : {U'\u301C', U'\u2212', U'\u2014', U'\u2016', U'\u00A2', U'\u00A3', U'\u00AC', U'\u2665',
                       U'\u2122', U'\u00BD', U'\U0001F600'}) {
        QStringEncoder e("windows-31j", QStringConverter::Flag::Stateless);
        const QByteArray b = e.encode(xmltvText::standIn(c));
        EXPECT_FALSE(e.hasError()) << static_cast<unsigned>(c);
    }
    // No character of a long mixed text is lost or broken: the result reads back whole.
    const QString mixed = QString::fromUtf8("🈞😀é〜漢字ｶﾅ");
    const std::string out = xmltvText::toListingSjis(mixed);
    EXPECT_EQ(sjisToQString(out), QString::fromUtf8("[再]□e～漢字ｶﾅ"));
}

TEST(XmltvText, EveryCharacterOfTheBasicPlaneGivesTheSharedConvertersBytes) {
    // The import converts by a table of its own; each character, alone and between two others,
    // must give what the shared converter (with its stand-ins) gives.
    ASSERT_TRUE(xmltvText::hasConversionTable());
    // The counter is wider than 16 bits on purpose: a 16-bit one would wrap to zero after 0xFFFF
    // and the loop would not end.
    for (char32_t c = 0x20; c < 0x10000; ++c) {
        // Left out are surrogate halves, which are no characters on their own, the delete and C1
        // control codes, and the Unicode line and paragraph separators.
        if ((c >= 0xD800 && c <= 0xDFFF) || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 ||
            c == 0x2029)
            continue;
        const QString one(QChar(static_cast<char16_t>(c)));
        // Alone, a blank stands at the edge, where trimming applies; between two other characters
        // it is inside the text and its own bytes are compared. The kanji after it also shows that
        // a two-byte code still starts at the right place.
        const QString three = QStringLiteral("a") + one + QStringLiteral("漢");
        ASSERT_EQ(xmltvText::toListingSjis(one), TrimBlanks(qStringToSjis(one))) << static_cast<unsigned>(c);
        ASSERT_EQ(xmltvText::toListingSjis(three), TrimBlanks(qStringToSjis(three)))
            << static_cast<unsigned>(c);
    }
}

TEST(XmltvImport, TimesWithOffsetsBecomeJapansWallClockTime) {
    // The accepted texts all name the same minute: 21:30 at +0900, 12:30 UTC, and 12:00 at -0030,
    // which is 12:30 UTC. Seconds may be missing, and the 59 seconds of one case do not show in
    // the formatted minute. The refused ones have a 31st of February, an hour 25, no minutes, a
    // two-digit offset, a zone name or no text at all.
    struct Case {
        const char* text;
        bool ok, offset;
    } cases[] = {
        {"20270415213000 +0900", true, true},
        {"202704152130 +0900", true, true},
        {"20270415123000 Z", true, true},
        {"20270415120000 -0030", true, true},
        {"20270415123059", true, false},
        {"20270231120000 +0900", false, true},
        {"2027041512 +0900", false, true},
        {"20270415250000 +0900", false, true},
        {"20270415120000 +09", false, true},
        {"20270415120000 JST", false, true},
        {"", false, true},
    };
    // The machine's zone plays no part: 12:30 UTC is 21:30 in Japan everywhere.
    for (const char* zone : kMachineZones) {
        // The zone is switched for the whole inner loop, so a conversion that went through the
        // machine's local time would give a different clock time in at least one zone.
        const MachineZone machine(zone);
        for (const Case& c : cases) {
            double local = 0;
            // Starts as true so that the text without an offset passes only if the parser really
            // sets it to false.
            bool offset = true;
            EXPECT_EQ(ParseXmltvTime(QString::fromLatin1(c.text), local, offset), c.ok) << c.text;
            // After a refusal neither output is looked at; the offset column of the refused cases
            // carries no meaning.
            if (!c.ok) continue;
            EXPECT_EQ(offset, c.offset) << c.text;
            EXPECT_EQ(dt::formatYmdHn(local), "2027/04/15 21:30") << c.text << " under " << zone;
        }
    }
    // Across a summer-time change of the machine's zone, and across Japan's midnight.
    const MachineZone newYork("America/New_York");
    // The first two name 07:00 UTC on 14 March, the moment New York's clocks jump from 02:00 to
    // 03:00. The third becomes 01:00 on 7 November, a clock time New York has twice that day. A
    // detour through local time would shift or confuse these. The last turns the year: 15:00 UTC
    // on 31 December is midnight of 1 January in Japan.
    for (const auto& [text, want] : {std::pair{"20270314070000 Z", "2027/03/14 16:00"},
                                     std::pair{"20270314020000 -0500", "2027/03/14 16:00"},
                                     std::pair{"20271106160000 Z", "2027/11/07 01:00"},
                                     std::pair{"20271231150000 +0000", "2028/01/01 00:00"}}) {
        double local = 0;
        bool offset = false;
        ASSERT_TRUE(ParseXmltvTime(QString::fromLatin1(text), local, offset)) << text;
        EXPECT_EQ(dt::formatYmdHn(local), want) << text;
    }
}

TEST(XmltvImport, ProgrammesGoIntoTheListingDaysTheSiteShowsThemInSortedAsTheAnalysisLeavesThem) {
    // The document's +0900 times are the day files' times as they stand, whatever the machine's zone.
    auto local = [](int d, int h, int m) { return dt::formatYmdHn(dt::encode(dt::Parts{2027, 4, d, h, m})); };
    // Nine programme elements go in. One names an undeclared channel, one stops before it starts
    // and one has a start without minutes, which leaves the six the status reports. The repeated
    // weather programme is among these six, as it is dropped only when the day is put together.
    const QByteArray d = doc(
        prog("nhk", "20270415230000 +0900", "20270416003000 +0900",
             QStringLiteral(
                 "<title lang=\"en\">Late news</title><title lang=\"ja\">ニュース🈞</title>"
                 "<sub-title lang=\"ja\">第１回</sub-title><desc lang=\"ja\">出演，山田\n太郎</desc>")) +
        // Crosses 01:00: in the day before and the day after.
        prog("nhk", "20270416003000 +0900", "20270416013000 +0900",
             QStringLiteral("<title>映画ａｂｃ</title>")) +
        // No stop: ends where the station's next programme starts.
        prog("bs", "20270415210000 +0900", nullptr, QStringLiteral("<title>洋画</title>")) +
        prog("bs", "20270415224500 +0900", "20270415230000 +0900", QStringLiteral("<title>天気</title>")) +
        // A repeat of the one before is dropped, as the analysis drops it.
        prog("bs", "20270415224500 +0900", "20270415230000 +0900", QStringLiteral("<title>天気</title>")) +
        prog("ghost", "20270415200000 +0900", "20270415210000 +0900", QStringLiteral("<title>x</title>")) +
        prog("nhk", "20270415200000 +0900", "20270415190000 +0900", QStringLiteral("<title>back</title>")) +
        prog("nhk", "2027041520 +0900", "20270415190000 +0900", QStringLiteral("<title>bad</title>")) +
        prog("nhk", "20270415200000", "20270415203000", QStringLiteral("<title>UTC</title>")));
    const XmltvImportResult r = importBytes(d, kSpan);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.unknownChannel, 1);
    EXPECT_EQ(r.badTime, 2);
    EXPECT_EQ(r.noOffset, 1);
    EXPECT_EQ(r.statusText(2),
              QStringLiteral("XMLTV: 6 programmes, 2 day files (1 of unknown channels left out, 2 with a bad "
                             "start or stop left out, 1 without offset read as UTC)"));

    const auto q = [](const std::string& s) { return "\"" + s + "\""; };
    const std::string nhk = sjis("ＮＨＫ総合"), bs = "BS Movie";
    // The result is keyed by whole day numbers, so the date is rounded to an integer and the next
    // day is simply one more.
    const long long day15 = std::llround(date(2027, 4, 15));
    ASSERT_EQ(r.days.count(day15), 1u);
    ASSERT_EQ(r.days.count(day15 + 1), 1u);
    // Running numbers follow the document's order and are given before sorting: the first station
    // of the document has 0 and 1, yet its lines come after those of the other, numbered 2 and 3.
    // The film without a stop ends at 22:45, where the next programme of its station starts.
    // Subtitle and description are joined by a blank, the line break inside becomes a blank, and
    // full-width digits, letters and commas become half-width, the letters in capitals.
    const std::string expected15 =
        q(bs) + "," + q(local(15, 21, 0)) + "," + q(local(15, 22, 45)) + "," + q(sjis("洋画")) +
        ",\"\",\"000002\"\r\n" + q(bs) + "," + q(local(15, 22, 45)) + "," + q(local(15, 23, 0)) + "," +
        q(sjis("天気")) + ",\"\",\"000003\"\r\n" + q(nhk) + "," + q(local(15, 23, 0)) + "," +
        q(local(16, 0, 30)) + "," + q(sjis("ニュース[再]")) + "," + q(sjis("第1回 出演,山田 太郎")) +
        ",\"000000\"\r\n" + q(nhk) + "," + q(local(16, 0, 30)) + "," + q(local(16, 1, 30)) + "," +
        q(sjis("映画ABC")) + ",\"\",\"000001\"\r\n";
    EXPECT_EQ(r.days.at(day15), expected15);
    // Numbering starts again at 0 for each day. The film from 00:30 to 01:30 is here a second time
    // because it passes 01:00, while the news ending at 00:30 is not. The programme without an
    // offset, 20:00 on the 15th read as UTC, lands at 05:00 on the 16th.
    const std::string expected16 = q(nhk) + "," + q(local(16, 0, 30)) + "," + q(local(16, 1, 30)) + "," +
                                   q(sjis("映画ABC")) + ",\"\",\"000000\"\r\n" + q(nhk) + "," +
                                   q(local(16, 5, 0)) + "," + q(local(16, 5, 30)) +
                                   ",\"UTC\",\"\",\"000001\"\r\n";
    EXPECT_EQ(r.days.at(day15 + 1), expected16);
}

TEST(XmltvImport, BrokenAndHostileDocumentsAreRefusedWithAReason) {
    // The reason is only a part of the expected error text. For the undeclared entity it starts at
    // the second letter, so it matches with either a capital or a small first letter.
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"not XML", "Plain text, not a document", "line 1"},
        {"HTML", "<html><body>Not Found</body></html>", "not an XMLTV document"},
        {"empty", "", "empty"},
        {"truncated",
         doc(prog("nhk", "20270415200000 +0900", "20270415210000 +0900", "<title>a</title>")).left(300),
         "ends early"},
        {"billion laughs",
         "<?xml version=\"1.0\"?><!DOCTYPE tv [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
         "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
         "<tv><channel id=\"x\"><display-name>&d;&d;&d;&d;</display-name></channel></tv>",
         "entity declarations are not accepted"},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE tv [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><tv>&e;</tv>",
         "entity declarations are not accepted"},
        {"undeclared entity", "<?xml version=\"1.0\"?><!DOCTYPE tv SYSTEM \"xmltv.dtd\"><tv>&nbsp;</tv>",
         "ntity"},
        {"two roots", "<tv></tv><tv></tv>", "line 1"},
    };
    // The entity cases must be refused for the declaration itself, before any expansion or file
    // access could matter. Whatever the reason, no day may come back, not even one built from the
    // part read before the error.
    for (const Case& c : cases) {
        const XmltvImportResult r = importBytes(c.bytes, kSpan);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_TRUE(r.days.empty()) << c.name;
        EXPECT_TRUE(r.statusText(0).startsWith(QStringLiteral("XMLTV failed : "))) << c.name;
        EXPECT_TRUE(r.error.contains(QLatin1String(c.reason))) << c.name << ": " << r.error.toStdString();
    }
}

TEST(XmltvImport, TextsAreCutSoOneHugeElementCannotGrowTheLines) {
    // With 200000 letters of description and a single programme on a single day, a day text under
    // 9000 bytes is possible only if the description was cut.
    const QString huge(200000, QLatin1Char('x'));
    const XmltvImportResult r =
        importBytes(doc(prog("nhk", "20270415200000 +0900", "20270415210000 +0900",
                             QStringLiteral("<title>t</title><desc>") + huge + QStringLiteral("</desc>"))),
                    kSpan);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.days.size(), 1u);
    EXPECT_LT(r.days.begin()->second.size(), 9000u);
}

namespace {

// Holds what a download run needs and keeps the results of the last one. The settings choose the
// document as source and one area, and leave existing files open to rebuilding; a test changes
// them between runs as it needs. The clock stands at noon of 14 April, inside the span.
struct RunFixture {
    QString data = freshDir(QStringLiteral("data"));
    RecordingView view;
    THttpCli http;
    DownloadSettings settings;
    DaySpan span{date(2027, 4, 10), date(2027, 4, 16)};
    FakeClock clock{date(2027, 4, 14) + 0.5};
    RunFixture() {
        settings.DataPath = data;
        settings.ListingSource = 1;
        settings.XmltvArea = kTokyo;
        settings.TVArea[kTokyo] = true;
        settings.TimeOut = 30;
        settings.FileSkip = false;
    }
    QString dayFile(int y, int m, int d) const { return areas::dayFile(data, kTokyo, date(y, m, d)); }
    // What ended the run as an error (empty: nothing) and its counts.
    QString error;
    DownloadTally tally;
    void run() {
        // A new run object each time, so counts do not carry over from an earlier run. It is
        // declared outside the try block because the tally is read after a failure too.
        DownloadRun r(settings, span, clock, view, http);
        error.clear();
        try {
            r.Run();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        tally = r.tally();
    }
    QStringList leftovers() const {
        // Only plain files are listed. The folder that one test puts in a part file's place has
        // the same ending and would otherwise count as a leftover.
        return QDir(areas::areaFolder(data, kTokyo)).entryList({QStringLiteral("*.part")}, QDir::Files);
    }
};

} // namespace

// The day files are synced side by side and put in place in day order: a day that cannot be
// stored leaves the days before it written and the days after it as they were, with no part.
TEST(XmltvImport, ADayThatCannotBeStoredLeavesTheEarlierDaysWrittenAndTheLaterOnesUntouched) {
    RunFixture f;
    QDir().mkpath(areas::areaFolder(f.data, kTokyo));
    // Recognisable old content for a day that the document also covers, so an unchanged file shows
    // that the run did not get to it.
    const QByteArray old = "\"old\",\"2027/04/13 10:00\",\"2027/04/13 11:00\",\"OLD\",\"\",\"000000\"\r\n";
    const QString later = f.dayFile(2027, 4, 13);
    {
        QFile o(later);
        ASSERT_TRUE(o.open(QIODevice::WriteOnly));
        o.write(old);
    }
    // A folder where the third day's part would go: its write fails.
    ASSERT_TRUE(QDir().mkpath(DownloadRun::partPath(f.dayFile(2027, 4, 12))));
    QString programmes;
    // Five programmes from 20:00 to 21:00, none of which crosses the 01:00 border, so each fills
    // exactly one day file, from the 10th to the 14th.
    for (int d = 10; d <= 14; ++d) {
        const QByteArray start = "202704" + QByteArray::number(d) + "200000 +0900";
        const QByteArray stop = "202704" + QByteArray::number(d) + "210000 +0900";
        programmes += prog("nhk", start.constData(), stop.constData(), QStringLiteral("<title>夜</title>"));
    }
    const QString guide = f.data + QStringLiteral("guide.xml");
    {
        QFile o(guide);
        ASSERT_TRUE(o.open(QIODevice::WriteOnly));
        o.write(doc(programmes));
    }
    f.settings.XmltvSource = guide;
    f.run();
    EXPECT_TRUE(f.error.startsWith(QStringLiteral("XMLTV: Cannot store ") + f.dayFile(2027, 4, 12)))
        << f.error.toStdString();
    // Only the 10th and 11th count. The 12th fails, and the document's days after it are not put
    // in place: the 13th keeps its old bytes, and the 14th, which had no file, still has none.
    EXPECT_EQ(f.tally.dayFiles, 2);
    EXPECT_TRUE(QFileInfo(f.dayFile(2027, 4, 10)).size() > 0);
    EXPECT_TRUE(QFileInfo(f.dayFile(2027, 4, 11)).size() > 0);
    EXPECT_FALSE(QFileInfo(f.dayFile(2027, 4, 12)).exists());
    QFile kept(later);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), old) << "a day after the failure keeps its file";
    EXPECT_FALSE(QFileInfo(f.dayFile(2027, 4, 14)).exists());
    EXPECT_TRUE(f.leftovers().isEmpty()) << f.leftovers().join(QLatin1Char(' ')).toStdString();
    ASSERT_FALSE(f.view.statuses.isEmpty());
    EXPECT_TRUE(f.view.statuses.last().startsWith(QStringLiteral("XMLTV failed : Cannot store ")))
        << f.view.statuses.last().toStdString();
}

TEST(XmltvImport, TheRunWritesTheDocumentsDaysAndLeavesOtherDaysAndBrokenDocumentsAlone) {
    RunFixture f;
    QDir().mkpath(areas::areaFolder(f.data, kTokyo));
    // A day the document does not cover keeps its file; a day it covers is rebuilt.
    const QString kept = f.dayFile(2027, 4, 11), rebuilt = f.dayFile(2027, 4, 15);
    // Both files start with the same old content, so any difference afterwards comes from the run
    // alone.
    for (const QString& p : {kept, rebuilt}) {
        QFile o(p);
        ASSERT_TRUE(o.open(QIODevice::WriteOnly));
        o.write("\"old\",\"2027/04/11 10:00\",\"2027/04/11 11:00\",\"OLD\",\"\",\"000000\"\r\n");
    }
    const QString good = f.data + QStringLiteral("guide.xml");
    {
        QFile o(good);
        ASSERT_TRUE(o.open(QIODevice::WriteOnly));
        o.write(doc(prog("nhk", "20270415200000 +0900", "20270415210000 +0900", "<title>夜</title>")));
    }
    f.settings.XmltvSource = good;
    f.run();
    ASSERT_FALSE(f.view.statuses.isEmpty());
    EXPECT_EQ(f.view.statuses.last(), QStringLiteral("XMLTV: 1 programme, 1 day file"));
    EXPECT_TRUE(f.error.isEmpty()) << f.error.toStdString();
    EXPECT_EQ(f.tally.dayFiles, 1);
    EXPECT_TRUE(fileBytes(f.dayFile(2027, 4, 15)).contains(QByteArrayView(sjis("夜"))));
    EXPECT_TRUE(fileBytes(kept).contains("OLD"));
    EXPECT_TRUE(f.leftovers().isEmpty());

    // Broken documents touch no day file.
    const QByteArray before = fileBytes(rebuilt);
    // The second text is a proper document cut at 200 bytes, inside the first channel element and
    // before any programme.
    for (const QByteArray& broken :
         {QByteArray("garbage"),
          doc(prog("nhk", "20270415200000 +0900", nullptr, "<title>a</title>")).left(200)}) {
        QFile o(good);
        ASSERT_TRUE(o.open(QIODevice::WriteOnly | QIODevice::Truncate));
        o.write(broken);
        // Closed by hand because the run reads the file while this object is still in scope;
        // without it, buffered bytes might not be on disk yet.
        o.close();
        f.run();
        EXPECT_TRUE(f.view.statuses.last().startsWith(QStringLiteral("XMLTV failed : ")))
            << broken.toStdString();
        // A refused document once ended the run as if it had finished.
        EXPECT_TRUE(f.error.startsWith(QStringLiteral("XMLTV: line "))) << f.error.toStdString();
        // The tally is taken even though the run threw, and must show that nothing was stored.
        EXPECT_EQ(f.tally.dayFiles, 0);
        EXPECT_EQ(fileBytes(rebuilt), before);
    }
    f.settings.XmltvSource = f.data + QStringLiteral("missing.xml");
    f.run();
    EXPECT_TRUE(f.view.statuses.last().startsWith(QStringLiteral("XMLTV failed : cannot open")));
    EXPECT_TRUE(f.error.contains(QStringLiteral("No such file or directory"))) << f.error.toStdString();

    // FileSkip keeps a day file of 200 lines or more.
    {
        QFile o(rebuilt);
        ASSERT_TRUE(o.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Running numbers are padded to six digits, as in real day files, and the titles count
        // from T0 to T199.
        for (int i = 0; i < 200; ++i)
            o.write(QStringLiteral("\"s\",\"2027/04/15 10:00\",\"2027/04/15 11:00\",\"T%1\",\"\",\"%2\"\r\n")
                        .arg(i)
                        .arg(i, 6, 10, QLatin1Char('0'))
                        .toLatin1());
    }
    const QByteArray long200 = fileBytes(rebuilt);
    {
        QFile o(good);
        ASSERT_TRUE(o.open(QIODevice::WriteOnly | QIODevice::Truncate));
        o.write(doc(prog("nhk", "20270415200000 +0900", "20270415210000 +0900", "<title>夜</title>")));
    }
    // The source still points to the missing file from the step before, so it has to be set back.
    // The document does cover this day; only the skip flag keeps the 200 lines, which is why the
    // day is counted as skipped and not as a stored file.
    f.settings.XmltvSource = good;
    f.settings.FileSkip = true;
    f.run();
    EXPECT_EQ(fileBytes(rebuilt), long200);
    EXPECT_EQ(f.tally.skipped, 1);
    EXPECT_EQ(f.tally.dayFiles, 0);
}

namespace {

// Streams a programme after programme for ever (a 1 GB document never stored anywhere), and
// says a length of 1 GB.
class EndlessServer : public QObject {
public:
    // Listens on a free port chosen by the system. The server has no thread of its own: its
    // sockets belong to the thread that created it and are served only while that thread handles
    // events, which here means during the download.
    EndlessServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = m_server.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                // Waits for the blank line that ends the request head. The mark on the socket
                // keeps later data on the same connection from starting a second answer.
                if (!s->readAll().contains("\r\n\r\n") || s->property("started").toBool()) return;
                s->setProperty("started", true);
                s->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 1073741824\r\n\r\n" +
                         doc(QString()).left(doc(QString()).size() - 6));
                feed(s);
            });
            // Sending drives itself: whenever the socket has passed on some bytes, the next chunk
            // is queued.
            connect(s, &QTcpSocket::bytesWritten, s, [this, s] { feed(s); });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/guide.xml").arg(m_server.serverPort()); }
    // Counts bytes handed to sockets, which can be more than the client has taken.
    qint64 sent = 0;

private:
    void feed(QTcpSocket* s) {
        // At most about 1 MB waits in the socket before feeding pauses. The server shares the
        // process with the test, so an unlimited queue would show up in the peak memory being
        // measured. The second condition ends the stream once the announced 1 GB has been passed.
        if (s->bytesToWrite() > 1 << 20 || sent > (1LL << 30)) return;
        // Built once and reused: 500 programmes of 116 bytes make a chunk of 58000 bytes.
        static const QByteArray chunk =
            prog("nhk", "20270415200000 +0900", "20270415210000 +0900", "<title>番組</title>")
                .toUtf8()
                .repeated(500);
        s->write(chunk);
        sent += chunk.size();
    }
    QTcpServer m_server;
};

// Gives the highest resident size of the process so far, in kilobytes on Linux. It never falls, so
// a difference of two readings shows only growth beyond the earlier peak.
long peakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

TEST(XmltvImport, AnEndlessDocumentIsStoppedByTheSizeCapWithoutGrowingMemory) {
    RunFixture f;
    EndlessServer server;
    f.settings.XmltvSource = server.url();
    const long before = peakKb();
    // The cap, not the document, bounds what is received: 32 MB here stands for the setting's 512.
    XmltvRun::Hooks hooks;
    // Cancelling and the time limit are switched off, so neither can end the transfer in place of
    // the size cap.
    hooks.cancelled = [] { return false; };
    hooks.pump = [] {};
    hooks.writePart = [](const std::string&, const QString&) { FAIL() << "nothing may be stored"; };
    hooks.commitPart = [](const QString&) { FAIL() << "nothing may be stored"; };
    hooks.startTimeLimit = [] {};
    hooks.stopTimeLimit = [] {};
    XmltvRun x(f.settings, f.span, f.view, f.http, hooks);
    x.setSizeLimit(32 << 20);
    x.Run();
    // The server may run ahead of the cap of 32 MB by what sits in its queue and the system's
    // socket buffers. 200 MB leaves wide room for that and is still far below the 1 GB on offer.
    EXPECT_LT(server.sent, 200LL << 20);
    ASSERT_FALSE(f.view.statuses.isEmpty());
    EXPECT_TRUE(f.view.statuses.last().startsWith(QStringLiteral("Failed : ")))
        << f.view.statuses.last().toStdString();
    // At least one progress status must have appeared, so the refusal came during the transfer and
    // not from the announced length alone.
    EXPECT_FALSE(
        f.view.statuses.filter(QRegularExpression(QStringLiteral("^Received \\d+ bytes$"))).isEmpty())
        << "progress while the document comes in";
    EXPECT_TRUE(f.leftovers().isEmpty());
    // The received document itself must be gone as well, not just the part files of the days.
    EXPECT_FALSE(QFileInfo::exists(XmltvDocumentPath(f.data, kTokyo)));
#if !defined(__SANITIZE_ADDRESS__)
    // (AddressSanitizer keeps freed blocks in quarantine, so its peak says nothing here.)
    EXPECT_LT(peakKb() - before, 100 * 1024) << "the document goes to a file, not to memory";
#else
    (void)before;
#endif
}

TEST(XmltvSettings, TheListingSourceIsStoredAfterEveryOtherValueAndDefaultsWhenMissing) {
    RegistryStore store(freshDir(QStringLiteral("reg")) + QStringLiteral("registry.reg"));
    FakeClock clock;
    ErrorSinks errors;
    AppContext ctx{store, clock, errors, QString(), QStringLiteral("/d/"), QString()};
    {
        TTVGuide g(ctx);
        // Checked before loading, so these are the values of a new object and not ones read from
        // the store.
        EXPECT_EQ(g.ListingSource, TTVGuide::kSourceSite) << "the listing site by default";
        EXPECT_EQ(g.XmltvArea, 12);
        g.LoadSettings();
        g.ListingSource = TTVGuide::kSourceXmltv;
        g.XmltvSource = QStringLiteral("http://192.168.1.5:40772/api/iptv/xmltv");
        g.XmltvArea = 27;
        g.ColValue[0] = QStringLiteral("開始");
        g.SaveSettings();
    }
    {
        // A second object over the same store: what it holds after loading can only have come from
        // the saved values.
        TTVGuide g(ctx);
        g.LoadSettings();
        EXPECT_EQ(g.ListingSource, TTVGuide::kSourceXmltv);
        EXPECT_EQ(g.XmltvSource, QStringLiteral("http://192.168.1.5:40772/api/iptv/xmltv"));
        EXPECT_EQ(g.XmltvArea, 27);
    }
    // The new values come after the described ones, whose order stays as it was.
    auto key = store.open(TTVGuide::settingsKey(), false);
    ASSERT_TRUE(key);
    const QStringList names = key->valueNames();
    // Guards the subtraction below, which needs at least three names.
    ASSERT_GE(names.size(), 3);
    EXPECT_EQ(names.mid(names.size() - 3),
              (QStringList{QStringLiteral("Listing Source"), QStringLiteral("XMLTV Source"),
                           QStringLiteral("XMLTV Area")}));
    // A registry written before these values existed reads as before, with the defaults for them.
    for (const QString& n :
         {QStringLiteral("Listing Source"), QStringLiteral("XMLTV Source"), QStringLiteral("XMLTV Area")})
        key->deleteValue(n);
    key->close();
    TTVGuide g(ctx);
    g.LoadSettings();
    EXPECT_EQ(g.ListingSource, TTVGuide::kSourceSite);
    EXPECT_TRUE(g.XmltvSource.isEmpty());
    EXPECT_EQ(g.XmltvArea, 12);
    EXPECT_EQ(g.ColValue[0], QStringLiteral("開始")) << "the other values are still read";
}

TEST(XmltvImport, AFileOrPipeLongerThanTheCapIsRefusedWithoutReadingItWhole) {
    RunFixture f;
    XmltvRun::Hooks hooks;
    hooks.cancelled = [] { return false; };
    hooks.pump = [] {};
    hooks.writePart = [](const std::string&, const QString&) { FAIL() << "nothing may be stored"; };
    hooks.commitPart = [](const QString&) { FAIL() << "nothing may be stored"; };
    hooks.startTimeLimit = [] {};
    hooks.stopTimeLimit = [] {};
    // Also used by the writer thread further down, so it has to outlive that thread; the join
    // before the end of the test sees to this.
    const QByteArray one =
        prog("nhk", "20270415200000 +0900", "20270415210000 +0900", "<title>番組</title>").toUtf8();
    // A file: refused by its size before a byte is parsed.
    const QString big = f.data + QStringLiteral("big.xml");
    {
        QFile o(big);
        ASSERT_TRUE(o.open(QIODevice::WriteOnly));
        // 20000 programmes of 116 bytes make over 2.3 million bytes, more than twice the cap of
        // 1048576 set below.
        o.write(doc(QString::fromUtf8(one.repeated(20000))));
    }
    f.settings.XmltvSource = big;
    XmltvRun file(f.settings, f.span, f.view, f.http, hooks);
    file.setSizeLimit(1 << 20);
    file.Run();
    EXPECT_EQ(f.view.statuses.last(),
              QStringLiteral("XMLTV failed : the document is larger than 1048576 bytes"));

    // A pipe of no known size that never ends: stopped at the cap.
    const QString fifo = f.data + QStringLiteral("guide.fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Once the run closes its end of the pipe, the next write would raise this signal and end the
    // whole test program. Ignored, it becomes a failed write, which ends the writer's loop.
    const auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
    std::atomic<qint64> written{0};
    // Needs its own thread: opening a pipe for writing waits until someone opens it for reading,
    // and that happens only inside the run below.
    std::thread writer([&] {
        QFile w(fifo);
        // Unbuffered, so each write goes straight to the pipe and the count holds what the pipe
        // really took.
        if (!w.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
        // Programmes of no channel: nothing is kept, only the cap can stop the reading.
        const QByteArray head = doc(QString()).left(doc(QString()).size() - 6),
                         body = QByteArray(one).replace("\"nhk\"", "\"ghost\"").repeated(200);
        w.write(head);
        // The 2 GB limit ends the thread even if the cap does not work, so the test then fails
        // instead of running for ever.
        while (written < (2LL << 30)) {
            const qint64 n = w.write(body);
            if (n <= 0) break;
            written += n;
        }
    });
    f.settings.XmltvSource = fifo;
    XmltvRun pipe(f.settings, f.span, f.view, f.http, hooks);
    pipe.setSizeLimit(4 << 20);
    pipe.Run();
    // The join comes after the run, whose closing of the pipe is what stops the writer, and before
    // the signal handling is put back, since a last write may still hit the closed pipe.
    writer.join();
    std::signal(SIGPIPE, oldPipe);
    EXPECT_EQ(f.view.statuses.last(),
              QStringLiteral("XMLTV failed : the document is larger than 4194304 bytes"))
        << f.view.statuses.last().toStdString();
    // The cap is 4 MB; the rest of the allowance covers what the pipe and the reader's buffers
    // take in ahead of the check.
    EXPECT_LT(written.load(), 64LL << 20);
}
