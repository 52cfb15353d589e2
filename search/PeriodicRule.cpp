/*
 * Decides whether a programme row passes a periodic condition. ConditionMatcher splits an entry
 * into code and keyword, tests the keyword first and then asks its RuleMatcher, if it has one. The
 * RuleMatcher constructor prepares the words once, so that accepts can run the filters on area,
 * station, time and length before the text search. A rule that is switched off, or whose regex
 * does not compile, blocks the whole condition; there is no fallback to the plain keyword.
 */
#include "search/PeriodicRule.h"

#include "data/qNString.h"
#include "platform/DateTime.h"
#include "platform/SjisText.h"

#include <algorithm>

namespace {

std::string normalised(const QString& text) {
    return ToUniCase(TrimBlanks(qStringToSjis(text)));
}

std::vector<std::string> normalisedWords(const std::vector<QString>& words) {
    std::vector<std::string> out;
    for (const QString& w : words) {
        std::string n = normalised(w);
        if (!n.empty()) out.push_back(std::move(n));
    }
    return out;
}

bool occurs(std::string_view text, const std::string& word) {
    // An empty word counts as not occurring, whatever PosFrom gives for one.
    return !word.empty() && PosFrom(text, word, 1) > 0;
}

int codeOf(const std::string& entry) {
    if (entry.size() < 2 || entry[0] < '0' || entry[0] > '9' || entry[1] < '0' || entry[1] > '9') return 0;
    return (entry[0] - '0') * 10 + (entry[1] - '0');
}

} // namespace

bool PeriodicRule::isPlain() const {
    // An empty rule that is switched off is not plain, because it stops its condition from
    // matching. One missing end is enough for there to be no window.
    return on && all.empty() && any.empty() && none.empty() && regex.isEmpty() && stations.empty() &&
           areas.empty() && weekdays == 0 && (windowFrom < 0 || windowTo < 0) && minLength <= 0 &&
           maxLength <= 0;
}

bool CheckRuleRegex(const QString& pattern, QString* error) {
    const QRegularExpression re(pattern);
    if (re.isValid()) return true;
    if (error)
        *error = QStringLiteral("正規表現が正しくありません（%1 文字目）: %2")
                     .arg(re.patternErrorOffset() + 1)
                     .arg(re.errorString());
    return false;
}

RuleMatcher::RuleMatcher(const PeriodicRule& rule, int field)
    : m_on(rule.on), m_field(field), m_all(normalisedWords(rule.all)), m_none(normalisedWords(rule.none)),
      m_weekdays(rule.weekdays & 0x7Fu), m_minLength(std::max(0, rule.minLength)),
      m_maxLength(std::max(0, rule.maxLength)) {
    for (const auto& group : rule.any) {
        std::vector<std::string> g = normalisedWords(group);
        // An empty group must not get in: none_of is true for an empty range, so wordsPass would
        // reject every row.
        if (!g.empty()) m_any.push_back(std::move(g));
    }
    if (!rule.regex.isEmpty()) {
        m_hasRegex = true;
        // The texts are normalised to capitals; a pattern written in lower case still finds them.
        m_regex.setPattern(rule.regex);
        m_regex.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
        if (!CheckRuleRegex(rule.regex, &m_error)) m_on = false;
    }
    for (const QString& s : rule.stations) {
        std::string n = TrimBlanks(qStringToSjis(s));
        if (!n.empty()) m_stations.push_back(std::move(n));
    }
    m_areas = rule.areas;
    // Equal ends leave the window unset, so the time of day is not tested. 24:00 (1440) is
    // accepted as an end but not as a beginning.
    if (rule.windowFrom >= 0 && rule.windowTo >= 0 && rule.windowFrom != rule.windowTo &&
        rule.windowFrom < 24 * 60 && rule.windowTo <= 24 * 60) {
        m_from = rule.windowFrom;
        m_to = rule.windowTo;
    }
}

bool RuleMatcher::wordsPass(const std::string& text) const {
    for (const std::string& w : m_all)
        if (!occurs(text, w)) return false;
    for (const std::string& w : m_none)
        if (occurs(text, w)) return false;
    for (const auto& group : m_any)
        if (std::none_of(group.begin(), group.end(), [&](const std::string& w) { return occurs(text, w); }))
            return false;
    // The regex comes last because it needs the text converted to a QString for each row.
    if (m_hasRegex && !m_regex.match(sjisToQString(text)).hasMatch()) return false;
    return true;
}

bool RuleMatcher::accepts(const RuleRow& row) const {
    if (!m_on) return false;
    if (!m_areas.empty() && std::find(m_areas.begin(), m_areas.end(), row.area) == m_areas.end())
        return false;
    if (!m_stations.empty()) {
        const std::string station = TrimBlanks(row.station);
        if (std::find(m_stations.begin(), m_stations.end(), station) == m_stations.end()) return false;
    }
    // The start is parsed only when a filter needs it: a row with an unreadable start fails such a
    // rule but can still pass one without these filters.
    if (m_weekdays || m_from >= 0 || m_minLength || m_maxLength) {
        double start = 0;
        if (!dt::parseYmdHn(TrimBlanks(row.start), start)) return false;
        const dt::Parts p = dt::decode(start);
        const int minute = p.hour * 60 + p.minute;
        // A window across midnight belongs to the evening it begins on: 01:00 in 21:00-02:00
        // counts for the weekday before.
        bool afterMidnight = false;
        if (m_from >= 0) {
            if (m_from < m_to) {
                if (minute < m_from || minute >= m_to) return false;
            } else {
                // For 21:00-02:00 m_from is 1260 and m_to is 120: 10:00 (600) lies between the end
                // and the beginning and fails, 23:00 (1380) and 01:00 (60) pass, and only 01:00 is
                // after midnight.
                if (minute < m_from && minute >= m_to) return false;
                afterMidnight = minute < m_to;
            }
        }
        if (m_weekdays) {
            // Dates count in days, so subtracting 1 gives the same time a day earlier. Saturday
            // 01:00 in that window is tested as Friday, day 6, which is bit 5.
            const int day = dt::dayOfWeek(afterMidnight ? start - 1 : start);
            if (!(m_weekdays & (1u << (day - 1)))) return false;
        }
        if (m_minLength || m_maxLength) {
            double end = 0;
            if (!dt::parseYmdHn(TrimBlanks(row.end), end)) return false;
            // Both bounds are inclusive: a programme of 30 minutes passes a minimum of 30 and a
            // maximum of 30. A bound of 0 is not tested.
            const long long length = dt::wholeMinutes(end) - dt::wholeMinutes(start);
            if (m_minLength && length < m_minLength) return false;
            if (m_maxLength && length > m_maxLength) return false;
        }
    }
    // A rule made only of filters is done here, without normalising the row's texts.
    if (m_all.empty() && m_any.empty() && m_none.empty() && !m_hasRegex) return true;
    // Day files hold normalised texts; normalising them again costs little and makes the rule
    // hold for a file written by hand as well.
    std::string text = ToUniCase(row.title);
    if (m_field == 1) {
        // The detail after a line break, so that neither a word nor the regex spans the two.
        text += '\n';
        text += ToUniCase(row.detail);
    }
    return wordsPass(text);
}

ConditionMatcher::ConditionMatcher(const std::string& entry, const PeriodicRule* rule)
    : m_keyword(
          ToUniCase(TrimBlanks(entry.size() > 2 ? std::string_view(entry).substr(2) : std::string_view()))),
      m_code(codeOf(entry)) {
    if (rule && !rule->isPlain()) {
        m_rule.emplace(*rule, m_code == 1 ? 1 : 0);
        // The rule's own switch is kept apart from m_rule->on(), which is also false after a regex
        // error; unusableBecause reports the error only for a rule left switched on.
        m_ruleOn = rule->on;
    }
}

QString ConditionMatcher::unusableBecause() const {
    return m_rule && m_ruleOn ? m_rule->error() : QString();
}

bool ConditionMatcher::active() const {
    return !m_keyword.empty() && (!m_rule || m_rule->on());
}

bool ConditionMatcher::matches(const RuleRow& row) const {
    if (!active()) return false;
    // The detail counts only for code 1; with another code a keyword found only there is no match.
    if (!occurs(row.title, m_keyword) && !(m_code == 1 && occurs(row.detail, m_keyword))) return false;
    return ruleAccepts(row);
}

int ParseRuleTime(std::string_view text) {
    if (text.size() != 5 || text[2] != ':') return -1;
    for (size_t i : {0u, 1u, 3u, 4u})
        if (text[i] < '0' || text[i] > '9') return -1;
    const int h = (text[0] - '0') * 10 + (text[1] - '0');
    const int m = (text[3] - '0') * 10 + (text[4] - '0');
    // "24:00" gives 1440 so that a window can end at midnight; "24:01" gives -1.
    if (h > 24 || m > 59 || (h == 24 && m != 0)) return -1;
    return h * 60 + m;
}

QString RuleTimeText(int minutes) {
    // 90 becomes "01:30" and 1440 "24:00", the five-character form ParseRuleTime reads back.
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
