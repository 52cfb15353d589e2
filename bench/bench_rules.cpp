// Conditions with rules against the same conditions plain: the periodic scan of
// a full country (47 areas x 16 listing days, the same files as the scan
// benchmark builds) with 30 conditions, once with a rule on each and once
// without the rule file, in the same run; and the main window's refresh of a
// listing day with the same 30 conditions, plain and with rules.
#include "data/Areas.h"
#include "data/CsvFile.h"
#include "data/qNString.h"
#include "export/SaveProgramme.h"
#include "platform/AppContext.h"
#include "platform/AppPaths.h"
#include "platform/DateTime.h"
#include "platform/ErrorSink.h"
#include "platform/Registry.h"
#include "platform/SjisText.h"
#include "search/PeriodicList.h"
#include "search/PeriodicRuleFile.h"
#include "search/PeriodicScan.h"
#include "tests/support/FakeClock.h"
#include "tests/support/PrivateHome.h"
#include "tools/DemoSite.h"
#include "view/Listing.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kConditions = 30;
constexpr int kSearchDays = 14;

double today() {
    return dt::encode(dt::Parts{2026, 5, 10, 12, 0, 0, 0});
}

// Quoted as the analysis writes day files; the conversion has dropped the texts' own quotes.
std::string quoted(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
    return "\"" + s + "\"";
}

// A listing day of an area as the analysis leaves it: every station's programmes
// from 01:00 to 01:00 of the next day, normalised texts, quoted, by start time.
std::string dayFileBytes(const DemoSite& site, int area, double day) {
    struct Line {
        double start;
        std::string text;
    };
    std::vector<Line> lines;
    const QList<DemoStation> stations = site.stations(area);
    for (int k = 0; k < stations.size(); ++k) {
        const std::string station = ToUniCase(qStringToSjis(stations[k].name));
        for (const DemoProgramme& p : site.schedule(area, k, day + 1.0 / 24, day + 1 + 1.0 / 24)) {
            if (p.gap) continue;
            lines.push_back({p.start, quoted(station) + "," + quoted(dt::formatYmdHn(p.start)) + "," +
                                          quoted(dt::formatYmdHn(p.end)) + "," +
                                          quoted(ToUniCase(qStringToSjis(p.title))) + "," +
                                          quoted(ToUniCase(qStringToSjis(p.detail)))});
        }
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line& a, const Line& b) { return a.start < b.start; });
    std::string out;
    int seq = 0;
    for (const Line& l : lines)
        out += l.text + "," + quoted(QStringLiteral("%1").arg(seq++, 6, 10, QLatin1Char('0')).toStdString()) +
               "\r\n";
    return out;
}

struct Country {
    Country()
        : dataPath(QDir::homePath() + QStringLiteral("/data/")), registry(appPaths::registryFile()),
          clock(today()), ctx{registry, clock,
                              errors,   QStringLiteral("/A"),
                              dataPath, appPaths::periodicListFile()} {
        const DemoSite site(3);
        const ScanDays days = scanDaysFor(today(), kSearchDays);
        std::map<std::string, int> titles;
        for (int area = 0; area < areas::kAreaCount; ++area) {
            QDir().mkpath(areas::areaFolder(dataPath, area));
            for (double d = days.first - 1; d <= days.last; d += 1) {
                const std::string bytes = dayFileBytes(site, area, d);
                bytesTotal += bytes.size();
                ++files;
                QFile f(areas::dayFile(dataPath, area, d));
                f.open(QIODevice::WriteOnly | QIODevice::Truncate);
                f.write(bytes.data(), static_cast<qint64>(bytes.size()));
                if (area == areas::kDefaultArea && d == days.first) {
                    TCsvFile csv;
                    csv.LoadFromText(bytes);
                    for (int r = 0; r < csv.RecordCount(); ++r)
                        ++titles[csv.GetRecord(r)[3]];
                }
            }
        }
        // Thirty titles of one day, from the most frequent to the rare ones, as
        // series a user follows: title conditions, every third one in the detail too.
        std::vector<std::pair<int, std::string>> byCount;
        for (const auto& [t, n] : titles)
            byCount.push_back({-n, t});
        std::sort(byCount.begin(), byCount.end());
        const size_t step = std::max<size_t>(1, byCount.size() / kConditions);
        for (size_t i = 0; i < byCount.size() && keywords.size() < kConditions; i += step)
            keywords.push_back(byCount[i].second);
        PeriodicEntries list, shift{sjisFromUtf8("99プロ野球")};
        for (size_t i = 0; i < keywords.size(); ++i)
            list.push_back((i % 3 == 2 ? "01" : "00") + keywords[i]);
        SavePeriodicList(ctx.periodicListPath, list, shift);
        conditions = list;
    }
    int field(size_t i) const { return i % 3 == 2 ? 1 : 0; }

    QString dataPath;
    RegistryStore registry;
    FakeClock clock;
    ErrorSinks errors;
    AppContext ctx;
    std::vector<std::string> keywords;
    PeriodicEntries conditions;
    size_t bytesTotal = 0;
    int files = 0;
};

Country& country() {
    static Country c;
    return c;
}

std::array<bool, 48> firstAreas(int n) {
    std::array<bool, 48> a{};
    for (int i = 0; i < n; ++i)
        a[static_cast<size_t>(i)] = true;
    return a;
}

// The scan window's saving with SaveType 1: every programme appended to the export file.
class ExportSaver final : public ProgrammeSaver {
public:
    explicit ExportSaver(AppContext& ctx) : m_a(ctx), m_g(ctx) {
        m_g.SaveType = 1;
        m_g.CsvFileName = QDir::homePath() + QStringLiteral("/scan.csv");
    }
    void save(const TPlumorale& p) override {
        if (m_write) SaveProgramme(m_a, m_g, p);
    }
    bool m_write = true;
    bool retry(const QString&) override { return false; }
    void reset() { QFile::remove(m_g.CsvFileName); }

private:
    TQorOutlookAppointment m_a;
    TTVGuide m_g;
};

ScanSettings settingsFor(int areaCount) {
    Country& c = country();
    ScanSettings s;
    s.dataPath = c.dataPath;
    s.areas = firstAreas(areaCount);
    s.searchDays = kSearchDays;
    s.now = today();
    s.periodicListPath = c.ctx.periodicListPath;
    return s;
}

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
