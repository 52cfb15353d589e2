// The appointment component and SaveProgramme against the recording automation:
// the calls, their order and their values.
#include "export/QorOutlookAppointment.h"
#include "export/SaveProgramme.h"
#include "platform/SjisText.h"
#include "tests/support/RecordingAutomation.h"
#include "tests/view/MainTestHelpers.h"

#include <gtest/gtest.h>

namespace {

TPlumorale programme(const char* title, double start, double end, const char* station = "ＮＨＫ総合",
                     const char* detail = "出演：山田") {
    return TPlumorale{sjisFromUtf8(station), start, end, sjisFromUtf8(title), sjisFromUtf8(detail)};
}

struct Fixture {
    TestProfile profile{at(2000, 12, 1, 9)};
    RecordingAutomation rec;
    Fixture() { profile.ctx.automation = &rec; }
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
    l << reminder << last;
    return l;
}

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
    for (const bool confirm : {false, true}) {
        Fixture f;
        TQorOutlookAppointment a(f.profile.ctx);
        applyAppointmentPreset(a, c.preset);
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
        EXPECT_EQ(f.rec.savedSubjects(), confirm ? QStringList{} : QStringList{QStringLiteral("ニュース")});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Presets, PresetCalls,
    ::testing::Values(PresetCase{"Search", AppointmentPreset::Search, "1", "true", "true"},
                      PresetCase{"Scan", AppointmentPreset::Scan, "1", "true", "false"},
                      PresetCase{"Card", AppointmentPreset::Card, "0", "false", "false"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Appointment, FailOnTheSecondSaveOfThreeRaisesOnlyThere) {
    Fixture f;
    TQorOutlookAppointment a(f.profile.ctx);
    applyAppointmentPreset(a, AppointmentPreset::Search);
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
    EXPECT_EQ(f.rec.count(QStringLiteral("Save")), 3);
    EXPECT_EQ(f.rec.savedSubjects(), (QStringList{QStringLiteral("番組"), QStringLiteral("番組")}));
}

} // namespace
