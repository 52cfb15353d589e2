// The download run in process. Reading and analysis passes over the demo
// site's pages of one area and 15 days (135 pages), step by step (page
// conversion and table reading, day-file lines, the two sorts, the repeats,
// the end times, each as a file step and all four in memory) and whole, as
// the run makes them: x_iconv is the whole
// passes' wall time over one `iconv -f ISO-2022-JP -t CP932` of the same page
// bytes run as a process in the same run. The fetch pass of one area from the
// demo site on its own thread: x_curl_rate is its pages per second over
// curl's, fetching the same addresses one after another in one process.
// Cancel latency: from the moment a cancel is due (a timer, as a click would
// come) to the end of the run, in the fetch pass and in the reading and
// analysis passes of eight areas on all cores.
#include "data/Areas.h"
#include "data/DayFile.h"
#include "download/DownloadRun.h"
#include "download/ListingConvert.h"
#include "download/TableReader.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/HttpCli.h"
#include "tests/download/FileRoute.h"
#include "tests/support/DownloadViews.h"
#include "tools/DemoSite.h"
#include "tools/DemoSiteServer.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kArea = 12;
constexpr int kDays = 15;

struct Pages {
    QTemporaryDir dir;
    QString data;
    DaySpan span;
    qint64 bytes = 0;
    double iconvSeconds = 0;
    Pages() {
        data = dir.path() + QStringLiteral("/");
        dt::tryEncodeDate(2027, 4, 10, span.first);
        span.last = span.first + kDays - 1;
        writeDemoPages(DemoSite(1), data, {kArea}, span.first, span.last);
        QByteArray all;
        for (double d = span.first; d <= span.last; d += 1)
            for (int b = 0; b < areas::kBandCount; ++b) {
                QFile f(areas::pageFile(data, kArea, d, b));
                f.open(QIODevice::ReadOnly);
                all += f.readAll();
            }
        bytes = all.size();
        // Best of three, as the benchmark's own figure is.
        iconvSeconds = 1e9;
        for (int i = 0; i < 3; ++i) {
            QProcess p;
            QElapsedTimer t;
            t.start();
            p.start(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("ISO-2022-JP"),
                                              QStringLiteral("-t"), QStringLiteral("CP932")});
            p.waitForStarted();
            p.write(all);
            p.closeWriteChannel();
            while (p.state() != QProcess::NotRunning) {
                p.waitForFinished(50);
                p.readAllStandardOutput();
            }
            iconvSeconds = std::min(iconvSeconds, t.nsecsElapsed() / 1e9);
        }
    }
    QString page(int d, int b) const { return areas::pageFile(data, kArea, span.first + d, b); }
    QString day(int d) const { return areas::dayFile(data, kArea, span.first + d); }
};

Pages& pages() {
    static Pages p;
    return p;
}

void perPage(benchmark::State& state, int pagesPerIteration) {
    const double n = static_cast<double>(state.iterations()) * pagesPerIteration;
    state.counters["pages/s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
    state.counters["per_page"] =
        benchmark::Counter(n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ReadPageToGrid(benchmark::State& state) {
    Pages& p = pages();
    for (auto _ : state)
        for (int b = 0; b < areas::kBandCount; ++b) {
            ListingGrid grid;
            readPageToGrid(p.page(3, b), grid);
            benchmark::DoNotOptimize(grid.rowCount());
        }
    perPage(state, areas::kBandCount);
}
BENCHMARK(BM_ReadPageToGrid)->Unit(benchmark::kMillisecond);

void BM_ConvertGridToDayFile(benchmark::State& state) {
    Pages& p = pages();
    SystemClock clock;
    std::vector<ListingGrid> grids(areas::kBandCount);
    for (int b = 0; b < areas::kBandCount; ++b)
        readPageToGrid(p.page(3, b), grids[static_cast<size_t>(b)]);
    const QString out = p.data + QStringLiteral("lines.csv");
    for (auto _ : state) {
        QFile(out).open(QIODevice::WriteOnly | QIODevice::Truncate);
        int n = 0;
        for (int b = 0; b < areas::kBandCount; ++b)
            ConvertGridToDayFile(grids[static_cast<size_t>(b)], out, b, p.span.first + 3, n, clock);
    }
    perPage(state, areas::kBandCount);
}
BENCHMARK(BM_ConvertGridToDayFile)->Unit(benchmark::kMillisecond);

// One day's file as the reading pass leaves it, copied fresh for each step.
QString rawDayFile(Pages& p) {
    static QString raw;
    if (raw.isEmpty()) {
        SystemClock clock;
        raw = p.data + QStringLiteral("raw.csv");
        QFile(raw).open(QIODevice::WriteOnly | QIODevice::Truncate);
        int n = 0;
        for (int b = 0; b < areas::kBandCount; ++b) {
            ListingGrid grid;
            readPageToGrid(p.page(3, b), grid);
            ConvertGridToDayFile(grid, raw, b, p.span.first + 3, n, clock);
        }
    }
    return raw;
}

void BM_AnalysisSteps(benchmark::State& state) {
    Pages& p = pages();
    const QString raw = rawDayFile(p);
    const QString work = p.data + QStringLiteral("work.csv");
    const int step = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(work);
        QFile::copy(raw, work);
        if (step > 0) SortDayFile(work, dayFile::kFirstSortKey1, dayFile::kFirstSortKey2);
        state.ResumeTiming();
        switch (step) {
        case 0:
            SortDayFile(work, dayFile::kFirstSortKey1, dayFile::kFirstSortKey2);
            break;
        case 1:
            RemoveDuplicates(work);
            break;
        case 2:
            FillEndTimes(work, QString(), p.span.first + 3);
            break;
        case 3:
            SortDayFile(work, dayFile::kFinalSortKey1, dayFile::kFinalSortKey2);
            break;
        }
    }
    state.SetLabel(step == 0 ? "first sort" : step == 1 ? "repeats" : step == 2 ? "end times" : "final sort");
    perPage(state, areas::kBandCount);
}
BENCHMARK(BM_AnalysisSteps)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The four steps as the run makes them now: on the day's lines in memory, the
// file written once at the end by the run (not here).
void BM_AnalyseDayInMemory(benchmark::State& state) {
    Pages& p = pages();
    const std::string raw = [&] {
        QFile f(rawDayFile(p));
        f.open(QIODevice::ReadOnly);
        const QByteArray b = f.readAll();
        return std::string(b.constData(), static_cast<size_t>(b.size()));
    }();
    for (auto _ : state) {
        DayAnalysis a(raw);
        a.sort(dayFile::kFirstSortKey1, dayFile::kFirstSortKey2);
        a.removeDuplicates();
        a.fillEndTimes(nullptr, QString(), p.span.first + 3);
        a.sort(dayFile::kFinalSortKey1, dayFile::kFinalSortKey2);
        benchmark::DoNotOptimize(a.text());
    }
    perPage(state, areas::kBandCount);
}
BENCHMARK(BM_AnalyseDayInMemory)->Unit(benchmark::kMillisecond);

using NullView = SilentDownloadView;

// A run over the page files already in data, for these areas.
DownloadSettings localFilesSettings(const QString& data, std::initializer_list<int> list) {
    DownloadSettings s;
    s.DataPath = data;
    s.NoDLL = true;
    s.FileSkip = false;
    for (int a : list)
        s.TVArea[static_cast<size_t>(a)] = true;
    return s;
}

// A run that fetches these areas from site into data.
DownloadSettings fetchSettings(const QString& site, const QString& data, std::initializer_list<int> list) {
    DownloadSettings s = localFilesSettings(data, list);
    s.URL = site;
    s.NoDLL = false;
    return s;
}

void BM_ReadingAndAnalysisPasses(benchmark::State& state) {
    Pages& p = pages();
    SystemClock clock;
    NullView view;
    THttpCli http;
    const DownloadSettings s = localFilesSettings(p.data, {kArea});
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state) {
        DownloadRun run(s, p.span, clock, view, http);
        run.Run();
    }
    const double perIteration = wall.nsecsElapsed() / 1e9 / static_cast<double>(state.iterations());
    perPage(state, kDays * areas::kBandCount);
    state.counters["page_MB"] = static_cast<double>(p.bytes) / 1e6;
    state.counters["iconv_ms"] = p.iconvSeconds * 1000;
    state.counters["x_iconv"] = perIteration / p.iconvSeconds;
}
BENCHMARK(BM_ReadingAndAnalysisPasses)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The fetch pass of one area over the current fortnight from the demo site on
// its own thread, against curl fetching the same addresses one after another.
void BM_FetchPass(benchmark::State& state) {
    DemoSiteThread site(1);
    if (!site.start()) {
        state.SkipWithError("demo site did not start");
        return;
    }
    SystemClock clock;
    const DaySpan span = downloadDaySpan(clock.now(), 2);
    QStringList urls;
    for (double d = span.first; d <= span.last; d += 1)
        for (int b = 0; b < areas::kBandCount; ++b)
            urls << areas::pageAddress(site.baseUrl(), kArea, d, b);

    double curlSeconds = 1e9;
    for (int i = 0; i < 3; ++i) {
        QStringList args{QStringLiteral("-s"), QStringLiteral("-A"),
                         QStringLiteral("Mozilla/3.0 (compatible)")};
        for (const QString& u : urls)
            args << QStringLiteral("-o") << QStringLiteral("/dev/null") << u;
        QProcess curl;
        QElapsedTimer t;
        t.start();
        curl.start(QStringLiteral("curl"), args);
        curl.waitForFinished(60000);
        curlSeconds = std::min(curlSeconds, t.nsecsElapsed() / 1e9);
    }

    NullView view;
    THttpCli http;
    QTemporaryDir dir;
    const DownloadSettings s = fetchSettings(site.baseUrl(), dir.path() + QStringLiteral("/"), {kArea});
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state) {
        DownloadRun run(s, span, clock, view, http);
        run.FetchPass();
    }
    const double perIteration = wall.nsecsElapsed() / 1e9 / static_cast<double>(state.iterations());
    perPage(state, static_cast<int>(urls.size()));
    state.counters["curl_pages/s"] = static_cast<double>(urls.size()) / curlSeconds;
    state.counters["x_curl_rate"] = curlSeconds / perIteration;
}
BENCHMARK(BM_FetchPass)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Runs the run once with a cancel due `afterMs` in; the milliseconds from then to its end,
// or -1 when it ended before.
double cancelLatencyMs(const DownloadSettings& s, const DaySpan& span, Clock& clock, int afterMs) {
    NullView view;
    THttpCli http;
    DownloadRun run(s, span, clock, view, http);
    QElapsedTimer t;
    t.start();
    bool due = false;
    // As the cancel button does.
    QTimer::singleShot(afterMs, &run, [&] {
        due = true;
        run.CancelAndAbort();
    });
    run.Run();
    const double ms = t.nsecsElapsed() / 1e6 - afterMs;
    return due ? ms : -1;
}

void reportLatencies(benchmark::State& state, std::vector<double> ms) {
    std::erase_if(ms, [](double v) { return v < 0; });
    if (ms.empty()) {
        state.SkipWithError("every run ended before its cancel");
        return;
    }
    std::sort(ms.begin(), ms.end());
    state.counters["cancels"] = static_cast<double>(ms.size());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
}

void BM_CancelLatencyReading(benchmark::State& state) {
    QTemporaryDir dir;
    const QString data = dir.path() + QStringLiteral("/");
    DaySpan span;
    dt::tryEncodeDate(2027, 4, 10, span.first);
    span.last = span.first + kDays - 1;
    const std::initializer_list<int> list{0, 5, 12, 20, 26, 33, 40, 46};
    writeDemoPages(DemoSite(1), data, list, span.first, span.last);
    SystemClock clock;
    const DownloadSettings s = localFilesSettings(data, list);
    std::vector<double> ms;
    for (auto _ : state)
        for (int after : {5, 40, 90, 150, 230, 330})
            ms.push_back(cancelLatencyMs(s, span, clock, after));
    reportLatencies(state, ms);
}
BENCHMARK(BM_CancelLatencyReading)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CancelLatencyFetch(benchmark::State& state) {
    DemoSiteThread site(1);
    if (!site.start()) {
        state.SkipWithError("demo site did not start");
        return;
    }
    SystemClock clock;
    const DaySpan span = downloadDaySpan(clock.now(), 2);
    QTemporaryDir dir;
    const DownloadSettings s = fetchSettings(site.baseUrl(), dir.path() + QStringLiteral("/"), {0, 1, 2, 3});
    std::vector<double> ms;
    for (auto _ : state)
        for (int after : {5, 30, 70, 120})
            ms.push_back(cancelLatencyMs(s, span, clock, after));
    reportLatencies(state, ms);
}
BENCHMARK(BM_CancelLatencyFetch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The client alone, into memory: what the fetch pass adds around it is the rest.
void BM_HttpGet(benchmark::State& state) {
    DemoSiteThread site(1);
    site.start();
    SystemClock clock;
    const DaySpan span = downloadDaySpan(clock.now(), 0);
    THttpCli http;
    int i = 0;
    for (auto _ : state) {
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        http.setUrl(areas::pageAddress(site.baseUrl(), kArea, span.first, i++ % areas::kBandCount));
        http.setRcvdStream(&sink);
        http.Get();
        benchmark::DoNotOptimize(sink.size());
    }
    perPage(state, 1);
}
BENCHMARK(BM_HttpGet)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The event loop of a window program (the platform's dispatcher) is the one the
    // fetch is measured on; no window is made.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
