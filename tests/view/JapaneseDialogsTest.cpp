// Qt's own windows in Japanese, whatever the user's LANG: the colour chooser,
// the font chooser and the calendar pop-up of a date picker, rendered to
// build/screenshots/ for a person to look at.
#include "tests/support/Screenshot.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QColorDialog>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Collects the texts of the labels and buttons inside Qt's own windows and searches them for
// Japanese words, then saves a picture of each window and counts its colours, so that a window
// left undrawn fails. No locale is set here: the shared main calls useJapaneseLocale() before the
// tests run, and they depend on that.
QStringList texts(QWidget& w) {
    QStringList out;
    for (QLabel* l : w.findChildren<QLabel*>())
        out << l->text();
    for (QAbstractButton* b : w.findChildren<QAbstractButton*>())
        out << b->text();
    return out;
}

// Part of a text is enough, because a caption may carry a mnemonic "&" or a colon besides the
// word.
bool anyContains(const QStringList& list, const QString& part) {
    for (const QString& s : list)
        if (s.contains(part)) return true;
    return false;
}

// Regression: the standard dialogs were English ("Basic colors", "Cancel",
// "Font", "April", "Sun") under every LANG.
TEST(JapaneseDialogs, ColourAndFontChoosersSpeakJapanese) {
    EXPECT_EQ(QLocale().language(), QLocale::Japanese);
    QColorDialog colour(QColor(0x20, 0x80, 0xC0));
    // Makes Qt build the dialog from its own widgets; a native one would have no child labels or
    // buttons to read.
    colour.setOption(QColorDialog::DontUseNativeDialog);
    colour.show();
    const QStringList c = texts(colour);
    EXPECT_TRUE(anyContains(c, QStringLiteral("基本カラー"))) << c.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(anyContains(c, QStringLiteral("キャンセル")));
    // Rules out a half-translated dialog with an English button left beside the Japanese ones.
    EXPECT_FALSE(anyContains(c, QStringLiteral("Cancel")));
    EXPECT_GT(distinctColours(saveScreenshot(colour, QStringLiteral("qt_colour_chooser.png"))), 16);

    QFontDialog font(QFont(QStringLiteral("Noto Sans CJK JP"), 12));
    font.setOption(QFontDialog::DontUseNativeDialog);
    font.show();
    const QStringList f = texts(font);
    EXPECT_TRUE(anyContains(f, QStringLiteral("フォント"))) << f.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(anyContains(f, QStringLiteral("キャンセル")));
    EXPECT_GT(distinctColours(saveScreenshot(font, QStringLiteral("qt_font_chooser.png"))), 8);
}

TEST(JapaneseDialogs, TheCalendarPopUpHasJapaneseMonthsAndWeekdays) {
    QDateEdit edit(QDate(2026, 4, 15));
    edit.setCalendarPopup(true);
    edit.show();
    // Qt returns a calendar here only once the pop-up is switched on, so setCalendarPopup(true)
    // must come first.
    QCalendarWidget* calendar = edit.calendarWidget();
    ASSERT_NE(calendar, nullptr);
    // Selecting the date turns the calendar to its month, which puts April on the month button.
    calendar->setSelectedDate(edit.date());
    calendar->resize(calendar->sizeHint());
    calendar->show();
    QStringList header;
    for (QToolButton* b : calendar->findChildren<QToolButton*>())
        header << b->text();
    EXPECT_TRUE(header.contains(QStringLiteral("4月"))) << header.join(QLatin1Char('|')).toStdString();
    auto* table = calendar->findChild<QTableView*>();
    ASSERT_NE(table, nullptr);
    QStringList weekdays;
    // The calendar draws its weekday names as cells in row 0 of its inner table, not as labels, so
    // texts() would miss them.
    for (int c = 0; c < table->model()->columnCount(); ++c)
        weekdays << table->model()->index(0, c).data().toString();
    EXPECT_TRUE(weekdays.contains(QStringLiteral("日"))) << weekdays.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(weekdays.contains(QStringLiteral("水")));
    EXPECT_GT(distinctColours(saveScreenshot(*calendar, QStringLiteral("qt_calendar_popup.png"))), 8);
}

} // namespace
