// The display settings dialog's logic without the dialog: reading its three
// number boxes, and moving a station between the shown and hidden lists.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace disp {

// Optional sign and ASCII digits, the whole text, within 32 bits.
std::optional<int> decimalInteger(const QString& text);
// ASCII digits with at most one "." (whatever the locale); blanks around it are allowed.
std::optional<double> decimalNumber(const QString& text);
// How the refresh interval shows in its box: 1 as "1", 0.5 as "0.5".
QString numberText(double value);

// The three boxes as the save reads them, with their fallbacks.
int cellHeightFrom(const QString& text); // 16 when not a number
int rowCountFrom(const QString& text);   // 30 when not a number
double delayFrom(const QString& text);   // 1.0 when not a number

// Where the source list's selection goes after its item at removed was taken out
// (count is the new number of items): the same position while it exists, else
// the last item; -1 when the list is empty.
int selectionAfterRemoval(int removed, int count);

// The stations of a day file's line order that are neither shown already nor hidden.
QStringList stationsToShow(const QStringList& stationsInFileOrder, const QStringList& hidden);

} // namespace disp
