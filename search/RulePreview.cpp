/*
 * Tries a rule out on the stored day files, lists the stations those files name, and turns box
 * text into word lists and back. PreviewRule runs a ListingSearch whose callback counts and
 * collects the hits, while StationsInDayFiles reads the files itself. Text that goes through
 * RuleWords and then RuleWordsText comes back with each run of blanks as one half-width space.
 */
#include "search/RulePreview.h"

#include "data/Areas.h"
#include "data/DayFile.h"
#include "data/DayFileLines.h"
#include "data/qNString.h"
#include "platform/SjisText.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <set>

RulePreview PreviewRule(SearchRequest request, const PeriodicRule& rule, size_t limit) {
    RulePreview out;
    // The copy is switched on so that a rule that is off can still be previewed. The request
    // points at it, so it has to live until run() returns.
    PeriodicRule on = rule;
    on.on = true;
    if (!on.regex.isEmpty() && !CheckRuleRegex(on.regex, &out.error)) return out;
    request.rule = &on;
    ListingSearch search;
    search.found = [&](const SearchHit& hit) {
        ++out.count;
        // With a limit of 200 and 350 hits, count ends at 350 and first at 200.
        if (out.first.size() < limit) out.first.push_back(hit);
    };
    search.run(request);
    return out;
}

std::vector<QString> StationsInDayFiles(const QString& dataPath, const std::array<bool, 48>& areas,
                                        double firstDay, double lastDay) {
    std::vector<QString> out;
    std::set<std::string> seen;
    dayFile::Lines file;
    // Both ends are floored and included: 10.4 to 12.9 reads days 10, 11 and 12.
    for (double d = std::floor(firstDay); d <= std::floor(lastDay); d += 1)
        for (int area = 0; area < areas::kAreaCount; ++area) {
            if (!areas[static_cast<size_t>(area)]) continue;
            const QString path = areas::dayFile(dataPath, area, d);
            if (!QFileInfo(path).isFile() || !file.load(path)) continue;
            for (std::string_view line : file.lines()) {
                if (line.empty()) continue;
                std::string station = TrimBlanks(dayFile::lineField(line, dayFile::Station));
                if (!station.empty() && seen.insert(station).second) out.push_back(sjisToQString(station));
            }
        }
    return out;
}

std::vector<QString> RuleWords(const QString& text) {
    std::vector<QString> out;
    static const QRegularExpression blanks(QStringLiteral("[\\s\\x{3000}]+"));
    for (const QString& w : text.split(blanks, Qt::SkipEmptyParts))
        out.push_back(w);
    return out;
}

QString RuleWordsText(const std::vector<QString>& words) {
    QStringList l;
    for (const QString& w : words)
        l << w;
    return l.join(QLatin1Char(' '));
}
