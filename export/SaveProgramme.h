// Saving one programme as the export settings say: a calendar appointment
// through the appointment component, a line appended to the export file, or
// nothing. Also the three component presets of the windows that save.
#pragma once

#include "export/QorOutlookAppointment.h"
#include "settings/UnitTVG.h"

#include <QString>
#include <string>

class Clock;

enum class AppointmentPreset { Search, Scan, Card };

// Importance, ReminderOverrideDefault and ReminderSound as each window sets them.
void applyAppointmentPreset(TQorOutlookAppointment& a, AppointmentPreset preset);

// SaveType 0: fills the component from the programme and calls Execute (its errors
// pass through). SaveType 1: appends the programme to the export file; a line that cannot
// be written is an error (std::runtime_error) naming the file and the system's reason, as a
// failed appointment is. Any other SaveType: nothing.
void SaveProgramme(TQorOutlookAppointment& A, const TTVGuide& G, const TPlumorale& P);

namespace exportfile {
// Whole minutes from start to end, 0 below 1 or above 1440 minutes.
int durationMinutes(double start, double end);
// 2000/12/05 21:00:00; midnight as the date alone.
QString dateTimeText(double t);
// The header line, Shift-JIS, with CR LF.
const std::string& headerLine();
// The programme's line, Shift-JIS, with CR LF; a text holding "," or a line break
// is quoted with its quotes doubled, every other text is written as it is.
std::string programmeLine(const TPlumorale& p);
// Appends the programme to the file (header first for a file that does not exist),
// one attempt at the open; false when the line could not be written whole, with nothing of
// it left in the file and the system's reason in error.
bool appendProgramme(const QString& path, const TPlumorale& p, Clock& clock, QString* error = nullptr);
} // namespace exportfile
