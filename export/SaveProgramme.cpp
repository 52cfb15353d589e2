/*
 * Delivers one programme to the place the settings name: SaveProgramme either fills the
 * appointment component and runs it, or hands the programme to appendProgramme, which writes one
 * CSV line. The CSV line is built as Shift-JIS bytes from the programme's own strings, while the
 * component gets QStrings converted from them.
 */
#include "export/SaveProgramme.h"

#include "platform/DateTime.h"
#include "platform/QfuncLib.h"
#include "platform/SjisText.h"
#include "settings/AppContext.h"

#include <QFile>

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
    // A quoted text has its quotes doubled: A,"B" is written as "A,""B""". A text with quotes but
    // no comma or line break goes out unchanged.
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

bool appendProgramme(const QString& path, const TPlumorale& p, Clock& clock) {
    QFile file(path);
    std::string bytes;
    // Existence is tested before the open, because it decides between appending and starting a new
    // file with the header.
    if (file.exists()) {
        if (!AppendFileRetry(file, 1, clock)) return false;
    } else {
        if (!RewriteFileRetry(file, 1, clock)) return false;
        bytes = headerLine();
    }
    bytes += programmeLine(p);
    const qint64 written = file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    file.close();
    return written == static_cast<qint64>(bytes.size());
}

} // namespace exportfile

void SaveProgramme(TQorOutlookAppointment& A, const TTVGuide& G, const TPlumorale& P) {
    if (G.SaveType == 0) {
        A.Subject = sjisToQString(P.Title);
        A.Location = sjisToQString(P.Station);
        A.MessageBody = QStringList{sjisToQString(P.Detail)};
        A.StartDate = dt::dateOf(P.StartTime);
        // Execute reads this text back with readTimeOfDay, so it must stay in a form accepted
        // there, such as 21:00:00.
        A.StartTime = dt::longTimeJa(P.StartTime);
        A.Duration = exportfile::durationMinutes(P.StartTime, P.EndTime);
        A.ReminderSet = G.IsAlarm;
        A.ReminderBeforeStart = G.AlarmTime;
        // The settings' OverWrite asks for the item to be shown instead of saved. The component's
        // own OverWrite, set below, is what makes a second save of the same title and start update
        // the first item.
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
