// The main window's ways into the search, the editor and the card: the three
// menu items, each window once while its flag is set, and the double click
// on the listing (a row with a programme and the row without one).
#include "SearchTestHelpers.h"

#include "export/frmCard.h"
#include "search/frmSched.h"
#include "search/frmSearc.h"
#include "view/StrCGrid.h"
#include "view/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Hidden top-level widgets are in Qt's list too, such as a closed window still waiting for its
// deletion, so the filter on isVisible() is what makes the counts mean open windows.
template <class T> QList<T*> visible() {
    QList<T*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) out << t;
    return out;
}

class MainWindowSearchTest : public testing::Test {
protected:
    void SetUp() override {
        // The time lies inside the first programme (20:00 to 20:54) and before the second begins
        // at 20:30.
        profile = std::make_unique<TestProfile>(at(2026, 4, 15, 20, 15, 40));
        profile->writeDayFile(12, at(2026, 4, 15),
                              {{"ＮＨＫ総合", "2026/04/15 20:00", "2026/04/15 20:54", "ドラマ", "出演：山田"},
                               {"日本テレビ", "2026/04/15 20:30", "2026/04/15 21:00", "歌番組", ""}});
        main = std::make_unique<TFormTVS>(profile->ctx);
        // The context keeps a plain pointer, so TearDown has to reset it once the window is
        // destroyed.
        profile->ctx.mainWindow = main.get();
        main->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        main->close();
        main.reset();
        profile->ctx.mainWindow = nullptr;
        // No event loop runs around a test, so deferred deletions are sent by hand, while the
        // profile those windows use still exists.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Declared before main, so that the window is destroyed first if TearDown does not get that
    // far.
    std::unique_ptr<TestProfile> profile;
    std::unique_ptr<TFormTVS> main;
};

TEST_F(MainWindowSearchTest, MenuItemsOpenEachWindowOnce) {
    // Both items lead to the same kind of window and share one flag.
    for (const char* item : {"mFind", "mSearch"}) {
        SCOPED_TRACE(item);
        QAction* a = main->menuItem(QString::fromLatin1(item));
        ASSERT_TRUE(a && a->isEnabled());
        a->trigger();
        // The second trigger meets the flag already set; the count of 1 below shows that it opened
        // nothing more.
        a->trigger();
        EXPECT_EQ(visible<TFormSearch>().size(), 1);
        EXPECT_TRUE(main->openFlag(OpenFlag::Search));
        // Closing must clear the flag, or the next item of the loop would find it set and prove
        // nothing about its own opening.
        visible<TFormSearch>().first()->close();
        QApplication::processEvents();
        EXPECT_FALSE(main->openFlag(OpenFlag::Search));
    }
    QAction* schedule = main->menuItem(QStringLiteral("mSchedule"));
    ASSERT_TRUE(schedule && schedule->isEnabled());
    EXPECT_EQ(schedule->text(), QStringLiteral("定期的な番組の編集..."));
    schedule->trigger();
    schedule->trigger();
    EXPECT_EQ(visible<TFormSchedule>().size(), 1);
    EXPECT_TRUE(main->openFlag(OpenFlag::PeriodicEditor));
    // Its own "追加" opens the search window.
    visible<TFormSchedule>().first()->ButtonAddClick();
    // The loop closed its search windows, so the one counted here can only come from the editor.
    EXPECT_EQ(visible<TFormSearch>().size(), 1);
}

TEST_F(MainWindowSearchTest, DoubleClickOpensACardForTheCurrentRow) {
    TStrColGrid* grid = main->Grid();
    // The click below relies on this layout: column 2 is the title, row 1 the first programme.
    ASSERT_EQ(grid->Cells(2, 1), QStringLiteral("ドラマ"));
    grid->SetRow(1);
    // CellRect gives viewport coordinates, hence the click goes to the viewport and not to the
    // grid itself.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(2, 1).center());
    QApplication::processEvents();
    QList<TFormCard*> cards = visible<TFormCard>();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0]->EditTitle()->text(), QStringLiteral("ドラマ"));
    EXPECT_EQ(cards[0]->LabelTime()->text(), QStringLiteral("2026年4月15日(水) 20時00分 ～ 20時54分"));

    // The row below the programmes: the card gets what the refresh recorded for the current row.
    grid->SetRow(5);
    // Only two programmes were written, so row 5 holds none; the handler is called directly,
    // without a mouse event.
    main->GridDblClick();
    EXPECT_EQ(visible<TFormCard>().size(), 2) << "every double click a new card";
    cards[0]->close();
    QApplication::processEvents();
    // The list is read again because the closed card may be deleted by now; what remains is the
    // second card.
    cards = visible<TFormCard>();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0]->EditTitle()->text(), sjisToQString(main->selectedProgramme().Title));
    EXPECT_EQ(cards[0]->EditTitle()->text(), QStringLiteral("ドラマ")) << "recorded by the earlier refresh";
}

// Stands outside the fixture, whose SetUp writes programmes. The window is still destroyed before
// the profile.
TEST(MainWindowSearchEmpty, DoubleClickWithoutAnyProgrammeGivesAnEmptyCard) {
    TestProfile profile(at(2026, 4, 15, 20, 15, 40));
    auto main = std::make_unique<TFormTVS>(profile.ctx);
    profile.ctx.mainWindow = main.get();
    main->show();
    QApplication::processEvents();
    main->GridDblClick();
    QList<TFormCard*> cards = visible<TFormCard>();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_TRUE(cards[0]->EditTitle()->text().isEmpty());
    EXPECT_TRUE(cards[0]->LabelChannel()->text().isEmpty());
    main->close();
    main.reset();
    profile.ctx.mainWindow = nullptr;
}

} // namespace
