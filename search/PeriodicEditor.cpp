/*
 * Keeps the periodic conditions and their rules in two lists that share one index, and turns them
 * into file entries and back. Loading appends the file's conditions and then lays the stored rules
 * over the new tail; adding and removing change both lists together. Saving derives the entries
 * afresh, since the rule file ties a rule to its condition by the entry's text.
 */
#include "search/PeriodicEditor.h"

#include "data/Areas.h"
#include "data/qNString.h"
#include "platform/SjisText.h"

#include <QStringList>
#include <algorithm>
#include <cstdio>

int PeriodicEntryCode(const std::string& entry) {
    if (entry.size() < 2) return 0;
    const char a = entry[0], b = entry[1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
    return (a - '0') * 10 + (b - '0');
}

bool PeriodicEditorModel::load(const QString& path) {
    PeriodicEntries conditions, keywords;
    if (!LoadPeriodicList(path, conditions, keywords)) return false;
    for (const std::string& entry : conditions)
        addCondition(PeriodicEntryCode(entry), entry.size() > 2 ? entry.substr(2) : std::string());
    const ConditionRules rules = LoadConditionRules(path, conditions);
    // addCondition gave each loaded condition an empty slot, so the last rules.size() slots are
    // theirs: with 2 conditions present and 3 loaded, slots 2 to 4 are filled. Counting from the
    // end leaves the rules of earlier conditions alone.
    std::copy(rules.begin(), rules.end(), m_rules.end() - static_cast<long>(rules.size()));
    m_loadedKeywords.clear();
    for (const std::string& entry : keywords)
        m_loadedKeywords.push_back(entry.size() > 2 ? entry.substr(2) : std::string());
    return true;
}

void PeriodicEditorModel::addCondition(int field, const std::string& keyword) {
    m_conditions.push_back(PeriodicCondition{field, keyword});
    m_rules.emplace_back();
}

bool PeriodicEditorModel::remove(int index) {
    if (index < 0 || index >= count()) return false;
    m_conditions.erase(m_conditions.begin() + index);
    m_rules.erase(m_rules.begin() + index);
    return true;
}

QString PeriodicEditorModel::lineText(int index) const {
    const PeriodicCondition& c = at(index);
    // Only the two fields exist; a caption is never looked up outside its table.
    const QString caption = areas::searchFieldCaption(c.field == 1 ? 1 : 0);
    return caption + QStringLiteral(" が ") + sjisToQString(c.keyword);
}

PeriodicEntries PeriodicEditorModel::conditionEntries() const {
    PeriodicEntries entries;
    for (const PeriodicCondition& c : m_conditions) {
        char code[16];
        // Two digits are needed because loading takes exactly two characters as the code: field 1
        // is written as "01".
        std::snprintf(code, sizeof code, "%2.2d", c.field);
        entries.push_back(code + c.keyword);
    }
    return entries;
}

bool PeriodicEditorModel::save(const QString& path, const QString& keywordText) const {
    if (!SavePeriodicList(path, conditionEntries(), keywordEntries(keywordText))) return false;
    return SaveConditionRules(path, conditionEntries(), m_rules);
}

void PeriodicEditorModel::setField(int index, int field) {
    if (index < 0 || index >= count() || (field != 0 && field != 1)) return;
    m_conditions[static_cast<size_t>(index)].field = field;
}

void PeriodicEditorModel::setRule(int index, std::optional<PeriodicRule> rule) {
    if (index < 0 || index >= count()) return;
    // A rule that is switched off does not count as plain, so it is kept here.
    if (rule && rule->isPlain()) rule.reset();
    m_rules[static_cast<size_t>(index)] = std::move(rule);
}

PeriodicEntries PeriodicEditorModel::keywordEntries(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = t.split(QLatin1Char('\n'));
    // "a\n" splits into "a" and "", and the last is dropped; an empty box gives no entries.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    PeriodicEntries entries;
    for (const QString& line : lines)
        entries.push_back("99" + TrimBlanks(qStringToSjis(line)));
    return entries;
}

QString PeriodicEditorModel::keywordText(const std::vector<std::string>& keywords) {
    QStringList lines;
    for (const std::string& k : keywords)
        lines.push_back(sjisToQString(k));
    QString text = lines.join(QLatin1Char('\n'));
    // Makes up for the break keywordEntries drops: "a" and "" become "a\n\n", which reads back as
    // two lines.
    if (!keywords.empty() && keywords.back().empty()) text += QLatin1Char('\n');
    return text;
}
