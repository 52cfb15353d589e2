/*
 * Keeps the rules of periodic conditions in a UTF-8 text file beside the list file, as blocks of
 * "key value" lines from "rule" to "end". A block names its condition by the entry's text and by
 * its place among equal entries, because the list file itself holds no link to a rule. Saving goes
 * from AnchorRules through PeriodicRulesText to the file; loading parses the blocks and
 * AttachRules puts each on its condition again. A rule whose condition can't be told for certain
 * is left out rather than put on another one.
 */
#include "search/PeriodicRuleFile.h"

#include "platform/SjisText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <array>

namespace {

// The position is the bit number in PeriodicRule::weekdays, so Sunday must stay first. The names
// are also what the file holds; changing one makes existing files lose that day on reading.
const std::array<QString, 7> kDayNames{QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"),
                                       QStringLiteral("Wed"), QStringLiteral("Thu"), QStringLiteral("Fri"),
                                       QStringLiteral("Sat")};
constexpr int kAreaCount = 47;
constexpr int kMaxLength = 100000; // minutes: far beyond any programme, small enough for an int
constexpr int kMaxCount = 1000000;

// A text as one list item: no tab or line break inside, no blanks around.
QString item(QString text) {
    for (QChar& c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = QLatin1Char(' ');
    return text.trimmed();
}

// The reverse of joined: items are separated by tabs and may hold blanks inside; empty ones are
// dropped.
std::vector<QString> items(const QString& value) {
    std::vector<QString> out;
    for (const QString& part : value.split(QLatin1Char('\t'))) {
        QString t = item(part);
        if (!t.isEmpty()) out.push_back(std::move(t));
    }
    return out;
}

// Each text goes through item first, which turns a tab inside it into a blank; otherwise one word
// would come back as two.
QString joined(const std::vector<QString>& list) {
    QStringList parts;
    for (const QString& s : list) {
        const QString t = item(s);
        if (!t.isEmpty()) parts << t;
    }
    return parts.join(QLatin1Char('\t'));
}

// For the regex, where blanks and tabs may be part of the pattern: only line breaks go, since they
// would end the line in the file.
QString lineless(QString text) {
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

// Leaves out untouched when the text is no number or lies outside low to high, both inclusive.
bool number(const QString& text, int low, int high, int& out) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high) return false;
    out = v;
    return true;
}

// Both values, or neither.
bool pair(const QString& value, int& a, int& b, const auto& read) {
    const qsizetype dash = value.indexOf(QLatin1Char('-'));
    if (dash < 0) return false;
    // Read into locals first, so that a bad second value does not leave the first one changed.
    int x = 0, y = 0;
    if (!read(value.left(dash).trimmed(), x) || !read(value.mid(dash + 1).trimmed(), y)) return false;
    a = x;
    b = y;
    return true;
}

// Keys with lists add to what is there, so a repeated key extends the rule. A key not named here
// is skipped without failing the file.
void readValue(PeriodicRule& r, const QString& key, const QString& value) {
    if (key == QLatin1String("on")) {
        // Anything but "no" leaves the rule on.
        r.on = value.trimmed() != QLatin1String("no");
    } else if (key == QLatin1String("all")) {
        for (QString& w : items(value))
            r.all.push_back(std::move(w));
    } else if (key == QLatin1String("any")) {
        // Each "any" line is one group of alternatives, so two lines ask for one word from each.
        std::vector<QString> g = items(value);
        if (!g.empty()) r.any.push_back(std::move(g));
    } else if (key == QLatin1String("none")) {
        for (QString& w : items(value))
            r.none.push_back(std::move(w));
    } else if (key == QLatin1String("regex")) {
        r.regex = lineless(value);
    } else if (key == QLatin1String("stations")) {
        for (QString& s : items(value))
            r.stations.push_back(std::move(s));
    } else if (key == QLatin1String("areas")) {
        for (const QString& a : items(value)) {
            int v = 0;
            if (number(a, 0, kAreaCount - 1, v)) r.areas.push_back(v);
        }
    } else if (key == QLatin1String("weekdays")) {
        for (const QString& d : items(value)) {
            const auto it = std::find(kDayNames.begin(), kDayNames.end(), d);
            // "Mon" is at position 1 and sets bit 1, matching bit d-1 for weekday 2.
            if (it != kDayNames.end()) r.weekdays |= 1u << (it - kDayNames.begin());
        }
    } else if (key == QLatin1String("window")) {
        // "21:00-02:00" gives 1260 and 120; a beginning later than the end is kept as it is and
        // means a window across midnight.
        pair(value, r.windowFrom, r.windowTo, [](const QString& t, int& out) {
            out = ParseRuleTime(t.toStdString());
            return out >= 0 && out < 24 * 60 + 1;
        });
    } else if (key == QLatin1String("length")) {
        pair(value, r.minLength, r.maxLength,
             [](const QString& t, int& out) { return number(t, 0, kMaxLength, out); });
    }
}

std::string sjisOf(const QString& utf) {
    // Gives an anchor the same form the loaded list entries have, so that AttachRules can compare
    // them byte by byte.
    return NormalisePeriodicEntry(qStringToSjis(utf));
}

} // namespace

QString PeriodicRulesPath(const QString& listPath) {
    const QFileInfo info(listPath);
    // completeBaseName cuts only the last suffix: "a.b.txt" gives "a.b.rules" in the same folder.
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".rules"));
}

bool ParsePeriodicRules(std::string_view bytes, std::vector<StoredRule>& rules) {
    // A UTF-8 byte order mark, as some text editors add, would otherwise make the signature
    // comparison fail.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        const size_t lf = bytes.find('\n');
        std::string_view line = bytes.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        bytes = lf == std::string_view::npos ? std::string_view() : bytes.substr(lf + 1);
    }
    // The signature is compared before anything is stored, and the result is collected in out, so
    // the caller's list stays as it was on failure.
    if (lines.empty() || lines.front() != kPeriodicRulesSignature) return false;
    std::vector<StoredRule> out;
    std::optional<StoredRule> open;
    for (size_t i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i].data(), static_cast<qsizetype>(lines[i].size()));
        // Only the first blank separates key and value. Later ones belong to the value, so a regex
        // that begins with a blank keeps it.
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        const QString key = space < 0 ? line : line.left(space);
        const QString value = space < 0 ? QString() : line.mid(space + 1);
        if (key == QLatin1String("rule")) {
            // A rule without its end line was cut off: it is not taken half.
            open = StoredRule{};
            open->anchor = item(value);
        } else if (!open) {
            // Lines outside a block are skipped, which includes the rest of a block after its
            // "end".
            continue;
        } else if (key == QLatin1String("end")) {
            // An empty anchor means the block had no condition text or a bad "occurrence" line; it
            // is dropped here, after its other lines were read past.
            if (!open->anchor.isEmpty()) out.push_back(std::move(*open));
            open.reset();
        } else if (key == QLatin1String("occurrence")) {
            const QStringList p = value.split(QStringLiteral(" of "));
            int occurrence = 0, count = 0;
            // The occurrence counts from 0: "1 of 3" is the second of three equal entries, and "3
            // of 3" is refused.
            if (p.size() == 2 && number(p[0].trimmed(), 0, kMaxCount, occurrence) &&
                number(p[1].trimmed(), 1, kMaxCount, count) && occurrence < count) {
                open->occurrence = occurrence;
                open->count = count;
            } else {
                open->anchor.clear(); // which line it was is not known: never attached
            }
        } else {
            readValue(open->rule, key, value);
        }
    }
    rules = std::move(out);
    return true;
}

std::string PeriodicRulesText(const std::vector<StoredRule>& rules) {
    QString t = QLatin1String(kPeriodicRulesSignature) + QLatin1Char('\n');
    auto put = [&](const char* key, const QString& value) {
        // An empty value writes no line, so a filter that is not set is simply absent from the
        // block.
        if (!value.isEmpty()) t += QLatin1String(key) + QLatin1Char(' ') + value + QLatin1Char('\n');
    };
    for (const StoredRule& s : rules) {
        const PeriodicRule& r = s.rule;
        // The parser would drop a block without an anchor, so none is written.
        if (item(s.anchor).isEmpty()) continue;
        put("rule", item(s.anchor));
        put("occurrence", QStringLiteral("%1 of %2").arg(s.occurrence).arg(s.count));
        put("on", r.on ? QStringLiteral("yes") : QStringLiteral("no"));
        put("all", joined(r.all));
        for (const auto& g : r.any)
            put("any", joined(g));
        put("none", joined(r.none));
        put("regex", lineless(r.regex));
        put("stations", joined(r.stations));
        QStringList areas;
        for (int a : r.areas)
            if (a >= 0 && a < kAreaCount) areas << QString::number(a);
        put("areas", areas.join(QLatin1Char('\t')));
        QStringList days;
        for (int d = 0; d < 7; ++d)
            if (r.weekdays & (1u << d)) days << kDayNames[static_cast<size_t>(d)];
        put("weekdays", days.join(QLatin1Char('\t')));
        // The limits match what the parser accepts, 24:00 (1440) included. A window with one end
        // missing is no window and gets no line.
        if (r.windowFrom >= 0 && r.windowTo >= 0 && r.windowFrom <= 24 * 60 && r.windowTo <= 24 * 60)
            put("window", RuleTimeText(r.windowFrom) + QLatin1Char('-') + RuleTimeText(r.windowTo));
        // One bound is enough for the line: a maximum of 90 alone is written as "0-90", where 0
        // means no bound on reading too.
        if ((r.minLength > 0 || r.maxLength > 0) && r.minLength <= kMaxLength && r.maxLength <= kMaxLength)
            put("length",
                QStringLiteral("%1-%2").arg(std::max(0, r.minLength)).arg(std::max(0, r.maxLength)));
        t += QStringLiteral("end\n");
    }
    const QByteArray utf = t.toUtf8();
    return std::string(utf.constData(), static_cast<size_t>(utf.size()));
}

// False for a missing file as well as for an unreadable one or a wrong signature; rules is
// unchanged in each case.
bool LoadPeriodicRules(const QString& path, std::vector<StoredRule>& rules) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return false;
    return ParsePeriodicRules(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), rules);
}

bool SavePeriodicRules(const QString& path, const std::vector<StoredRule>& rules) {
    if (QFileInfo::exists(path)) {
        // A file this version cannot read (a later version's, or someone else's) is left as it is.
        std::vector<StoredRule> present;
        if (!LoadPeriodicRules(path, present)) return false;
        // No rules means no file, so the last rule deleted takes the file with it.
        if (rules.empty()) return QFile::remove(path);
    } else if (rules.empty()) {
        return true;
    }
    return WritePeriodicFile(path, PeriodicRulesText(rules));
}

ConditionRules AttachRules(const PeriodicEntries& conditions, const std::vector<StoredRule>& rules) {
    // One slot per condition, empty to begin with, so that the result has the length of conditions
    // whatever the file held.
    ConditionRules out(conditions.size());
    for (const StoredRule& s : rules) {
        const std::string anchor = sjisOf(s.anchor);
        if (anchor.empty()) continue;
        std::vector<size_t> equal;
        for (size_t i = 0; i < conditions.size(); ++i)
            if (conditions[i] == anchor) equal.push_back(i);
        // With another number of equal lines, which one the rule was for cannot be told.
        if (static_cast<int>(equal.size()) != s.count || s.occurrence < 0 || s.occurrence >= s.count)
            continue;
        std::optional<PeriodicRule>& slot = out[equal[static_cast<size_t>(s.occurrence)]];
        // When two stored rules name the same entry, the first in the file is used.
        if (!slot) slot = s.rule;
    }
    return out;
}

std::vector<StoredRule> AnchorRules(const PeriodicEntries& conditions, const ConditionRules& rules) {
    std::vector<StoredRule> out;
    for (size_t i = 0; i < conditions.size() && i < rules.size(); ++i) {
        // Neither an absent rule nor a plain one changes what its condition finds, so no block is
        // made for it.
        if (!rules[i] || rules[i]->isPlain()) continue;
        const std::string line = NormalisePeriodicEntry(conditions[i]);
        StoredRule s;
        s.anchor = sjisToQString(line);
        // Counted from zero because the loop below also meets the entry itself. For entries A, B,
        // A and a rule on the last, occurrence becomes 1 and count 2, written as "1 of 2".
        s.count = 0;
        for (size_t j = 0; j < conditions.size(); ++j) {
            if (NormalisePeriodicEntry(conditions[j]) != line) continue;
            if (j < i) ++s.occurrence;
            ++s.count;
        }
        s.rule = *rules[i];
        out.push_back(std::move(s));
    }
    return out;
}

ConditionRules LoadConditionRules(const QString& listPath, const PeriodicEntries& conditions) {
    std::vector<StoredRule> stored;
    // A list without a readable rule file still gets one empty slot per condition; the editor's
    // load relies on that length.
    if (!LoadPeriodicRules(PeriodicRulesPath(listPath), stored)) return ConditionRules(conditions.size());
    return AttachRules(conditions, stored);
}

bool SaveConditionRules(const QString& listPath, const PeriodicEntries& conditions,
                        const ConditionRules& rules) {
    return SavePeriodicRules(PeriodicRulesPath(listPath), AnchorRules(conditions, rules));
}
