// A periodic condition beyond one keyword: more words (all of, one of each
// group, none of), or a regular expression, and filters on station, area,
// weekday, time of day and length. The condition's own line in the periodic
// list stays what it was (code + keyword); a rule only narrows what that line
// finds, so a copy of the program that knows no rules finds a superset.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PeriodicRule {
    bool on = true;
    // Texts as the user typed them (UTF-8); compared after trimming and normalising.
    std::vector<QString> all;              // every one must occur
    std::vector<std::vector<QString>> any; // from each group at least one must occur
    std::vector<QString> none;             // none may occur
    QString regex;                         // matched on the normalised text, besides the words
    std::vector<QString> stations;         // as the day files name them; empty: every station
    std::vector<int> areas;                // area indexes 0..46; empty: every area
    unsigned weekdays = 0;                 // bit d-1 for weekday d (Sunday 1 .. Saturday 7); 0: every day
    int windowFrom = -1, windowTo = -1;    // minutes of the day the start lies in, [from, to); -1: none
    int minLength = 0, maxLength = 0;      // minutes; 0: no bound

    // Nothing beyond the plain condition: the rule changes nothing.
    bool isPlain() const;
    bool operator==(const PeriodicRule&) const = default;
};

// One programme as a day file holds it (Shift-JIS texts), and the area it was read for.
struct RuleRow {
    int area = -1;
    std::string_view station, start, end, title, detail;
};

// A rule made ready for matching: texts normalised and in Shift-JIS, the regex compiled.
class RuleMatcher {
public:
    // field: 0 the title, 1 the title and the detail (the code of the condition's line).
    RuleMatcher(const PeriodicRule& rule, int field);
    // The regex's error text when it does not compile (the rule then matches nothing).
    const QString& error() const { return m_error; }
    bool on() const { return m_on; }
    // Whether the row passes the rule's words and filters. The condition's own keyword is
    // tested by the caller, as for a plain condition.
    bool accepts(const RuleRow& row) const;

private:
    bool wordsPass(const std::string& text) const;

    bool m_on = true;
    int m_field = 0;
    std::vector<std::string> m_all;
    std::vector<std::vector<std::string>> m_any;
    std::vector<std::string> m_none;
    bool m_hasRegex = false;
    QRegularExpression m_regex;
    QString m_error;
    std::vector<std::string> m_stations;
    std::vector<int> m_areas;
    unsigned m_weekdays = 0;
    int m_from = -1, m_to = -1;
    int m_minLength = 0, m_maxLength = 0;
};

// Whether a pattern compiles; the error text (with its position) otherwise.
bool CheckRuleRegex(const QString& pattern, QString* error);

// A condition ready for matching: its line's keyword test and its rule together.
class ConditionMatcher {
public:
    ConditionMatcher(const std::string& entry, const PeriodicRule* rule);
    // Switched off: it matches nothing.
    bool active() const;
    const std::string& keyword() const { return m_keyword; }
    int code() const { return m_code; }
    bool hasRule() const { return m_rule.has_value(); }
    // Why a rule the user left switched on cannot be used (its regex does not compile, so the
    // condition finds nothing); empty when there is none or it can be.
    QString unusableBecause() const;
    // The keyword test of the plain condition (keyword as stored, double-byte aware, never
    // an empty keyword) and then the rule's.
    bool matches(const RuleRow& row) const;
    // Only the rule's part (the keyword test already passed).
    bool ruleAccepts(const RuleRow& row) const { return !m_rule || m_rule->accepts(row); }

private:
    std::string m_keyword;
    int m_code = 0;
    std::optional<RuleMatcher> m_rule;
    bool m_ruleOn = false;
};

// Parses "hh:mm" into minutes of the day; -1 when it is not a time.
int ParseRuleTime(std::string_view text);
QString RuleTimeText(int minutes);
