// The appointment component and SaveProgramme against the recording automation:
// the calls, their order and their values.
#include "export/QorOutlookAppointment.h"
#include "export/SaveProgramme.h"
#include "platform/DateTime.h"
#include "platform/SjisText.h"
#include "tests/support/RecordingAutomation.h"
#include "tests/view/MainTestHelpers.h"

#include <gtest/gtest.h>

namespace {

// The arguments come title first, while the record takes station, start, end, title and detail.
// The literals are UTF-8 and are converted because the record's texts are Shift-JIS.
TPlumorale programme(const char* title, double start, double end, const char* station = "ＮＨＫ総合",
                     const char* detail = "出演：山田") {
    return TPlumorale{sjisFromUtf8(station), start, end, sjisFromUtf8(title), sjisFromUtf8(detail)};
}

// Gives each test its own profile and recorder. The context keeps a pointer to rec, so a Fixture
// must not be copied or moved, and components are declared after it so that they are destroyed
// first.
struct Fixture {
    TestProfile profile{at(2000, 12, 1, 9)};
    RecordingAutomation rec;
    Fixture() { profile.ctx.automation = &rec; }
    // The overWrite value decides how SaveProgramme ends: true shows the item with display(),
    // false stores it with Save(). The lookup for an existing item runs in both cases.
    TTVGuide settings(bool overWrite, bool alarm = true, int alarmTime = 5) {
        TTVGuide g(profile.ctx);
        g.SaveType = 0;
        g.OverWrite = overWrite;
        g.IsAlarm = alarm;
        g.AlarmTime = alarmTime;
        return g;
    }
};

// The lines one SaveProgramme of a new programme gives, lookup included.
QStringList expectedNewItem(const QString& playSound, const QString& importance,
                            const QString& overrideDefault, const QString& last,
                            const QStringList& reminder) {
    // The first six lines are the lookup, which counts 0 matches; creation then starts with a
    // second CreateObject. The filter writes the start in 12-hour form, whereas the Start property
    // gets the date value. NetMeetingAutoStart shows 1899/12/30 because that is day zero of
    // automation dates.
    QStringList l{
        QStringLiteral("CreateObject(\"Outlook.Application\")"),
        QStringLiteral("Application.GetNameSpace(\"MAPI\")"),
        QStringLiteral("NameSpace.GetDefaultFolder(9)"),
        QStringLiteral("Folder.get Items"),
        QStringLiteral(
            "Items.Restrict(\"[Subject] = \\\"ニュース\\\" AND [Start] = \\\"00/12/05 09:00 pm\\\"\")"),
        QStringLiteral("Items.get Count -> 0"),
        QStringLiteral("CreateObject(\"Outlook.Application\")"),
        QStringLiteral("Application.CreateItem(1)"),
        QStringLiteral("AppointmentItem.put MeetingStatus = 0"),
        QStringLiteral("AppointmentItem.put Subject = \"ニュース\""),
        QStringLiteral("AppointmentItem.put Location = \"ＮＨＫ総合\""),
        QStringLiteral("AppointmentItem.put AllDayEvent = false"),
        QStringLiteral("AppointmentItem.put BillingInformation = \"\""),
        QStringLiteral("AppointmentItem.put BusyStatus = 2"),
        QStringLiteral("AppointmentItem.put Importance = ") + importance,
        QStringLiteral("AppointmentItem.put IsOnLineMeeting = false"),
        QStringLiteral("AppointmentItem.put Mileage = \"\""),
        QStringLiteral("AppointmentItem.put NetMeetingAutoStart = 1899/12/30 00:00:00"),
        QStringLiteral("AppointmentItem.put NetMeetingOrganizerAlias = \"\""),
        QStringLiteral("AppointmentItem.put NetMeetingServer = \"\""),
        QStringLiteral("AppointmentItem.put NetMeetingType = 0"),
        QStringLiteral("AppointmentItem.put ReminderOverrideDefault = ") + overrideDefault,
        QStringLiteral("AppointmentItem.put ReminderPlaySound = ") + playSound,
        QStringLiteral("AppointmentItem.put ReminderSoundFile = \"\""),
        QStringLiteral("AppointmentItem.put ResponseRequested = false"),
        QStringLiteral("AppointmentItem.put Start = 2000/12/05 21:00:00"),
        QStringLiteral("AppointmentItem.put Duration = \"54\""),
        QStringLiteral("AppointmentItem.put Body = \"出演：山田\\r\\n\""),
    };
    // The reminder calls come after the body, and the call that shows or saves the item is last,
    // when all properties are in place.
    l << reminder << last;
    return l;
}

// What a preset changes in the log, kept as the very texts the recorder writes. The name also
// becomes part of the test's name.
struct PresetCase {
    const char* name;
    AppointmentPreset preset;
    const char* importance;
    const char* overrideDefault;
    const char* playSound;
};

class PresetCalls : public ::testing::TestWithParam<PresetCase> {};

TEST_P(PresetCalls, SaveGivesExactlyTheCallsInOrder) {
    const PresetCase& c = GetParam();
    // A new Fixture in each pass starts with an empty log, so the whole log can be compared, not
    // just its end.
    for (const bool confirm : {false, true}) {
        Fixture f;
        TQorOutlookAppointment a(f.profile.ctx);
        applyAppointmentPreset(a, c.preset);
        // From 21:00 to 21:54 gives the Duration of 54 in the expected log.
        SaveProgramme(a, f.settings(confirm),
                      programme("ニュース", at(2000, 12, 5, 21), at(2000, 12, 5, 21, 54)));
        EXPECT_EQ(f.rec.log(),
                  expectedNewItem(QString::fromLatin1(c.playSound), QString::fromLatin1(c.importance),
                                  QString::fromLatin1(c.overrideDefault),
                                  confirm ? QStringLiteral("AppointmentItem.display()")
                                          : QStringLiteral("AppointmentItem.Save()"),
                                  {QStringLiteral("AppointmentItem.put ReminderSet = true"),
                                   QStringLiteral("AppointmentItem.put ReminderMinutesBeforeStart = 5")}))
            << c.name << (confirm ? " confirming" : " saving");
        // Showing an item does not count as saving it: the confirming pass leaves this list empty.
        EXPECT_EQ(f.rec.savedSubjects(), confirm ? QStringList{} : QStringList{QStringLiteral("ニュース")});
    }
}

// The last argument names the cases by their preset, giving test names that end in /Search, /Scan
// and /Card. Google Test needs these names to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Presets, PresetCalls,
    ::testing::Values(PresetCase{"Search", AppointmentPreset::Search, "1", "true", "true"},
                      PresetCase{"Scan", AppointmentPreset::Scan, "1", "true", "false"},
                      PresetCase{"Card", AppointmentPreset::Card, "0", "false", "false"}),
    [](const auto& row) { return std::string(row.param.name); });

// One component serves all three programmes, so this also shows that a failed save leaves it fit
// for the next.
TEST(Appointment, FailOnTheSecondSaveOfThreeRaisesOnlyThere) {
    Fixture f;
    TQorOutlookAppointment a(f.profile.ctx);
    applyAppointmentPreset(a, AppointmentPreset::Search);
    // The 2 picks the second Save call, here the programme at 21:00.
    f.rec.failOn(QStringLiteral("Save"), 2, QStringLiteral("保存できません"));
    const TTVGuide g = f.settings(false);
    int failures = 0;
    for (int i = 0; i < 3; ++i) {
        try {
            SaveProgramme(a, g, programme("番組", at(2000, 12, 5, 20 + i), at(2000, 12, 5, 20 + i, 30)));
        } catch (const AutomationError& e) {
            ++failures;
            EXPECT_EQ(e.message(), QStringLiteral("保存できません"));
        }
    }
    EXPECT_EQ(failures, 1);
    // The recorder counts attempts, the failed one included: three calls but two saved subjects.
    EXPECT_EQ(f.rec.count(QStringLiteral("Save")), 3);
    EXPECT_EQ(f.rec.savedSubjects(), (QStringList{QStringLiteral("番組"), QStringLiteral("番組")}));
}

TEST(Appointment, SaveProgrammeFillsTheComponentAsTheSettingsSay) {
    Fixture f;
    TQorOutlookAppointment a(f.profile.ctx);
    // Put in beforehand to show that SaveProgramme empties the list; otherwise recipients from an
    // earlier use would be added to the programme's item.
    a.Recipients = {QStringLiteral("someone@example.jp")};
    SaveProgramme(a, f.settings(true, true, 10),
                  programme("ニュース", at(2000, 12, 5, 21), at(2000, 12, 5, 21, 54)));
    EXPECT_EQ(a.Subject, QStringLiteral("ニュース"));
    EXPECT_EQ(a.Location, QStringLiteral("ＮＨＫ総合"));
    EXPECT_EQ(a.MessageBody, QStringList{QStringLiteral("出演：山田")});
    // The start is split: StartDate holds the day with no time, and StartTime holds the time as
    // text, which Execute reads back.
    EXPECT_EQ(a.StartDate, at(2000, 12, 5));
    EXPECT_EQ(a.StartTime, QStringLiteral("21:00:00"));
    EXPECT_EQ(a.Duration, 54);
    EXPECT_TRUE(a.ReminderSet);
    EXPECT_EQ(a.ReminderBeforeStart, 10);
    // Display follows the overWrite setting, true here. The component's own OverWrite is a
    // different thing: it turns on the lookup.
    EXPECT_TRUE(a.Display);
    EXPECT_TRUE(a.OverWrite);
    EXPECT_TRUE(a.Recipients.isEmpty());
    EXPECT_EQ(a.Sensitivity, oPrivate);
    EXPECT_EQ(a.BusyStatus, oBusy);
    EXPECT_EQ(a.MeetingStatus, oNonMeeting);
    EXPECT_EQ(f.rec.count(QStringLiteral("Add")), 0);
}

// The start's time text is written by hand: it must stay the long time form, second for second.
TEST(Appointment, TheStartTimeTextIsTheLongTimeOfEverySecond) {
    double day = 0;
    ASSERT_TRUE(dt::tryEncodeDate(2000, 12, 5, day));
    // Three day numbers of different size, the last being 1899-12-31. The larger the day number,
    // the fewer bits are left for the time, so rounding differs between them.
    for (const double base : {day, day + 365.0, 1.0})
        for (int s = 0; s < 24 * 3600; ++s) {
            // Splits the second of the day: 3725 becomes 1:02:05.
            const double t = base + dt::encodeTime(s / 3600, s / 60 % 60, s % 60);
            ASSERT_EQ(exportfile::timeOfDayText(t), dt::longTimeJa(t)) << s;
        }
    // Milliseconds short of the next second or day, and before 1899-12-30.
    for (const double t : {day + dt::encodeTime(23, 59, 59, 999), day + dt::encodeTime(9, 5, 0, 500),
                           day - 0.25, -1.75, day + 1.0 - 1e-9})
        EXPECT_EQ(exportfile::timeOfDayText(t), dt::longTimeJa(t)) << t;
}

// These defaults matter when Execute is called without SaveProgramme: the status is oMeeting, so
// the item is sent and not saved, and the reminder time is 15 minutes. SaveProgramme sets
// oNonMeeting and oPrivate instead.
TEST(Appointment, InitialValues) {
    Fixture f;
    TQorOutlookAppointment a(f.profile.ctx);
    EXPECT_EQ(a.MeetingStatus, oMeeting);
    EXPECT_EQ(a.ReminderBeforeStart, 15);
    EXPECT_EQ(a.Sensitivity, oConfidential);
    EXPECT_EQ(a.BusyStatus, oFree);
    EXPECT_EQ(a.Importance, oImportanceLow);
    EXPECT_EQ(a.NetMeetingType, oNetMeeting);
    EXPECT_FALSE(a.Display || a.OverWrite || a.ReminderSet || a.AllDayEvent || a.ReminderSound);
    EXPECT_EQ(a.Duration, 0);
    EXPECT_EQ(a.StartDate, 0.0);
}

// Two items share the subject and lie a week apart, so the lookup has to go by the start as well
// to touch the right one.
TEST(Appointment, OverWriteFindsTheItemAndUpdatesItInsteadOfCreatingOne) {
    Fixture f;
    f.rec.addItem(QStringLiteral("ニュース"), at(2000, 12, 5, 21));
    f.rec.addItem(QStringLiteral("ニュース"), at(2000, 12, 12, 21));
    TQorOutlookAppointment a(f.profile.ctx);
    SaveProgramme(a, f.settings(false), programme("ニュース", at(2000, 12, 5, 21), at(2000, 12, 5, 21, 54)));
    const QStringList log = f.rec.log();
    // Stops here on a short log, before the checks below index as far as entry 11.
    ASSERT_GE(log.size(), 12);
    EXPECT_EQ(log[5], QStringLiteral("Items.get Count -> 1"));
    // Restrict gave just the count. The item itself comes from a second walk through the folder
    // with Find and the same filter.
    EXPECT_EQ(log.mid(6, 5),
              (QStringList{
                  QStringLiteral("CreateObject(\"Outlook.Application\")"),
                  QStringLiteral("Application.GetNameSpace(\"MAPI\")"),
                  QStringLiteral("NameSpace.GetDefaultFolder(9)"),
                  QStringLiteral("Folder.get Items"),
                  QStringLiteral(
                      "Items.Find(\"[Subject] = \\\"ニュース\\\" AND [Start] = \\\"00/12/05 09:00 pm\\\"\")"),
              }));
    // From here an update puts the same properties as a new item, with no CreateItem before them.
    EXPECT_EQ(log[11], QStringLiteral("AppointmentItem.put MeetingStatus = 0"));
    EXPECT_EQ(f.rec.count(QStringLiteral("CreateItem")), 0);
    EXPECT_EQ(f.rec.itemCount(), 2);
    EXPECT_EQ(f.rec.items()[0]->saves, 1);
    // The item of the following week must stay untouched.
    EXPECT_EQ(f.rec.items()[1]->saves, 0);
}

TEST(Appointment, AnUnreadableStartTime) {
    Fixture f;
    TQorOutlookAppointment a(f.profile.ctx);
    QStringList notices;
    // Catches the notice in a list, so the test can check its text.
    a.showNotice = [&](const QString& m) { notices << m; };
    a.Subject = QStringLiteral("番組");
    a.StartTime = QStringLiteral("25:00");
    // Without OverWrite: the notice, nothing saved, no error.
    EXPECT_NO_THROW(a.Execute());
    EXPECT_EQ(notices, QStringList{QStringLiteral("You have entered an invalid Time")});
    EXPECT_EQ(f.rec.count(QStringLiteral("Save")) + f.rec.count(QStringLiteral("display")), 0);
    // ResponseRequested is the last property before Start in the usual order. The time is thus
    // read only after the earlier properties have been put on the item, which is then abandoned.
    EXPECT_EQ(f.rec.log().last(), QStringLiteral("AppointmentItem.put ResponseRequested = false"));
    // With it: an error before the calendar is contacted.
    f.rec.clearLog();
    // The lookup filter contains the start, so with OverWrite an unreadable time stops the run
    // before any automation call. The log was cleared so that it shows this second run alone.
    a.OverWrite = true;
    EXPECT_THROW(a.Execute(), AutomationError);
    EXPECT_TRUE(f.rec.log().isEmpty());
}

TEST(Appointment, TimeOfDayTexts) {
    struct Case {
        const char* text;
        bool ok;
        // The expected time; for refused texts the zeros are fillers and are not compared.
        int h, m, s;
    } cases[] = {{"21:00:00", true, 21, 0, 0}, {"9:05", true, 9, 5, 0},     {" 0:00 ", true, 0, 0, 0},
                 {"9:05 pm", true, 21, 5, 0},  {"12:00 AM", true, 0, 0, 0}, {"24:00", false, 0, 0, 0},
                 {"", false, 0, 0, 0},         {"abc", false, 0, 0, 0},     {"13:00 pm", false, 0, 0, 0}};
    for (const Case& c : cases) {
        double t = -1;
        // Covers the 12-hour rules: "12:00 AM" is midnight, "9:05 pm" is 21:05, and "13:00 pm" is
        // refused because 13 is no 12-hour value.
        EXPECT_EQ(TQorOutlookAppointment::readTimeOfDay(QString::fromUtf8(c.text), t), c.ok) << c.text;
        if (c.ok) {
            // Compared in whole seconds, which avoids rounding in the fraction of a day: 21:05 is
            // 75900.
            EXPECT_EQ(dt::wholeSeconds(t), c.h * 3600 + c.m * 60 + c.s) << c.text;
        }
    }
}

TEST(Appointment, RecipientsTypesAndSendWithOptionalAttendees) {
    Fixture f;
    TQorOutlookAppointment a(f.profile.ctx);
    a.Subject = QStringLiteral("会議");
    a.StartTime = QStringLiteral("10:00");
    a.Recipients = {QStringLiteral("a@example.jp")};
    a.RequiredAttendees = {QStringLiteral("b@example.jp")};
    a.OptionalAttendees = {QStringLiteral("c@example.jp"), QStringLiteral("d@example.jp")};
    a.Sensitivity = oPersonal;
    // The status is still the default oMeeting, so the run ends with Send() where SaveProgramme
    // would end with Save() or display().
    a.Execute();
    const QStringList log = f.rec.log();
    // Keeps what follows the Body line. If that line were absent, indexOf would give -1 and the
    // whole log would be compared, which fails.
    QStringList tail = log.mid(log.indexOf(QStringLiteral("AppointmentItem.put Body = \"\"")) + 1);
    // Recipients and required attendees both get type 1, optional ones type 2. The reminder
    // minutes are written even though the reminder is off.
    EXPECT_EQ(tail, (QStringList{
                        QStringLiteral("AppointmentItem.get Recipients"),
                        QStringLiteral("Recipients.Add(\"a@example.jp\")"),
                        QStringLiteral("Recipient.put Type = 1"),
                        QStringLiteral("AppointmentItem.get Recipients"),
                        QStringLiteral("Recipients.Add(\"b@example.jp\")"),
                        QStringLiteral("Recipient.put Type = 1"),
                        QStringLiteral("AppointmentItem.get Recipients"),
                        QStringLiteral("Recipients.Add(\"c@example.jp\")"),
                        QStringLiteral("Recipient.put Type = 2"),
                        QStringLiteral("AppointmentItem.get Recipients"),
                        QStringLiteral("Recipients.Add(\"d@example.jp\")"),
                        QStringLiteral("Recipient.put Type = 2"),
                        QStringLiteral("AppointmentItem.put ReminderSet = false"),
                        QStringLiteral("AppointmentItem.put ReminderMinutesBeforeStart = 15"),
                        QStringLiteral("AppointmentItem.Send()"),
                    }));
    EXPECT_EQ(f.rec.count(QStringLiteral("Sensitivity")), 0) << "Sensitivity is held, never sent";
}

TEST(Appointment, MeetingStatusValuesAndTheReminderRule) {
    // The numbers are Outlook's own meeting status values and do not follow the order of the
    // enumeration, so a plain cast would not do.
    const std::pair<TOStatus, int> statuses[] = {
        {oMeeting, 1}, {oMeetingCanceled, 5}, {oMeetingReceived, 3}, {oNonMeeting, 0}};
    for (const auto& [status, value] : statuses)
        EXPECT_EQ(TQorOutlookAppointment::meetingStatusValue(status), value);
    Fixture f;
    TQorOutlookAppointment a(f.profile.ctx);
    // The alarm is on but set to 0 minutes.
    SaveProgramme(a, f.settings(false, true, 0), programme("番組", at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
    const QStringList log = f.rec.log();
    // With 0 minutes the reminder is switched on and at once off again, and no minutes are
    // written. With 5 minutes the second line would be ReminderMinutesBeforeStart instead.
    EXPECT_EQ(log.mid(log.size() - 3), (QStringList{QStringLiteral("AppointmentItem.put ReminderSet = true"),
                                                    QStringLiteral("AppointmentItem.put ReminderSet = false"),
                                                    QStringLiteral("AppointmentItem.Save()")}));
}

TEST(Appointment, ReferencesAreKeptAfterACallAndReleasedWithTheComponent) {
    Fixture f;
    {
        // The inner block ends the component's life while the recorder still exists and can be
        // asked what is held.
        TQorOutlookAppointment a(f.profile.ctx);
        a.StartTime = QStringLiteral("10:00");
        a.RequiredAttendees = {QStringLiteral("b@example.jp")};
        a.Execute();
        // Execute does not let go of the application and the item when it returns; the component
        // holds them until it is destroyed.
        EXPECT_TRUE(f.rec.references().application && f.rec.references().item);
        EXPECT_EQ(f.rec.references().recipients.size(), 1u);
    }
    EXPECT_FALSE(f.rec.referencesHeld());
}

TEST(Appointment, AnAutomationFailureReachesTheCallerWithItsText) {
    Fixture f;
    // OverWrite is off, so there is no lookup and the first CreateObject is the one that begins
    // the new item.
    f.rec.failOn(QStringLiteral("CreateObject"), 1, QStringLiteral("予定表を開けません"));
    TQorOutlookAppointment a(f.profile.ctx);
    a.StartTime = QStringLiteral("10:00");
    try {
        a.Execute();
        // Reached if Execute does not throw; without it the test would pass with no error raised.
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        // Caught as std::exception, so what() itself has to carry the message, in UTF-8.
        EXPECT_STREQ(e.what(), "予定表を開けません");
    }
}

TEST(Appointment, TheInvalidTimeNoticeOfTheUnattendedModesGoesToTheErrorSinks) {
    Fixture f;
    // Set before the component is made. No showNotice handler is installed here, so the notice
    // must find its way to the sinks.
    f.profile.ctx.firstArgument = QStringLiteral("/A");
    QStringList reported;
    f.profile.errors.push([&](const QString& m) { reported << m; });
    TQorOutlookAppointment a(f.profile.ctx);
    a.StartTime = QStringLiteral("abc");
    // The notice is reported and Execute returns normally, so the caller gets no exception to act
    // on.
    EXPECT_NO_THROW(a.Execute());
    EXPECT_EQ(reported, QStringList{QStringLiteral("You have entered an invalid Time")});
}

} // namespace

TEST(Appointment, TheItemFilterDoublesQuotesAndReadsBack) {
    // The parts are year, month, day, hour, minute, second and millisecond; 21:05 appears in the
    // filter as 09:05 pm.
    const double t = dt::encode(dt::Parts{2000, 12, 5, 21, 5, 0, 0});
    // In the second subject, a"b"", three quotes become six, and the closing quote of the value
    // follows. A parser that stopped at the first quote would return just the a.
    const struct {
        QString subject;
        QString filter;
    } cases[] = {
        {QStringLiteral("ニュース"),
         QStringLiteral("[Subject] = \"ニュース\" AND [Start] = \"00/12/05 09:05 pm\"")},
        {QStringLiteral("a\"b\"\""),
         QStringLiteral("[Subject] = \"a\"\"b\"\"\"\"\" AND [Start] = \"00/12/05 09:05 pm\"")},
        {QString(), QStringLiteral("[Subject] = \"\" AND [Start] = \"00/12/05 09:05 pm\"")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(calfilter::filterText(c.subject, t), c.filter);
        QString subject, start;
        // The way back must give the subject with its quotes single again, while the start stays
        // the text of the filter and is not turned into a date.
        ASSERT_TRUE(calfilter::parseFilter(c.filter, subject, start));
        EXPECT_EQ(subject, c.subject);
        EXPECT_EQ(start, QStringLiteral("00/12/05 09:05 pm"));
    }
}
