// What the periodic-list editor edits, without its window: the conditions in
// display order (field, keyword, the list-box line) and the listing-shift
// keywords as the lines of a text, read from and written to the list file.
#pragma once

#include "search/PeriodicList.h"
#include "search/PeriodicRuleFile.h"

#include <QString>
#include <string>
#include <vector>

struct PeriodicCondition {
    int field = 0;       // search field index: 0 title, 1 title or detail
    std::string keyword; // Shift-JIS, as handed in
};

class PeriodicEditorModel {
public:
    // The initial text of the keyword box.
    static QString defaultKeywordText() { return QStringLiteral("プロ野球"); }

    // Reads the list file: every condition through addCondition, and the keyword lines.
    // False when the file is missing or is not a list file; nothing changes then.
    bool load(const QString& path);
    // The keywords of the file as the keyword box shows them; empty when the file had none.
    const std::vector<std::string>& loadedKeywords() const { return m_loadedKeywords; }

    void addCondition(int field, const std::string& keyword);
    // False (and nothing removed) for an index outside the list.
    bool remove(int index);
    int count() const { return static_cast<int>(m_conditions.size()); }
    const PeriodicCondition& at(int index) const { return m_conditions[static_cast<size_t>(index)]; }
    // "番組名 が ニュース".
    QString lineText(int index) const;

    // The rule of a condition (none for a plain one); it goes with its condition when that is
    // deleted, and is written beside the list on save.
    const std::optional<PeriodicRule>& rule(int index) const { return m_rules[static_cast<size_t>(index)]; }
    void setRule(int index, std::optional<PeriodicRule> rule);
    // The search field of a condition (0 the title, 1 the title or the detail).
    void setField(int index, int field);

    // The condition list as the file keeps it: the field as two digits, then the keyword.
    PeriodicEntries conditionEntries() const;
    // Writes the conditions and the keyword lines of text; false when the file cannot be written.
    bool save(const QString& path, const QString& keywordText) const;

    // The lines of the keyword box as the list keeps them: "99" and the line trimmed. A line
    // break at the very end starts no line of its own, as in a multi-line edit.
    static PeriodicEntries keywordEntries(const QString& keywordText);
    // The keyword box's text for the keywords of a list (their code dropped); written so that
    // keywordEntries gives the same lines back, an empty last one included.
    static QString keywordText(const std::vector<std::string>& keywords);

private:
    std::vector<PeriodicCondition> m_conditions;
    ConditionRules m_rules; // one per condition
    std::vector<std::string> m_loadedKeywords;
};

// The code of an entry: the number its first two characters form, 0 when they are not one.
int PeriodicEntryCode(const std::string& entry);
