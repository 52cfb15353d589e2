// The country the scan benchmarks run over: 47 areas x 16 listing days (and
// the day before for the look-back) of the demo site's programmes written as
// the analysis leaves them, 30 title conditions drawn from one day's titles
// with the default listing-shift keyword, and the scan window's saving to the
// export file. Built once per program in its private home.
#pragma once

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
#include "search/PeriodicScan.h"
#include "tests/support/FakeClock.h"
#include "tools/DemoSite.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

inline constexpr int kConditions = 30;
inline constexpr int kSearchDays = 14;

inline double today() {
    return dt::encode(dt::Parts{2026, 5, 10, 12, 0, 0, 0});
}

// Quoted as the analysis writes day files; the conversion has dropped the texts' own quotes.
inline std::string quoted(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
    return "\"" + s + "\"";
}

// A listing day of an area as the analysis leaves it: every station's programmes
// from 01:00 to 01:00 of the next day, normalised texts, quoted, by start time.
inline std::string dayFileBytes(const DemoSite& site, int area, double day) {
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

inline Country& country() {
    static Country c;
    return c;
}

inline std::array<bool, 48> firstAreas(int n) {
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

inline ScanSettings settingsFor(int areaCount) {
    Country& c = country();
    ScanSettings s;
    s.dataPath = c.dataPath;
    s.areas = firstAreas(areaCount);
    s.searchDays = kSearchDays;
    s.now = today();
    s.periodicListPath = c.ctx.periodicListPath;
    return s;
}
