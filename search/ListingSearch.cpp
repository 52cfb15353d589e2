/*
 * Walks a span of days and, within each day, the chosen areas, and reports the programmes whose
 * text holds the keyword. Each day file is read either line by line or through the CSV engine;
 * both ways test a row with SearchMatches and pass it to offer, which applies the rule and drops
 * repeats before calling found. The rule, the current area and the keys already seen are members
 * that run prepares before any row reaches offer. All callbacks are called from inside run.
 */
#include "search/ListingSearch.h"

#include "data/Areas.h"
#include "data/CsvFile.h"
#include "data/DayFile.h"
#include "data/DayFileLines.h"
#include "data/qNString.h"

#include <QFileInfo>
#include <cmath>
#include <exception>
#include <string_view>

using dayFile::Detail;
using dayFile::EndTime;
using dayFile::StartTime;
using dayFile::Station;
using dayFile::Title;

std::string SearchTestKeyword(const std::string& keyword) {
    return ToUniCase(TrimBlanks(keyword));
}

// Field 1 looks in the title and the detail; any other value looks in the title alone. The keyword
// is expected as SearchTestKeyword returns it.
bool SearchMatches(const std::string& testKeyword, int field, const std::string& title,
                   const std::string& detail) {
    if (testKeyword.empty()) return false;
    return PosFrom(title, testKeyword, 1) > 0 || (field == 1 && PosFrom(detail, testKeyword, 1) > 0);
}

// Dividing by one more than the day count keeps the result below 100 while days remain: of 7 days,
// the first gives 12 and the last 87.
int SearchProgress(int dayIndex, int dayCount) {
    return (dayIndex + 1) * 100 / (dayCount + 1);
}

// False means cancelled; a file that cannot be read does not change the result.
bool ListingSearch::run(const SearchRequest& r) {
    m_keys.clear();
    m_rule.reset();
    if (r.rule && !r.rule->isPlain()) m_rule.emplace(*r.rule, r.field);
    const std::string keyword = SearchTestKeyword(r.keyword);
    const double first = std::floor(r.firstDay), last = std::floor(r.lastDay);
    // Both end days count: 45000.9 to 45002.1 gives 3 days. A last day before the first gives
    // none, and the search still succeeds.
    const int days = last < first ? 0 : static_cast<int>(last - first) + 1;
    const auto stop = [this] { return cancelled && cancelled(); };
    for (int i = 0; i < days; ++i) {
        if (stop()) return false;
        const double day = first + i;
        for (int area = 0; area < areas::kAreaCount; ++area) {
            if (stop()) return false;
            if (!r.areas[static_cast<size_t>(area)]) continue;
            if (progress) progress(SearchProgress(i, days));
            // An empty keyword finds nothing, so no file needs reading for it.
            if (!keyword.empty()) {
                const QString path = areas::dayFile(r.dataPath, area, day);
                // offer hands this to the rule, so it must be set before the scan.
                m_area = area;
                if (QFileInfo(path).isFile()) scanDayFile(path, keyword, r.field);
            }
            if (pump) pump();
        }
        if (pump) pump();
    }
    return true;
}

void ListingSearch::offer(const std::vector<std::string>& f) {
    using dayFile::field;
    if (m_rule && !m_rule->accepts(RuleRow{m_area, field(f, Station), field(f, StartTime), field(f, EndTime),
                                           field(f, Title), field(f, Detail)}))
        return;
    // The area is not in the key, so a programme listed in two areas is reported once, from the
    // first. A row the rule refused above takes no key.
    if (!m_keys.insert(field(f, StartTime) + field(f, Station)).second) return;
    if (found)
        found(SearchHit{field(f, Station), field(f, StartTime), field(f, EndTime), field(f, Title),
                        field(f, Detail)});
}

void ListingSearch::scanLine(std::string_view line, const std::string& keyword, int field) {
    if (line.empty()) return;
    dayFile::splitLine(line, m_fields);
    if (SearchMatches(keyword, field, dayFile::field(m_fields, Title), dayFile::field(m_fields, Detail)))
        offer(m_fields);
    if (pump) pump();
}

bool ListingSearch::scanDayFile(const QString& path, const std::string& keyword, int field) {
    // A schema file beside the day file decides its fields: the engine reads it as it would.
    if (dayFile::hasSchema(path)) return scanWithEngine(path, keyword, field);
    if (!m_file.load(path)) return false;
    ++m_filesRead;
    try {
        // The lines passed on are only candidates; scanLine splits them and checks the fields that
        // count.
        m_file.forEachLineThatMayHold(keyword,
                                      [&](std::string_view line) { scanLine(line, keyword, field); });
    } catch (const std::exception&) {
        // What was found before stays; the search goes on with the next file.
    }
    return true;
}

bool ListingSearch::scanWithEngine(const QString& path, const std::string& keyword, int field) {
    TCsvFile csv;
    dayFile::setUpEngine(csv, dayFile::Reader::Listing);
    try {
        csv.LoadFromFile(path);
    } catch (const std::exception&) {
        return false;
    }
    ++m_filesRead;
    try {
        const int n = csv.RecordCount();
        std::vector<std::string> fields;
        for (int r = 0; r < n; ++r) {
            fields.clear();
            // Columns after the detail are not fetched.
            for (int k = 0; k <= Detail && k < csv.FieldCount(); ++k)
                fields.push_back(csv.GetText(k, r));
            if (SearchMatches(keyword, field, dayFile::field(fields, Title), dayFile::field(fields, Detail)))
                offer(fields);
            if (pump) pump();
        }
    } catch (const std::exception&) {
    }
    return true;
}
