// The two routes to day files (the site's table pages and its XMLTV document)
// give the same programmes; the export is valid XMLTV that the XMLTV tools
// read, and importing it gives the same day files byte for byte.
#include "data/Areas.h"
#include "data/CsvFile.h"
#include "data/qNString.h"
#include "download/DownloadRun.h"
#include "download/XmltvExport.h"
#include "download/XmltvImport.h"
#include "platform/DateTime.h"
#include "platform/HttpCli.h"
#include "platform/SjisText.h"
#include "tests/support/Dates.h"
#include "tests/support/DownloadViews.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestPaths.h"
#include "tools/DemoSite.h"
#include "tools/DemoSiteServer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <set>
#include <tuple>

namespace {

constexpr int kTokyo = 12;

using QuietView = RecordingDownloadView;

using Row = std::vector<std::string>;

std::vector<Row> readDay(const QString& path) {
    TCsvFile csv;
    csv.setCSVFlags({coDelimi, coDelStr, coLTrim, coRTrim, coStrData});
    csv.LoadFromFile(path);
    std::vector<Row> rows;
    for (int r = 0; r < csv.RecordCount(); ++r) {
        Row row;
        for (int c = 0; c < 6; ++c)
            row.push_back(csv.GetText(c, r));
        rows.push_back(row);
    }
    return rows;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Route {
    QString data = freshDir(QStringLiteral("data"));
    DaySpan span;
    FakeClock clock;
    QuietView view;
    THttpCli http;
    DownloadSettings settings;
    explicit Route(const DaySpan& s) : span(s), clock(s.first + 3.5) {
        settings.DataPath = data;
        settings.TVArea[kTokyo] = true;
        settings.XmltvArea = kTokyo;
        settings.FileSkip = false;
        settings.TimeOut = 60;
    }
    void run() {
        DownloadRun r(settings, span, clock, view, http);
        r.Run();
    }
    void fromPages(const DemoSite& site) {
        ASSERT_EQ(writeDemoPages(site, data, {kTokyo}, span.first, span.last), span.days() * 9);
        settings.NoDLL = true;
        run();
    }
    void fromXmltv(const QString& location) {
        settings.ListingSource = 1;
        settings.XmltvSource = location;
        run();
    }
    QString dayFile(double day) const { return areas::dayFile(data, kTokyo, day); }
};

// The end the site's pages carry in the detail ("(0:30)") and the image markers standing at its
// end depend on where the cell stands on the page; XMLTV carries the end as stop.
std::string detailWithoutPageEnd(std::string d) {
    static const QRegularExpression tail(QStringLiteral("(\\(\\d{1,2}:\\d\\d\\)|\\[[^\\[\\]]*\\])+$"));
    return qStringToSjis(sjisToQString(d).remove(tail));
}

const DaySpan kSpan{date(2027, 4, 10), date(2027, 4, 12)};

} // namespace

TEST(XmltvRoutes, TheSitesPagesAndItsXmltvDocumentGiveTheSameProgrammes) {
    const DemoSite site(5);
    Route pages(kSpan), xmltv(kSpan);
    pages.fromPages(site);
    const QString doc = xmltv.data + QStringLiteral("demo.xml");
    {
        QFile f(doc);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        writeDemoXmltv(site, {kTokyo}, kSpan.first - 1, kSpan.last + 1, f);
    }
    xmltv.fromXmltv(doc);
    ASSERT_FALSE(xmltv.view.statuses.isEmpty());
    EXPECT_TRUE(xmltv.view.statuses.last().startsWith(QStringLiteral("XMLTV: ")))
        << xmltv.view.statuses.last().toStdString();

    // Where a station signs off before its day ends, the site's day file ends the programme
    // before the sign-off where the next programme starts; XMLTV has its real stop.
    std::set<std::pair<std::string, std::string>> beforeSignOff;
    const QList<DemoStation> stations = site.stations(kTokyo);
    for (int k = 0; k < stations.size(); ++k) {
        const auto blocks = site.schedule(kTokyo, k, kSpan.first, kSpan.last + 2);
        for (size_t i = 0; i + 1 < blocks.size(); ++i)
            if (!blocks[i].gap && blocks[i + 1].gap)
                beforeSignOff.emplace(qStringToSjis(stations[k].name), dt::formatYmdHn(blocks[i].start));
    }

    int compared = 0, endsCompared = 0;
    for (double day = kSpan.first; day <= kSpan.last; day += 1) {
        const auto a = readDay(pages.dayFile(day)), b = readDay(xmltv.dayFile(day));
        ASSERT_EQ(a.size(), b.size()) << dt::formatYmdHn(day);
        for (size_t i = 0; i < a.size(); ++i) {
            SCOPED_TRACE(a[i][0] + " " + a[i][1] + " " + a[i][3]);
            EXPECT_EQ(a[i][0], b[i][0]);
            EXPECT_EQ(a[i][1], b[i][1]);
            EXPECT_EQ(a[i][3], b[i][3]);
            EXPECT_EQ(detailWithoutPageEnd(a[i][4]), detailWithoutPageEnd(b[i][4]));
            if (!beforeSignOff.count({a[i][0], a[i][1]})) {
                EXPECT_EQ(a[i][2], b[i][2]);
                ++endsCompared;
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 500);
    EXPECT_GT(endsCompared, compared * 9 / 10);
}

TEST(XmltvRoutes, TheDemoSiteServesItsXmltvDocumentToTheRun) {
    DemoSiteServer server(5);
    ASSERT_TRUE(server.listen());
    Route route(kSpan);
    route.clock.set(kSpan.first + 3.5);
    // The server's today is the system's: take the span around it.
    const double today = std::floor(dt::fromQDateTime(QDateTime::currentDateTime()));
    route.span = {today - 3, today + 3};
    route.fromXmltv(server.xmltvAddress(kTokyo));
    ASSERT_FALSE(route.view.statuses.isEmpty());
    EXPECT_TRUE(route.view.statuses.last().startsWith(QStringLiteral("XMLTV: ")))
        << route.view.statuses.last().toStdString();
    EXPECT_TRUE(
        route.view.statuses.filter(QRegularExpression(QStringLiteral("^Received \\d+ bytes$"))).size() > 0);
    for (double d = route.span.first; d <= route.span.last; d += 1)
        EXPECT_GT(readDay(route.dayFile(d)).size(), 100u);
    EXPECT_TRUE(QFileInfo::exists(XmltvDocumentPath(route.data, kTokyo)));
    EXPECT_EQ(server.requestCount(), 1);
    // Local-files mode reads the stored document again without a request.
    route.settings.NoDLL = true;
    route.fromXmltv(server.xmltvAddress(kTokyo));
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(route.view.statuses.last().startsWith(QStringLiteral("XMLTV: ")));
}

TEST(XmltvRoutes, ExportIsValidXmltvThatTheToolsReadAndImportsBackByteForByte) {
    const DemoSite site(5);
    Route pages(kSpan);
    pages.fromPages(site);
    const QString exported = pages.data + QStringLiteral("export.xml");
    const TXmltvExportResult e = ExportXmltvFile(pages.data, {kTokyo}, kSpan.first, kSpan.last, exported);
    ASSERT_TRUE(e.ok) << e.error.toStdString();
    EXPECT_EQ(e.dayFiles, 3);
    EXPECT_GT(e.programmes, 500);

    // Import gives the site route's day files again, byte for byte (and so does a second round).
    Route back(kSpan);
    back.fromXmltv(exported);
    for (double d = kSpan.first; d <= kSpan.last; d += 1)
        EXPECT_EQ(fileBytes(back.dayFile(d)), fileBytes(pages.dayFile(d))) << dt::formatYmdHn(d);

    if (QStandardPaths::findExecutable(QStringLiteral("tv_validate_file")).isEmpty())
        GTEST_SKIP() << "xmltv-util is not installed";
    // The tools read the DTD from Debian's copy, never from the network.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XMLTV_SUPPLEMENT"), QStringLiteral("/usr/share/xmltv"));
    QProcess validate;
    validate.setProcessEnvironment(env);
    validate.start(QStringLiteral("tv_validate_file"), {exported});
    ASSERT_TRUE(validate.waitForFinished(120000));
    EXPECT_EQ(validate.exitCode(), 0)
        << validate.readAllStandardOutput().toStdString() << validate.readAllStandardError().toStdString();

    // tv_grep --title finds the programmes whose title holds the word, as a scan of the day files does.
    const QString word = QStringLiteral("ニュース");
    const std::string key = ToUniCase(qStringToSjis(word));
    int scanned = 0;
    for (double d = kSpan.first; d <= kSpan.last; d += 1)
        for (const Row& r : readDay(pages.dayFile(d)))
            if (PosFrom(r[3], key, 1) > 0) ++scanned;
    ASSERT_GT(scanned, 5);
    QProcess grep;
    grep.setProcessEnvironment(env);
    grep.start(QStringLiteral("tv_grep"), {QStringLiteral("--title"), word, exported});
    ASSERT_TRUE(grep.waitForFinished(120000));
    ASSERT_EQ(grep.exitCode(), 0) << grep.readAllStandardError().toStdString();
    QXmlStreamReader found(grep.readAllStandardOutput());
    int grepped = 0;
    while (!found.atEnd())
        if (found.readNext() == QXmlStreamReader::StartElement && found.name() == QLatin1String("programme"))
            ++grepped;
    EXPECT_FALSE(found.hasError()) << found.errorString().toStdString();
    EXPECT_EQ(grepped, scanned);
}

TEST(XmltvRoutes, ARefusedStalledOrBrokenDocumentLeavesTheDayFilesAndTheStoredDocumentAlone) {
    DemoSiteServer server(5);
    ASSERT_TRUE(server.listen());
    const double today = std::floor(dt::fromQDateTime(QDateTime::currentDateTime()));
    Route route(kSpan);
    route.span = {today - 1, today + 1};
    route.fromXmltv(server.xmltvAddress(kTokyo));
    const QByteArray day = fileBytes(route.dayFile(today)),
                     stored = fileBytes(XmltvDocumentPath(route.data, kTokyo));
    ASSERT_FALSE(day.isEmpty());
    // Each fault's day file is rewritten as a marker, so a run that touched it would show.
    const QByteArray marker = "\"old\",\"2000/01/01 10:00\",\"2000/01/01 11:00\",\"OLD\",\"\",\"000000\"\r\n";
    struct Case {
        DemoFault fault;
        const char* status;
    } cases[] = {
        {DemoFault::NotFound, "Failed : 404 "},
        {DemoFault::ServerError, "Failed : 500 "},
        {DemoFault::Stall, "Failed : 404 Connection aborted on request"},
        {DemoFault::DropMidBody, "Failed : "},
        {DemoFault::StallMidBody, "Failed : 404 Connection aborted on request"},
    };
    route.settings.TimeOut = 1;
    for (const Case& c : cases) {
        {
            QFile f(route.dayFile(today));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(marker);
        }
        server.setFault(c.fault);
        route.fromXmltv(server.xmltvAddress(kTokyo));
        EXPECT_TRUE(route.view.statuses.last().startsWith(QLatin1String(c.status)))
            << c.status << " / " << route.view.statuses.last().toStdString();
        EXPECT_EQ(fileBytes(route.dayFile(today)), marker) << c.status;
        EXPECT_EQ(fileBytes(XmltvDocumentPath(route.data, kTokyo)), stored) << c.status;
        EXPECT_TRUE(
            QDir(areas::areaFolder(route.data, kTokyo)).entryList({QStringLiteral("*.part")}).isEmpty());
    }
}

namespace {

// The export reads a day file by its columns: a line without a readable end has no stop,
// one without a readable start no programme (its station is still a channel), and an empty
// line names nothing.
TEST(XmltvExport, ReadsTheDayFileByItsColumns) {
    const QString data = freshDir(QStringLiteral("columns"));
    const double day = date(2026, 5, 9);
    const QString path = areas::dayFile(data, kTokyo, day);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        qStringToSjis(
            QStringLiteral("\"Ａ局\",\"2026/05/09 20:00\",\"2026/05/09 21:00\",\"題\",\"詳細\",\"000001\"\r\n"
                           "\r\n"
                           "\"Ｂ局\",\"2026/05/09 21:00\",\"\",\"終わり不明\",\"\",\"000002\"\r\n"
                           "\"Ｃ局\",\"不明\",\"\",\"始まり不明\",\"\",\"000003\"\r\n"))
            .c_str());
    f.close();
    QByteArray xml;
    QBuffer out(&xml);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    const TXmltvExportResult r = ExportXmltv(data, {kTokyo}, day, day, out);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.channels, 3);
    EXPECT_EQ(r.programmes, 2);
    QXmlStreamReader x(xml);
    QStringList starts, stops, episodes;
    while (!x.atEnd())
        if (x.readNext() == QXmlStreamReader::StartElement) {
            if (x.name() == QLatin1String("programme")) {
                starts << x.attributes().value(QLatin1String("start")).toString();
                stops << x.attributes().value(QLatin1String("stop")).toString();
            }
            if (x.name() == QLatin1String("episode-num")) episodes << x.readElementText();
        }
    ASSERT_EQ(starts.size(), 2);
    EXPECT_FALSE(stops[0].isEmpty());
    EXPECT_EQ(stops[0], starts[1]) << "Ａ局 ends at 21:00, when Ｂ局's programme starts";
    EXPECT_TRUE(stops[1].isEmpty()) << "an end that cannot be read gives no stop";
    EXPECT_EQ(episodes, (QStringList{QStringLiteral("20260509.000001"), QStringLiteral("20260509.000002")}));
}

} // namespace
