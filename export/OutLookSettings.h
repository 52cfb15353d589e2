// The value rules of the export settings dialog, apart from its controls.
#pragma once

#include <QString>

namespace outlooksettings {
// The text without half-width and full-width blanks at both ends.
QString trimmed(const QString& text);
// The text trimmed, read as a whole number (optional sign, ASCII digits); fallback otherwise.
int wholeNumberOr(const QString& text, int fallback);
inline int alarmMinutes(const QString& text) {
    return wholeNumberOr(text, 5);
}
inline int searchDays(const QString& text) {
    return wholeNumberOr(text, 14);
}
// Where the file chooser opens: the folder part of the export file without its final separator.
QString chooserFolder(const QString& csvFileName);
// What the chooser's file-name box starts with: the export file's extension (".csv").
QString chooserPreset(const QString& csvFileName);
// The chooser's filter in Qt's form.
QString chooserFilter();
} // namespace outlooksettings
