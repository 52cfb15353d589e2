// The appointment window the calendar asks through: what it shows, and what
// its buttons save or discard.
#include "tests/export/CalendarTestUtil.h"

#include "export/frmAppointment.h"
#include "tests/support/Screenshot.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>

namespace {

// Answers the next appointment window once it is shown, as a user would.
void answerWindow(const std::function<void(TFormAppointment&)>& answer) {
    // A zero timer fires when an event loop next runs, so a test calls this before the save that
    // opens the window, and the answer runs while that save is still waiting. The lambda copies
    // the answer because this function has returned by then.
    QTimer::singleShot(0, [answer] {
        auto* w = qobject_cast<TFormAppointment*>(QApplication::activeModalWidget());
        // With no active modal window, or one of another type, the visible top-level windows are
        // searched instead. If that finds nothing either, the answer is not called, which is why
        // the first test keeps a flag of its own.
        if (!w) {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* t = qobject_cast<TFormAppointment*>(top); t && t->isVisible()) w = t;
        }
        if (w) answer(*w);
    });
}

TEST(AppointmentWindow, ShowsTheAppointmentAndSavesOrDiscardsItThroughTheCalendar) {
    CalendarProfile c;
    // Replaces the scripted answer that CalendarProfile installs, so that the real window opens.
    c.calendar->setConfirm([](AppointmentDraft& d) { return confirmAppointment(d, nullptr); });
    const TPlumorale p =
        programme(QStringLiteral("映画「七人」"), at(2000, 12, 5, 21), at(2000, 12, 5, 23, 45),
                  QStringLiteral("ＢＳ２"), QStringLiteral("出演：三船敏郎\n監督：黒澤明"));

    bool seen = false;
    answerWindow([&](TFormAppointment& w) {
        seen = true;
        EXPECT_EQ(w.windowTitle(), QStringLiteral("予定の確認"));
        EXPECT_EQ(w.EditSubject()->text(), QStringLiteral("映画「七人」"));
        EXPECT_EQ(w.EditLocation()->text(), QStringLiteral("ＢＳ２"));
        EXPECT_EQ(w.LabelStart()->text(), QStringLiteral("2000年12月5日(火) 21時00分"));
        EXPECT_EQ(w.LabelEnd()->text(), QStringLiteral("2000年12月5日(火) 23時45分"));
        // The alarm and its 5 minutes come from the settings that CalendarProfile::settings
        // builds.
        EXPECT_TRUE(w.CheckAlarm()->isChecked());
        EXPECT_EQ(w.EditMinits()->value(), 5);
        EXPECT_EQ(w.Memo()->toPlainText(), QStringLiteral("出演：三船敏郎\n監督：黒澤明"));
        EXPECT_EQ(w.ButtonSave()->text(), QStringLiteral("保存"));
        EXPECT_EQ(w.ButtonClose()->text(), QStringLiteral("閉じる"));
        const QImage picture = saveScreenshot(w, QStringLiteral("frmAppointment.png"));
        EXPECT_GT(distinctColours(picture), 8);
        EXPECT_TRUE(hasGlyphs(*w.EditSubject(), w.EditSubject()->text()));
        // Only one at a time.
        AppointmentDraft other;
        EXPECT_THROW(confirmAppointment(other, nullptr), AutomationError);
        // Comes last, since closing the window lets the waiting save go on.
        w.ButtonClose()->click();
    });
    c.save(p, AppointmentPreset::Card, true);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(icsFiles(c.folder).isEmpty()) << "閉じる saved the appointment";

    // Each call answers one window, so the second save needs its own.
    answerWindow([](TFormAppointment& w) {
        w.EditMinits()->setValue(10);
        w.EditLocation()->setText(QStringLiteral("ＢＳプレミアム"));
        w.ButtonSave()->click();
    });
    c.save(p, AppointmentPreset::Card, true);
    // Stops the test here if no file was written, because the next line takes the first entry.
    ASSERT_EQ(icsFiles(c.folder).size(), 1);
    const QByteArray b = readAll(c.folder + icsFiles(c.folder)[0]);
    EXPECT_TRUE(b.contains("LOCATION:ＢＳプレミアム")) << b.constData();
    // The 10 minutes typed in the window replace the 5 from the settings.
    EXPECT_TRUE(b.contains("TRIGGER:-PT10M"));
    EXPECT_TRUE(b.contains("DTEND;TZID=Asia/Tokyo:20001205T234500"));
    EXPECT_FALSE(TFormAppointment::isOpen());
}

TEST(AppointmentWindow, AMomentShowsThatItHasNoEnd) {
    // The draft gets no end and no reminder, so the window has to show the defaults of both.
    AppointmentDraft d;
    d.subject = QStringLiteral("終わり不明");
    d.start = at(2000, 12, 5, 21);
    TFormAppointment w(d);
    EXPECT_EQ(w.LabelEnd()->text(), QStringLiteral("（終了時刻なし）"));
    EXPECT_FALSE(w.EditMinits()->isEnabled());
    w.CheckAlarm()->setChecked(true);
    EXPECT_TRUE(w.EditMinits()->isEnabled());
    // draft() reflects the ticked box, although the draft passed in had no reminder.
    EXPECT_TRUE(w.draft().reminder);
}

} // namespace
