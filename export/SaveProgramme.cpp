#include "export/SaveProgramme.h"

#include "platform/DateTime.h"
#include "platform/QfuncLib.h"
#include "platform/SjisText.h"
#include "settings/AppContext.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <stdexcept>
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
    if (minutes < 1 || minutes > 1440) return 0;
    return static_cast<int>(minutes);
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
    if (text.find_first_of(",\r\n") == std::string::npos) return text;
    // '"' (0x22) never occurs as a trail byte of Shift-JIS, so a byte scan is safe.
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

bool appendProgramme(const QString& path, const TPlumorale& p, Clock& clock, QString* error) {
    QFile file(path);
    std::string bytes;
    const auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (file.exists()) {
        if (!AppendFileRetry(file, 1, clock)) return fail(file.errorString());
    } else {
        if (!RewriteFileRetry(file, 1, clock)) return fail(file.errorString());
        bytes = headerLine();
    }
    bytes += programmeLine(p);
    // Straight to the file, not through a buffer that a failed write would keep: a short write
    // says nothing of why, so the rest is written until it fails with the system's reason.
    const int fd = file.handle();
    const off_t before = ::lseek(fd, 0, SEEK_END);
    size_t done = 0;
    int err = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            err = w < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(w);
    }
    if (err == 0) {
        file.close();
        return true;
    }
    // Nothing of a line that could not be written whole stays in the file.
    if (before >= 0 && ::ftruncate(fd, before) != 0) {
        // The reason of the write is the one to tell.
    }
    file.close();
    return fail(QString::fromLocal8Bit(std::strerror(err)));
}

} // namespace exportfile

void SaveProgramme(TQorOutlookAppointment& A, const TTVGuide& G, const TPlumorale& P) {
    if (G.SaveType == 0) {
        A.Subject = sjisToQString(P.Title);
        A.Location = sjisToQString(P.Station);
        A.MessageBody = QStringList{sjisToQString(P.Detail)};
        A.StartDate = dt::dateOf(P.StartTime);
        A.StartTime = dt::longTimeJa(P.StartTime);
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
        QString why;
        if (!exportfile::appendProgramme(G.CsvFileName, P, A.context().clock, &why))
            throw std::runtime_error(QStringLiteral("書き出しファイルに保存できません（%1）: %2")
                                         .arg(G.CsvFileName, why)
                                         .toStdString());
    }
}
