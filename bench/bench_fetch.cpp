// The fetch pass against the loopback demo site, against curl fetching the
// same addresses one after another in ONE curl process (so it reuses its
// connection whenever the server keeps it), measured in the same run.
// Arg 1: the site keeps connections alive (as a real listing site does);
// arg 0: it closes every connection after its response. The site is warmed
// first (every page made once), so both clients meet the same server costs.
// x_curl_rate: plumora's pages per second over curl's writing the same page
// files (curl_files_pages/s); curl_null_pages/s is curl writing nowhere.
#include "data/Areas.h"
#include "download/DownloadRun.h"
#include "download/DownloadSpan.h"
#include "platform/Clock.h"
#include "platform/HttpCli.h"
#include "tests/support/DownloadViews.h"
#include "tools/DemoSiteServer.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>

namespace {

constexpr int kAreas = 4; // the first four areas, 15 days of 9 bands: 540 pages

using NullView = SilentDownloadView;

// The download window's widgets, laid out as it lays them out and shown. Arg
// of the benchmark: 0 sets the bar's value at once, as the window does (a
// progress bar repaints itself on the spot when its value shows a change);
// 1 hands the newest value to the bar at most once a frame.
struct WidgetView : DownloadView {
    QWidget window;
    QLabel* label;
    QProgressBar* bar;
    QStatusBar* status;
    QLabel* statusText;
    bool coalesce;
    int pending = -1;
    QTimer frame;
    explicit WidgetView(bool coalesceProgress) : coalesce(coalesceProgress) {
        window.setFixedSize(340, 102);
        label = new QLabel(&window);
        label->setGeometry(8, 8, 324, 16);
        bar = new QProgressBar(&window);
        bar->setRange(0, 100);
        bar->setTextVisible(false);
        bar->setGeometry(8, 28, 324, 16);
        status = new QStatusBar(&window);
        status->setSizeGripEnabled(false);
        status->setGeometry(0, 82, 340, 20);
        statusText = new QLabel(status);
        status->addWidget(statusText, 1);
        frame.setSingleShot(true);
        frame.setInterval(16);
        QObject::connect(&frame, &QTimer::timeout, [this] { bar->setValue(pending); });
        window.show();
        QCoreApplication::processEvents();
    }
    void showProgress(int percent) override {
        if (!coalesce) {
            bar->setValue(percent);
            return;
        }
        pending = percent;
        if (!frame.isActive()) frame.start();
    }
    void showLabel(const QString& t) override { label->setText(t); }
    void showStatus(const QString& t) override { statusText->setText(t); }
    void showStatusHint(const QString& t) override {
        status->setToolTip(t);
        statusText->setToolTip(t);
    }
    void showCaption(const QString& t) override { window.setWindowTitle(t); }
};

struct Site {
    DemoSiteThread thread{1};
    SystemClock clock;
    DaySpan span;
    QStringList urls;
    bool ok = false;
    Site() {
        ok = thread.start();
        span = downloadDaySpan(clock.now(), 2);
        for (int a = 0; a < kAreas; ++a)
            for (double d = span.first; d <= span.last; d += 1)
                for (int b = 0; b < areas::kBandCount; ++b)
                    urls << areas::pageAddress(thread.baseUrl(), a, d, b);
        curlSeconds(false); // every page made once
    }
    // Best of three runs of one curl process over all addresses.
    double curlSeconds(bool toFiles) const {
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            QTemporaryDir dir;
            QStringList args{QStringLiteral("-s"), QStringLiteral("-A"),
                             QStringLiteral("Mozilla/3.0 (compatible)")};
            for (qsizetype n = 0; n < urls.size(); ++n)
                args << QStringLiteral("-o")
                     << (toFiles ? dir.filePath(QStringLiteral("%1.htm").arg(n))
                                 : QStringLiteral("/dev/null"))
                     << urls[n];
            QProcess curl;
            QElapsedTimer t;
            t.start();
            curl.start(QStringLiteral("curl"), args);
            curl.waitForFinished(120000);
            best = std::min(best, t.nsecsElapsed() / 1e9);
        }
        return best;
    }
};

Site& site() {
    static Site s;
    return s;
}

// The best time of the iterations' fetch passes over every page of the site, into a fresh folder.
double bestFetchPass(benchmark::State& state, Site& s, DownloadView& view, THttpCli& http) {
    DownloadSettings settings;
    settings.URL = s.thread.baseUrl();
    settings.FileSkip = false;
    for (int a = 0; a < kAreas; ++a)
        settings.TVArea[static_cast<size_t>(a)] = true;
    QTemporaryDir dir;
    settings.DataPath = dir.path() + QStringLiteral("/");
    double best = 1e9;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        DownloadRun run(settings, s.span, s.clock, view, http);
        run.FetchPass();
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

void BM_FetchPassVsCurl(benchmark::State& state) {
    Site& s = site();
    if (!s.ok) {
        state.SkipWithError("demo site did not start");
        return;
    }
    s.thread.server().setKeepAlive(state.range(0) != 0);
    const double curlFiles = s.curlSeconds(true);
    const double curlNull = s.curlSeconds(false);

    NullView view;
    THttpCli http;
    const double best = bestFetchPass(state, s, view, http);
    const double pages = static_cast<double>(s.urls.size());
    state.counters["pages/s"] = pages / best;
    state.counters["curl_files_pages/s"] = pages / curlFiles;
    state.counters["curl_null_pages/s"] = pages / curlNull;
    state.counters["x_curl_rate"] = curlFiles / best;
    state.counters["connections"] = http.connectionsOpened() / static_cast<double>(state.iterations());
    s.thread.server().setKeepAlive(true);
}
BENCHMARK(BM_FetchPassVsCurl)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The fetch pass with the download window's widgets as its view, against curl into files.
void BM_FetchPassWithWindow(benchmark::State& state) {
    Site& s = site();
    const double curlFiles = s.curlSeconds(true);
    WidgetView view(state.range(0) != 0);
    THttpCli http;
    const double best = bestFetchPass(state, s, view, http);
    const double pages = static_cast<double>(s.urls.size());
    state.counters["pages/s"] = pages / best;
    state.counters["curl_files_pages/s"] = pages / curlFiles;
    state.counters["x_curl_rate"] = curlFiles / best;
}
BENCHMARK(BM_FetchPassWithWindow)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// The client alone, each body into memory, against curl's per-page time writing nowhere.
void BM_HttpGetVsCurl(benchmark::State& state) {
    Site& s = site();
    s.thread.server().setKeepAlive(state.range(0) != 0);
    const double curlPerPage = s.curlSeconds(false) / static_cast<double>(s.urls.size());
    THttpCli http;
    qsizetype i = 0;
    QElapsedTimer t;
    t.start();
    for (auto _ : state) {
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        http.setUrl(s.urls[i++ % s.urls.size()]);
        http.setRcvdStream(&sink);
        http.Get();
        benchmark::DoNotOptimize(sink.size());
    }
    const double perPage = t.nsecsElapsed() / 1e9 / static_cast<double>(state.iterations());
    state.counters["pages/s"] = 1.0 / perPage;
    state.counters["curl_null_pages/s"] = 1.0 / curlPerPage;
    state.counters["x_curl_rate"] = curlPerPage / perPage;
    s.thread.server().setKeepAlive(true);
}
BENCHMARK(BM_HttpGetVsCurl)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
