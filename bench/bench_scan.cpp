// The periodic scan of a full country: 47 areas × 16 listing days (and the day
// before for the look-back) of the demo site's programmes, 30 conditions and
// the default listing-shift keyword, saving to the export file. Baselines in the
// same run over the same files: the program's own listing search of the same 30
// keywords (the headline, BM_ScanAgainstSearch, in turn with the scan), and two
// stand-ins, the CSV engine reading every file and finding the lines that hold
// the keyword's bytes first (as a grep does). The heap in use at its peak during a
// scan of 1 and of 47 areas shows that memory does not grow with the areas.
#include "bench/CountryFixture.h"
#include "data/Areas.h"
#include "data/CsvFile.h"
#include "data/qNString.h"
#include "platform/DateTime.h"
#include "search/ListingSearch.h"
#include "search/PeriodicList.h"
#include "search/PeriodicScan.h"
#include "settings/UnitTVG.h"
#include "tests/support/PrivateHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Samples the heap in use while the scan runs.
class HeapView final : public ScanView {
public:
    void showProgress(int) override {}
    void showLabel(const QString&) override {}
    void pump() override {
        if (++m_calls % 64 == 0) sample();
    }
    void sample() { peak = std::max(peak, mallinfo2().uordblks); }
    size_t peak = 0;

private:
    long m_calls = 0;
};

void BM_Scan(benchmark::State& state) {
    const int areaCount = static_cast<int>(state.range(0));
    ExportSaver saver(country().ctx);
    saver.m_write = state.range(1) != 0;
    ScanOutcome last;
    size_t peak = 0;
    for (auto _ : state) {
        saver.reset();
        HeapView view;
        view.sample();
        const size_t before = view.peak;
        PeriodicScan scan(settingsFor(areaCount), view, saver);
        last = scan.run();
        peak = std::max(peak, view.peak - before);
    }
    state.counters["areas"] = areaCount;
    state.counters["tables"] = last.tablesRead;
    state.counters["found"] = last.found;
    state.counters["noted"] = last.noted;
    state.counters["peak_heap_KiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["MiB_read"] = static_cast<double>(country().bytesTotal) / (1 << 20);
}

// The listing search as first written, for one keyword: every selected area's day file of every
// day read with the CSV engine, each row's title (and detail) tested.
int searchWithEngine(const std::string& keyword, int field, const ScanDays& days) {
    const std::string test = ToUniCase(TrimBlanks(keyword));
    std::unordered_set<std::string> keys;
    TCsvFile csv;
    csv.setSeparator(",");
    csv.setDelimiter("\"");
    csv.setCSVFlags({coDelimi, coDelStr, coLTrim, coRTrim, coAutoLoad, coStrData, co24Time, coYYYYDate});
    for (double d = days.first; d <= days.last; d += 1)
        for (int area = 0; area < areas::kAreaCount; ++area) {
            csv.Close();
            csv.LoadFromFile(areas::dayFile(country().dataPath, area, d));
            for (int r = 0; r < csv.RecordCount(); ++r) {
                const std::vector<std::string>& f = csv.GetRecord(r);
                if (PosFrom(f[3], test, 1) > 0 || (field == 1 && PosFrom(f[4], test, 1) > 0))
                    keys.insert(f[1] + f[0]);
            }
            csv.Close();
        }
    return static_cast<int>(keys.size());
}

// The same search finding first the lines that hold the keyword's bytes, then reading those.
int searchLikeGrep(const std::string& keyword, int field, const ScanDays& days) {
    const std::string test = ToUniCase(TrimBlanks(keyword));
    const TCSVFlags flags{coDelimi, coDelStr, coLTrim, coRTrim, coAutoLoad, coStrData, co24Time, coYYYYDate};
    std::unordered_set<std::string> keys;
    std::vector<std::string> f;
    for (double d = days.first; d <= days.last; d += 1)
        for (int area = 0; area < areas::kAreaCount; ++area) {
            QFile file(areas::dayFile(country().dataPath, area, d));
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QByteArray bytes = file.readAll();
            const char* base = bytes.constData();
            const size_t n = static_cast<size_t>(bytes.size());
            size_t pos = 0;
            while (const void* hit = memmem(base + pos, n - pos, test.data(), test.size())) {
                size_t b = static_cast<size_t>(static_cast<const char*>(hit) - base), e = b;
                while (b > pos && base[b - 1] != '\n')
                    --b;
                while (e < n && base[e] != '\r' && base[e] != '\n')
                    ++e;
                TCsvFile::SplitLine(std::string_view(base + b, e - b), ",", "\"", flags, f, "\"");
                if (f.size() > 4 &&
                    (PosFrom(f[3], test, 1) > 0 || (field == 1 && PosFrom(f[4], test, 1) > 0)))
                    keys.insert(f[1] + f[0]);
                pos = e;
            }
        }
    return static_cast<int>(keys.size());
}

template <int (*Search)(const std::string&, int, const ScanDays&)> void BM_Search30(benchmark::State& state) {
    const ScanDays days = scanDaysFor(today(), kSearchDays);
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (size_t i = 0; i < country().keywords.size(); ++i)
            found += Search(country().keywords[i], country().field(i), days);
    }
    state.counters["areas"] = areas::kAreaCount;
    state.counters["found"] = found;
}

// The program's own listing search of the 30 keywords over the scan's days and areas.
int searchWithProgram(const std::string& keyword, int field, const ScanDays& days) {
    SearchRequest r;
    r.dataPath = country().dataPath;
    r.areas = firstAreas(areas::kAreaCount);
    r.firstDay = days.first;
    r.lastDay = days.last;
    r.keyword = ToUniCase(keyword);
    r.field = field;
    int hits = 0;
    ListingSearch search;
    search.found = [&](const SearchHit&) { ++hits; };
    search.run(r);
    return hits;
}

// The headline: the scan of 47 areas against the program's own search of the same 30
// keywords, taken in turn in each round; the ratio is of the totals.
void BM_ScanAgainstSearch(benchmark::State& state) {
    const ScanDays days = scanDaysFor(today(), kSearchDays);
    ExportSaver saver(country().ctx);
    saver.m_write = true;
    double scanNs = 0, searchNs = 0;
    int found = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        found = 0;
        for (size_t i = 0; i < country().keywords.size(); ++i)
            found += searchWithProgram(country().keywords[i], country().field(i), days);
        searchNs += static_cast<double>(t.nsecsElapsed());
        saver.reset();
        HeapView view;
        t.restart();
        PeriodicScan scan(settingsFor(areas::kAreaCount), view, saver);
        benchmark::DoNotOptimize(scan.run());
        scanNs += static_cast<double>(t.nsecsElapsed());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["scan_ms"] = scanNs / n / 1e6;
    state.counters["search_ms"] = searchNs / n / 1e6;
    state.counters["search_found"] = found;
    state.counters["ratio"] = scanNs / searchNs;
}

void BM_ReadDayTable(benchmark::State& state) {
    HeapView view;
    ExportSaver saver(country().ctx);
    PeriodicScan scan(settingsFor(47), view, saver);
    const double day = today();
    size_t rows = 0;
    for (auto _ : state) {
        const DayTable t = scan.readDayTable(areas::kDefaultArea, day);
        rows = static_cast<size_t>(t.size());
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_ScanAgainstSearch)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Search30<searchWithProgram>)->Name("BM_Search30_Program")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search30<searchWithEngine>)->Name("BM_Search30_Engine")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search30<searchLikeGrep>)->Name("BM_Search30_Grep")->Unit(benchmark::kMillisecond);
// Arguments: areas, and whether the programmes found are written to the export file.
BENCHMARK(BM_Scan)->Args({47, 1})->Args({47, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDayTable)->Unit(benchmark::kMicrosecond);

double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "plumora /A" as a user's timer starts it, a whole process on the same files and conditions
// (under faketime at the benchmark's day, Japan's time), against the program's own search of
// the 30 keywords in this process; ROUNDS rounds in turn, medians. The export file is removed
// before each run so that every round saves the same programmes.
int wholeProcess() {
    Country& c = country();
    TTVGuide g(c.ctx);
    g.DataPath = c.dataPath;
    g.TVArea = firstAreas(areas::kAreaCount);
    g.SearchDays = kSearchDays;
    g.SaveType = 1;
    g.CsvFileName = QDir::homePath() + QStringLiteral("/scan.csv");
    g.NoDLL = true;
    g.SaveSettings();
    const int rounds =
        qEnvironmentVariableIsSet("ROUNDS") ? std::max(1, qEnvironmentVariableIntValue("ROUNDS")) : 5;
    const ScanDays days = scanDaysFor(today(), kSearchDays);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Tokyo"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("FAKETIME_DONT_RESET"), QStringLiteral("1"));
    std::vector<double> process, search;
    int exitCode = 0;
    for (int i = 0; i <= rounds; ++i) {
        QFile::remove(g.CsvFileName);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral("faketime"),
                {QStringLiteral("-f"), QStringLiteral("@2026-05-10 12:00:00"),
                 QStringLiteral(PLUMORA_BINARY_DIR "/plumora"), QStringLiteral("/A")});
        p.waitForFinished(600000);
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        exitCode = p.exitCode();
        t.restart();
        int found = 0;
        for (size_t k = 0; k < c.keywords.size(); ++k)
            found += searchWithProgram(c.keywords[k], c.field(k), days);
        benchmark::DoNotOptimize(found);
        if (i == 0) continue; // the first round warms the page cache
        process.push_back(ms);
        search.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    QFile out(g.CsvFileName);
    const qint64 saved = out.open(QIODevice::ReadOnly) ? out.readAll().count('\n') : 0;
    const double a = medianOf(process), b = medianOf(search);
    std::printf("plumora /A, whole process: %.0f ms (exit %d, %lld lines saved); the program's search of the "
                "same %zu keywords: %.0f ms; ratio %.2f (median of %d)\n",
                a, exitCode, static_cast<long long>(saved), c.keywords.size(), b, a / b, rounds);
    return exitCode;
}

} // namespace

int main(int argc, char** argv) {
    PrivateHome home(QStringLiteral("plumora-bench-XXXXXX"));
    // The event loop of a window program, as the scan runs under; no window is made.
    QGuiApplication app(argc, argv);
    country();
    if (argc > 1 && std::strcmp(argv[1], "--whole-process") == 0) return wholeProcess();
    std::printf("data: %d day files, %.1f MiB, %zu conditions\n", country().files,
                static_cast<double>(country().bytesTotal) / (1 << 20), country().keywords.size());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
