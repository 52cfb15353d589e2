// The main window's commands that are not about its listing: the export and
// import of the periodic list. (Opening a window of a kind once is the window
// kit's openOnce.)
#pragma once

#include "search/PeriodicRuleFile.h"
#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace maincmd {

// One line of an import file, read as the import reads it: the code is the number formed
// by the first two characters (0 when they are not one), the keyword the rest, trimmed and
// normalised (Shift-JIS).
struct ImportLine {
    int code = 0;
    std::string keyword;
};
// The lines after the signature; none when the file cannot be read or its first line is not
// exactly the signature.
std::optional<std::vector<ImportLine>> readImportFile(const QString& path);
// The conditions an import adds to the editor: the lines with code 0 or 1 and a keyword.
std::vector<ImportLine> importedConditions(const std::vector<ImportLine>& lines);
// The editor's keyword box after an import: its lines, then each listing-shift keyword of
// the file (a line with any other code, as the list file files it) that the box does not
// hold yet, compared in the stored form.
QString keywordTextAfterImport(const QString& boxText, const std::vector<ImportLine>& lines);

// The rules that came with an import file (the rule file beside it, named as the list's is),
// one per imported condition; a file without one imports plain conditions.
ConditionRules importedRules(const QString& path, const std::vector<ImportLine>& conditions);

// Writes the periodic list file's conditions and keywords, as stored, under the signature
// to path (replacing it); false when it cannot be written. The rules go to the rule file
// beside it, where a reader of the plain file never looks.
bool exportPeriodicList(const QString& listFile, const QString& path);

} // namespace maincmd
