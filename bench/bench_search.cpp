// The listing search over a whole country: 47 areas × 16 day files that a
// download run in local-files mode built from the demo site's pages, for a
// keyword found in about 1% of the titles, run through the search window
// (shown, processing its events). Baselines in the same run over the same
// listings: `grep -F -c` of the keyword's Shift-JIS bytes over the day files,
// and `tv_grep --title` over the same programmes written as one XMLTV file.
// Prints the figures and the ratios; the resident memory after searching 4
// and 16 days shows that it does not grow with the days beyond the results.
#include "data/Areas.h"
#include "data/qJpEdit.h"
#include "download/DownloadRun.h"
#include "platform/AppContext.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/ErrorSink.h"
#include "platform/HttpCli.h"
#include "platform/Registry.h"
#include "platform/SjisText.h"
#include "search/ListingSearch.h"
#include "search/frmSearc.h"
#include "settings/UnitTVG.h"
#include "tests/support/DownloadViews.h"
#include "tools/DemoSite.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// The day files are kept between runs, so a new day count or seed takes effect on them only once
// the data folder's "complete" marker has been deleted.
constexpr int kDays = 16;
constexpr quint64 kSeed = 5;

using SilentView = SilentDownloadView;

struct Programme {
    QString station, start, end, title, detail;
};

// The day files' lines as Unicode, read without the program's routines.
std::vector<Programme> readAll(const QString& data, double first) {
    // Fields are found by their quotes, so a comma inside a field does not split it. The
    // expression is static and is compiled once for all the files.
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    std::vector<Programme> all;
    for (int d = 0; d < kDays; ++d)
        for (int a = 0; a < areas::kAreaCount; ++a) {
            QFile f(areas::dayFile(data, a, first + d));
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QByteArray b = f.readAll();
            const QString text = sjisToQString(std::string(b.constData(), static_cast<size_t>(b.size())));
            for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
                QStringList x;
                for (auto it = quoted.globalMatch(line); it.hasNext();)
                    x << it.next().captured(1);
                // The fields are taken by position as station, start, end, title and detail. A
                // line with fewer than five is dropped, and fields beyond the fifth are ignored.
                if (x.size() >= 5) all.push_back(Programme{x[0], x[1], x[2], x[3], x[4]});
            }
        }
    return all;
}

// A whole title whose text stands in the nearest to 1% of all titles.
QString keywordNearOnePercent(const std::vector<Programme>& all) {
    // The map hands the titles out in sorted order, so the same listings lead to the same keyword
    // in each run.
    std::map<QString, int> distinct;
    for (const Programme& p : all)
        ++distinct[p.title];
    QString best;
    double bestGap = 1e9;
    int tried = 0;
    for (const auto& [title, n] : distinct) {
        // Each title tried costs a pass over all programmes, hence the limit of 400. The length is
        // tested first, so a one-character title does not use up a try.
        if (title.size() < 2 || ++tried > 400) continue;
        int hits = 0;
        for (const Programme& p : all)
            hits += p.title.contains(title);
        // With 30 hits in 2,000 programmes the share is 0.015 and the gap 0.005. The hits count
        // titles that contain the text, not just equal ones, as a search would. On equal gaps the
        // earlier title stays, because the comparison below is strict.
        const double gap = std::abs(hits / static_cast<double>(all.size()) - 0.01);
        if (gap < bestGap) {
            bestGap = gap;
            best = title;
        }
    }
    return best;
}

// "2027/04/10 05:30" becomes "202704100530" and then "20270410053000 +0900": the seconds are fixed
// at 00 and the offset is Japan's.
QString xmltvTime(const QString& ymdhn) {
    // "yyyy/mm/dd hh:nn" -> "yyyymmddhhnn00 +0900"
    QString t = ymdhn;
    t.remove(QLatin1Char('/')).remove(QLatin1Char(':')).remove(QLatin1Char(' '));
    return t + QStringLiteral("00 +0900");
}

void writeXmltv(const QString& path, const std::vector<Programme>& all) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QTextStream out(&f);
    out.setEncoding(QStringConverter::Utf8);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv generator-info-name=\"plumora-bench\">\n";
    std::map<QString, int> channels;
    // Numbers the stations 0, 1, 2 and so on in order of first appearance. emplace leaves a known
    // station alone, so it keeps its number and the numbers have no gaps.
    for (const Programme& p : all)
        channels.emplace(p.station, static_cast<int>(channels.size()));
    for (const auto& [name, id] : channels)
        out << "<channel id=\"c" << id << "\"><display-name>" << name.toHtmlEscaped()
            << "</display-name></channel>\n";
    // Each station was entered by the loop above, so the lookup by station finds its number here
    // and does not add a new one.
    for (const Programme& p : all) {
        out << "<programme start=\"" << xmltvTime(p.start) << "\" stop=\"" << xmltvTime(p.end)
            << "\" channel=\"c" << channels[p.station] << "\"><title>" << p.title.toHtmlEscaped()
            << "</title>";
        if (!p.detail.isEmpty()) out << "<desc>" << p.detail.toHtmlEscaped() << "</desc>";
        out << "</programme>\n";
    }
    out << "</tv>\n";
}

// Returns the wall time in seconds from starting the program to its end, so process start-up
// counts too. The output is collected by QProcess meanwhile and handed over after the clock has
// been read; without an output pointer it is dropped.
double runProcess(const QString& program, const QStringList& args, QByteArray* output = nullptr) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    // -1 waits without a limit. The default of 30 seconds would cut tv_grep short.
    p.waitForFinished(-1);
    const double s = t.nsecsElapsed() / 1e9;
    if (output) *output = p.readAllStandardOutput();
    return s;
}

// Takes the number from a line such as "VmRSS:   123456 kB": the label's six characters go, then
// the padding, then the unit. Gives 0 when there is no such line.
long residentKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The platform plugin is chosen while QApplication is constructed, so the variable has to be
    // set before that. A value already given by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The country's day files are built once and kept beside the build for later runs.
    const QString data = QStringLiteral(PLUMORA_BINARY_DIR "/bench-data/search-country/");
    double first = 0;
    dt::tryEncodeDate(2027, 4, 10, first);
    // The last day is included: 10 April plus 15 gives 25 April, 16 days in all.
    const double last = first + kDays - 1;
    // The marker is written after the download run has returned. A build that was interrupted
    // leaves none, so the next run clears the folder and starts afresh.
    if (!QFileInfo::exists(data + QStringLiteral("complete"))) {
        std::fprintf(stderr, "building 47 areas x %d day files from the demo site (once)...\n", kDays);
        QDir(data).removeRecursively();
        QList<int> all;
        for (int a = 0; a < areas::kAreaCount; ++a)
            all << a;
        writeDemoPages(DemoSite(kSeed), data, all, first, last);
        DownloadSettings s;
        s.DataPath = data;
        s.NoDLL = true;
        s.FileSkip = false;
        s.TVArea.fill(true);
        SystemClock clock;
        SilentView view;
        THttpCli http;
        DownloadRun(s, DaySpan{first, last}, clock, view, http).Run();
        // Opening for writing creates the empty file, and the temporary closes it at once. Only
        // its existence is tested.
        QFile(data + QStringLiteral("complete")).open(QIODevice::WriteOnly);
    }
    QStringList files;
    qint64 bytes = 0;
    for (int d = 0; d < kDays; ++d)
        for (int a = 0; a < areas::kAreaCount; ++a) {
            const QString f = areas::dayFile(data, a, first + d);
            // Only files that exist are handed to grep and counted in the size, just as readAll
            // skips those it cannot open.
            if (QFileInfo::exists(f)) {
                files << f;
                bytes += QFileInfo(f).size();
            }
        }
    const std::vector<Programme> all = readAll(data, first);
    const QString keyword = keywordNearOnePercent(all);
    // Counted on the Unicode text with the same containment test that chose the keyword. It is
    // printed beside the results of the searches for comparison; nothing here stops the run when
    // they differ.
    int expected = 0;
    for (const Programme& p : all)
        expected += p.title.contains(keyword);

    // The program: a private profile whose settings select every area.
    const QString home = QDir::tempPath() + QStringLiteral("/plumora-bench-search/");
    QDir(home).removeRecursively();
    QDir().mkpath(home);
    RegistryStore registry(home + QStringLiteral("registry.reg"));
    SystemClock clock;
    ErrorSinks errors;
    AppContext ctx{registry, clock, errors, QString(), home, home + QStringLiteral("plumora.ini")};
    {
        // The settings are loaded first so that saving changes just the data path and the areas.
        // This must happen before the first search window is made from the same context.
        TTVGuide g(ctx);
        g.LoadSettings();
        g.DataPath = data;
        g.TVArea.fill(true);
        g.SaveSettings();
    }
    // Runs one search in a new window over the given number of days from the first. Only the click
    // handler is timed; building, showing and closing the window stay outside.
    auto searchDays = [&](int days, double& seconds, int& rows, long& rss) {
        auto* w = new TFormSearch(ctx);
        w->show();
        app.processEvents();
        w->DateTimeStart()->setDate(dt::toQDateTime(first).date());
        // Both ends are included, so 4 days run from 10 to 13 April.
        w->DateTimeEnd()->setDate(dt::toQDateTime(first + days - 1).date());
        w->EditSearch()->setText(keyword);
        QElapsedTimer t;
        t.start();
        w->ButtonSearchClick();
        seconds = t.nsecsElapsed() / 1e9;
        // Two of the grid's rows are not counted as results: 502 rows give 500.
        rows = w->gridRowCount() - 2;
        // Read before the window is closed, so the figure includes the results it is still
        // holding.
        rss = residentKiB();
        w->close();
        app.processEvents();
        // processEvents does not carry out deferred deletions when called outside a running event
        // loop. Sending them here frees objects queued with deleteLater before the next search and
        // its memory reading.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    double warm = 0, s4 = 0, s16 = 1e9;
    int rows4 = 0, rows16 = 0;
    long rss4 = 0, rss16 = 0;
    searchDays(kDays, warm, rows16, rss16); // warms the page cache and the fonts
    searchDays(4, s4, rows4, rss4);
    for (int i = 0; i < 3; ++i) {
        double s = 0;
        searchDays(kDays, s, rows16, rss16);
        s16 = std::min(s16, s);
    }

    // The search alone, without the window, for where the time goes.
    double logic = 1e9;
    int logicHits = 0;
    for (int i = 0; i < 3; ++i) {
        // The request is filled and the keyword converted before the clock starts, so the time is
        // that of run alone. The callback only counts, and the count restarts each round so that
        // it stands for one search, not three.
        SearchRequest r;
        r.dataPath = data;
        r.areas.fill(true);
        r.firstDay = first;
        r.lastDay = last;
        r.keyword = qStringToSjis(keyword);
        ListingSearch search;
        logicHits = 0;
        search.found = [&](const SearchHit&) { ++logicHits; };
        QElapsedTimer t;
        t.start();
        search.run(r);
        logic = std::min(logic, t.nsecsElapsed() / 1e9);
    }

    // The keyword goes to grep through a file because QProcess encodes its arguments itself, and
    // the Shift-JIS bytes must arrive unchanged.
    const QString pattern = home + QStringLiteral("pattern");
    {
        QFile f(pattern);
        f.open(QIODevice::WriteOnly);
        const std::string k = qStringToSjis(keyword);
        f.write(k.data(), static_cast<qint64>(k.size()));
        f.write("\n");
    }
    double grep = 1e9;
    QByteArray grepOut;
    // env sets the C locale for grep alone, which makes it compare plain bytes and not reject
    // Shift-JIS as malformed text.
    for (int i = 0; i < 3; ++i)
        grep = std::min(grep, runProcess(QStringLiteral("env"),
                                         QStringList{QStringLiteral("LC_ALL=C"), QStringLiteral("grep"),
                                                     QStringLiteral("-F"), QStringLiteral("-c"),
                                                     QStringLiteral("-f"), pattern} +
                                             files,
                                         &grepOut));
    long grepLines = 0;
    // With several files grep prints "path:count" for each, so "0410.csv:7" adds 7. The last colon
    // is used because a path may contain one, and the empty piece after the final line has none.
    // These are lines matching in whichever field, so the sum can exceed the title count.
    for (const QByteArray& line : grepOut.split('\n'))
        if (const qsizetype c = line.lastIndexOf(':'); c >= 0) grepLines += line.mid(c + 1).toLong();

    const QString xml = home + QStringLiteral("listings.xml");
    writeXmltv(xml, all);
    QByteArray tvOut;
    // tv_grep takes the better part of a minute; PLUMORA_BENCH_QUICK leaves it out.
    const bool quick = !qEnvironmentVariableIsEmpty("PLUMORA_BENCH_QUICK");
    // tv_grep reads its argument as a regular expression, so the keyword's special characters are
    // escaped to match literally. In quick mode the time, the match count and the ratio are all
    // printed as 0.
    const double tvgrep =
        quick ? 0
              : runProcess(QStringLiteral("tv_grep"),
                           {QStringLiteral("--title"), QRegularExpression::escape(keyword), xml}, &tvOut);
    const long tvMatches = tvOut.count("<programme ");

    std::printf("data: %lld day files, %.1f MiB, %zu programmes; keyword %s in %d titles (%.2f%%)\n",
                static_cast<long long>(files.size()), bytes / 1048576.0, all.size(),
                keyword.toUtf8().constData(), expected, 100.0 * expected / static_cast<double>(all.size()));
    std::printf("search window, 16 days: %.3f s, %d results (best of 3)\n", s16, rows16);
    std::printf("the search alone:       %.3f s, %d results\n", logic, logicHits);
    std::printf("grep -F -c:             %.3f s, %ld lines\n", grep, grepLines);
    std::printf("tv_grep --title:        %.3f s, %ld programmes (XMLTV %.1f MiB)\n", tvgrep, tvMatches,
                QFileInfo(xml).size() / 1048576.0);
    // The two ratios point opposite ways: 0.6 s against grep's 0.3 s gives 2.00, where lower is
    // better, while for tv_grep the search is the divisor and higher is better.
    std::printf("x_grep   = search / grep    = %.2f (aim: at most 3)\n", s16 / grep);
    std::printf("x_tvgrep = tv_grep / search = %.1f (aim: at least 100)\n", tvgrep / s16);
    std::printf("resident memory after 4 days: %ld KiB (%d results), after 16 days: %ld KiB (%d results)\n",
                rss4, rows4, rss16, rows16);
    // Only the temporary profile goes, with the pattern and the XMLTV file in it. The day files
    // stay for later runs.
    QDir(home).removeRecursively();
    return 0;
}
