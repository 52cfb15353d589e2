/*
 * Turns the texts and list positions of the settings controls into stored values and back, and
 * deletes stored listing files for chosen areas and days. The value functions keep no state and
 * replace unusable input with a default, an empty optional or "no selection" instead of failing.
 * The deletion reports to a DeletionView and lets it process events between files, which is also
 * when a cancel can take effect.
 */
#include "download/DataSettings.h"

#include "data/Areas.h"
#include "download/DownloadSpan.h"
#include "platform/DateTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <climits>
#include <cmath>

namespace datasettings {

namespace {
constexpr QChar kFullWidthBlank(0x3000);

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == kFullWidthBlank;
}

// The fallback covers whatever decimalInteger refuses: empty text, stray characters and numbers
// beyond 32 bits.
int integerOr(const QString& text, int fallback) {
    return decimalInteger(text).value_or(fallback);
}
} // namespace

DeletionSpan proposedDeletionSpan(double now) {
    const double today = dt::dateOf(now);
    // Subtracting the weekday number lands on the last Saturday before this week, and 14 more days
    // keep it a Saturday. On a Thursday (5) the start is 19 days back; the span covers 15 to 21
    // days.
    return DeletionSpan{today - 14 - dt::dayOfWeek(today), today - 1};
}

// last is one past the final kept character. Text made only of blanks brings first up to last, so
// the second loop does not run and the result is empty.
QString trimBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isBlank(text[first]))
        ++first;
    while (last > first && isBlank(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

std::optional<int> decimalInteger(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // Catches both an empty text and a sign with no digits after it.
    if (i == text.size()) return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
        // Checked after each digit, so value cannot overflow however long the text is. One more
        // than INT_MAX is let through because -2147483648 is valid; the check after the sign
        // refuses the positive form.
        if (value > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return std::nullopt;
    return static_cast<int>(value);
}

QString dataPathFrom(const QString& boxText) {
    QString path = trimBlanks(boxText);
    // An empty path stays empty, as adding the separator would turn it into the root folder.
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}

QString urlBoxText(const QString& boxText) {
    const QString trimmed = trimBlanks(boxText);
    // Blanks around an address that already ends in "/" are kept, since the box text is returned
    // unchanged; an empty box becomes "/".
    return trimmed.endsWith(QLatin1Char('/')) ? boxText : trimmed + QLatin1Char('/');
}

int proxyPortFrom(const QString& text) {
    return integerOr(text, 0);
}

int timeOutFrom(const QString& text) {
    return integerOr(trimBlanks(text), 60);
}

int weeksFrom(const QString& text) {
    return integerOr(text, 2);
}

int autoDaysFrom(bool checked, int comboIndex) {
    // Index 0 is weekday 1 and index 6 is weekday 7; comboIndexOfDays reverses this.
    return checked && comboIndex >= 0 && comboIndex < 7 ? comboIndex + 1 : 0;
}

int comboIndexOfDays(int days) {
    return days >= 1 && days <= 7 ? days - 1 : -1;
}

std::optional<double> autoTimeFrom(const QString& maskValue) {
    // A blank first hour digit is allowed by the mask: " 9" reads as 9.
    const int hour = decimalInteger(maskValue.left(2).trimmed()).value_or(0);
    const int minute = decimalInteger(maskValue.mid(2, 2).trimmed()).value_or(0);
    // Out-of-range halves are refused, not clamped: " 930" gives 9:30, while "2400" gives no time.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
    return dt::encodeTime(hour, minute);
}

QString maskValueOf(double timeOfDay) {
    const dt::Parts p = dt::decode(timeOfDay);
    // Both halves are padded with zeros to two digits, since autoTimeFrom reads them by position:
    // 9:05 becomes "0905".
    return QStringLiteral("%1%2").arg(p.hour, 2, 10, QLatin1Char('0')).arg(p.minute, 2, 10, QLatin1Char('0'));
}

int sourceChoiceOf(int listingSource) {
    return listingSource == 1 ? 1 : 0;
}

int listingSourceFrom(int choiceIndex) {
    return choiceIndex == 1 ? 1 : 0;
}

QString xmltvSourceFrom(const QString& boxText) {
    return trimBlanks(boxText);
}

QString xmltvChooserFolder(const QString& boxText) {
    const QString location = trimBlanks(boxText);
    const bool address = location.contains(QLatin1String("://"));
    if (!address && QDir::isAbsolutePath(location)) {
        const QFileInfo info(location);
        // A folder is used as it is; for a file, existing or not, its parent is taken, and the
        // next check makes sure that this folder exists.
        const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
        if (QFileInfo(folder).isDir()) return folder;
    }
    return QDir::homePath();
}

int xmltvAreaIndexOf(int storedArea) {
    return areas::isValidArea(storedArea) ? storedArea : areas::kDefaultArea;
}

int xmltvAreaFrom(int comboIndex) {
    return xmltvAreaIndexOf(comboIndex);
}

int deleteListingData(const QString& dataPath, const std::array<bool, 48>& selectedAreas,
                      const DeletionSpan& span, DeletionView& view) {
    // Times of day are cut off, so the loop below counts in whole days.
    const DaySpan days{dt::dateOf(span.start), dt::dateOf(span.end)};
    const int dayCount = days.days();
    int deleted = 0;
    auto remove = [&deleted](const QString& path) {
        // Counts a file only once it is really gone; a failed removal does not stop the run.
        if (QFile::exists(path) && QFile::remove(path)) ++deleted;
    };
    // All three loops test for a cancel because pump() can bring one in at any level; files
    // deleted before it stay deleted and counted.
    for (int i = 0; i < areas::kAreaCount && !view.cancelled(); ++i) {
        if (!selectedAreas[static_cast<size_t>(i)]) continue;
        view.showStatus(areas::areaName(i) + QStringLiteral("を削除中..."));
        for (int k = 0; k < dayCount && !view.cancelled(); ++k) {
            const double d = days.first + k;
            view.showProgress(downloadProgress(days, d));
            view.pump();
            remove(areas::dayFile(dataPath, i, d));
            for (int j = 0; j < areas::kBandCount && !view.cancelled(); ++j) {
                remove(areas::pageFile(dataPath, i, d, j));
                view.showProgress(downloadProgress(days, d, j));
                view.pump();
            }
        }
        view.pump();
    }
    view.showStatus(QStringLiteral("削除が終了しました."));
    view.showProgress(0);
    view.pump();
    view.finished();
    return deleted;
}

} // namespace datasettings
