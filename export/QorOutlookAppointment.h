// The appointment component: turns its properties into one calendar item of
// the "Outlook.Application" automation (created, or found and updated), then
// saves, sends or shows it.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

struct AppContext;
class CalendarAutomation;
struct AutomationReferences;

enum TOStatus { oMeeting, oMeetingCanceled, oMeetingReceived, oNonMeeting };
enum TOSensitivity { oConfidential, oNormal, oPersonal, oPrivate };
enum TOBusyStatus { oFree, oTentative, oBusy, oOutOfOffice };
enum TOImportance { oImportanceLow, oImportanceNormal, oImportanceHigh };
enum TONMType { oNetMeeting, oChat, oNetShow };

class TQorOutlookAppointment {
public:
    explicit TQorOutlookAppointment(AppContext& ctx);
    // Releases the kept automation references; the calendar program stays as it is.
    ~TQorOutlookAppointment();
    TQorOutlookAppointment(const TQorOutlookAppointment&) = delete;
    TQorOutlookAppointment& operator=(const TQorOutlookAppointment&) = delete;

    // Whether the default calendar folder holds an item with exactly this subject
    // and start (to the minute). Automation failures raise AutomationError.
    bool AppointmentExists(const QString& subject, double start);
    // Creates or updates the item and saves, sends or shows it. Failures raise
    // AutomationError (or std::runtime_error for an unreadable StartTime with
    // OverWrite set); an unreadable StartTime otherwise only shows a notice.
    void Execute();

    // Published properties with their initial values.
    TOStatus MeetingStatus = oMeeting;
    QString Subject;
    QString Location;
    double StartDate = 0;
    QString StartTime; // a time of day: h:nn or h:nn:ss, 24-hour, or with AM/PM
    int Duration = 0;
    QStringList MessageBody;
    QStringList Recipients;
    QStringList RequiredAttendees;
    bool Display = false;
    int ReminderBeforeStart = 15;
    TOSensitivity Sensitivity = oConfidential;
    QStringList OptionalAttendees;
    bool AllDayEvent = false;
    QString BillingInformation;
    TOBusyStatus BusyStatus = oFree;
    TOImportance Importance = oImportanceLow;
    bool IsOnLineMeeting = false;
    QString Mileage;
    double NetMeetingAutoStart = 0;
    QString NetMeetingOrginizerAlias;
    QString NetMeetingServer;
    TONMType NetMeetingType = oNetMeeting;
    bool ReminderOverrideDefault = false;
    bool ReminderSound = false;
    QString ReminderSoundFile;
    bool ResponseRequested = false;
    bool ReminderSet = false;
    bool OverWrite = false;

    // Shows the invalid-time notice; by default the error sinks. The windows set a
    // message box for the interactive program; tests replace it.
    std::function<void(const QString&)> showNotice;

    // The value "MeetingStatus" is sent as.
    static int meetingStatusValue(TOStatus s);
    // StartTime read as a time of day (fraction of a day); false when it is none.
    static bool readTimeOfDay(const QString& text, double& out);
    static const QString& invalidTimeMessage();

    AppContext& context() const { return m_ctx; }

private:
    CalendarAutomation& automation();
    AutomationReferences& refs();
    void openFolder();

    AppContext& m_ctx;
};
