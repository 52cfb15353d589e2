// Saving one programme as the export settings say: a calendar appointment
// through the appointment component, a line appended to the export file, or
// nothing. Also the three component presets of the windows that save.
#pragma once

#include "export/QorOutlookAppointment.h"
#include "platform/CalendarAutomation.h"
#include "settings/UnitTVG.h"

#include <QString>
#include <string>

class Clock;

enum class AppointmentPreset { Search, Scan, Card };

// Importance, ReminderOverrideDefault and ReminderSound as each window sets them.
void applyAppointmentPreset(TQorOutlookAppointment& a, AppointmentPreset preset);

// A programme that could not be appended to the export file; the text names the
// file and the system's reason. Callers handle it as any failed save.
class ExportFileError : public AutomationError {
public:
    using AutomationError::AutomationError;
};

// SaveType 0: fills the component from the programme and calls Execute (its errors
// pass through). SaveType 1: appends the programme to the export file and raises
// ExportFileError when it could not. Any other SaveType: nothing.
void SaveProgramme(TQorOutlookAppointment& A, const TTVGuide& G, const TPlumorale& P);

namespace exportfile {
// Whole minutes from start to end, 0 below 1 or above 1440 minutes.
int durationMinutes(double start, double end);
// The time of day as the calendar's start takes it: 21:05:00, 9:05:00 (no leading zero).
QString timeOfDayText(double t);
// 2000/12/05 21:00:00; midnight as the date alone.
QString dateTimeText(double t);
// The header line, Shift-JIS, with CR LF.
const std::string& headerLine();
// The programme's line, Shift-JIS, with CR LF; a text holding ",", '"' or a line
// break is quoted with its quotes doubled, every other text is written as it is.
std::string programmeLine(const TPlumorale& p);
// Appends the programme to the file (header first for a file that does not exist,
// a line break first for a file whose last line has none), one attempt at the
// open. The record goes in whole or not at all: after a failed or short write the
// file is cut back to what it held before (a file this call created is removed),
// and ExportFileError is raised.
void appendProgramme(const QString& path, const TPlumorale& p, Clock& clock);
} // namespace exportfile
