/*
 * Turns the text of number boxes into values and works out list contents and selection, all as
 * functions without shared state. The two strict parsers return nullopt for text they refuse, and
 * the box readers on top of them replace that with a fixed default, so a caller of those gets a
 * number whatever was typed.
 */
#include "view/DispSettings.h"

#include <QLocale>
#include <QSet>
#include <cmath>
#include <limits>

namespace disp {

// Blanks are not trimmed, so " 5" is refused, as are an empty text and a lone sign.
std::optional<int> decimalInteger(const QString& text) {
    int i = 0;
    const int n = static_cast<int>(text.size());
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        negative = text[i++] == QLatin1Char('-');
    if (i == n) return std::nullopt;
    long long v = 0;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        v = v * 10 + (c.unicode() - '0');
        // One more than the int maximum passes here so that "-2147483648" can be read; the check
        // after the sign is applied refuses the positive 2147483648. Stopping this early also
        // keeps v from overflowing on long digit strings.
        if (v > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) return std::nullopt;
    return static_cast<int>(v);
}

std::optional<double> decimalNumber(const QString& text) {
    // Digits with at most one "." and nothing else: a group separator ("1,000"),
    // a sign, an exponent or a locale's decimal comma make no number here.
    const QString t = text.trimmed();
    int digits = 0;
    int points = 0;
    for (QChar c : t) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            ++digits;
        } else if (c == QLatin1Char('.')) {
            if (++points > 1) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Fifteen significant digits hide binary rounding noise, so 0.1 does not show as
// 0.10000000000000001.
QString numberText(double value) {
    return QString::number(value, 'g', 15);
}

int cellHeightFrom(const QString& text) {
    return decimalInteger(text).value_or(16);
}
int rowCountFrom(const QString& text) {
    return decimalInteger(text).value_or(30);
}
// A sign is refused by decimalNumber, so "-2" gives 1.0, while "0" is a number and stays 0.
double delayFrom(const QString& text) {
    return decimalNumber(text).value_or(1.0);
}

// With 2 items left, removing position 0 selects 0 and removing position 2 selects 1.
int selectionAfterRemoval(int removed, int count) {
    if (count <= 0) return -1;
    return removed < count ? removed : count - 1;
}

QStringList stationsToShow(const QStringList& stationsInFileOrder, const QStringList& hidden) {
    QStringList shown;
    // Starting the set with the hidden names lets one lookup drop both hidden and repeated
    // stations: A, B, A, C with B hidden gives A, C.
    QSet<QString> seen(hidden.begin(), hidden.end());
    for (const QString& s : stationsInFileOrder) {
        if (seen.contains(s)) continue;
        seen.insert(s);
        shown.push_back(s);
    }
    return shown;
}

} // namespace disp
