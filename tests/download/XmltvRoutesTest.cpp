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
#include "tests/support/MachineZone.h"
#include "tests/support/TestPaths.h"
#include "tools/DemoSite.h"
#include "tools/DemoSiteServer.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QXmlStreamReader>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace {

// Serves both as the index into settings.TVArea and as the area number from which areas::dayFile
// and XmltvDocumentPath find their files, so the two must stay the same value.
constexpr int kTokyo = 12;

using QuietView = RecordingDownloadView;

using Row = std::vector<std::string>;

// Gives a day file as rows of text still in Shift-JIS. The columns the tests rely on are 0
// station, 1 start, 2 end, 3 title and 4 detail; start and end read like "2026/05/09 20:00".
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

// A file that cannot be opened gives the same empty array as an empty file, so a test that needs
// the file to exist has to check for that itself.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One data folder with the clock, view, HTTP client and settings for runs on it. These outlive a
// single run, so a test can run the same Route again after changing a setting or the span; what
// fromPages and fromXmltv set also stays set.
struct Route {
    QString data = freshDir(QStringLiteral("data"));
    DaySpan span;
    FakeClock clock;
    QuietView view;
    THttpCli http;
    DownloadSettings settings;
    // Times count in days, so 3.5 is noon on the fourth day counted from the span's first: for 10
    // to 12 April the clock stands at noon on 13 April, past the span.
    explicit Route(const DaySpan& s) : span(s), clock(s.first + 3.5) {
        settings.DataPath = data;
        settings.TVArea[kTokyo] = true;
        settings.XmltvArea = kTokyo;
        settings.FileSkip = false;
        // Roomy, so that good runs are not cut off; the tests of failures lower it to 1 once their
        // good run is done.
        settings.TimeOut = 60;
    }
    // What ended the run as an error (empty: nothing), whether the time limit did, and its counts.
    QString error;
    bool timedOut = false;
    DownloadTally tally;
    // Makes a new DownloadRun from the current settings and span, and keeps its outcome in error,
    // timedOut and tally, which the next run overwrites.
    void run() {
        // Stands outside the try block because timedOut() and tally() are still read after Run()
        // has thrown.
        DownloadRun r(settings, span, clock, view, http);
        // Without this a good run on a reused Route would still show the error of the run before.
        error.clear();
        try {
            r.Run();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        timedOut = r.timedOut();
        tally = r.tally();
    }
    // Writes the site's pages into the data folder, nine for each day of the span, and runs on
    // them as local files. A failed ASSERT here leaves this function alone; the calling test goes
    // on.
    void fromPages(const DemoSite& site) {
        ASSERT_EQ(writeDemoPages(site, data, {kTokyo}, span.first, span.last), span.days() * 9);
        settings.NoDLL = true;
        run();
    }
    // The location may be a file path, a pipe's path or an http address; the same setting takes
    // each of them.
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
    // Takes off a whole run of such marks, but only at the very end: "text[A](0:30)[B]" becomes
    // "text", while "text[A]more" stays as it is.
    static const QRegularExpression tail(QStringLiteral("(\\(\\d{1,2}:\\d\\d\\)|\\[[^\\[\\]]*\\])+$"));
    // The match runs on a QString because the second byte of a Shift-JIS character can have the
    // value of "[" or "]", so a match on the raw bytes could cut a character in two.
    return qStringToSjis(sjisToQString(d).remove(tail));
}

// Both ends belong to the span, which makes three day files; the loops therefore run to <= last.
const DaySpan kSpan{date(2027, 4, 10), date(2027, 4, 12)};

} // namespace

TEST(XmltvRoutes, TheSitesPagesAndItsXmltvDocumentGiveTheSameProgrammes) {
    const DemoSite site(5);
    // Each route has its own Route object, so neither run can find the day files of the other.
    Route pages(kSpan), xmltv(kSpan);
    pages.fromPages(site);
    const QString doc = xmltv.data + QStringLiteral("demo.xml");
    {
        // The inner block closes the file, and so flushes it, before the run opens it by name.
        QFile f(doc);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One day more on either side, so that programmes running across the edges of the span are
        // in the document.
        writeDemoXmltv(site, {kTokyo}, kSpan.first - 1, kSpan.last + 1, f);
    }
    xmltv.fromXmltv(doc);
    // Has to stop the test here, since last() on an empty list is not allowed.
    ASSERT_FALSE(xmltv.view.statuses.isEmpty());
    EXPECT_TRUE(xmltv.view.statuses.last().startsWith(QStringLiteral("XMLTV: ")))
        << xmltv.view.statuses.last().toStdString();

    // Where a station signs off before its day ends, the site's day file ends the programme
    // before the sign-off where the next programme starts; XMLTV has its real stop.
    std::set<std::pair<std::string, std::string>> beforeSignOff;
    const QList<DemoStation> stations = site.stations(kTokyo);
    for (int k = 0; k < stations.size(); ++k) {
        // Goes two days past the span, so that a block late on the last day still has its
        // successor in the list and a sign-off after it is seen.
        const auto blocks = site.schedule(kTokyo, k, kSpan.first, kSpan.last + 2);
        // Written as i + 1 < size() because size() - 1 would wrap round to a huge number for an
        // empty schedule. The keys put in have the same form as columns 0 and 1 of a day file, so
        // the rows below can be looked up directly.
        for (size_t i = 0; i + 1 < blocks.size(); ++i)
            if (!blocks[i].gap && blocks[i + 1].gap)
                beforeSignOff.emplace(qStringToSjis(stations[k].name), dt::formatYmdHn(blocks[i].start));
    }

    // Counted so that the test cannot pass by comparing nothing, or by leaving out too many ends.
    int compared = 0, endsCompared = 0;
    for (double day = kSpan.first; day <= kSpan.last; day += 1) {
        const auto a = readDay(pages.dayFile(day)), b = readDay(xmltv.dayFile(day));
        // Must stop the test on a difference, because the loop below indexes b by the size of a.
        ASSERT_EQ(a.size(), b.size()) << dt::formatYmdHn(day);
        for (size_t i = 0; i < a.size(); ++i) {
            SCOPED_TRACE(a[i][0] + " " + a[i][1] + " " + a[i][3]);
            EXPECT_EQ(a[i][0], b[i][0]);
            EXPECT_EQ(a[i][1], b[i][1]);
            EXPECT_EQ(a[i][3], b[i][3]);
            EXPECT_EQ(detailWithoutPageEnd(a[i][4]), detailWithoutPageEnd(b[i][4]));
            // The end is compared for every programme except those that stand right before a
            // sign-off, where the two routes differ by design.
            if (!beforeSignOff.count({a[i][0], a[i][1]})) {
                EXPECT_EQ(a[i][2], b[i][2]);
                ++endsCompared;
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 500);
    // More than nine tenths of the rows must have had their ends compared: with 600 rows that is
    // at least 541.
    EXPECT_GT(endsCompared, compared * 9 / 10);
}

TEST(XmltvRoutes, TheDemoSiteServesItsXmltvDocumentToTheRun) {
    DemoSiteServer server(5);
    ASSERT_TRUE(server.listen());
    Route route(kSpan);
    route.clock.set(kSpan.first + 3.5);
    // The server's today is Japan's: take the span around it.
    const double today = std::floor(dt::japanNow());
    // Replaces the span given to the constructor, which works because run() reads it only when it
    // starts. Three days either side of today make seven day files.
    route.span = {today - 3, today + 3};
    route.fromXmltv(server.xmltvAddress(kTokyo));
    ASSERT_FALSE(route.view.statuses.isEmpty());
    EXPECT_TRUE(route.view.statuses.last().startsWith(QStringLiteral("XMLTV: ")))
        << route.view.statuses.last().toStdString();
    // This status carries a byte count, which shows that the document came in as a download.
    EXPECT_TRUE(
        route.view.statuses.filter(QRegularExpression(QStringLiteral("^Received \\d+ bytes$"))).size() > 0);
    for (double d = route.span.first; d <= route.span.last; d += 1)
        EXPECT_GT(readDay(route.dayFile(d)).size(), 100u);
    EXPECT_TRUE(QFileInfo::exists(XmltvDocumentPath(route.data, kTokyo)));
    // One request has to do for the whole span, not one for each day.
    EXPECT_EQ(server.requestCount(), 1);
    // Local-files mode reads the stored document again without a request.
    route.settings.NoDLL = true;
    route.fromXmltv(server.xmltvAddress(kTokyo));
    // Still one after the second run, although that run was given the server's address again.
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(route.view.statuses.last().startsWith(QStringLiteral("XMLTV: ")));
}

TEST(XmltvRoutes, ExportIsValidXmltvThatTheToolsReadAndImportsBackByteForByte) {
    const DemoSite site(5);
    Route pages(kSpan);
    pages.fromPages(site);
    const QString exported = pages.data + QStringLiteral("export.xml");
    const XmltvExportResult e = ExportXmltvFile(pages.data, {kTokyo}, kSpan.first, kSpan.last, exported);
    ASSERT_TRUE(e.ok) << e.error.toStdString();
    EXPECT_EQ(e.dayFiles, 3);
    EXPECT_GT(e.programmes, 500);

    // Import gives the site route's day files again, byte for byte (and so does a second round).
    Route back(kSpan);
    // Runs in a data folder of its own, so the day files compared below can come only from the
    // exported document.
    back.fromXmltv(exported);
    for (double d = kSpan.first; d <= kSpan.last; d += 1)
        EXPECT_EQ(fileBytes(back.dayFile(d)), fileBytes(pages.dayFile(d))) << dt::formatYmdHn(d);

    // The round trip has been checked by now, so a machine without the tools skips only the checks
    // that need them; GTEST_SKIP also returns from the test.
    if (QStandardPaths::findExecutable(QStringLiteral("tv_validate_file")).isEmpty())
        GTEST_SKIP() << "xmltv-util is not installed";
    // The tools read the DTD from Debian's copy, never from the network.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XMLTV_SUPPLEMENT"), QStringLiteral("/usr/share/xmltv"));
    QProcess validate;
    validate.setProcessEnvironment(env);
    validate.start(QStringLiteral("tv_validate_file"), {exported});
    // False if the program did not start or did not end within two minutes; the exit code says
    // something only after this has held.
    ASSERT_TRUE(validate.waitForFinished(120000));
    EXPECT_EQ(validate.exitCode(), 0)
        << validate.readAllStandardOutput().toStdString() << validate.readAllStandardError().toStdString();

    // tv_grep --title finds the programmes whose title holds the word, as a scan of the day files does.
    const QString word = QStringLiteral("ニュース");
    // The day files hold Shift-JIS, so the word is converted and put through ToUniCase for the
    // scan, while tv_grep gets it as it stands.
    const std::string key = ToUniCase(qStringToSjis(word));
    // This counts rows and tv_grep counts programme elements, and the export writes a programme
    // that stands in two day files once. The two numbers therefore agree as long as no matching
    // programme crosses from one day file into the next; keep that in mind when changing the span
    // or the word.
    int scanned = 0;
    for (double d = kSpan.first; d <= kSpan.last; d += 1)
        for (const Row& r : readDay(pages.dayFile(d)))
            if (PosFrom(r[3], key, 1) > 0) ++scanned;
    // Without some hits, two counts of zero would pass as agreement.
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
    // atEnd() also turns true when the parser meets an error, so the loop alone does not show that
    // the output was read to its end.
    EXPECT_FALSE(found.hasError()) << found.errorString().toStdString();
    EXPECT_EQ(grepped, scanned);
}

TEST(XmltvRoutes, ARefusedStalledOrBrokenDocumentLeavesTheDayFilesAndTheStoredDocumentAlone) {
    DemoSiteServer server(5);
    ASSERT_TRUE(server.listen());
    const double today = std::floor(dt::japanNow());
    Route route(kSpan);
    route.span = {today - 1, today + 1};
    route.fromXmltv(server.xmltvAddress(kTokyo));
    // The first run is a good one and supplies the stored document that each fault below has to
    // leave as it is.
    const QByteArray day = fileBytes(route.dayFile(today)),
                     stored = fileBytes(XmltvDocumentPath(route.data, kTokyo));
    // fileBytes gives an empty array for a missing file, so this shows that the good run really
    // wrote the day file.
    ASSERT_FALSE(day.isEmpty());
    // Each fault's day file is rewritten as a marker, so a run that touched it would show.
    const QByteArray marker = "\"old\",\"2000/01/01 10:00\",\"2000/01/01 11:00\",\"OLD\",\"\",\"000000\"\r\n";
    // What a fault must lead to: how the last status begins, and whether the time limit is what
    // ended the run. DropMidBody fixes only "Failed : ", so its cause is left open.
    struct Case {
        DemoFault fault;
        const char* status;
        bool timeLimit;
    } cases[] = {
        {DemoFault::NotFound, "Failed : 404 ", false},
        {DemoFault::ServerError, "Failed : 500 ", false},
        {DemoFault::Stall, "Failed : 404 Connection aborted on request", true},
        {DemoFault::DropMidBody, "Failed : ", false},
        {DemoFault::StallMidBody, "Failed : 404 Connection aborted on request", true},
    };
    // Lowered only after the good run, so that the two stalls end quickly and the run that sets
    // the scene is not cut short.
    route.settings.TimeOut = 1;
    for (const Case& c : cases) {
        {
            // Written anew for each fault, so every case starts from the same bytes; the block
            // closes the file before the run starts.
            QFile f(route.dayFile(today));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(marker);
        }
        server.setFault(c.fault);
        route.fromXmltv(server.xmltvAddress(kTokyo));
        EXPECT_TRUE(route.view.statuses.last().startsWith(QLatin1String(c.status)))
            << c.status << " / " << route.view.statuses.last().toStdString();
        // Each once ended the run as finished, with nothing failed.
        EXPECT_EQ(route.timedOut, c.timeLimit) << c.status;
        // A run ended by the time limit has no error text and any other failure must have one, so
        // the expected value is the time limit flag itself.
        EXPECT_EQ(route.error.isEmpty(), c.timeLimit) << c.status << " / " << route.error.toStdString();
        EXPECT_EQ(route.tally.failed, 1) << c.status;
        EXPECT_EQ(route.tally.dayFiles, 0) << c.status;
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
    // Four lines make up the file: one complete, one empty, one without an end and one whose start
    // is no time.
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
    // f stays in scope, so without this the text could still sit in its buffer when the export
    // opens the file.
    f.close();
    QByteArray xml;
    QBuffer out(&xml);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    const XmltvExportResult r = ExportXmltv(data, {kTokyo}, day, day, out);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // Every station counts as a channel, including the one whose only line has no readable start;
    // that line is the one missing from the programmes.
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
            // Has to come last in the loop body, because readElementText moves the reader on to
            // the closing tag.
            if (x.name() == QLatin1String("episode-num")) episodes << x.readElementText();
        }
    ASSERT_EQ(starts.size(), 2);
    EXPECT_FALSE(stops[0].isEmpty());
    EXPECT_EQ(stops[0], starts[1]) << "Ａ局 ends at 21:00, when Ｂ局's programme starts";
    EXPECT_TRUE(stops[1].isEmpty()) << "an end that cannot be read gives no stop";
    // Joins the date of the day file and the line's last column: "000001" in the file of 9 May
    // 2026 becomes "20260509.000001".
    EXPECT_EQ(episodes, (QStringList{QStringLiteral("20260509.000001"), QStringLiteral("20260509.000002")}));

    // The day file's times are Japan's, and so is the offset written, whatever the machine's zone.
    for (const char* zone : kMachineZones) {
        // Holds for one turn of the loop. An export that went through the machine's own zone would
        // write another hour or offset than 20:00 at +0900.
        const MachineZone machine(zone);
        QByteArray again;
        QBuffer o(&again);
        ASSERT_TRUE(o.open(QIODevice::WriteOnly));
        ASSERT_TRUE(ExportXmltv(data, {kTokyo}, day, day, o).ok);
        EXPECT_TRUE(again.contains("start=\"20260509200000 +0900\"")) << zone;
        EXPECT_TRUE(again.contains("stop=\"20260509210000 +0900\"")) << zone;
    }
}

} // namespace

namespace {

// Answers every request with the same bytes as they stand, then closes the connection.
class CannedServer : public QObject {
public:
    // The server lives in the test's own thread, so it accepts and answers only while the run
    // under test keeps the event loop turning. Port 0 lets the system choose a free port, which
    // url() then reads back.
    CannedServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so they are
            // taken until none is left.
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // The blank line ends the head of a request; nothing is sent before it has
                    // been read.
                    if (!s->readAll().contains("\r\n\r\n")) return;
                    ++requests;
                    // Sends what answer holds at this moment, so a test changes the reply by
                    // assigning to it between runs.
                    s->write(answer);
                    // Closes only after the bytes still waiting have been written, so even a large
                    // document goes out whole.
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    // The redirect loop case sends the client back to this same path, so the two have to match.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/12.xml").arg(m_server.serverPort()); }
    QByteArray answer;
    int requests = 0;

private:
    QTcpServer m_server;
};

// headers must be empty or end each line with CRLF, because the Connection line follows directly.
// No length is added, which lets a case give a wrong one or none.
QByteArray answer(const QByteArray& status, const QByteArray& headers, const QByteArray& body) {
    return "HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\n\r\n" + body;
}

// The length is simply what the caller says and need not fit the body: the short body case
// announces the full size and sends half.
QByteArray withLength(qsizetype length) {
    return "Content-Length: " + QByteArray::number(length) + "\r\n";
}

// The process's highest memory use so far, in kilobytes on Linux. It does not go down again, so a
// difference of two readings shows only growth beyond the earlier peak.
long peakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

// Each of these once ended the run as finished with nothing failed, and a redirect to a local
// file or a short body replaced the stored document.
TEST(XmltvRoutes, EveryFailedImportEndsTheRunWithItsCauseAndLeavesDayFilesAndStoredDocumentAlone) {
    const DemoSite site(5);
    Route route(kSpan);
    QByteArray good;
    {
        QBuffer b(&good);
        b.open(QIODevice::WriteOnly);
        writeDemoXmltv(site, {kTokyo}, kSpan.first, kSpan.last, b);
    }
    CannedServer server;
    server.answer = answer("200 OK", withLength(good.size()), good);
    route.fromXmltv(server.url());
    // The cases below need this good run: it stores the document they compare with and creates the
    // folder for the marker files.
    ASSERT_TRUE(route.error.isEmpty()) << route.error.toStdString();
    EXPECT_EQ(route.tally.fetched, 1);
    EXPECT_EQ(route.tally.dayFiles, 3);
    const QString stored = XmltvDocumentPath(route.data, kTokyo);
    ASSERT_EQ(fileBytes(stored), good);
    const QByteArray marker = "\"old\",\"2000/01/01 10:00\",\"2000/01/01 11:00\",\"OLD\",\"\",\"000000\"\r\n";

    const QString dir = freshDir(QStringLiteral("sources"));
    const QString fifo = dir + QStringLiteral("guide.fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A million opening tags of three bytes each and no closing one, about 3 MB. The reader has to
    // give up on the depth rather than follow the nesting down.
    QByteArray deep = "<?xml version=\"1.0\"?>\n<tv>";
    deep += QByteArray("<a>").repeated(1000000);

    enum Source { Http, File, NoDll };
    // For a File case, empty served bytes mean that no file is written at all, which is how the
    // missing file comes about.
    struct Case {
        const char* name;
        Source source;
        QByteArray served; // the server's answer, or the file's bytes
        const char* cause; // in the run's error; nullptr: the time limit ends it
    };
    // The truncated document and the short body differ in who has to notice. The first announces
    // the 5000 bytes it sends, so the transfer is complete and the XML parser meets the break; the
    // second announces more than it sends, so the transfer itself has to fail. The chunked answer
    // gives its size in hexadecimal and lacks the closing chunk of size zero.
    const Case cases[] = {
        {"missing file", File, {}, "No such file or directory"},
        {"truncated document", Http, answer("200 OK", withLength(5000), good.left(5000)), "XMLTV: line "},
        {"HTTP 500", Http, answer("500 Internal Server Error", withLength(4), "oops"), "500 Internal"},
        {"redirect to /etc/passwd", Http, answer("302 Found", "Location: file:///etc/passwd\r\n", {}),
         "refused"},
        {"redirect to data", Http, answer("302 Found", "Location: data:text/xml;base64,PHR2Lz4=\r\n", {}),
         "refused"},
        {"redirect to a fifo", Http,
         answer("302 Found", "Location: file://" + QFile::encodeName(fifo) + "\r\n", {}), "refused"},
        {"redirect loop", Http, answer("302 Found", "Location: /12.xml\r\n", {}), "Too many redirects"},
        {"short body", Http, answer("200 OK", withLength(good.size()), good.left(good.size() / 2)),
         " from http://127.0.0.1:"},
        {"chunks without the last one", Http,
         answer("200 OK", "Transfer-Encoding: chunked\r\n",
                QByteArray::number(good.size() / 2, 16) + "\r\n" + good.left(good.size() / 2) + "\r\n"),
         " from http://127.0.0.1:"},
        {"nesting of a million", File, deep, "nested deeper than 64"},
        {"fifo without writer", File, {}, nullptr},
    };
    route.settings.TimeOut = 1;
    for (const Case& c : cases) {
        // Puts the marker in all three day files, so a run that wrote even one of them before
        // failing would show.
        for (double d = kSpan.first; d <= kSpan.last; d += 1) {
            QFile f(route.dayFile(d));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(marker);
        }
        QString source = server.url();
        if (c.source == File) {
            // The pipe is chosen by the case's name, which must begin with "fifo"; a File case
            // with any other name uses doc.xml.
            source = QString::fromLatin1(c.name).startsWith(QLatin1String("fifo"))
                         ? fifo
                         : dir + QStringLiteral("doc.xml");
            // Removes what an earlier File case left, so that a missing file is missing wherever
            // its case stands in the table.
            QFile::remove(dir + QStringLiteral("doc.xml"));
            if (!c.served.isEmpty()) {
                QFile f(source);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(c.served);
            }
        } else {
            server.answer = c.served;
        }
        const long before = peakKb();
        QElapsedTimer t;
        t.start();
        route.fromXmltv(source);
        // Leaves room above the limit of 1 set before the loop, yet fails if a run waits on the
        // pipe or follows redirects without end.
        EXPECT_LT(t.elapsed(), 4000) << c.name;
        // A failure with a cause must end as an error before the time limit; only the pipe that
        // nobody writes to ends by the limit, and then without error text.
        if (c.cause) {
            EXPECT_FALSE(route.timedOut) << c.name;
            EXPECT_TRUE(route.error.contains(QLatin1String(c.cause)))
                << c.name << ": " << route.error.toStdString();
        } else {
            EXPECT_TRUE(route.timedOut) << c.name << ": " << route.error.toStdString();
            EXPECT_TRUE(route.error.isEmpty()) << c.name << ": " << route.error.toStdString();
        }
        EXPECT_EQ(route.tally.dayFiles, 0) << c.name;
        for (double d = kSpan.first; d <= kSpan.last; d += 1)
            EXPECT_EQ(fileBytes(route.dayFile(d)), marker) << c.name;
        EXPECT_EQ(fileBytes(stored), good) << c.name;
        EXPECT_TRUE(
            QDir(areas::areaFolder(route.data, kTokyo)).entryList({QStringLiteral("*.part")}).isEmpty())
            << c.name;
#if !defined(__SANITIZE_ADDRESS__)
        // 100 * 1024 kilobytes are 100 MB. AddressSanitizer's own bookkeeping raises memory use,
        // so the limit is not applied in such a build.
        EXPECT_LT(peakKb() - before, 100 * 1024) << c.name;
#else
        (void)before;
#endif
    }
}

TEST(XmltvRoutes, AStallingPipeAndAnUnwritableDataFolderEndTheRunAndTouchNothing) {
    Route route(kSpan);
    const QString dir = freshDir(QStringLiteral("sources"));
    const QString fifo = dir + QStringLiteral("guide.fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The run closes its end of the pipe when it stops. A write after that would raise SIGPIPE and
    // kill the whole test program; ignored, it merely fails.
    const auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Opening a pipe for writing waits until somebody opens it for reading, so this needs its
        // own thread, and the join below relies on the run having opened the pipe.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
        if (fd < 0) return;
        const QByteArray head =
            "<?xml version=\"1.0\"?>\n<tv><channel id=\"a\"><display-name>A</display-name>";
        (void)!::write(fd, head.constData(), static_cast<size_t>(head.size()));
        // Keeps the write end open after an unfinished document. Closing it would give the reader
        // an end of file, and the case would be a truncated document instead of a stall.
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::close(fd);
    });
    route.settings.TimeOut = 1;
    QElapsedTimer t;
    t.start();
    route.fromXmltv(fifo);
    // Must be set before the join, or the writer would go on sleeping and the join would not
    // return.
    done = true;
    writer.join();
    std::signal(SIGPIPE, oldPipe);
    EXPECT_LT(t.elapsed(), 4000);
    EXPECT_TRUE(route.timedOut);
    EXPECT_TRUE(route.error.isEmpty()) << route.error.toStdString();
    EXPECT_EQ(route.tally.dayFiles, 0);

    // A data folder that cannot be written (its area folder is a file, which stops root too): the
    // document reads, no day file can be stored.
    const DemoSite site(5);
    const QString doc = dir + QStringLiteral("demo.xml");
    {
        QFile f(doc);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        writeDemoXmltv(site, {kTokyo}, kSpan.first, kSpan.last, f);
    }
    const QString area = areas::areaFolder(route.data, kTokyo);
    // The folder has to go first, because a file of the same name cannot be created beside it.
    QDir(area).removeRecursively();
    {
        // cleanPath takes off a closing slash, with which the path could name only a folder.
        QFile blocker(QDir::cleanPath(area));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.write("in the way");
    }
    route.fromXmltv(doc);
    EXPECT_TRUE(route.error.startsWith(QStringLiteral("XMLTV: Cannot "))) << route.error.toStdString();
    EXPECT_EQ(route.tally.dayFiles, 0);
    // The file in the way must still hold its own bytes: a run may not clear it away to make room.
    EXPECT_EQ(fileBytes(QDir::cleanPath(area)), "in the way");
}

// The export renamed its temporary file over any target, so "/XMLTV /dev/full" as root replaced the
// device with a regular file, and a write error of a device went unseen.
TEST(XmltvExport, ATargetThatIsNoRegularFileIsWrittenThroughAndNeverReplaced) {
    const DemoSite site(5);
    Route pages(kSpan);
    pages.fromPages(site);
    // The file type bits of a path, or 0 if stat fails, so a target that has vanished matches none
    // of the expected types.
    auto kind = [](const QString& p) {
        struct stat st {};
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0u;
    };

    // On Linux every write to this device fails for lack of space, which shows whether the export
    // reports write errors.
    if (QFileInfo::exists(QStringLiteral("/dev/full"))) {
        const XmltvExportResult full =
            ExportXmltvFile(pages.data, {kTokyo}, kSpan.first, kSpan.last, QStringLiteral("/dev/full"));
        EXPECT_FALSE(full.ok);
        EXPECT_TRUE(full.error.startsWith(QStringLiteral("cannot write /dev/full: ")))
            << full.error.toStdString();
        // Still a character device, so the export did not put a regular file in its place.
        EXPECT_EQ(kind(QStringLiteral("/dev/full")), static_cast<unsigned>(S_IFCHR));
    }

    const QString fifo = freshDir(QStringLiteral("export")) + QStringLiteral("out.fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Nobody reads it: refused at once rather than waited on.
    QElapsedTimer t;
    t.start();
    const XmltvExportResult unread = ExportXmltvFile(pages.data, {kTokyo}, kSpan.first, kSpan.last, fifo);
    EXPECT_FALSE(unread.ok);
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_EQ(kind(fifo), static_cast<unsigned>(S_IFIFO));

    // A reader gets the whole document through the pipe, as the file would hold it.
    QByteArray received;
    // The export may start only once the read end is open; before that it would be refused like
    // the one above.
    std::atomic<bool> opened{false};
    std::thread reader([&] {
        // With O_NONBLOCK the open returns at once although no writer is there yet. The flag is
        // taken off again afterwards, so that later reads wait for data while a writer holds the
        // pipe.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        // Set before fd is checked, so the waiting loop in the main thread ends even if the open
        // failed.
        opened = true;
        if (fd < 0) return;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        char buf[65536];
        // Waits for the writer, then reads to its end.
        for (int idle = 0; idle < 500;) {
            // A result of 0 means that no writer has the pipe open. Before the first byte the
            // writer is still to come; after it, the writer has finished and the document is
            // complete.
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                received.append(buf, n);
                idle = 0;
            } else if (n == 0 && !received.isEmpty()) {
                break;
            } else {
                // Gives up after 500 empty turns of 10 ms, about five seconds, so a writer that
                // does not come cannot hold up the join for good.
                ++idle;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        ::close(fd);
    });
    while (!opened)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const XmltvExportResult piped = ExportXmltvFile(pages.data, {kTokyo}, kSpan.first, kSpan.last, fifo);
    // received is filled by the reader thread without a lock, so it may be looked at only after
    // this.
    reader.join();
    EXPECT_TRUE(piped.ok) << piped.error.toStdString();
    EXPECT_EQ(kind(fifo), static_cast<unsigned>(S_IFIFO));
    const QString file = pages.data + QStringLiteral("export.xml");
    // The same export to a regular file is the yardstick for the bytes that came through the pipe.
    ASSERT_TRUE(ExportXmltvFile(pages.data, {kTokyo}, kSpan.first, kSpan.last, file).ok);
    EXPECT_EQ(received, fileBytes(file));
}

// A programme across the listing-day change stands in two day files; the export wrote it twice,
// which the XMLTV tools take for overlapping programmes.
TEST(XmltvRoutes, AFortnightExportsEachProgrammeOnceAndImportsBackByteForByte) {
    const DemoSite site(5);
    const DaySpan span{date(2027, 4, 10), date(2027, 4, 23)};
    Route pages(span);
    pages.fromPages(site);
    const QString exported = pages.data + QStringLiteral("fortnight.xml");
    const XmltvExportResult e = ExportXmltvFile(pages.data, {kTokyo}, span.first, span.last, exported);
    ASSERT_TRUE(e.ok) << e.error.toStdString();
    EXPECT_EQ(e.dayFiles, 14);
    // Counts the rows of all fourteen files, so a programme that stands in two of them counts
    // twice here and once in e.programmes.
    int lines = 0;
    for (double d = span.first; d <= span.last; d += 1)
        lines += static_cast<int>(readDay(pages.dayFile(d)).size());
    EXPECT_LT(e.programmes, lines) << "some programmes stand in two day files";

    std::set<std::pair<QString, QString>> seen;
    QFile f(exported);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&f);
    int programmes = 0;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("programme")) {
            ++programmes;
            const auto key = std::make_pair(xml.attributes().value(QLatin1String("channel")).toString(),
                                            xml.attributes().value(QLatin1String("start")).toString());
            // insert reports false for a pair already present: the same channel and start twice is
            // a programme written twice.
            EXPECT_TRUE(seen.insert(key).second)
                << key.first.toStdString() << " " << key.second.toStdString();
        }
    EXPECT_EQ(programmes, e.programmes);

    // The import has to put a programme that crosses the day change back into both day files,
    // although the document holds it once; otherwise the bytes below would differ.
    Route back(span);
    back.fromXmltv(exported);
    ASSERT_TRUE(back.error.isEmpty()) << back.error.toStdString();
    EXPECT_EQ(back.tally.dayFiles, 14);
    for (double d = span.first; d <= span.last; d += 1)
        EXPECT_EQ(fileBytes(back.dayFile(d)), fileBytes(pages.dayFile(d))) << dt::formatYmdHn(d);

    if (QStandardPaths::findExecutable(QStringLiteral("tv_sort")).isEmpty())
        GTEST_SKIP() << "xmltv-util is not installed";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XMLTV_SUPPLEMENT"), QStringLiteral("/usr/share/xmltv"));
    // tv_sort writes to a file of its own, so tv_validate_file still reads the export as it was
    // written.
    for (const QStringList& command :
         {QStringList{QStringLiteral("tv_sort"), QStringLiteral("--duplicate-error"),
                      QStringLiteral("--output"), pages.data + QStringLiteral("sorted.xml"), exported},
          QStringList{QStringLiteral("tv_validate_file"), exported}}) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(command.first(), command.mid(1));
        ASSERT_TRUE(p.waitForFinished(180000));
        const QByteArray err = p.readAllStandardError();
        EXPECT_EQ(p.exitCode(), 0) << command.first().toStdString() << ": " << err.toStdString();
        // tv_sort must also stay silent on its error output, so a mere warning fails the test even
        // when the exit code is 0.
        if (command.first() == QLatin1String("tv_sort")) {
            EXPECT_TRUE(err.trimmed().isEmpty()) << err.toStdString();
        }
    }
}
