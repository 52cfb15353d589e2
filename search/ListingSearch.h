// The listing search without its window: every selected area's day file of
// every day in a range, in day / area / line order, for a keyword in the
// titles or in the titles and details; each programme (start and station
// texts) found once.
#pragma once

#include "data/DayFileLines.h"
#include "search/PeriodicRule.h"

#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// One day-file line found: its fields as stored (Shift-JIS).
struct SearchHit {
    std::string station, start, end, title, detail;
};

struct SearchRequest {
    QString dataPath;
    std::array<bool, 48> areas{}; // the areas selected for download (TVArea)
    double firstDay = 0;
    double lastDay = 0;
    std::string keyword;                // as the search box gives it, normalised
    int field = 0;                      // 0: the title; 1: the title or the detail
    const PeriodicRule* rule = nullptr; // the extended search: the programmes must pass it too
};

// The keyword as every row is tested with it: trimmed of blanks and normalised again.
std::string SearchTestKeyword(const std::string& keyword);
// Whether a line with these texts matches: a double-byte-aware substring test; an empty
// keyword never matches.
bool SearchMatches(const std::string& testKeyword, int field, const std::string& title,
                   const std::string& detail);
// trunc((d + 1 - first) / (last - first + 2) * 100) for the day with index dayIndex.
int SearchProgress(int dayIndex, int dayCount);

class ListingSearch {
public:
    // Called for every new programme found, in order.
    std::function<void(const SearchHit&)> found;
    // Called with the progress before each selected area's file.
    std::function<void(int)> progress;
    // Lets the interface process its events; called after lines, areas and days.
    std::function<void()> pump;
    // Checked before each day and each area; true stops the search there.
    std::function<bool()> cancelled;

    // Runs the whole search; false when it stopped at a cancel.
    bool run(const SearchRequest& request);

    // Scans one day file; false when it could not be read (nothing found then). Errors while
    // scanning end the file and keep what was found before.
    bool scanDayFile(const QString& path, const std::string& testKeyword, int field);

    int filesRead() const { return m_filesRead; }

private:
    void offer(const std::vector<std::string>& fields);
    void scanLine(std::string_view line, const std::string& testKeyword, int field);
    bool scanWithEngine(const QString& path, const std::string& testKeyword, int field);

    std::optional<RuleMatcher> m_rule;      // the extended search's rule
    int m_area = -1;                        // the area whose file is scanned
    std::unordered_set<std::string> m_keys; // StartTime text followed by Station text
    dayFile::Lines m_file;                  // the day file being scanned
    std::vector<std::string> m_fields;
    int m_filesRead = 0;
};
