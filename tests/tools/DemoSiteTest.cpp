// The demo listing site: its pages decode, are deterministic and are laid out as the
// table reader and the conversion expect; the loopback server serves them and fails on request.
#include "data/Areas.h"
#include "platform/DateTime.h"
#include "tests/support/Dates.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestPaths.h"
#include "tools/DemoSiteServer.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

namespace {

// Reads the demo site's pages without the generator's help and compares the result with the
// generator's own timeline. Page text goes through reflow into readTable, which lays the cells out
// in a Grid, and convert turns the grid into lines of station, start, title and detail.
// expectedLines builds the same lines from the site's programmes, and both lists are sorted before
// they are compared. Image markers come from one shared table on both sides. The server tests
// fetch pages over loopback with Qt's network classes, mostly under a fixed clock, and compare
// them with pages made directly.
long long minutesOf(double t) {
    return dt::wholeMinutes(t);
}

// ---- An independent reading of a page, following the site's layout rules ----------------------

// Every tag on a line of its own, every run of text between tags on a line of its own.
QStringList reflow(const QString& page) {
    QStringList out;
    for (const QString& line : page.split(QStringLiteral("\r\n"))) {
        // The run starts afresh on each line, so a tag must not be broken across lines. As an
        // example, "<TD>10<B>News</B>" becomes "<TD>", "10", "<B>", "News" and "</B>".
        QString run;
        for (QChar c : line.trimmed()) {
            if (c == QLatin1Char('<') && !run.isEmpty()) {
                out << run;
                run.clear();
            }
            run += c;
            if (c == QLatin1Char('>')) {
                out << run;
                run.clear();
            }
        }
        if (!run.isEmpty()) out << run;
    }
    return out;
}

// Expects the tag in upper case and gives 1 when the attribute is missing or its value is not a
// plain number.
int spanOf(const QString& tagUpper, const QString& name) {
    const qsizetype p = tagUpper.indexOf(name);
    if (p < 0) return 1;
    const qsizetype e = tagUpper.indexOf(QLatin1Char('='), p + name.size());
    // A value ends at the next space, or at the closing bracket if it is the last attribute. In
    // "<TD ROWSPAN=3 COLSPAN=2>" the 3 ends at the space and the 2 at the bracket.
    qsizetype end = tagUpper.indexOf(QLatin1Char(' '), e + 1);
    if (end < 0) end = tagUpper.indexOf(QLatin1Char('>'), e + 1);
    bool ok = false;
    const int v = tagUpper.mid(e + 1, end - e - 1).trimmed().toInt(&ok);
    return ok ? v : 1;
}

// A sparse grid in which a missing cell reads as an empty string. A cell that exists but shows
// nothing holds spaces instead, so emptiness means that no table cell covers the place.
struct Grid {
    std::map<std::pair<int, int>, QString> cells; // (column, row)
    int rows = 0;                                 // row ends seen
    int maxColumn = 0;
    QString at(int x, int y) const {
        auto it = cells.find({x, y});
        return it == cells.end() ? QString() : it->second;
    }
};

// The slash and the extension make each entry match a whole file name: "/n.gif" is not found in
// "/shin.gif", nor "/shu.gif" in "/shuwa.gif". The order of the entries therefore does not matter.
const std::pair<const char*, const char*> kMarkers[] = {
    {"/moji.gif", "[文字]"},  {"/shu.gif", "[終]"}, {"/sai.gif", "[再]"},     {"/shin.gif", "[新]"},
    {"/shuwa.gif", "[手話]"}, {"/w.gif", "[天気]"}, {"/n.gif", "[ニュース]"},
};

// Walks the reflowed lines as a state machine. g.rows is both the count of finished rows and the
// index of the current one, and it carries on across tables.
Grid readTable(const QString& page) {
    Grid g;
    bool inTable = false, inRow = false, inCell = false, afterBold = false;
    int column = 0, rowSpan = 1, colSpan = 1;
    QString markers;
    // True also for places reserved by a ROWSPAN from a row above, since those are filled with
    // spaces.
    auto occupied = [&](int x, int y) { return !g.at(x, y).isEmpty(); };
    for (const QString& l : reflow(page)) {
        const QString up = l.toUpper();
        if (up.startsWith(QLatin1String("<TABLE "))) {
            inTable = true, inRow = inCell = afterBold = false, markers.clear();
        } else if (up.startsWith(QLatin1String("</TABLE>"))) {
            inTable = afterBold = false, markers.clear();
        } else if (up.startsWith(QLatin1String("<TR")) && inTable) {
            column = 0;
            // A row starts at the first column that no cell from above reaches into. Without this,
            // its cells would land under the wrong station.
            while (occupied(column, g.rows))
                ++column;
            inRow = true;
        } else if (up.startsWith(QLatin1String("</TR>")) && inTable) {
            inRow = afterBold = false, markers.clear(), column = 0, ++g.rows;
        } else if ((up.startsWith(QLatin1String("<TD")) || up.startsWith(QLatin1String("<TH"))) && inRow) {
            inCell = true, afterBold = false;
            // The spans are kept until the closing tag, because both the text and the final
            // padding need them.
            rowSpan = spanOf(up, QStringLiteral("ROWSPAN"));
            colSpan = spanOf(up, QStringLiteral("COLSPAN"));
        } else if ((up.startsWith(QLatin1String("</TD>")) || up.startsWith(QLatin1String("</TH>"))) &&
                   inCell) {
            inCell = afterBold = false;
            // Closing a cell puts a space in each place it covers, so even an empty cell counts as
            // occupied. A cell at column 2, row 4 with ROWSPAN=3 thus also blocks rows 5 and 6.
            // Markers not yet written go to the top left place only, ahead of its space; these are
            // the images after the detail, or those of a title without one.
            for (int x = 0; x < colSpan; ++x)
                for (int y = 0; y < rowSpan; ++y)
                    g.cells[{column + x, g.rows + y}] +=
                        (x == 0 && y == 0 ? markers : QString()) + QLatin1Char(' ');
            g.maxColumn = std::max(g.maxColumn, column + colSpan - 1);
            column += colSpan;
            // The next cell of this row may also have to step over columns held from above.
            while (occupied(column, g.rows))
                ++column;
            markers.clear();
        } else if (inCell && l.contains(QLatin1String("</B>"))) {
            // Bold text is the title, so the next plain text is the detail. This branch comes
            // before the plain text one, where the flag is used.
            afterBold = true;
        } else if (inCell && std::any_of(std::begin(kMarkers), std::end(kMarkers),
                                         [&](const auto& m) { return l.contains(QLatin1String(m.first)); })) {
            for (const auto& m : kMarkers)
                if (l.contains(QLatin1String(m.first))) {
                    // Markers are collected rather than written at once: an image before the title
                    // must end up behind it.
                    markers += QString::fromUtf8(m.second);
                    break;
                }
        } else if (inCell && !l.startsWith(QLatin1Char('<'))) {
            for (int x = 0; x < colSpan; ++x)
                for (int y = 0; y < rowSpan; ++y) {
                    // Text belongs to the top left place; the other covered places get a space to
                    // stay occupied. The first text after the title first flushes the markers and
                    // a semicolon, so title, image and detail read as "title[marker];detail".
                    QString& cell = g.cells[{column + x, g.rows + y}];
                    if (x || y)
                        cell += QLatin1Char(' ');
                    else if (afterBold)
                        cell += markers + QLatin1Char(';') + l, markers.clear();
                    else
                        cell += l;
                }
            // Only the first text after the bold part gets the semicolon; later text is simply
            // appended.
            afterBold = false;
        }
    }
    return g;
}

// Starts are whole minutes, so lines compare exactly without the rounding of fractional days.
struct Line {
    QString station;
    long long start; // minutes
    QString title, detail;
    bool operator==(const Line&) const = default;
};

// Lets a failed comparison print readable lines. Dividing by 1440 turns minutes back into the day
// number the date formatter takes.
std::ostream& operator<<(std::ostream& os, const Line& l) {
    return os << l.station.toStdString() << " " << dt::formatYmdHn(l.start / 1440.0) << " "
              << l.title.toStdString() << " ; " << l.detail.toStdString();
}

// Gives a clock time its calendar day. On band 8 hours below 7 belong to the next day, so 1:30 is
// day + 1440 + 90 minutes. On band 0 hours above 7 belong to the evening before, so 23:00 is day -
// 1440 + 1380, an hour before midnight.
long long dateRule(int band, double day, int h, int m) {
    const long long d = minutesOf(day);
    if (band == 8 && h < 7) return d + 1440 + h * 60 + m;
    if (band == 0 && h > 7) return d - 1440 + h * 60 + m;
    return d + h * 60 + m;
}

// The programmes of a page as the conversion reads the grid (texts left as the page has them).
std::vector<Line> convert(const Grid& g, int band, double day) {
    std::vector<Line> out;
    int widest = 0;
    // The width is the longest unbroken run of filled places from column 0, which is why readTable
    // must leave no hole in a row.
    for (int y = 0; y <= g.rows; ++y) {
        int x = 0;
        while (!g.at(x, y).isEmpty())
            ++x;
        widest = std::max(widest, x);
    }
    const int rows = g.rows + 1;
    QStringList stations;
    // Column 0 holds the hour, and each station has a minute column and a text column. The k / 3
    // skips one extra column after every three stations: texts are at 2, 4 and 6, then at 9 for
    // station 3.
    for (int k = 0; 2 + 2 * k + k / 3 < widest; ++k) {
        QString s = g.at(2 + 2 * k + k / 3, 0).trimmed();
        // Drops a three-character prefix. A one-digit channel has its ｃｈ at index 1 and loses it,
        // while in "１０ｃｈ" it stands at index 2, so that name stays whole.
        if (s.mid(1, 2) == QString::fromUtf8("ｃｈ") || s.left(2) == QString::fromUtf8("ＢＳ")) s = s.mid(3);
        stations << s;
    }
    int hour = 0;
    // With rows being g.rows + 1, this stops at g.rows - 2. The header row and the last row of the
    // page are left out.
    for (int y = 1; y <= rows - 3; ++y) {
        const QString label = g.at(0, y).trimmed();
        // A blank label means the hour above still holds, so hour is carried from row to row.
        if (!label.isEmpty()) {
            const QString night = QString::fromUtf8("深夜"), ji = QString::fromUtf8("時");
            const qsizetype from = label.contains(night) ? label.indexOf(night) + 2 : 0;
            // Takes the digits before 時, after the late-night word if there is one: "深夜0時" gives 0
            // and "23時" gives 23.
            hour = label.mid(from, label.indexOf(ji, from) - from).toInt();
        }
        for (int k = 0; k < stations.size(); ++k) {
            const int x = 1 + 2 * k + k / 3;
            const QString minute = g.at(x, y).trimmed();
            // A text with no time of its own falls back to midnight of the page's day.
            long long start = minutesOf(day);
            if (!minute.isEmpty()) start = dateRule(band, day, hour, minute.toInt());
            QString cell = g.at(x + 1, y).trimmed();
            // Places covered by a span hold only spaces and end here, so a programme is taken
            // once, at its top left place.
            if (cell.isEmpty()) continue;
            const qsizetype colon = cell.indexOf(QLatin1Char(':'), 1);
            // A time at the front of the text wins over the minute column: "5:30News" has its
            // colon at 1 and gives 5:30 and "News". The test for codes below 128 is needed because
            // isDigit also accepts full-width digits, which can begin a title.
            if (cell[0].isDigit() && cell[0].unicode() < 128 && (colon == 1 || colon == 2)) {
                start = dateRule(band, day, cell.left(colon).toInt(), cell.mid(colon + 1, 2).toInt());
                cell = cell.mid(colon + 3);
            }
            // The first semicolon is the one readTable put between title and detail; without one
            // the whole cell is the title.
            const qsizetype semi = cell.indexOf(QLatin1Char(';'));
            out.push_back(Line{stations[k], start, (semi < 0 ? cell : cell.left(semi)).trimmed(),
                               semi < 0 ? QString() : cell.mid(semi + 1).trimmed()});
        }
    }
    return out;
}

// Takes bare image names and builds the "/name.gif" form of the table. The order of the images is
// kept; a name not in the table adds nothing.
QString markersOf(const QStringList& images) {
    QString s;
    for (const QString& i : images)
        for (const auto& m : kMarkers)
            if (QLatin1String(m.first) == QLatin1Char('/') + i + QLatin1String(".gif"))
                s += QString::fromUtf8(m.second);
    return s;
}

// The hour is not padded but the minute is, as in 5:05.
QString hmm(double t) {
    return QStringLiteral("%1:%2").arg(dt::hourOf(t)).arg(dt::minuteOf(t), 2, 10, QLatin1Char('0'));
}

// What the generator's own timeline says the page must yield.
std::vector<Line> expectedLines(const DemoSite& site, int area, double day, int band) {
    const QList<DemoStation> st = site.stations(area);
    std::vector<DemoProgramme> progs = site.pageProgrammes(area, day, band);
    std::vector<Line> out;
    const long long pageEnd = minutesOf(DemoSite::bandEnd(day, band));
    for (const DemoProgramme& p : progs) {
        // Gaps are part of the timeline but give no line on the page side.
        if (p.gap) continue;
        // On the last band, a programme that reaches or passes the end of the page shows its end
        // even if it is not marked to.
        const bool lastOnPage = band == 8 && minutesOf(p.end) >= pageEnd;
        // An end in parentheses takes the place of the images after the detail; the two never
        // appear together.
        const bool showEnd = p.endInParentheses || lastOnPage;
        QString detail = p.detail;
        if (showEnd)
            detail += QString::fromUtf8("（") + hmm(p.end) + QString::fromUtf8("）");
        else
            detail += markersOf(p.imagesAfterDetail);
        // Images before the title and before the detail both follow the title here, because
        // readTable holds markers back until the detail begins.
        QString title = p.title + markersOf(p.imagesBeforeTitle) + markersOf(p.imagesBeforeDetail);
        out.push_back(Line{st[p.station].name, minutesOf(p.start), title, detail});
    }
    return out;
}

// The grid is read row by row across stations while the generator has an order of its own, so both
// sides need a common order before they are compared.
void sortLines(std::vector<Line>& v) {
    std::sort(v.begin(), v.end(), [](const Line& a, const Line& b) {
        return std::tie(a.station, a.start, a.title) < std::tie(b.station, b.start, b.title);
    });
}

// ---- HTTP over loopback -------------------------------------------------------------------------

struct Fetched {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QByteArray contentType;
    bool timedOut = false;
};

Fetched fetch(const QString& url, int limitMs = 5000) {
    QNetworkAccessManager nam;
    // Keeps a proxy set on the machine from standing between the test and loopback.
    nam.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Mozilla/3.0 (compatible)"));
    QNetworkReply* reply = nam.get(req);
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    Fetched f;
    // The body is read before abort, which closes the reply. abort also emits finished, and that
    // ends the loop below, so both outcomes leave by the same way.
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        f.timedOut = true;
        f.body = reply->readAll();
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    limit.start(limitMs);
    loop.exec();
    f.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    f.error = reply->error();
    // An aborted reply is no longer open, and its bytes were already taken in the timeout handler.
    if (reply->isOpen()) f.body += reply->readAll();
    f.contentType = reply->rawHeader("Content-Type");
    reply->deleteLater();
    return f;
}

} // namespace

// ---- Pages ----------------------------------------------------------------------------------------

TEST(DemoSitePages, DecodeBackToTheirTextWithOnlyTheTwoJisEscapes) {
    const DemoSite site(7);
    const double day = date(2026, 12, 19);
    for (int area : {0, 12, 27, 46}) {
        for (int band = 0; band < areas::kBandCount; ++band) {
            const QByteArray bytes = site.page(area, day, band);
            QStringDecoder decoder("ISO-2022-JP");
            const QString text = decoder.decode(bytes);
            ASSERT_FALSE(decoder.hasError());
            // A character the encoding cannot carry would not come back as itself, so equality
            // shows that the page text fits the character set.
            ASSERT_EQ(text, site.pageText(area, day, band)) << "a sign outside JIS X 0208, area " << area;
            // A line-by-line reader must find every line starting and ending in single-byte mode.
            for (const QByteArray& line : bytes.split('\n')) {
                // ESC $ B switches to two-byte characters and ESC ( B back to ASCII. The flag
                // starts false on each line, so a line left in two-byte mode fails on its own and
                // not through the next one.
                bool twoByte = false;
                for (qsizetype i = 0; i < line.size(); ++i) {
                    ASSERT_LT(static_cast<unsigned char>(line[i]), 0x80);
                    if (line[i] != '\x1b') continue;
                    const QByteArray esc = line.mid(i + 1, 2);
                    ASSERT_TRUE(esc == "$B" || esc == "(B") << esc.toStdString();
                    twoByte = esc == "$B";
                }
                EXPECT_FALSE(twoByte);
            }
            EXPECT_GT(bytes.size(), 8000);
            EXPECT_LT(bytes.size(), 60000);
        }
    }
}

TEST(DemoSitePages, AreTheSameForTheSameSeedAndDifferForAnother) {
    const double day = date(2027, 1, 3);
    // Separate objects are compared, so a page may depend only on seed, area, day and band. Each
    // line below changes one of these: the seed, then the day, then the area.
    EXPECT_EQ(DemoSite(3).page(12, day, 6), DemoSite(3).page(12, day, 6));
    EXPECT_NE(DemoSite(3).page(12, day, 6), DemoSite(4).page(12, day, 6));
    EXPECT_NE(DemoSite(3).page(12, day, 6), DemoSite(3).page(12, day + 1, 6));
    EXPECT_NE(DemoSite(3).page(12, day, 6), DemoSite(3).page(13, day, 6));
}

TEST(DemoSitePages, StationHeadersCarryChannelPrefixes) {
    const QList<DemoStation> tokyo = DemoSite().stations(12);
    ASSERT_EQ(tokyo.size(), 10);
    EXPECT_EQ(tokyo[0].header, QString::fromUtf8("１ｃｈＮＨＫ総合"));
    EXPECT_EQ(tokyo[0].name, QString::fromUtf8("ＮＨＫ総合"));
    // Two-digit channels keep their prefix, as the site's rule leaves them.
    EXPECT_EQ(tokyo[5].name, QString::fromUtf8("１０ｃｈテレビ朝日"));
    EXPECT_EQ(tokyo[7].name, QString::fromUtf8("ＷＯＷＯＷ"));
    for (int area = 0; area < areas::kAreaCount; ++area) {
        const QList<DemoStation> st = DemoSite().stations(area);
        EXPECT_GE(st.size(), 5);
        EXPECT_LE(st.size(), 10);
    }
    // Areas are numbered 0 to 46, so 47 is the first number out of range.
    EXPECT_THROW(DemoSite().stations(47), std::out_of_range);
}

// Reading every page the way the table reader and the conversion do must give back the
// generator's timeline: stations, start date-times (late night and evening-before included),
// titles with their markers and details with their ends in parentheses.
TEST(DemoSitePages, ReadLikeTheListingTableGivesTheTimeline) {
    for (DemoPageSet set : {DemoPageSet::Demo, DemoPageSet::Rich}) {
        SCOPED_TRACE(set == DemoPageSet::Rich ? "rich pages" : "demo pages");
        const DemoSite site(11, set);
        // An ordinary day, a leap day and the last day of a year, where the late hours fall into
        // the next year.
        const double days[] = {date(2026, 12, 19), date(2028, 2, 29), date(2026, 12, 31)};
        int programmes = 0, continued = 0, lateNight = 0, eveningBefore = 0;
        for (int area = 0; area < areas::kAreaCount; ++area)
            for (double day : days) {
                // All areas are read on the first day; the other two days are read for area 12
                // only, which keeps the run short.
                if (day != days[0] && area != 12) continue;
                for (int band = 0; band < areas::kBandCount; ++band) {
                    const Grid g = readTable(site.pageText(area, day, band));
                    ASSERT_LT(g.rows, 64) << "area " << area << " band " << band;
                    ASSERT_LT(g.maxColumn, 64);
                    std::vector<Line> got = convert(g, band, day);
                    std::vector<Line> want = expectedLines(site, area, day, band);
                    sortLines(got);
                    sortLines(want);
                    ASSERT_EQ(got, want) << "area " << area << " band " << band;
                    programmes += static_cast<int>(got.size());
                    for (const DemoProgramme& p : site.pageProgrammes(area, day, band)) {
                        // Each condition adds 0 or 1. They count programmes begun before the
                        // page's band, those after midnight on the last band and those from the
                        // evening before on the first.
                        continued += p.start < DemoSite::bandStart(day, band) && !p.gap;
                        lateNight += band == 8 && p.start >= day + 1;
                        eveningBefore += band == 0 && p.start < day;
                    }
                }
            }
        // The pages exercise what makes the listing hard to read.
        EXPECT_GT(programmes, 5000);
        EXPECT_GT(continued, 100);
        EXPECT_GT(lateNight, 20);
        EXPECT_GT(eveningBefore, 5);
    }
}

TEST(DemoSitePages, TheRichSetIsHeavierAndLeavesThePlainPagesAlone) {
    const double day = date(2026, 12, 19);
    // The set left unnamed is the Demo one, and naming it must not change a byte.
    EXPECT_EQ(DemoSite(5).page(12, day, 4), DemoSite(5, DemoPageSet::Demo).page(12, day, 4));
    QString plain, rich;
    for (int band = 0; band < areas::kBandCount; ++band) {
        plain += DemoSite(5).pageText(20, day, band);
        rich += DemoSite(5, DemoPageSet::Rich).pageText(20, day, band);
    }
    // Multiplying before dividing keeps the integer bound close to a third more text.
    EXPECT_GT(rich.size(), plain.size() * 4 / 3);
    EXPECT_GT(rich.count(QLatin1String("<IMG")), plain.count(QLatin1String("<IMG")) * 2);
    EXPECT_GT(rich.count(QLatin1String("ROWSPAN")), plain.count(QLatin1String("ROWSPAN")));
    EXPECT_GT(rich.count(QString::fromUtf8("　")), plain.count(QString::fromUtf8("　")) * 2);
}

TEST(DemoSitePages, ShowMarkersHourWordsAndSignOffs) {
    const DemoSite site(1);
    const double day = date(2026, 12, 19);
    // The pages of two areas are joined over all bands, as no single page has to show every
    // feature.
    QString all;
    for (int band = 0; band < areas::kBandCount; ++band)
        all += site.pageText(12, day, band) + site.pageText(20, day, band);
    for (const char* img : {"/moji.gif", "/sai.gif", "/shin.gif", "/w.gif", "/n.gif"})
        EXPECT_TRUE(all.contains(QLatin1String(img))) << img;
    for (const char* text : {"深夜0時", "23時", "1時", "放送休止", "COLSPAN=2>", "プロ野球"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(text))) << text;
}

TEST(DemoSitePages, WrittenStraightIntoPageFiles) {
    const QString data = freshDir(QStringLiteral("data"));
    const DemoSite site(5);
    const double first = date(2026, 12, 19);
    QString error;
    // Two areas, two days and nine bands make 36 files; the last day is included.
    EXPECT_EQ(writeDemoPages(site, data, {12, 46}, first, first + 1, &error), 2 * 2 * 9);
    EXPECT_TRUE(error.isEmpty());
    QFile f(areas::pageFile(data, 46, first + 1, 8));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), site.page(46, first + 1, 8));
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("tokyo/table/121901tb.htm")));

    // A file standing where the page folder should be: the failure names the page.
    const QString blocked = freshDir(QStringLiteral("blocked"));
    // Opening the temporary for writing creates an empty file, which is closed again at the end of
    // the statement.
    QFile(blocked + QStringLiteral("tokyo")).open(QIODevice::WriteOnly);
    // The first page already fails, so the count is 0 and the error is the path of band 0.
    EXPECT_EQ(writeDemoPages(site, blocked, {12}, first, first, &error), 0);
    EXPECT_EQ(error, areas::pageFile(blocked, 12, first, 0));
}

// ---- Server ---------------------------------------------------------------------------------------

TEST(DemoSiteServer, MmddMeansTheNearestSuchDay) {
    // The year is picked by distance. From 15 June 2026, 31 December lies 166 days back but 199
    // ahead, so 2025 wins. For 29 February the search must go past the neighbouring years: from
    // December 2026, 2028 is nearer than 2024.
    const struct {
        double today;
        const char* mmdd;
        double expected; // 0: no such day
    } cases[] = {
        {date(2026, 12, 20), "1219", date(2026, 12, 19)},
        {date(2026, 12, 20), "0102", date(2027, 1, 2)},
        {date(2027, 1, 2), "1226", date(2026, 12, 26)},
        {date(2026, 6, 15), "1231", date(2025, 12, 31)},
        {date(2026, 12, 20), "0229", date(2028, 2, 29)},
        {date(2028, 3, 1), "0229", date(2028, 2, 29)},
        {date(2026, 12, 20), "0230", 0},
        {date(2026, 12, 20), "1301", 0},
        {date(2026, 12, 20), "12a9", 0},
        {date(2026, 12, 20), "121", 0},
    };
    for (const auto& c : cases) {
        const std::optional<double> d = DemoSiteServer::dayOfMmdd(QLatin1String(c.mmdd), c.today);
        if (c.expected == 0)
            EXPECT_FALSE(d.has_value()) << c.mmdd;
        else
            EXPECT_EQ(d.value_or(-1), c.expected) << c.mmdd;
    }
}

TEST(DemoSiteServer, ServesThePagesOfTheCurrentFortnight) {
    FakeClock clock(date(2026, 12, 20, 10, 0));
    DemoSiteServer server(9, &clock);
    ASSERT_TRUE(server.listen());
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(server.baseUrl(), QStringLiteral("http://127.0.0.1:%1/").arg(server.port()));

    // 2 January is 13 days ahead of the clock, so the server has to place the path's month and day
    // in the next year.
    const QString url = areas::pageAddress(server.baseUrl(), 12, date(2027, 1, 2), 2);
    const Fetched f = fetch(url);
    EXPECT_EQ(f.status, 200);
    EXPECT_EQ(f.body, server.site().page(12, date(2027, 1, 2), 2));
    EXPECT_EQ(f.contentType, "text/html; charset=ISO-2022-JP");
    ASSERT_EQ(server.requestCount(), 1);
    // The count can be asked for by full address here, though the recorded request below holds
    // just the path.
    EXPECT_EQ(server.requestCount(url), 1);
    EXPECT_EQ(server.requests()[0].path, QStringLiteral("/tokyo/table/010207tb.htm"));
    EXPECT_EQ(server.requests()[0].header("user-agent"), "Mozilla/3.0 (compatible)");

    // A base address with a folder of its own works too; unknown areas, bands and dates do not.
    EXPECT_EQ(fetch(server.baseUrl() + QStringLiteral("tv/nawa/table/122023tb.htm")).status, 200);
    // Each path breaks one thing: an unknown area, an hour that starts no band, a day that does
    // not exist, a missing folder and no path at all.
    for (const char* bad : {"tokio/table/122007tb.htm", "tokyo/table/122008tb.htm",
                            "tokyo/table/023007tb.htm", "tokyo/122007tb.htm", ""}) {
        const Fetched n = fetch(server.baseUrl() + QLatin1String(bad));
        EXPECT_EQ(n.status, 404) << bad;
        EXPECT_LT(n.body.size(), 66);
    }
    // One page, one page under a longer base address and the five misses: refused requests are
    // recorded too.
    EXPECT_EQ(server.requestCount(), 7);
    server.resetRequests();
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(DemoSiteServer, FaultSwitches) {
    FakeClock clock(date(2026, 12, 20, 10, 0));
    DemoSiteServer server(2, &clock);
    ASSERT_TRUE(server.listen());
    server.setOversizeBytes(3 * 1024 * 1024 + 17);
    const QString url = areas::pageAddress(server.baseUrl(), 12, date(2026, 12, 20), 6);
    const QByteArray page = server.site().page(12, date(2026, 12, 20), 6);

    server.setFault(DemoFault::NotFound);
    Fetched f = fetch(url);
    EXPECT_EQ(f.status, 404);
    EXPECT_LT(f.body.size(), 66);

    server.setFault(DemoFault::ServerError);
    f = fetch(url);
    EXPECT_EQ(f.status, 500);
    EXPECT_GE(f.body.size(), 66);

    server.setFault(DemoFault::ShortBody);
    f = fetch(url);
    EXPECT_EQ(f.status, 200);
    EXPECT_LT(f.body.size(), 66);

    server.setFault(DemoFault::DropMidBody);
    f = fetch(url);
    EXPECT_NE(f.error, QNetworkReply::NoError);
    // The failure must come from the broken connection, not from the limit in fetch.
    EXPECT_FALSE(f.timedOut);
    EXPECT_LT(f.body.size(), page.size());

    server.setFault(DemoFault::Oversized);
    f = fetch(url, 20000);
    EXPECT_EQ(f.status, 200);
    EXPECT_EQ(f.body.size(), 3 * 1024 * 1024 + 17);
    // The extra bytes follow the real page, so the reply begins like a good one.
    EXPECT_TRUE(f.body.startsWith(page));

    server.setFault(DemoFault::Stall);
    // The limit is shorter than the stall, so the timeout is the expected outcome, with nothing
    // sent before it.
    f = fetch(url, 300);
    EXPECT_TRUE(f.timedOut);
    EXPECT_TRUE(f.body.isEmpty());

    server.setFault(DemoFault::StallMidBody);
    f = fetch(url, 300);
    EXPECT_TRUE(f.timedOut);

    // A stall that ends: the page comes after all.
    server.setFault(DemoFault::Stall);
    server.setStallMs(50);
    f = fetch(url, 5000);
    EXPECT_FALSE(f.timedOut);
    EXPECT_EQ(f.body, page);

    // A switch for one path wins over the global one.
    server.setFault(DemoFault::None);
    // Tried both ways round: first a fault on one path while the rest is served, then a path set
    // to None that is served while the rest is not found.
    server.setFault(url, DemoFault::ServerError);
    EXPECT_EQ(fetch(url).status, 500);
    EXPECT_EQ(fetch(areas::pageAddress(server.baseUrl(), 12, date(2026, 12, 20), 7)).status, 200);
    server.setFault(DemoFault::NotFound);
    server.setFault(url, DemoFault::None);
    EXPECT_EQ(fetch(url).status, 200);
    server.clearFaults();
    EXPECT_EQ(fetch(areas::pageAddress(server.baseUrl(), 12, date(2026, 12, 20), 7)).status, 200);
    // Eight fetches under the global faults, counting the stall that ended, and two under the
    // path's own switch. The band 7 fetches have another address and do not count.
    EXPECT_EQ(server.requestCount(url), 10);
}

TEST(DemoSiteServer, RunsOnAThreadOfItsOwn) {
    DemoSiteThread thread(4);
    ASSERT_TRUE(thread.start());
    // No fake clock is passed to this server, so the page asked for is that of the real current
    // day.
    const double today = dt::dateOf(SystemClock().now());
    const Fetched f = fetch(areas::pageAddress(thread.baseUrl(), 27, today, 4));
    EXPECT_EQ(f.status, 200);
    // A second site with the same seed makes the same page, so the served bytes can be checked
    // without using the server's own site object from this thread.
    EXPECT_EQ(f.body, DemoSite(4).page(27, today, 4));
    EXPECT_EQ(thread.server().requestCount(), 1);
}
