// The file beside the periodic list that keeps the rules of its conditions.
// The list file itself keeps its lines as they always were; each rule here
// names the condition line it belongs to (its exact text, which of the equal
// lines it is and how many equal lines there were), so that a list edited
// elsewhere never hands a rule to another condition: a rule whose line is gone,
// changed, or no longer told apart from its twins is left unattached.
#pragma once

#include "search/PeriodicList.h"
#include "search/PeriodicRule.h"

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The first line of the rule file; a later version's file is not read.
inline constexpr const char* kPeriodicRulesSignature = "Plumora Rules 1";

struct StoredRule {
    QString anchor;     // the condition line as the list holds it (UTF-8 here)
    int occurrence = 0; // which of the equal lines, from 0
    int count = 1;      // how many equal lines the list held
    PeriodicRule rule;
    bool operator==(const StoredRule&) const = default;
};

// One rule (or none) per condition, in the list's order.
using ConditionRules = std::vector<std::optional<PeriodicRule>>;

// The rule file that belongs to a periodic list file: its name with ".rules" for its suffix.
QString PeriodicRulesPath(const QString& listPath);

// Reads a rule file's bytes; false (and nothing taken) when it lacks the signature.
// Damaged or unknown lines are passed over; a rule cut off before its end is dropped.
bool ParsePeriodicRules(std::string_view bytes, std::vector<StoredRule>& rules);
std::string PeriodicRulesText(const std::vector<StoredRule>& rules);

bool LoadPeriodicRules(const QString& path, std::vector<StoredRule>& rules);
// Written whole or not at all. With no rules an existing file is removed and none is created.
// A file there that is not a rule file of this version is never replaced or removed (false).
bool SavePeriodicRules(const QString& path, const std::vector<StoredRule>& rules);

// The rules of the conditions, each found by its anchor; a condition without one is plain.
ConditionRules AttachRules(const PeriodicEntries& conditions, const std::vector<StoredRule>& rules);
// The anchors of the rules of these conditions (plain ones are left out).
std::vector<StoredRule> AnchorRules(const PeriodicEntries& conditions, const ConditionRules& rules);

// The list file and its rules together, for the scan, the main window and the editor.
// A missing or foreign rule file leaves every condition plain.
ConditionRules LoadConditionRules(const QString& listPath, const PeriodicEntries& conditions);
bool SaveConditionRules(const QString& listPath, const PeriodicEntries& conditions,
                        const ConditionRules& rules);
