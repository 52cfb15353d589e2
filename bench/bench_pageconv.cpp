// The page conversion over 10 MB of ISO-2022-JP listing pages, against glibc's
// iconv (ISO-2022-JP to CP932) run as a process on the same bytes in the same
// run: as one text (the file routines' core) and line by line as the download's
// table reader takes it. The figures to read are the counters x_iconv: the
// time over iconv's.
#include "data/PageConvert.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <random>

namespace {

// A lower bound: whole pages are added until the total reaches it, so the text ends up to one page
// longer.
constexpr size_t kTotalBytes = 10u * 1024 * 1024;

const char* const kStations[] = {"ＮＨＫ総合", "ＮＨＫ教育", "日本テレビ",       "ＴＢＳ",  "フジテレビ",
                                 "テレビ朝日", "テレビ東京", "ＴＯＫＹＯ　ＭＸ", "放送大学"};
const char* const kTitles[] = {"ニュース７",
                               "連続テレビ小説「朝の光」",
                               "プロ野球中継　巨人×阪神",
                               "天気予報",
                               "みんなのうた",
                               "ドキュメント７２時間",
                               "映画「七人の侍」",
                               "きょうの料理",
                               "大相撲九州場所　千秋楽",
                               "世界の車窓から",
                               "ＦＮＮスーパーニュース",
                               "アニメ　ドラえもん"};
// The empty entry yields cells with a title and no detail.
const char* const kDetails[] = {"全国と地域のニュース、気象情報",
                                "出演：山田太郎、鈴木花子　【字】【再】",
                                "解説：佐藤一郎　実況：高橋二郎　〜延長の場合は以降の番組を繰り下げ",
                                "旬の食材を使った簡単な家庭料理を紹介します。",
                                "▽特集「冬の北海道を行く」▽各地の話題",
                                ""};

// One listing page in the site's layout: a table of stations by hour, programme
// cells spanning rows, bold titles and details, in ISO-2022-JP with CR LF lines.
QByteArray makePage(std::mt19937& random, int band) {
    QString html = QStringLiteral("<html>\r\n<head><title>テレビ番組表</title></head>\r\n<body>\r\n"
                                  "<table border=\"1\" cellpadding=\"2\">\r\n<tr><th>時</th>");
    for (const char* s : kStations)
        html += QStringLiteral("<th>%1</th>").arg(QString::fromUtf8(s));
    html += QStringLiteral("</tr>\r\n");
    for (int hour = 0; hour < 3; ++hour) {
        for (int row = 0; row < 20; ++row) {
            html += QStringLiteral("<tr>");
            // Only the first of an hour's 20 rows carries the hour cell, which spans them all.
            // Bands 0 to 8 label hours 1 to 27: band 8 gives 25, 26 and 27.
            if (row == 0) html += QStringLiteral("<td rowspan=\"20\">%1時</td>").arg(band * 3 + hour + 1);
            for (size_t st = 0; st < std::size(kStations); ++st) {
                // About one cell in three is written. Each draw advances the shared generator, so
                // adding, removing or reordering draws changes all the bytes that follow.
                if (random() % 3 != 0) continue;
                const char* title = kTitles[random() % std::size(kTitles)];
                const char* detail = kDetails[random() % std::size(kDetails)];
                // The CR LF inside the cell splits one programme over two lines, which matters to
                // the line-by-line benchmark. Minutes are padded to two digits, so 7 becomes 07.
                html += QStringLiteral("<td rowspan=\"%1\" valign=\"top\">%2<b>%3</b><br>\r\n  %4</td>")
                            .arg(1 + random() % 6)
                            .arg(QStringLiteral("%1").arg(random() % 60, 2, 10, QLatin1Char('0')))
                            .arg(QString::fromUtf8(title), QString::fromUtf8(detail));
            }
            html += QStringLiteral("</tr>\r\n");
        }
    }
    html += QStringLiteral("</table>\r\n</body>\r\n</html>\r\n");
    // ISO-2022-JP is not one of Qt's built-in encodings; finding it by name needs a Qt built with
    // ICU.
    QStringEncoder encoder("ISO-2022-JP");
    return encoder.encode(html);
}

// The same bytes are held three ways: page by page for the converters, joined in all for the size,
// and as a file for iconv. The file lives in dir, so dir must last as long as allPath is used.
struct Pages {
    std::vector<std::string> pages;
    std::string all;
    QTemporaryDir dir;
    QString allPath;
};

const Pages& pages() {
    static Pages p = [] {
        Pages made;
        // The fixed seed and plain modulo draws give the same pages in each run, so results can be
        // compared between runs.
        std::mt19937 random(20001205);
        for (int band = 0; made.all.size() < kTotalBytes; band = (band + 1) % 9) {
            const QByteArray page = makePage(random, band);
            made.pages.emplace_back(page.constData(), static_cast<size_t>(page.size()));
            made.all += made.pages.back();
        }
        made.allPath = made.dir.filePath(QStringLiteral("pages.jis"));
        QFile f(made.allPath);
        if (f.open(QIODevice::WriteOnly)) f.write(made.all.data(), static_cast<qint64>(made.all.size()));
        return made;
    }();
    return p;
}

// Wall time of one iconv run over all pages, output discarded, in seconds.
double iconvSeconds() {
    QProcess p;
    // Sending the output to the null device spares this process from reading and buffering it
    // through a pipe, which would add to the measured time.
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    // Started before the process is, so iconv's start-up and file reading count towards its time.
    timer.start();
    p.start(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("ISO-2022-JP"),
                                      QStringLiteral("-t"), QStringLiteral("CP932"), pages().allPath});
    p.waitForFinished(-1);
    const double s = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    // A negative result marks a nonzero exit code, and BM_Iconv tests for it.
    return p.exitCode() == 0 ? s : -1.0;
}

double bestIconvSeconds() {
    // Measured once and shared by both conversion benchmarks, so their ratios have the same
    // divisor. The minimum of five runs drops those slowed by other load. A failed run's -1 would
    // be the minimum, so a negative x_iconv points to a failed iconv.
    static const double best = [] {
        double b = 1e9;
        for (int i = 0; i < 5; ++i)
            b = std::min(b, iconvSeconds());
        return b;
    }();
    return best;
}

void BM_Iconv(benchmark::State& state) {
    for (auto _ : state) {
        const double s = iconvSeconds();
        if (s < 0) state.SkipWithError("iconv failed");
        // UseManualTime makes the library report this value, the time taken inside iconvSeconds,
        // in place of its own clock.
        state.SetIterationTime(s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pages().all.size()));
}
BENCHMARK(BM_Iconv)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ConvertPageBytes(benchmark::State& state) {
    // Fetched before the loop so that building the pages is not timed.
    const Pages& p = pages();
    QElapsedTimer timer;
    // The library reports a mean over the iterations. The fastest one is kept separately, to be
    // set against iconv's fastest run.
    double best = 1e9;
    for (auto _ : state) {
        timer.start();
        size_t out = 0;
        for (const auto& page : p.pages) {
            const std::string converted = ConvertPageBytes(page);
            out += converted.size();
            // Makes the converted bytes count as used, so the compiler cannot drop the conversion.
            benchmark::DoNotOptimize(converted.data());
        }
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.all.size()));
    state.counters["pages"] = static_cast<double>(p.pages.size());
    state.counters["MB"] = static_cast<double>(p.all.size()) / (1024.0 * 1024.0);
    // Below 1 means faster than iconv: 0.05 s against 0.10 s gives 0.5. The iconv runs are made
    // after the loop, outside its timing.
    state.counters["x_iconv"] = best / bestIconvSeconds();
}
BENCHMARK(BM_ConvertPageBytes)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ConvertPageLines(benchmark::State& state) {
    const Pages& p = pages();
    QElapsedTimer timer;
    double best = 1e9;
    for (auto _ : state) {
        timer.start();
        size_t out = 0;
        for (const auto& page : p.pages)
            forEachConvertedPageLine(page, [&](std::string_view line) { out += line.size() + 2; });
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.all.size()));
    state.counters["x_iconv"] = best / bestIconvSeconds();
}
BENCHMARK(BM_ConvertPageLines)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    // QProcess and the file classes need no window system, so the core application is enough.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
