/*
 * Turns a file the user picked into day files in a temporary folder and remembers which days they
 * cover. The content, not the name, decides whether the file goes through the XMLTV import or is
 * copied as a single day file. The first day and the day count are set only at the end of a
 * successful open, so firstDay and dayCount mean something only after open has returned true.
 */
#include "view/OpenedListing.h"

#include "data/Areas.h"
#include "download/XmltvImport.h"
#include "platform/DateTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <cmath>

namespace {

// An XMLTV document starts with markup (after a byte-order mark and blanks); a day file
// with a station's name.
bool looksLikeXml(QByteArray head) {
    // The byte-order mark is not white space to trimmed(), so it has to go first or the "<" behind
    // it would be missed.
    if (head.startsWith("\xEF\xBB\xBF")) head.remove(0, 3);
    return head.trimmed().startsWith('<');
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    // QSaveFile does not create folders, so the day file's folder is made beforehand.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

} // namespace

// Qt replaces the XXXXXX with random characters and creates the folder here. A constructor cannot
// return the failure, so open asks isValid before anything else. The folder is removed together
// with this object.
OpenedListing::OpenedListing() : m_dir(QDir::tempPath() + QStringLiteral("/plumora-open-XXXXXX")) {}

QString OpenedListing::dataPath() const {
    return m_dir.path() + QLatin1Char('/');
}

bool OpenedListing::open(const QString& path, int area, double now, const std::function<void()>& pump,
                         QString& error) {
    // Set before any check, since the messages below name the file by it.
    m_fileName = QFileInfo(path).fileName();
    if (!m_dir.isValid()) {
        error = QStringLiteral("一時フォルダーを作れません: %1").arg(m_dir.errorString());
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("「%1」を開けません: %2").arg(path, file.errorString());
        return false;
    }
    const double today = dt::dateOf(now);
    // peek leaves the read position at the start, so the import or readAll below still gets the
    // whole file.
    if (looksLikeXml(file.peek(512))) {
        XmltvImportOptions options;
        // A year either side of today: a document kept from last season opens too.
        options.span = DaySpan{today - 366, today + 366};
        options.pump = pump;
        // An import started here runs to its end; pump is the only hook the caller has into it.
        options.cancelled = [] { return false; };
        const XmltvImportResult r = ImportXmltv(file, options);
        if (!r.ok) {
            error = QStringLiteral("「%1」は読めない XMLTV 文書です: %2").arg(m_fileName, r.error);
            return false;
        }
        if (r.days.empty()) {
            error = QStringLiteral("「%1」には番組がありません").arg(m_fileName);
            return false;
        }
        for (const auto& [date, bytes] : r.days) {
            if (!writeBytes(areas::dayFile(dataPath(), area, static_cast<double>(date)),
                            QByteArray::fromStdString(bytes))) {
                error = QStringLiteral("一時フォルダーに書き込めません");
                return false;
            }
        }
        // The empty case has returned above, so begin() is valid. The first entry counts as the
        // first day, which relies on r.days being ordered by date. The count is of days present,
        // so a gap between dates is not included.
        m_firstDay = static_cast<double>(r.days.begin()->first);
        m_days = static_cast<int>(r.days.size());
        return true;
    }
    // A day file is named by its month and day; its year is the one that puts it nearest today.
    static const QRegularExpression dayName(QStringLiteral("^(\\d\\d)(\\d\\d)\\.csv$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto m = dayName.match(m_fileName);
    const int year = dt::decode(today).year;
    double best = 0;
    bool found = false;
    if (m.hasMatch()) {
        // With today 2 January 2026, "1231.csv" could be 31 December of 2025, 2026 or 2027. These
        // lie 2, 363 and 728 days away, so 2025 is taken.
        for (const int y : {year - 1, year, year + 1}) {
            double d = 0;
            // A date the year does not have, such as 0229 outside a leap year, is passed over, and
            // so is a name like "1399.csv" in all three years.
            if (!dt::tryEncodeDate(y, m.captured(1).toInt(), m.captured(2).toInt(), d)) continue;
            // found guards the first candidate, because best holds no date until then. On a tie
            // the earlier year stays.
            if (!found || std::fabs(d - today) < std::fabs(best - today)) best = d;
            found = true;
        }
    }
    if (!found) {
        error = QStringLiteral("「%1」は XMLTV 文書でも日ファイル(月日.csv)でもありません").arg(m_fileName);
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("「%1」を読めません: %2").arg(path, file.errorString());
        return false;
    }
    // The bytes are stored as they are; only the name is new, made from the area and the chosen
    // date.
    if (!writeBytes(areas::dayFile(dataPath(), area, best), bytes)) {
        error = QStringLiteral("一時フォルダーに書き込めません");
        return false;
    }
    m_firstDay = best;
    m_days = 1;
    return true;
}
