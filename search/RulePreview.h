// What a rule finds in the stored days, for the rule editor's live count and
// preview, and the stations the day files hold, to choose from.
#pragma once

#include "search/ListingSearch.h"
#include "search/PeriodicRule.h"

#include <QString>
#include <array>
#include <string>
#include <vector>

struct RulePreview {
    int count = 0;                // every programme found (each once)
    std::vector<SearchHit> first; // the first ones, in search order
    QString error;                // the regex's error; nothing is searched then
};

// The condition (keyword and field, as its line holds them) with the rule, switched on,
// over the days and areas of request; at most limit hits kept.
RulePreview PreviewRule(SearchRequest request, const PeriodicRule& rule, size_t limit);

// The station names of the day files of these areas and days, trimmed, each once, in the order
// first met.
std::vector<QString> StationsInDayFiles(const QString& dataPath, const std::array<bool, 48>& areas,
                                        double firstDay, double lastDay);

// Splits a box's text into words at half-width and full-width blanks.
std::vector<QString> RuleWords(const QString& text);
QString RuleWordsText(const std::vector<QString>& words);
