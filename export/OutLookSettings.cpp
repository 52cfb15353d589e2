/*
 * Turns the text of the export settings dialog into values to store and derives the file chooser's
 * starting folder, name and filter, without keeping state.
 */
#include "export/OutLookSettings.h"

#include "data/qNString.h"
#include "platform/SjisText.h"

#include <QFileInfo>

namespace outlooksettings {

QString trimmed(const QString& text) {
    return sjisToQString(TrimBlanks(qStringToSjis(text)));
}

int wholeNumberOr(const QString& text, int fallback) {
    const QString t = trimmed(text);
    int i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) ++i;
    if (i == t.size()) return fallback;
    // Digits are checked before toInt, so "1 4" and full-width digits give the fallback; "-3"
    // passes as -3.
    for (int j = i; j < t.size(); ++j)
        if (t[j] < QLatin1Char('0') || t[j] > QLatin1Char('9')) return fallback;
    bool ok = false;
    const int v = t.toInt(&ok);
    return ok ? v : fallback;
}

QString chooserFolder(const QString& csvFileName) {
    const int cut = csvFileName.lastIndexOf(QLatin1Char('/'));
    if (cut < 0) return {};
    QString folder = csvFileName.left(cut);
    while (folder.endsWith(QLatin1Char('/')) && folder.size() > 1)
        folder.chop(1);
    // For "/a.csv" the part before the cut is empty, but the folder is the root.
    return folder.isEmpty() ? QStringLiteral("/") : folder;
}

QString chooserPreset(const QString& csvFileName) {
    const QString suffix = QFileInfo(csvFileName).suffix();
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
}

QString chooserFilter() {
    return QStringLiteral("CSVファイル (*.csv);;すべて (*)");
}

} // namespace outlooksettings
