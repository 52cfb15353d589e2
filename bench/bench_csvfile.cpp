// The CSV engine on day files of 600 and 10,000 lines: load, sort by (1, 6),
// save, and the whole job of the download run's sort worker. Baselines in the
// same run: a raw read and line split of the same bytes, and the literal
// selection sort (CompareRecords and ExchangeRecords, each comparison parsing
// two lines) on 600 lines.
#include "data/CsvFile.h"
#include "data/DayFile.h"
#include "platform/SjisText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

// Builds repeatable synthetic day files in a temporary folder and times the CSV engine on them
// next to two baselines. Each benchmark asks the shared file cache for a path before its loop, so
// making the data is never timed. The timed parts are also summed by hand with a steady clock, and
// that sum is turned into a per-line cost at the end. The sort benchmarks need a freshly loaded
// engine on each iteration, because a sorted one would no longer show the shuffled order.
TCSVFlags dayFlags() {
    return dayFile::engineFlags(dayFile::Reader::Sort);
}

// Day-file lines as the page conversion writes them: unquoted, end time empty,
// stations and titles in Shift-JIS, a running number.
std::string dayFile(int lines) {
    static const char* const stations[] = {"ＮＨＫ総合", "ＮＨＫ教育", "日本テレビ", "ＴＢＳ",
                                           "フジテレビ", "テレビ朝日", "テレビ東京", "ＴＯＫＹＯ　ＭＸ",
                                           "放送大学",   "ＢＳ日テレ"};
    static const char* const titles[] = {
        "NHKﾆｭｰｽ おはよう日本",       "ズームイン!!朝!", "連続テレビ小説「春の道」[再]",
        "ワイドショー 情報ライブ",    "名曲アルバム",    "大相撲中継 幕内の取組",
        "深夜の映画「十字路」[字]",   "天気予報",        "アニメ ふしぎの国の冒険 #12",
        "ドキュメント 日本の職人たち"};
    static const char* const details[] = {"気象情報～全国の天気",        "出演 山田太郎 鈴木花子", "", "[再]",
                                          "解説 佐藤一郎 実況 田中次郎", "字幕放送 ステレオ"};
    // The fixed seed makes repeated runs of one build measure the same rows; the final shuffle
    // draws from this generator too.
    std::mt19937 rng(42);
    std::string out;
    // Rounds up so ten stations always cover the request: 601 lines give 61 each, and the check on
    // seq cuts the last station to 52.
    const int perStation = (lines + 9) / 10;
    int seq = 0;
    for (int s = 0; s < 10 && seq < lines; ++s) {
        int minute = 4 * 60;
        for (int i = 0; i < perStation && seq < lines; ++i, ++seq) {
            // Steps of 5 to 59 minutes keep start times strictly rising within a station.
            minute += 5 + static_cast<int>(rng() % 55);
            const int day = 15 + minute / (24 * 60);
            char start[32];
            std::snprintf(start, sizeof start, "2000/04/%02d %02d:%02d", day, minute / 60 % 24, minute % 60);
            char no[16];
            // Zero padding makes text order equal number order, so 000099 sorts before 000100.
            std::snprintf(no, sizeof no, "%06d", seq);
            // Six columns: station, start, empty end, title, details, number. Sort keys 1 and 6
            // are therefore the station and the running number.
            out += sjisFromUtf8(stations[s]) + "," + start + ",," + sjisFromUtf8(titles[rng() % 10]) + "," +
                   sjisFromUtf8(details[rng() % 6]) + "," + no + "\r\n";
        }
    }
    // The pages arrive band by band, so the stations are interleaved: shuffle as the sort would find them.
    std::vector<std::string> rows;
    size_t b = 0;
    // Each row keeps its CR LF, so the rows can be joined again in any order. The step moves b
    // past the line end before searching from it.
    for (size_t e = out.find("\r\n"); e != std::string::npos; b = e + 2, e = out.find("\r\n", b))
        rows.push_back(out.substr(b, e + 2 - b));
    std::shuffle(rows.begin(), rows.end(), rng);
    std::string mixed;
    for (const std::string& r : rows)
        mixed += r;
    return mixed;
}

// Owns the folder, which is removed with its contents when this object is destroyed.
struct Files {
    QTemporaryDir dir;
    QString path(int lines) {
        const QString p = dir.path() + QStringLiteral("/day%1.csv").arg(lines);
        // A file is written once per line count and then reused, also when the library calls a
        // benchmark again to settle its iteration count.
        if (!QFile::exists(p)) {
            QFile f(p);
            f.open(QIODevice::WriteOnly);
            const std::string bytes = dayFile(lines);
            f.write(bytes.data(), static_cast<qint64>(bytes.size()));
        }
        return p;
    }
    QString out() const { return dir.path() + QStringLiteral("/out.csv"); }
};

// Made on first use and kept until the program exits, so all benchmarks share the same input
// files.
Files& files() {
    static Files f;
    return f;
}

std::unique_ptr<TCsvFile> loadedEngine(const QString& path) {
    auto e = std::make_unique<TCsvFile>();
    e->setCSVFlags(dayFlags());
    e->LoadFromFile(path);
    return e;
}

// ns/line from the wall time of the timed parts only.
void perLine(benchmark::State& state, int lines, double seconds) {
    state.SetItemsProcessed(state.iterations() * lines);
    // The library scales this by the iterations and divides by its own measured time, which is CPU
    // time by default; ns/line below uses the wall time passed in.
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
    // For example, 0.03 s over 10 iterations of 600 lines is 5000 ns per line.
    state.counters["ns/line"] = seconds * 1e9 / static_cast<double>(state.iterations() * lines);
}

void BM_RawReadSplit(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const QString path = files().path(lines);
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QByteArray b = f.readAll();
        std::vector<std::string> out;
        qsizetype start = 0;
        for (qsizetype i = 0; i < b.size(); ++i) {
            // Only the LF is dropped, so each copied line still ends in CR.
            if (b[i] != '\n') continue;
            out.emplace_back(b.constData() + start, static_cast<size_t>(i - start));
            start = i + 1;
        }
        benchmark::DoNotOptimize(out);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    perLine(state, lines, seconds);
}

void BM_Load(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const QString path = files().path(lines);
    TCsvFile e;
    e.setCSVFlags(dayFlags());
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // One engine serves all iterations, so dropping the previous load's records is part of the
        // measured time.
        e.Close();
        e.LoadFromFile(path);
        benchmark::DoNotOptimize(e.RecordCount());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    perLine(state, lines, seconds);
}

void BM_SortStationSeqNo(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const QString path = files().path(lines);
    double seconds = 0;
    for (auto _ : state) {
        // Keeps the reload out of the library's figure; the hand-kept sum excludes it by starting
        // its clock later.
        state.PauseTiming();
        auto e = loadedEngine(path);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        e->Sort({1, 6});
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(e->Lines().data());
    }
    perLine(state, lines, seconds);
}

void BM_LiteralSelectionSort(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const QString path = files().path(lines);
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto e = loadedEngine(path);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const int n = e->RecordCount();
        for (int i = 0; i < n; ++i) {
            int m = i;
            for (int j = i + 1; j < n; ++j) {
                // Fields count from 0 here but from 1 in Sort, so 0 and 5 are the same keys as 1
                // and 6. The number is compared only when the stations tie.
                int c = e->CompareRecords(0, m, j);
                if (c == 0) c = e->CompareRecords(5, m, j);
                // m holds the smallest record found so far; 600 lines mean 179,700 pairs per
                // iteration.
                if (c > 0) m = j;
            }
            e->ExchangeRecords(i, m);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    perLine(state, lines, seconds);
}

void BM_Save(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    // Loaded once outside the loop, so only the saving is timed.
    auto e = loadedEngine(files().path(lines));
    const QString out = files().out();
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(e->SaveToFile(out));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    perLine(state, lines, seconds);
}

// The sort worker's whole job: a fresh engine loads, sorts by (1, 6) and saves.
void BM_LoadSortSave(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const QString path = files().path(lines);
    const QString out = files().out();
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // Construction falls inside the timed span, while destruction comes after the clock is
        // read.
        TCsvFile e;
        e.setCSVFlags(dayFlags());
        e.LoadFromFile(path);
        e.Sort({1, 6});
        benchmark::DoNotOptimize(e.SaveToFile(out));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    perLine(state, lines, seconds);
}

} // namespace

BENCHMARK(BM_RawReadSplit)->Arg(600)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load)->Arg(600)->Arg(10000)->Unit(benchmark::kMicrosecond);
// The work grows with the square of the lines, hence the small file only and a fixed three
// iterations.
BENCHMARK(BM_LiteralSelectionSort)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SortStationSeqNo)->Arg(600)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Arg(600)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadSortSave)->Arg(600)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
