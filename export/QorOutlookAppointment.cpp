/*
 * Drives the calendar program through late-bound automation calls, with names passed as text and
 * arguments as AutoValue. Execute reads the start time first, looks for an existing item when
 * OverWrite is set, then fills either that item or a new one and ends by displaying, saving or
 * sending it. The objects obtained on the way (application, namespace, folder, item, recipients)
 * are kept in the AutomationReferences of the context's automation, not in this class, so the
 * lookup and the filling work on the same set. The time parser has a quick path for plain digits
 * and leaves other spellings to a regular expression.
 */
#include "export/QorOutlookAppointment.h"

#include "platform/AppContext.h"
#include "platform/CalendarAutomation.h"
#include "platform/DateTime.h"
#include "platform/ErrorSink.h"

#include <QRegularExpression>

namespace {

const QString kApplicationClass = QStringLiteral("Outlook.Application");
constexpr int kCalendarFolder = 9;
constexpr int kAppointmentItem = 1;

} // namespace

TQorOutlookAppointment::TQorOutlookAppointment(AppContext& ctx) : m_ctx(ctx) {
    // The windows that save put up a box instead (the window kit's noticeBox).
    showNotice = [&ctx](const QString& message) { ctx.errors.report(message); };
}

TQorOutlookAppointment::~TQorOutlookAppointment() {
    // The context may have no calendar automation at all. The check is made here directly because
    // automation() would throw, which a destructor must not do.
    if (m_ctx.automation) m_ctx.automation->references().release();
}

const QString& TQorOutlookAppointment::invalidTimeMessage() {
    static const QString m = QStringLiteral("You have entered an invalid Time");
    return m;
}

int TQorOutlookAppointment::meetingStatusValue(TOStatus s) {
    // These numbers differ from the enumerators' own order (oMeeting is 0 but is sent as 1), so a
    // plain cast, as used for BusyStatus or Importance, would send the wrong status.
    switch (s) {
    case oMeeting:
        return 1;
    case oMeetingCanceled:
        return 5;
    case oMeetingReceived:
        return 3;
    case oNonMeeting:
        return 0;
    }
    return 0;
}

namespace {

// "H:mm:ss" and "H:mm" in ASCII digits, as every save from the listing gives them, read without
// the pattern engine; false for any other text, which the pattern then decides.
bool plainTimeOfDay(const QString& text, int& h, int& n, int& s) {
    // Parts that are not given stay 0, so "21:54" yields 21, 54 and 0 seconds.
    int parts[3] = {0, 0, 0};
    int count = 0, digits = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9') {
            // Two digits at most per part also keeps each value at 99 or below, so the sum cannot
            // overflow.
            if (++digits > 2) return false;
            parts[count] = parts[count] * 10 + (u - u'0');
        } else if (u == u':' && digits > 0 && count < 2) {
            ++count;
            digits = 0;
        } else {
            return false;
        }
    }
    // Refuses an empty text, a lone "21" and a trailing colon as in "21:".
    if (digits == 0 || count == 0) return false;
    h = parts[0];
    n = parts[1];
    s = parts[2];
    return true;
}

} // namespace

bool TQorOutlookAppointment::readTimeOfDay(const QString& text, double& out) {
    int ph = 0, pn = 0, ps = 0;
    if (plainTimeOfDay(text, ph, pn, ps)) {
        // A plain text out of range, such as "24:00", is settled here without trying the pattern.
        // On every false return, out keeps its old value.
        if (ph > 23 || pn > 59 || ps > 59) return false;
        out = dt::encodeTime(ph, pn, ps);
        return true;
    }
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?\s*(am|pm|AM|PM|a\.m\.|p\.m\.)?\s*$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return false;
    int h = m.captured(1).toInt();
    const int n = m.captured(2).toInt();
    const int s = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    const QString half = m.captured(4).toLower();
    if (!half.isEmpty()) {
        // With a half-day mark the hour must be 1 to 12. The remainder turns 12 into 0 before the
        // afternoon's 12 is added: 12 am gives 0, 12 pm gives 12, 9 pm gives 21.
        if (h < 1 || h > 12) return false;
        h %= 12;
        if (half.startsWith(QLatin1Char('p'))) h += 12;
    }
    if (h > 23 || n > 59 || s > 59) return false;
    out = dt::encodeTime(h, n, s);
    return true;
}

CalendarAutomation& TQorOutlookAppointment::automation() {
    if (!m_ctx.automation)
        throw AutomationError(
            QStringLiteral("予定表が使えません: %1 を作成できません").arg(kApplicationClass));
    return *m_ctx.automation;
}

AutomationReferences& TQorOutlookAppointment::refs() {
    return automation().references();
}

void TQorOutlookAppointment::openFolder() {
    AutomationReferences& r = refs();
    r.application = automation().createObject(kApplicationClass);
    r.nameSpace =
        r.application->call(QStringLiteral("GetNameSpace"), {AutoValue(QStringLiteral("MAPI"))}).toObject();
    r.folder = r.nameSpace->call(QStringLiteral("GetDefaultFolder"), {AutoValue(kCalendarFolder)}).toObject();
}

bool TQorOutlookAppointment::AppointmentExists(const QString& subject, double start) {
    openFolder();
    const AutomationRef items = refs().folder->get(QStringLiteral("Items")).toObject();
    const AutomationRef found =
        items->call(QStringLiteral("Restrict"), {AutoValue(calfilter::filterText(subject, start))})
            .toObject();
    return found->get(QStringLiteral("Count")).toInt() > 0;
}

void TQorOutlookAppointment::Execute() {
    bool found = false;
    double start = 0;
    double time = 0;
    // Read once, before any automation call, but judged in two places: with OverWrite an
    // unreadable time throws at once, since the lookup needs the start; without it the notice
    // comes later.
    const bool timeRead = readTimeOfDay(StartTime, time);
    if (OverWrite) {
        if (!timeRead) throw AutomationError(QStringLiteral("開始時刻「%1」を読めません").arg(StartTime));
        // dateOf drops any time part of StartDate, so the time of day is not added twice.
        start = dt::dateOf(StartDate) + time;
        found = AppointmentExists(Subject, start);
    }

    AutomationReferences& r = refs();
    // Lets go of the recipients and item kept from an earlier run, so that the test for a missing
    // item below sees only this run's result.
    r.recipients.clear();
    r.item.reset();
    r.application = automation().createObject(kApplicationClass);
    if (found) {
        r.nameSpace = r.application->call(QStringLiteral("GetNameSpace"), {AutoValue(QStringLiteral("MAPI"))})
                          .toObject();
        r.folder =
            r.nameSpace->call(QStringLiteral("GetDefaultFolder"), {AutoValue(kCalendarFolder)}).toObject();
        const AutomationRef items = r.folder->get(QStringLiteral("Items")).toObject();
        const AutoValue item =
            items->call(QStringLiteral("Find"), {AutoValue(calfilter::filterText(Subject, start))});
        // Gone since the lookup (another program deleted it): a new item keeps the programme.
        if (item.kind() == AutoValue::Kind::Object) r.item = item.toObject();
    }
    if (!r.item)
        r.item = r.application->call(QStringLiteral("CreateItem"), {AutoValue(kAppointmentItem)}).toObject();
    // A plain reference into the kept set: r.item must not be reset or replaced until Execute has
    // finished with it.
    AutomationObject& item = *r.item;

    item.put(QStringLiteral("MeetingStatus"), AutoValue(meetingStatusValue(MeetingStatus)));
    item.put(QStringLiteral("Subject"), AutoValue(Subject));
    item.put(QStringLiteral("Location"), AutoValue(Location));
    item.put(QStringLiteral("AllDayEvent"), AutoValue(AllDayEvent));
    item.put(QStringLiteral("BillingInformation"), AutoValue(BillingInformation));
    item.put(QStringLiteral("BusyStatus"), AutoValue(static_cast<int>(BusyStatus)));
    item.put(QStringLiteral("Importance"), AutoValue(static_cast<int>(Importance)));
    item.put(QStringLiteral("IsOnLineMeeting"), AutoValue(IsOnLineMeeting));
    item.put(QStringLiteral("Mileage"), AutoValue(Mileage));
    item.put(QStringLiteral("NetMeetingAutoStart"), AutoValue::dateTime(NetMeetingAutoStart));
    item.put(QStringLiteral("NetMeetingOrganizerAlias"), AutoValue(NetMeetingOrginizerAlias));
    item.put(QStringLiteral("NetMeetingServer"), AutoValue(NetMeetingServer));
    item.put(QStringLiteral("NetMeetingType"), AutoValue(static_cast<int>(NetMeetingType)));
    item.put(QStringLiteral("ReminderOverrideDefault"), AutoValue(ReminderOverrideDefault));
    item.put(QStringLiteral("ReminderPlaySound"), AutoValue(ReminderSound));
    item.put(QStringLiteral("ReminderSoundFile"), AutoValue(ReminderSoundFile));
    item.put(QStringLiteral("ResponseRequested"), AutoValue(ResponseRequested));

    // Reached with an unreadable time only when OverWrite is off. Returning here skips display,
    // Save and Send, so this method never stores the new item.
    if (!timeRead) {
        if (showNotice) showNotice(invalidTimeMessage());
        return;
    }

    item.put(QStringLiteral("Start"), AutoValue::dateTime(dt::dateOf(StartDate) + time));
    item.put(QStringLiteral("Duration"), AutoValue(QString::number(Duration)));
    QString body;
    qsizetype length = 0;
    // The 2 is for the CR LF that follows each line, the last included: "ab" and "c" need 4 + 3 =
    // 7 characters.
    for (const QString& line : MessageBody)
        length += line.size() + 2;
    if (length > 0) body.reserve(length);
    for (const QString& line : MessageBody) {
        body += line;
        body += QLatin1String("\r\n");
    }
    item.put(QStringLiteral("Body"), AutoValue(body));

    const auto addRecipients = [&](const QStringList& lines, int type) {
        for (const QString& line : lines) {
            const AutomationRef list = item.get(QStringLiteral("Recipients")).toObject();
            const AutomationRef recipient = list->call(QStringLiteral("Add"), {AutoValue(line)}).toObject();
            r.recipients.push_back(recipient);
            recipient->put(QStringLiteral("Type"), AutoValue(type));
        }
    };
    addRecipients(Recipients, 1);
    addRecipients(RequiredAttendees, 1);
    addRecipients(OptionalAttendees, 2);

    item.put(QStringLiteral("ReminderSet"), AutoValue(ReminderSet));
    // Less than one minute of lead time switches the reminder off, whatever ReminderSet says. This
    // must come after the ReminderSet put above, as the later value is the one that stands.
    if (ReminderBeforeStart >= 1)
        item.put(QStringLiteral("ReminderMinutesBeforeStart"), AutoValue(ReminderBeforeStart));
    else
        item.put(QStringLiteral("ReminderSet"), AutoValue(false));

    // Display takes precedence over the other two. Otherwise OptionalAttendees alone decides
    // between Save and Send; entries in Recipients or RequiredAttendees do not cause a Send.
    if (Display)
        item.call(QStringLiteral("display"));
    else if (OptionalAttendees.isEmpty())
        item.call(QStringLiteral("Save"));
    else
        item.call(QStringLiteral("Send"));
}
