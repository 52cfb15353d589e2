// Several windows open at once, each saving in turn: every save writes only the
// values its window edits, so no window puts back its older copy of what another
// one saved; a cancelled dialog stores nothing; and a saved weekly-download day
// reaches the main window's check.
#include "MainTestHelpers.h"
#include "download/frmGData.h"
#include "export/frmOutLo.h"
#include "view/frmDisp.h"
#include "view/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <gtest/gtest.h>
#include <memory>

namespace {

class WindowsSavingInTurn : public testing::Test {
protected:
    void SetUp() override {
        profile = std::make_unique<TestProfile>(at(2026, 4, 15, 20, 15, 40)); // a Wednesday
        profile->editSettings([](TTVGuide& s) {
            s.TVArea.fill(false);
            s.NoDLL = true;
        });
        main = std::make_unique<TFormTVS>(profile->ctx);
        profile->ctx.mainWindow = main.get();
        main->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        if (main) quit();
        settle();
    }
    void quit() {
        main->close();
        profile->ctx.mainWindow = nullptr;
        main.reset();
        settle();
    }
    static void settle() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    void toggle(const char* item) { main->menuItem(QString::fromLatin1(item))->trigger(); }
    void chooseArea(int index) {
        main->ComboArea()->setCurrentIndex(index);
        main->ComboAreaChange(index);
    }
    template <typename Dialog> QPointer<Dialog> openDialog() {
        QPointer<Dialog> d = new Dialog(profile->ctx, main.get());
        d->show();
        QApplication::processEvents();
        return d;
    }

    std::unique_ptr<TestProfile> profile;
    std::unique_ptr<TFormTVS> main;
};

// Regression: the main window's toggles and area changes wrote every value of its own older copy.
TEST_F(WindowsSavingInTurn, TheListingDataDialogAndTheMainWindowKeepEachOthersValues) {
    const QString folder = freshDir(QStringLiteral("newdata"));
    QPointer<TFormDataGet> d = openDialog<TFormDataGet>();
    d->EditDataPath()->setText(folder);
    d->EditPort()->setText(QStringLiteral("8080"));
    d->ComboWeek()->setCurrentIndex(0); // 日曜日

    // While it is open, the main window saves what it edits.
    toggle("mEndTime");
    chooseArea(27);
    d->ButtonOKClick();
    settle();

    // After it saved, the main window saves again from its copy, then quits.
    toggle("mDefaultTV");
    chooseArea(26);
    quit();

    const TTVGuide s = profile->stored();
    EXPECT_EQ(s.DataPath, folder);
    EXPECT_EQ(s.ProxyPort, 8080);
    EXPECT_EQ(s.AutoDLLDays, 1);
    EXPECT_TRUE(s.IsEndTime);
    EXPECT_TRUE(s.IsDefaultTV);
    EXPECT_TRUE(s.IsOverTime);
    EXPECT_EQ(s.ShowTVArea, 26);
}

// Regression: the main window wrote the dialog's unsaved weekday from its live settings.
TEST_F(WindowsSavingInTurn, ACancelledWeekdayIsNeverStored) {
    QPointer<TFormDataGet> d = openDialog<TFormDataGet>();
    d->ComboWeek()->setCurrentIndex(0); // 日曜日
    EXPECT_EQ(main->liveSettings().AutoDLLDays, 1) << "the weekly check uses the day before it is saved";
    toggle("mEndTime");
    chooseArea(27);
    d->Button2Click(); // キャンセル
    settle();
    EXPECT_EQ(main->liveSettings().AutoDLLDays, 4);
    quit();
    EXPECT_EQ(profile->stored().AutoDLLDays, 4);
    EXPECT_TRUE(profile->stored().IsEndTime);
}

// Regression: the saved day reached only the copy the main window had before it re-applied.
TEST_F(WindowsSavingInTurn, ASavedWeekdayReachesTheWeeklyCheckAfterTheMainWindowReapplied) {
    QPointer<TFormDataGet> d = openDialog<TFormDataGet>();
    d->ComboWeek()->setCurrentIndex(0); // 日曜日
    main->ApplySettings();              // 最新の情報に更新 while the dialog is open
    d->ButtonOKClick();
    settle();
    EXPECT_EQ(main->liveSettings().AutoDLLDays, 1);
    main->setOpenFlag(OpenFlag::Download, true); // the run itself is not started here
    profile->clock.set(at(2026, 4, 19, 23, 1));  // a Sunday, one minute after the set time
    main->Timer1Timer();
    EXPECT_TRUE(main->autoDownloadStarted());
}

// Regression: the main window's copy wrote over both dialogs, the display dialog over the menu's.
TEST_F(WindowsSavingInTurn, TheExportAndDisplayDialogsAndTheMainWindowKeepEachOthersValues) {
    QPointer<TFormOutLook> out = openDialog<TFormOutLook>();
    out->EditCsvFile()->setText(QStringLiteral("/tmp/mine.csv"));
    out->EditDays()->setText(QStringLiteral("21"));
    out->ButtonOKClick();
    settle();
    toggle("mOverTime"); // without the main window having been activated since

    QPointer<TFormDisp> disp = openDialog<TFormDisp>();
    toggle("mEndTime"); // from the menu while the dialog shows the old check
    disp->EditHeight()->setText(QStringLiteral("22"));
    disp->CheckDefault()->setChecked(true);
    disp->ButtonOKClick();
    settle();
    quit();

    const TTVGuide s = profile->stored();
    EXPECT_EQ(s.CsvFileName, QStringLiteral("/tmp/mine.csv"));
    EXPECT_EQ(s.SearchDays, 21);
    EXPECT_EQ(s.CellHeight, 22);
    EXPECT_FALSE(s.IsOverTime);
    EXPECT_TRUE(s.IsEndTime);
    EXPECT_TRUE(s.IsDefaultTV);
}

// A window that saves nothing new leaves the settings file byte for byte.
TEST_F(WindowsSavingInTurn, ClosingWithoutAChangeLeavesTheFileAlone) {
    quit();
    QFile f(profile->registry.filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    main = std::make_unique<TFormTVS>(profile->ctx);
    profile->ctx.mainWindow = main.get();
    main->show();
    QApplication::processEvents();
    QPointer<TFormOutLook> out = openDialog<TFormOutLook>();
    out->ButtonOKClick();
    settle();
    quit();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

} // namespace
