/*
 * Reads an import file of the periodic list into pairs of code and keyword, splits them into
 * conditions and listing-shift keywords, and writes the stored list out again. readImportFile
 * comes first: importedConditions and keywordTextAfterImport each take their share of its lines,
 * and importedRules takes the conditions. Keywords are compared as Shift-JIS text that has been
 * trimmed and passed through ToUniCase, so both sides of a comparison need that same treatment.
 */
#include "view/MainCommands.h"

#include "data/qNString.h"
#include "platform/SjisText.h"
#include "search/PeriodicList.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <string_view>

namespace maincmd {

namespace {
// "07" gives 7, while "7" or "x1" gives 0. Since 0 is also a condition's code, a line with an
// unreadable code counts as a condition.
int codeOf(std::string_view line) {
    if (line.size() < 2) return 0;
    const char a = line[0], b = line[1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
    return (a - '0') * 10 + (b - '0');
}
} // namespace

std::optional<std::vector<ImportLine>> readImportFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    std::string_view rest(bytes.constData(), static_cast<size_t>(bytes.size()));
    std::vector<ImportLine> lines;
    bool first = true;
    while (!rest.empty()) {
        const size_t lf = rest.find('\n');
        // Without a further LF, find returns npos and substr takes all that is left, so a last
        // line with no line break is read too.
        std::string_view line = rest.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        if (first) {
            if (line != kPeriodicListSignature) return std::nullopt;
            first = false;
            continue;
        }
        // The length test keeps substr from throwing on a line shorter than two characters. "01
        // abc " gives code 1 and the trimmed "abc" for ToUniCase.
        const std::string_view tail = line.size() > 2 ? line.substr(2) : std::string_view();
        lines.push_back(ImportLine{codeOf(line), ToUniCase(TrimBlanks(tail))});
    }
    // No line was seen at all: an empty file has no signature either.
    if (first) return std::nullopt;
    return lines;
}

std::vector<ImportLine> importedConditions(const std::vector<ImportLine>& lines) {
    std::vector<ImportLine> out;
    // A line without a keyword (a blank line, say) would be an empty condition that
    // matches nothing useful and is saved with the list.
    for (const ImportLine& l : lines)
        if ((l.code == 0 || l.code == 1) && !l.keyword.empty()) out.push_back(l);
    return out;
}

QString keywordTextAfterImport(const QString& boxText, const std::vector<ImportLine>& lines) {
    QStringList box = boxText.split(QLatin1Char('\n'));
    if (!box.isEmpty() && box.back().isEmpty()) box.removeLast(); // a final line break starts no line
    std::vector<std::string> held;
    for (const QString& line : box)
        held.push_back(ToUniCase(TrimBlanks(qStringToSjis(line))));
    bool added = false;
    for (const ImportLine& l : lines) {
        if (l.code == 0 || l.code == 1 || l.keyword.empty()) continue;
        // held grows with each keyword added, so one that stands twice in the file is added once.
        if (std::find(held.begin(), held.end(), l.keyword) != held.end()) continue;
        held.push_back(l.keyword);
        box.push_back(sjisToQString(l.keyword));
        added = true;
    }
    // With nothing added the box text goes back untouched, its final line break included; the
    // joined text has none.
    return added ? box.join(QLatin1Char('\n')) : boxText;
}

bool exportPeriodicList(const QString& listFile, const QString& path) {
    PeriodicEntries conditions, keywords;
    LoadPeriodicList(listFile, conditions, keywords);
    if (!SavePeriodicList(path, conditions, keywords)) return false;
    // The rules are looked up with the same conditions that were just written, and only once the
    // list itself is saved.
    return SaveConditionRules(path, conditions, LoadConditionRules(listFile, conditions));
}

ConditionRules importedRules(const QString& path, const std::vector<ImportLine>& conditions) {
    PeriodicEntries entries;
    // Rebuilds the stored form of an entry, two digits and then the keyword: code 1 with "abc"
    // gives "01abc". Any other code becomes "00", so pass only what importedConditions let
    // through.
    for (const ImportLine& c : conditions)
        entries.push_back((c.code == 1 ? "01" : "00") + c.keyword);
    return LoadConditionRules(path, entries);
}

} // namespace maincmd
