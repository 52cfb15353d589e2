// Conditions with rules against the same conditions plain: the periodic scan of
// a full country (47 areas x 16 listing days, the same files as the scan
// benchmark builds) with 30 conditions, once with a rule on each and once
// without the rule file, in the same run; and the main window's refresh of a
// listing day with the same 30 conditions, plain and with rules.
#include "bench/CountryFixture.h"
#include "data/Areas.h"
#include "data/CsvFile.h"
#include "platform/DateTime.h"
#include "search/PeriodicList.h"
#include "search/PeriodicRuleFile.h"
#include "search/PeriodicScan.h"
#include "tests/support/PrivateHome.h"
#include "view/Listing.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// A rule for each condition as a user writes them: a word to leave out, a window from the
// morning past midnight, six weekdays, a least length; every fifth a regex, every third limited
// to half the areas.
ConditionRules richRules() {
    ConditionRules rules;
    for (size_t i = 0; i < country().conditions.size(); ++i) {
        PeriodicRule r;
        r.none = {QStringLiteral("再放送")};
        r.any = {
            {QStringLiteral("の"), QStringLiteral("「"), QStringLiteral("ニュース"), QStringLiteral("A")}};
        r.windowFrom = 5 * 60;
        r.windowTo = 2 * 60;
        r.weekdays = 0x7F & ~1u;
        r.minLength = 5;
        if (i % 5 == 4) r.regex = QStringLiteral("[^0-9]$");
        if (i % 3 == 0)
            for (int a = 0; a < areas::kAreaCount; a += 2)
                r.areas.push_back(a);
        rules.push_back(r);
    }
    return rules;
}

// The same filters made to pass every programme: the whole cost of the rules, with nothing
// narrowed away.
ConditionRules passingRules() {
    ConditionRules rules;
    for (size_t i = 0; i < country().conditions.size(); ++i) {
        PeriodicRule r;
        r.none = {QStringLiteral("存在しない語")};
        r.windowFrom = 0;
        r.windowTo = 24 * 60;
        r.weekdays = 0x7F;
        r.minLength = 1;
        if (i % 5 == 4) r.regex = QStringLiteral(".");
        rules.push_back(r);
    }
    return rules;
}

// 0: plain, 1: narrowing rules, 2: rules that pass everything.
void useRules(int kind) {
    const Country& c = country();
    SaveConditionRules(c.ctx.periodicListPath, c.conditions,
                       kind == 1   ? richRules()
                       : kind == 2 ? passingRules()
                                   : ConditionRules(c.conditions.size()));
}

class QuietView final : public ScanView {
public:
    void showProgress(int) override {}
    void showLabel(const QString&) override {}
    void pump() override {}
};

void BM_ScanRules(benchmark::State& state) {
    const int rich = static_cast<int>(state.range(0));
    useRules(rich);
    ExportSaver saver(country().ctx);
    saver.m_write = state.range(1) != 0;
    ScanOutcome last;
    for (auto _ : state) {
        saver.reset();
        QuietView view;
        PeriodicScan scan(settingsFor(areas::kAreaCount), view, saver);
        last = scan.run();
    }
    state.counters["rich"] = rich;
    state.counters["found"] = last.found;
    state.counters["tables"] = last.tablesRead;
}

struct NullGrid final : listing::FillTarget {
    int rowCount() const override { return 10000; }
    int currentRow() const override { return 1; }
    bool closing() const override { return false; }
    void setCell(int, int, const QString& t) override { benchmark::DoNotOptimize(t.size()); }
    void setCellColor(int, int, unsigned c) override { benchmark::DoNotOptimize(c); }
    void selectProgramme(const TPlumorale&) override {}
    void pump() override {}
};

// The shown area's listing day with the next day's lines merged, as the main window fills it.
std::vector<TPlumorale> listingRows() {
    std::vector<TPlumorale> rows;
    TCsvFile csv;
    csv.setSeparator(",");
    csv.setDelimiter("\"");
    csv.setCSVFlags({coDelimi, coDelStr, coLTrim, coRTrim, coAutoLoad, coStrData, co24Time, coYYYYDate});
    for (double d : {today(), today() + 1}) {
        csv.Close();
        csv.LoadFromFile(areas::dayFile(country().dataPath, areas::kDefaultArea, dt::dateOf(d)));
        for (int r = 0; r < csv.RecordCount(); ++r) {
            const std::vector<std::string>& f = csv.GetRecord(r);
            TPlumorale p{f[0], 0, 0, f[3], f[4]};
            dt::parseYmdHn(f[1], p.StartTime);
            dt::parseYmdHn(f[2], p.EndTime);
            rows.push_back(p);
        }
    }
    return rows;
}

void BM_Refresh(benchmark::State& state) {
    const int rich = static_cast<int>(state.range(0));
    useRules(rich);
    static const std::vector<TPlumorale> rows = listingRows();
    listing::FillOptions o;
    o.reference = dt::dateOf(today()) + 5.0 / 24; // early morning: the whole day is listed
    o.columns = {listing::Column::StartTime, listing::Column::Station, listing::Column::Title,
                 listing::Column::Status, listing::Column::Detail};
    o.conditions = country().conditions;
    o.matchers = listing::periodicMatchers(country().ctx.periodicListPath, o.conditions);
    o.area = areas::kDefaultArea;
    o.fontColor2 = 1;
    NullGrid grid;
    int filled = 0;
    for (auto _ : state)
        filled = listing::fill(rows, o, grid);
    state.counters["rich"] = o.matchers ? rich : 0;
    state.counters["rows"] = filled - 1;
}

// Arguments: rules (0 plain, 1 narrowing, 2 passing everything), and whether the programmes found are written
// to the export file.
BENCHMARK(BM_ScanRules)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Refresh)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    PrivateHome home(QStringLiteral("plumora-bench-XXXXXX"));
    QGuiApplication app(argc, argv);
    country();
    std::printf("data: %d day files, %.1f MiB, %zu conditions\n", country().files,
                static_cast<double>(country().bytesTotal) / (1 << 20), country().keywords.size());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
