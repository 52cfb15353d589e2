// The display settings dialog: what it shows when opened, its number boxes
// with their fallbacks, moving stations, saving and cancelling, and the main
// window applying a save at once.
#include "MainTestHelpers.h"
#include "tests/support/Screenshot.h"

#include "view/DispSettings.h"
#include "view/StrCGrid.h"
#include "view/frmDisp.h"
#include "view/frmMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Texts in row order, so an index found in the result is also a row of the list widget.
QStringList items(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Nothing is opened in SetUp(). A test first edits the stored settings if it needs to, then calls
// openMain(), then openDialog(), which hands the main window to the dialog as its parent.
class DispDialogTest : public testing::Test {
protected:
    // Area 12 has four lines but three stations, because ＮＨＫ総合 appears twice. Area 14 shares 日本テレビ
    // with it, which lets a test hide a station in one area and look for it in the other.
    void SetUp() override {
        profile = std::make_unique<TestProfile>(at(2026, 4, 15, 20, 15, 40));
        profile->writeDayFile(12, at(2026, 4, 15),
                              {{"ＮＨＫ総合", "2026/04/15 20:00", "2026/04/15 20:54", "ドラマ"},
                               {"日本テレビ", "2026/04/15 20:00", "2026/04/15 21:00", "歌番組"},
                               {"ＮＨＫ総合", "2026/04/15 21:00", "2026/04/15 22:00", "特集"},
                               {"ＴＢＳ", "2026/04/15 21:00", "2026/04/15 22:00", "映画"}});
        profile->writeDayFile(14, at(2026, 4, 15),
                              {{"テレビ神奈川", "2026/04/15 20:00", "2026/04/15 21:00", "地元"},
                               {"日本テレビ", "2026/04/15 20:00", "2026/04/15 21:00", "歌番組"}});
    }
    TFormTVS& openMain() {
        main = std::make_unique<TFormTVS>(profile->ctx);
        profile->ctx.mainWindow = main.get();
        main->show();
        QApplication::processEvents();
        return *main;
    }
    TFormDisp* openDialog() {
        // If the dialog were deleted while events are processed, the QPointer would turn null and
        // the caller would get null instead of a dangling pointer. The tests do not touch the
        // returned pointer after closing or saving the dialog.
        QPointer<TFormDisp> d = new TFormDisp(profile->ctx, main.get());
        d->show();
        QApplication::processEvents();
        return d;
    }
    // The context's plain pointer is cleared first, then the main window goes while the profile it
    // was built on is still alive.
    void TearDown() override {
        profile->ctx.mainWindow = nullptr;
        main.reset();
    }
    // Declared before main so that it is destroyed after it, even without TearDown().
    std::unique_ptr<TestProfile> profile;
    std::unique_ptr<TFormTVS> main;
};

} // namespace

TEST(DispNumbers, BoxesAndTheirFallbacks) {
    // One text goes through three readers, whose fallbacks are 16, 30 and 1. The integer readers
    // take "-3" as it stands while the delay falls back to 1; " 5" goes the other way, with 16 and
    // 30 for the integers and 5 for the delay. "99999999999" is too large for an int but fits a
    // double. A partly valid text such as "1.5.2" falls back whole and is not cut to 1.5.
    struct Case {
        const char* text;
        int height, rows;
        double delay;
    } cases[] = {
        {"24", 24, 24, 24.0},
        {"", 16, 30, 1.0},
        {"abc", 16, 30, 1.0},
        {"0.5", 16, 30, 0.5},
        {"-3", -3, -3, 1.0},
        {"+7", 7, 7, 1.0},
        {" 5", 16, 30, 5.0},
        {"99999999999", 16, 30, 99999999999.0},
        {"1e2", 16, 30, 1.0},
        {"１２", 16, 30, 1.0},
        // Regression: a group separator made 1000 seconds of "1,000".
        {"1,000", 16, 30, 1.0},
        {"1.5.2", 16, 30, 1.0},
        {".", 16, 30, 1.0},
        {".5", 16, 30, 0.5},
        {"5.", 16, 30, 5.0},
        {"1 000", 16, 30, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The table includes full-width digits, so its texts must be decoded as UTF-8 to reach the
        // readers as real characters.
        EXPECT_EQ(disp::cellHeightFrom(QString::fromUtf8(c.text)), c.height);
        EXPECT_EQ(disp::rowCountFrom(QString::fromUtf8(c.text)), c.rows);
        EXPECT_DOUBLE_EQ(disp::delayFrom(QString::fromUtf8(c.text)), c.delay);
    }
    EXPECT_EQ(disp::numberText(1.0), QStringLiteral("1"));
    EXPECT_EQ(disp::numberText(0.5), QStringLiteral("0.5"));
    // The arguments are the removed row and the number of rows left. Removing row 1 with three
    // left keeps index 1, removing the last row 3 steps back to 2, and an emptied list gives -1,
    // no selection.
    EXPECT_EQ(disp::selectionAfterRemoval(1, 3), 1);
    EXPECT_EQ(disp::selectionAfterRemoval(3, 3), 2);
    EXPECT_EQ(disp::selectionAfterRemoval(0, 0), -1);
}

TEST_F(DispDialogTest, OpeningShowsTheSettings) {
    profile->editSettings([](TTVGuide& s) {
        // Pure green has the same value whether red is the low or the high byte, so the colour
        // check on button 4 does not depend on byte order.
        s.FontColor4 = 0x00FF00;
        s.Delay = 1.0;
        s.IsEndTime = true;
        s.DelChannel = {QStringLiteral("ＴＢＳ")};
    });
    openMain();
    TFormDisp* d = openDialog();
    EXPECT_TRUE(main->openFlag(OpenFlag::DisplaySettings));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("表示設定"));
    EXPECT_EQ(d->Button(1)->text(), QStringLiteral("ＭＳ ゴシック"));
    EXPECT_EQ(d->Button(4)->palette().color(QPalette::ButtonText), QColor(0, 255, 0))
        << "終了した番組 in FontColor4";
    EXPECT_EQ(d->Button(3)->palette().color(QPalette::ButtonText), QColor(255, 0, 0));
    EXPECT_EQ(d->EditHeight()->text(), QStringLiteral("16"));
    EXPECT_EQ(d->EditRowCount()->text(), QStringLiteral("30"));
    EXPECT_EQ(d->EditDelay()->text(), QStringLiteral("1"));
    EXPECT_TRUE(d->CheckOverTime()->isChecked());
    EXPECT_TRUE(d->CheckEndTime()->isChecked());
    EXPECT_FALSE(d->CheckDefault()->isChecked());
    // The index doubles as the area number: 12 is the area whose day file SetUp() wrote, and
    // another test picks index 14 for the second file.
    EXPECT_EQ(d->ComboArea()->currentIndex(), 12);
    EXPECT_EQ(d->ComboArea()->count(), 47);
    EXPECT_EQ(items(d->ListBoxDel()), QStringList{QStringLiteral("ＴＢＳ")});
    EXPECT_EQ(items(d->ListBoxAdd()).size(), 2) << "each station once, the hidden one left out";
    EXPECT_EQ(d->ListBoxAdd()->currentRow(), 0);
    d->close();
    QApplication::processEvents();
    EXPECT_FALSE(main->openFlag(OpenFlag::DisplaySettings));
}

TEST_F(DispDialogTest, HidingAStationAndSavingAppliesAtOnce) {
    openMain();
    // Shows that the grid is filled and that column 1 holds station names, which the loop at the
    // end relies on. Both programmes start at 20:00, so either match is accepted.
    ASSERT_TRUE(main->Grid()->Cells(1, 1) == QStringLiteral("ＮＨＫ総合") ||
                main->Grid()->Cells(1, 2) == QStringLiteral("日本テレビ"));
    TFormDisp* d = openDialog();
    // The row is looked up by name, so the order of the list does not matter. A missing station
    // gives -1 and stops the test before anything is selected.
    const int row = static_cast<int>(items(d->ListBoxAdd()).indexOf(QStringLiteral("日本テレビ")));
    ASSERT_GE(row, 0);
    d->ListBoxAdd()->setCurrentRow(row);
    d->ButtonAddClick();
    EXPECT_TRUE(items(d->ListBoxDel()).contains(QStringLiteral("日本テレビ")));
    EXPECT_FALSE(items(d->ListBoxAdd()).contains(QStringLiteral("日本テレビ")));
    EXPECT_GE(d->ListBoxAdd()->currentRow(), 0) << "the selection stays in the source list";

    d->ComboArea()->setCurrentIndex(14);
    // Calling the handler directly keeps the test independent of the signal that is wired to it.
    // The move above is not saved yet, but it must already filter the list of area 14, which drops
    // from two stations to one.
    d->ComboAreaChange();
    EXPECT_EQ(items(d->ListBoxAdd()), QStringList{QStringLiteral("テレビ神奈川")}) << "hidden in every area";

    d->EditRowCount()->clear();
    d->EditDelay()->setText(QStringLiteral("0.5"));
    d->ButtonOKClick();
    QApplication::processEvents();
    const TTVGuide s = profile->stored();
    EXPECT_EQ(s.CellMaxCount, 30) << "an empty row count saves 30";
    EXPECT_DOUBLE_EQ(s.Delay, 0.5);
    EXPECT_EQ(s.ShowTVArea, 12) << "the dialog's area list changes no setting";
    EXPECT_EQ(s.DelChannel, QStringList{QStringLiteral("日本テレビ")});
    // The delay is in seconds and the timer in milliseconds, so 0.5 becomes 500.
    EXPECT_EQ(main->Timer1().interval(), 500) << "the main window re-applied its settings";
    // Starts at 1 because row 0 is not a programme row.
    for (int r = 1; r < main->Grid()->RowCount(); ++r)
        EXPECT_NE(main->Grid()->Cells(1, r), QStringLiteral("日本テレビ"));
    EXPECT_FALSE(main->openFlag(OpenFlag::DisplaySettings));
}

TEST_F(DispDialogTest, MovingBackAndEmptyLists) {
    openMain();
    TFormDisp* d = openDialog();
    d->ListBoxDel()->clearSelection();
    d->ButtonDelClick(); // nothing selected: nothing happens
    EXPECT_EQ(d->ListBoxDel()->count(), 0);
    // Taking the last row is the edge case for the selection, since its old index no longer exists
    // once the row has gone.
    d->ListBoxAdd()->setCurrentRow(d->ListBoxAdd()->count() - 1);
    d->ButtonAddClick();
    d->ListBoxDel()->setCurrentRow(0);
    d->ButtonDelClick();
    EXPECT_EQ(d->ListBoxDel()->count(), 0);
    // All three stations are back, so the round trip neither loses nor doubles one.
    EXPECT_EQ(d->ListBoxAdd()->count(), 3);
    // SetUp() writes no file for area 0, so the list must become empty and not keep the stations
    // of area 12.
    d->ComboArea()->setCurrentIndex(0); // no day file today
    d->ComboAreaChange();
    EXPECT_EQ(d->ListBoxAdd()->count(), 0);
    // Both texts are unreadable as numbers, so saving stores the fallbacks from the number table,
    // 1 second and height 16.
    d->EditDelay()->setText(QStringLiteral("abc"));
    d->EditHeight()->setText(QStringLiteral("x"));
    d->ButtonOKClick();
    EXPECT_DOUBLE_EQ(profile->stored().Delay, 1.0);
    EXPECT_EQ(profile->stored().CellHeight, 16);
}

TEST_F(DispDialogTest, CancelLeavesEverythingAsItWas) {
    openMain();
    TFormDisp* d = openDialog();
    QFont f(QStringLiteral("Noto Sans CJK JP"));
    f.setPointSize(14);
    d->fontChosen(f, 0x123456);
    d->colorChosen(2, 0x00FF00);
    // Proves that the dialog took the new font. Without this, the unchanged settings below could
    // simply mean that the choice had no effect.
    EXPECT_EQ(d->Button(1)->text(), QStringLiteral("Noto Sans CJK JP"));
    d->reject();
    QApplication::processEvents();
    // Size 9 instead of 14 and colour 0 instead of 0x123456 show that choices stay in the dialog
    // until they are saved.
    const TTVGuide s = profile->stored();
    EXPECT_EQ(s.FontName, QStringLiteral("ＭＳ ゴシック"));
    EXPECT_EQ(s.FontSize, 9);
    EXPECT_EQ(s.FontColor, 0u);
    EXPECT_EQ(s.FontColor2, 0xFF0000u);
    EXPECT_FALSE(main->openFlag(OpenFlag::DisplaySettings));
}

TEST_F(DispDialogTest, MenuOpensOneDialogAtATime) {
    openMain();
    main->menuItem(QStringLiteral("mDisplay"))->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(main->openFlag(OpenFlag::DisplaySettings));
    // The first dialog is still open here, so this second trigger must not add another child to
    // the main window.
    main->menuItem(QStringLiteral("mDisplay"))->trigger();
    QApplication::processEvents();
    EXPECT_EQ(main->findChildren<TFormDisp*>().size(), 1);
    // The menu entry returns no pointer, so the dialog is found as a child of the main window.
    TFormDisp* d = main->findChild<TFormDisp*>();
    QFont f(QStringLiteral("Noto Sans CJK JP"));
    f.setPointSize(12);
    d->fontChosen(f, 0x800000);
    d->ButtonOKClick();
    QApplication::processEvents();
    EXPECT_EQ(main->Grid()->font().family(), QStringLiteral("Noto Sans CJK JP"));
    EXPECT_EQ(main->Grid()->FontColor(), 0x800000u);
}

TEST_F(DispDialogTest, Screenshot) {
    profile->editSettings([](TTVGuide& s) { s.DelChannel = {QStringLiteral("ＴＢＳ")}; });
    openMain();
    TFormDisp* d = openDialog();
    const QImage shot = saveScreenshot(*d, QStringLiteral("display-settings.png"));
    // The dialog's size is in logical pixels and the image is in device pixels, hence the ratio.
    EXPECT_EQ(shot.size(), d->size() * d->devicePixelRatio());
    EXPECT_GT(distinctColours(shot), 8) << "controls and text drawn, not an empty frame";
    // The check box's Japanese caption is drawn: its pixels change when the caption goes.
    QCheckBox* box = d->CheckEndTime();
    // Placeholder boxes drawn for missing characters would also change the pixels, so the font is
    // checked for the caption's characters first.
    EXPECT_TRUE(hasGlyphs(*box, box->text()));
    // Measured before the caption is cleared, so both images are compared over the place where the
    // text stood.
    const QRect area(box->mapTo(d, QPoint(0, 0)), box->size());
    const QString caption = box->text();
    box->setText(QString());
    const QImage without = d->grab().toImage();
    box->setText(caption);
    EXPECT_GT(differingPixels(shot, without, area), 40);
    d->close();
}
