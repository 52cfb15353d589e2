#include "export/SaveProgramme.h"

#include "platform/AppContext.h"
#include "platform/DateTime.h"
#include "platform/QfuncLib.h"
#include "platform/SjisText.h"

#include <QFile>
#include <cerrno>
#include <unistd.h>

void applyAppointmentPreset(TQorOutlookAppointment& a, AppointmentPreset preset) {
    switch (preset) {
    case AppointmentPreset::Search:
        a.Importance = oImportanceNormal;
        a.ReminderOverrideDefault = true;
        a.ReminderSound = true;
        break;
    case AppointmentPreset::Scan:
        a.Importance = oImportanceNormal;
        a.ReminderOverrideDefault = true;
        a.ReminderSound = false;
        break;
    case AppointmentPreset::Card:
        a.Importance = oImportanceLow;
        a.ReminderOverrideDefault = false;
        a.ReminderSound = false;
        break;
    }
}

namespace exportfile {

int durationMinutes(double start, double end) {
    // Whole seconds from the broken-down times: 21:54 - 21:00 is 54 minutes, not 53.999...
    const long long seconds = dt::wholeSeconds(end) - dt::wholeSeconds(start);
    const long long minutes = seconds / 60; // toward zero
    // 1440 minutes, a whole day, still counts; 1441, a span under a minute and an end before the
    // start give 0.
    if (minutes < 1 || minutes > 1440) return 0;
    return static_cast<int>(minutes);
}

QString timeOfDayText(double t) {
    // Digit by digit, as dt::longTimeJa writes it (H:mm:ss): every save to the calendar makes one.
    const dt::Parts p = dt::decode(t);
    QChar out[8];
    qsizetype n = 0;
    const auto digit = [&](int v) { out[n++] = QLatin1Char(static_cast<char>('0' + v)); };
    if (p.hour >= 10) digit(p.hour / 10 % 10);
    digit(p.hour % 10);
    out[n++] = QLatin1Char(':');
    digit(p.minute / 10 % 10);
    digit(p.minute % 10);
    out[n++] = QLatin1Char(':');
    digit(p.second / 10 % 10);
    digit(p.second % 10);
    return QString(out, n);
}

QString dateTimeText(double t) {
    const dt::Parts p = dt::decode(t);
    if (p.hour == 0 && p.minute == 0 && p.second == 0 && p.msec == 0) return dt::shortDateJa(t);
    return dt::shortDateJa(t) + QLatin1Char(' ') + dt::longTimeJa(t);
}

const std::string& headerLine() {
    static const std::string h = sjisFromUtf8("番組名,放送局,開始日時,終了日時,内容・出演者") + "\r\n";
    return h;
}

namespace {

std::string field(const std::string& text) {
    // A leading or inner '"' would start or end a quoted field for every CSV reader.
    // None of these bytes is ever a trail byte of Shift-JIS, so a byte scan is safe.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

} // namespace

std::string programmeLine(const TPlumorale& p) {
    std::string line = field(p.Title);
    line += ',';
    line += field(p.Station);
    line += ',';
    line += qStringToSjis(dateTimeText(p.StartTime));
    line += ',';
    line += qStringToSjis(dateTimeText(p.EndTime));
    line += ',';
    line += field(p.Detail);
    line += "\r\n";
    return line;
}

namespace {

[[noreturn]] void fail(const QString& path, const QString& reason) {
    throw ExportFileError(QStringLiteral("エクスポートファイル「%1」に書き込めません: %2").arg(path, reason));
}

// What must go before a record so that it starts a line of its own: nothing after a
// line end, LF after a lone CR, CR LF after a last line the user left without one.
// A file whose end cannot be read is taken as it stands.
std::string lineStart(const QString& path, qint64 size) {
    if (size <= 0) return {};
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly) || !in.seek(size - 1)) return {};
    char last = 0;
    if (!in.getChar(&last) || last == '\n') return {};
    return last == '\r' ? "\n" : "\r\n";
}

} // namespace

void appendProgramme(const QString& path, const TPlumorale& p, Clock& clock) {
    QFile file(path);
    std::string bytes;
    qint64 before = 0;
    const bool existed = file.exists();
    if (existed) {
        if (!AppendFileRetry(file, 1, clock)) fail(path, file.errorString());
        before = file.size();
        bytes = lineStart(path, before);
    } else {
        if (!RewriteFileRetry(file, 1, clock)) fail(path, file.errorString());
        bytes = headerLine();
    }
    bytes += programmeLine(p);
    // Straight to the descriptor, past QFile's buffer: a full disk or a size limit shows
    // itself at this write, and the cut below can never be followed by the rest of a
    // buffered record.
    const int fd = file.handle();
    size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (done == bytes.size()) {
        file.close();
        return;
    }
    QString reason = qt_error_string(error);
    // No half record stays behind for the next reader or the next append.
    if (existed) {
        if (done > 0 && ::ftruncate(fd, before) != 0)
            reason += QStringLiteral("（途中までの行を取り除けません: %1）").arg(qt_error_string(errno));
        file.close();
    } else {
        file.close();
        file.remove();
    }
    fail(path, reason);
}

} // namespace exportfile

void SaveProgramme(TQorOutlookAppointment& A, const TTVGuide& G, const TPlumorale& P) {
    if (G.SaveType == 0) {
        A.Subject = sjisToQString(P.Title);
        A.Location = sjisToQString(P.Station);
        A.MessageBody = QStringList{sjisToQString(P.Detail)};
        A.StartDate = dt::dateOf(P.StartTime);
        A.StartTime = exportfile::timeOfDayText(P.StartTime);
        A.Duration = exportfile::durationMinutes(P.StartTime, P.EndTime);
        A.ReminderSet = G.IsAlarm;
        A.ReminderBeforeStart = G.AlarmTime;
        A.Display = G.OverWrite;
        A.AllDayEvent = false;
        A.BusyStatus = oBusy;
        A.MeetingStatus = oNonMeeting;
        A.OverWrite = true;
        A.Recipients.clear();
        A.Sensitivity = oPrivate;
        A.Execute();
    } else if (G.SaveType == 1) {
        exportfile::appendProgramme(G.CsvFileName, P, A.context().clock);
    }
}
