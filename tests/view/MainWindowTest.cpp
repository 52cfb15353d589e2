// The main window driven offscreen with a fake clock: listing day and merge,
// hour items, statuses and colours, view options, rows, columns, reloads,
// errors, power notices and the long-file read.
#include "MainTestHelpers.h"
#include "tests/support/Screenshot.h"

#include "platform/PowerNotices.h"
#include "tools/DemoSite.h"
#include "view/FontAliases.h"
#include "view/StrCGrid.h"
#include "view/frmMain.h"

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QSaveFile>
#include <QStatusBar>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The index the day files are mostly written under, and the one an area outside the table falls
// back to.
constexpr int kTokyo = 12;

// The texts of one grid row, columns joined by "|".
QString rowText(TStrColGrid* g, int r) {
    QStringList cells;
    for (int c = 0; c < g->ColCount(); ++c)
        cells << g->Cells(c, r);
    return cells.join(QLatin1Char('|'));
}

// Starts below the caption row and leaves out empty cells, so spare rows don't count. An index in
// the result therefore equals the row minus 1 only while no cell above it is empty.
QStringList column(TStrColGrid* g, int c) {
    QStringList out;
    for (int r = 1; r < g->RowCount(); ++r)
        if (!g->Cells(c, r).isEmpty()) out << g->Cells(c, r);
    return out;
}

quint32 cellColor(TStrColGrid* g, int c, int r) {
    TSCGCellParam* p = g->FindCellParam(c, r);
    // A cell without parameters gives a value that none of the tests expects, so a missing colour
    // can't pass for black, which is 0.
    return p ? p->FontColor() : 0xFFFFFFFFu;
}

// The profile exists from SetUp, but the window only from open(), so a test can write day files,
// settings and the clock before the first fill. The window is declared after the profile and is
// therefore destroyed first, while the context it was built with is still alive.
class MainWindowTest : public testing::Test {
protected:
    // At 40 seconds past the minute, 10 seconds more stay in the same minute and 25 seconds reach
    // the next one.
    void SetUp() override { profile = std::make_unique<TestProfile>(at(2026, 4, 15, 20, 15, 40)); }

    TFormTVS& open() {
        window = std::make_unique<TFormTVS>(profile->ctx);
        profile->ctx.mainWindow = window.get();
        window->show();
        // Runs the events that show() left pending, so the tests find the listing filled when
        // open() returns.
        QApplication::processEvents();
        return *window;
    }
    // The context's pointer is cleared before the window is deleted. The profile stays, so a
    // following open() acts as a restart on the same stored settings.
    void close() {
        window->close();
        profile->ctx.mainWindow = nullptr;
        window.reset();
    }
    TStrColGrid* grid() { return window->Grid(); }
    // Calls the timer's handler directly, so a test moves the fake clock and need not wait for
    // real time.
    void tick() { window->Timer1Timer(); }

    // An evening in Tokyo: one ended, one running and two coming programmes.
    void writeEvening() {
        profile->writeDayFile(
            kTokyo, at(2026, 4, 15),
            {{"ＮＨＫ総合", "2026/04/15 19:00", "2026/04/15 20:00", "ニュース7", "今日の出来事"},
             {"ＮＨＫ総合", "2026/04/15 20:00", "2026/04/15 20:54", "ドラマABC", "出演XYZ"},
             {"日本テレビ", "2026/04/15 20:30", "2026/04/15 21:00", "歌番組", ""},
             {"ＮＨＫ総合", "2026/04/15 21:00", "2026/04/15 21:54", "特集", "詳細"}});
    }

    std::unique_ptr<TestProfile> profile;
    std::unique_ptr<TFormTVS> window;
};

} // namespace

TEST_F(MainWindowTest, StatusesAndColoursAtTheReferenceTime) {
    writeEvening();
    profile->editSettings([](TTVGuide& s) {
        // Lists ended programmes too, so that all three kinds of status are in the grid at once.
        s.IsEndTime = true;
        s.FontColor3 = 0x0000FF;
        s.FontColor4 = 0x808080;
    });
    open();
    TStrColGrid* g = grid();
    EXPECT_EQ(rowText(g, 0), QStringLiteral("開始時間|テレビ局|番組名|状態|内容・出演者|終了時間"));
    EXPECT_EQ(rowText(g, 1), QStringLiteral("19時00分|ＮＨＫ総合|ニュース7|終了15分|今日の出来事|20時00分"));
    EXPECT_EQ(rowText(g, 2), QStringLiteral("20時00分|ＮＨＫ総合|ドラマABC|開始15分|出演XYZ|20時54分"));
    // This row starts in the same hour as the one above, so the hour is left blank. From 20:15:40
    // to 20:30 is 14 min 20 s, cut to 14.
    EXPECT_EQ(rowText(g, 3), QStringLiteral("  　30分|日本テレビ|歌番組|あと14分||21時00分"));
    EXPECT_EQ(rowText(g, 4), QStringLiteral("21時00分|ＮＨＫ総合|特集|あと44分|詳細|21時54分"));
    // Column 3 is the status: an ended programme takes FontColor4 and a running one FontColor3.
    EXPECT_EQ(cellColor(g, 3, 1), 0x808080u);
    EXPECT_EQ(cellColor(g, 3, 2), 0x0000FFu);
    EXPECT_EQ(cellColor(g, 3, 4), 0u) << "a coming programme's status is in the grid font colour";
    // Row 5 lies below the last programme, so nothing but the separators is left.
    EXPECT_TRUE(rowText(g, 5).remove(QLatin1Char('|')).isEmpty());
    EXPECT_EQ(g->toolTip(), QStringLiteral("今日の出来事")) << "the hint is the current row's detail";
}

TEST_F(MainWindowTest, StatusesMoveOnWhenTheMinuteChanges) {
    writeEvening();
    open();
    EXPECT_EQ(grid()->Cells(3, 1), QStringLiteral("開始15分"));
    profile->clock.advanceSeconds(10); // 20:15:50, same minute: nothing recomputed
    tick();
    EXPECT_EQ(grid()->Cells(3, 1), QStringLiteral("開始15分"));
    // Together with the 10 seconds before, 25 seconds have passed since 20:15:40. The minute is
    // now another one, so the tick recomputes: 21:00 is 43 min 55 s away, shown as 43.
    profile->clock.advanceSeconds(15); // 20:16:05
    tick();
    EXPECT_EQ(grid()->Cells(3, 1), QStringLiteral("開始16分"));
    EXPECT_EQ(grid()->Cells(3, 3), QStringLiteral("あと43分"));
    EXPECT_EQ(window->statusPanel(1)->text(), QStringLiteral("2026年4月15日(水) 20:16:05"));
    EXPECT_TRUE(window->Timer1().isActive());
    // Regression: read just after the minute's change, the countdown was a minute high.
    profile->clock.set(at(2026, 4, 15, 20, 17) + dt::encodeTime(0, 0, 0, 400));
    tick();
    // 12 min 59.6 s remain, cut to 12. Ended programmes are not listed here, so row 2 is the 20:30
    // programme.
    EXPECT_EQ(grid()->Cells(3, 2), QStringLiteral("あと12分")) << "20:30 from 20:17:00.4";
    EXPECT_EQ(grid()->Cells(3, 3), QStringLiteral("あと42分"));
}

// The toggles add up: each step starts from the options the one before left behind, so the order
// of the blocks matters.
TEST_F(MainWindowTest, ViewOptionsFromTheMenu) {
    writeEvening();
    open();
    // Reads the grid anew on each call, so every check sees the fill made by the trigger just
    // before it.
    auto firstTitles = [&] { return column(grid(), 2); };
    EXPECT_EQ(firstTitles(), (QStringList{"ドラマABC", "歌番組", "特集"}))
        << "defaults: running, then coming";
    EXPECT_TRUE(window->menuItem("mOverTime")->isChecked());

    window->menuItem("mOverTime")->trigger();
    EXPECT_EQ(firstTitles(), (QStringList{"歌番組", "特集"}))
        << "without started programmes the next one comes first";
    EXPECT_FALSE(profile->stored().IsOverTime) << "the toggle is saved";

    window->menuItem("mEndTime")->trigger();
    // Started programmes are still switched off here. Listing the ended ones overrides that, and
    // all four rows return.
    EXPECT_EQ(firstTitles().size(), 4) << "every programme of the day file";
    EXPECT_TRUE(window->menuItem("mEndTime")->isChecked());

    window->menuItem("mDefaultTV")->trigger();
    EXPECT_TRUE(firstTitles().isEmpty()) << "only periodic programmes, and there are no conditions";
    EXPECT_TRUE(profile->stored().IsDefaultTV);
}

// The list has a heading line and then one condition a line. The keyword is written in Shift_JIS
// like the day file it is compared with, and the 99 without a keyword adds no match.
TEST_F(MainWindowTest, PeriodicTitlesInTheirColour) {
    writeEvening();
    QFile ini(profile->ctx.periodicListPath);
    ini.open(QIODevice::WriteOnly);
    ini.write("Plumora Data File\r\n01XYZ\r\n00" + QByteArray::fromStdString(sjisFromUtf8("特集")) +
              "\r\n99\r\n");
    ini.close();
    profile->editSettings([](TTVGuide& s) {
        s.IsDefaultTV = true;
        s.FontColor2 = 0xFF0000;
    });
    open();
    EXPECT_EQ(column(grid(), 2), (QStringList{"ドラマABC", "特集"})) << "01 matches the detail, 00 the title";
    EXPECT_EQ(cellColor(grid(), 2, 1), 0xFF0000u);
}

// At 01:30 the listing day is 15 April while the date picker shows the calendar day, 16 April. The
// two files give 3 + 2 lines less one repeat, so 4 are loaded. The programme that ended at 00:30
// is loaded but filtered out of the grid.
TEST_F(MainWindowTest, ListingDayAfterMidnightMergesTheNextDay) {
    profile->clock.set(at(2026, 4, 16, 1, 30));
    profile->writeDayFile(kTokyo, at(2026, 4, 15),
                          {{"A局", "2026/04/15 23:30", "2026/04/16 00:30", "夜の番組", ""},
                           {"A局", "2026/04/16 00:30", "2026/04/16 01:40", "深夜映画", ""},
                           {"B局", "2026/04/16 01:00", "2026/04/16 02:00", "深夜劇場", ""}});
    profile->writeDayFile(kTokyo, at(2026, 4, 16),
                          {{"B局", "2026/04/16 01:00", "2026/04/16 02:00", "深夜劇場", ""}, // repeat: dropped
                           {"A局", "2026/04/16 05:00", "2026/04/16 06:00", "朝の番組", ""}});
    profile->writeDayFile(kTokyo, at(2026, 4, 17),
                          {{"C局", "2026/04/17 05:00", "2026/04/17 06:00", "翌日", ""}});
    open();
    EXPECT_EQ(window->DateTime1()->date(), QDate(2026, 4, 16));
    EXPECT_EQ(column(grid(), 2), (QStringList{"深夜映画", "深夜劇場", "朝の番組"}));
    EXPECT_EQ(window->loadedLineCount(), 4);

    // The listing day changes at 02:00, and one tick is enough to read the new pair of files. The
    // 01:00 programme ends exactly at the reference time, which counts as ended.
    profile->clock.set(at(2026, 4, 16, 2, 0));
    tick();
    EXPECT_EQ(column(grid(), 2), (QStringList{"朝の番組", "翌日"}))
        << "02:00 reads 16 April with 17 April merged";
}

// The reference is the picker's date plus the item's hours. At 24時 the programme ending at 00:30
// is still running; one hour later it is gone. For 0時 the listing day falls back to 14 April, so
// that day's file is read and 15 April merged into it.
TEST_F(MainWindowTest, HourItemsPastMidnight) {
    profile->writeDayFile(kTokyo, at(2026, 4, 15),
                          {{"A局", "2026/04/15 23:30", "2026/04/16 00:30", "夜の番組", ""},
                           {"A局", "2026/04/16 00:30", "2026/04/16 01:40", "深夜映画", ""}});
    profile->writeDayFile(kTokyo, at(2026, 4, 14),
                          {{"Z局", "2026/04/15 00:10", "2026/04/15 03:00", "前日の深夜", ""}});
    open();
    struct Case {
        int item;
        QStringList titles;
    } cases[] = {
        {25, {"夜の番組", "深夜映画"}},              // 24時: 16 April 0:00, listing day 15 April
        {26, {"深夜映画"}},                          // 25時: 1:00
        {1, {"前日の深夜", "夜の番組", "深夜映画"}}, // 0時: listing day 14 April with 15 April merged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        window->ComboTime()->setCurrentIndex(c.item);
        // The tests set the index and then call the handler themselves, with the same index.
        window->ComboTimeChange(c.item);
        EXPECT_EQ(column(grid(), 2), c.titles);
        EXPECT_EQ(window->DateTime1()->date(), QDate(2026, 4, 15)) << "an hour item keeps the chosen date";
    }
    window->ComboTime()->setCurrentIndex(1);
    window->ComboTimeChange(1);
    // The first row starts at 00:10 and the reference is 00:00 of the chosen date, so the
    // countdown is 10 whatever the clock says.
    EXPECT_EQ(grid()->Cells(3, 1), QStringLiteral("あと10分"));
}

TEST_F(MainWindowTest, ChangingTheDateRefreshesAtOnce) {
    writeEvening();
    profile->writeDayFile(kTokyo, at(2026, 4, 20),
                          {{"A局", "2026/04/20 20:10", "2026/04/20 21:00", "別の日", ""}});
    open();
    window->ComboTime()->setCurrentIndex(21); // 20時
    window->ComboTimeChange(21);
    EXPECT_EQ(column(grid(), 2).first(), QStringLiteral("ドラマABC"));
    // Setting the date is enough: no tick and no handler call stands between this and the check.
    // The hour item stays at 20時, so the 20:10 programme is still to come.
    window->DateTime1()->setDate(QDate(2026, 4, 20));
    EXPECT_EQ(column(grid(), 2), QStringList{QStringLiteral("別の日")});
}

// CellMaxCount includes the caption row, so 2 leaves room for one programme. With 30 rows the
// hidden station must still be absent, which shows that it was filtered and not merely cut off by
// the row limit.
TEST_F(MainWindowTest, RowCountAndHiddenStations) {
    writeEvening();
    profile->editSettings([](TTVGuide& s) {
        s.CellMaxCount = 2;
        s.DelChannel = {QStringLiteral("日本テレビ")};
    });
    open();
    EXPECT_EQ(grid()->RowCount(), 2) << "one caption row and one programme row";
    EXPECT_EQ(column(grid(), 2), QStringList{QStringLiteral("ドラマABC")});

    profile->editSettings([](TTVGuide& s) { s.CellMaxCount = 30; });
    // The edit changed the stored settings only; the menu item makes the open window take them
    // over.
    window->menuItem("mRepaint")->trigger();
    EXPECT_EQ(grid()->RowCount(), 30);
    EXPECT_FALSE(column(grid(), 1).contains(QStringLiteral("日本テレビ")));
    // Shows hidden stations in this window only. The stored list of hidden stations has to survive
    // it.
    window->menuItem("mAllChannel")->trigger();
    EXPECT_TRUE(column(grid(), 1).contains(QStringLiteral("日本テレビ")));
    EXPECT_EQ(profile->stored().DelChannel, QStringList{QStringLiteral("日本テレビ")})
        << "the check is not stored";
}

// The second line's start lacks the colon and can't be read, so that line is left out and the ones
// after it are still listed. The third has no end and shows its start, 21:00, in the end column.
TEST_F(MainWindowTest, BadStartTimeIsSkippedAndTheTimerRuns) {
    profile->writeRaw(kTokyo, at(2026, 4, 15),
                      sjisFromUtf8("A局,2026/04/15 20:00,2026/04/15 21:00,前,,000000\r\n"
                                   "A局,2026/04/15 2100,2026/04/15 22:00,壊れた行,,000001\r\n"
                                   "A局,2026/04/15 21:00,,終わりなし,,000002\r\n"
                                   "A局,2026/04/15 22:00,2026/04/15 23:00,後,,000003\r\n"));
    open();
    EXPECT_EQ(column(grid(), 2), (QStringList{"前", "終わりなし", "後"}));
    EXPECT_EQ(grid()->Cells(5, 2), QStringLiteral("21時00分")) << "an empty end counts as the start";
    EXPECT_TRUE(window->Timer1().isActive());
    EXPECT_TRUE(window->simpleText().isEmpty());
}

TEST_F(MainWindowTest, EmptyDayFileLetsEveryNextDayLineIn) {
    profile->clock.set(at(2026, 4, 16, 1, 30));
    // The file exists but holds no bytes. At 01:30 it is the listing day's file, so both lines of
    // 16 April are merged into an empty day.
    profile->writeRaw(kTokyo, at(2026, 4, 15), "");
    profile->writeDayFile(kTokyo, at(2026, 4, 16),
                          {{"A局", "2026/04/16 01:00", "2026/04/16 02:00", "一", ""},
                           {"A局", "2026/04/16 05:00", "2026/04/16 06:00", "二", ""}});
    open();
    EXPECT_EQ(column(grid(), 2), (QStringList{"一", "二"}));
}

TEST_F(MainWindowTest, AreaOutsideTheTableShowsTokyo) {
    writeEvening();
    // No area has index 99. The three rows expected below are those of the evening written for the
    // fallback area.
    profile->editSettings([](TTVGuide& s) { s.ShowTVArea = 99; });
    open();
    EXPECT_EQ(window->ComboArea()->currentIndex(), kTokyo);
    EXPECT_EQ(column(grid(), 2).size(), 3);
}

// The second open() reads the same profile, so the area has to come back from the stored settings.
TEST_F(MainWindowTest, ChoosingAnAreaShowsAndStoresIt) {
    writeEvening();
    profile->writeDayFile(0, at(2026, 4, 15),
                          {{"北局", "2026/04/15 20:00", "2026/04/15 21:00", "北の番組", ""}});
    open();
    window->ComboArea()->setCurrentIndex(0);
    window->ComboAreaChange(0);
    EXPECT_EQ(column(grid(), 2), QStringList{QStringLiteral("北の番組")});
    close();
    EXPECT_EQ(profile->stored().ShowTVArea, 0);
    open();
    EXPECT_EQ(window->ComboArea()->currentIndex(), 0);
}

TEST_F(MainWindowTest, NoDayFileEmptiesTheGrid) {
    writeEvening();
    open();
    EXPECT_FALSE(column(grid(), 2).isEmpty());
    // The file goes while its rows are still in the grid. Applying the settings reads the day
    // again and must clear those rows.
    QFile::remove(areas::dayFile(profile->dataPath, kTokyo, at(2026, 4, 15)));
    window->ApplySettings();
    EXPECT_TRUE(column(grid(), 2).isEmpty());
    EXPECT_TRUE(window->simpleText().isEmpty()) << "a missing day file is not reported";
}

TEST_F(MainWindowTest, MovedColumnSurvivesARestart) {
    writeEvening();
    open();
    ASSERT_TRUE(window->isPainted());
    const int titleWidth = grid()->ColWidths(2);
    // The product is formed before the division because this is integer arithmetic; 47 / 100 by
    // itself would be 0.
    EXPECT_EQ(titleWidth, window->columnSpace() * 47 / 100)
        << "the first widths come from the grid's real width";
    grid()->MoveColumn(2, 0);
    // The move is made in code, so the test calls the handler that stores the new order and widths
    // itself.
    window->GridColumnMoved();
    // Widths are stored by kind of column and not by position: the title keeps index 2 after
    // moving to the front. The caption order is what records the move, with the title now at 0.
    const double stored = profile->stored().ColWidth[2];
    EXPECT_EQ(profile->stored().ColValue[0], QStringLiteral("番組名"));
    // The width is stored as a percentage of the column space. It is worked out from the whole
    // pixels, so it need not be exactly 47.
    EXPECT_NEAR(stored, titleWidth * 100.0 / window->columnSpace(), 1e-9);
    close();

    open();
    EXPECT_EQ(grid()->Cells(0, 0), QStringLiteral("番組名"));
    EXPECT_EQ(grid()->Cells(1, 0), QStringLiteral("開始時間"));
    EXPECT_EQ(grid()->Cells(0, 1), QStringLiteral("ドラマABC"))
        << "the column shows titles wherever it stands";
    // Turning the percentage back into whole pixels may differ by one.
    EXPECT_NEAR(grid()->ColWidths(0), titleWidth, 1) << "the title keeps its width percentage";
}

TEST_F(MainWindowTest, UnexpectedErrorsGoToTheStatusBarTooltip) {
    open();
    profile->errors.report(QStringLiteral("予期しないエラー"));
    EXPECT_EQ(window->statusBarWidget()->toolTip(), QStringLiteral("予期しないエラー"));
    EXPECT_EQ(window->simpleText(), QStringLiteral("予期しないエラー"));
    close();
    profile->errors.report(QStringLiteral("after")); // the sink left with the window
}

// Each notice must make the window read the stored settings again: with ended programmes listed
// there are 4 rows, without them 3.
TEST_F(MainWindowTest, PowerNoticesReapplyTheSettings) {
    PowerNotices power;
    profile->ctx.power = &power;
    writeEvening();
    open();
    EXPECT_EQ(column(grid(), 2).size(), 3);
    profile->editSettings([](TTVGuide& s) { s.IsEndTime = true; });
    power.announceResume();
    EXPECT_EQ(column(grid(), 2).size(), 4);
    profile->editSettings([](TTVGuide& s) { s.IsEndTime = false; });
    power.announceSuspend();
    EXPECT_EQ(column(grid(), 2).size(), 3);
    // The notices object is local to this test while the window belongs to the fixture. Closing
    // here makes the window go before the object it was given.
    close();
    profile->ctx.power = nullptr;
}

// Activating the window reloads the settings held in memory unless a dialog is marked open. The
// flag is set by hand, so no dialog is needed. The grid is not refilled by this, so it still has 3
// rows although ended programmes are now switched on.
TEST_F(MainWindowTest, ActivationReloadWaitsForTheDialogs) {
    writeEvening();
    open();
    window->setOpenFlag(OpenFlag::DisplaySettings, true);
    profile->editSettings([](TTVGuide& s) { s.IsEndTime = true; });
    window->FormActivate();
    EXPECT_FALSE(window->liveSettings().IsEndTime) << "no reload while the dialog is open";
    window->setOpenFlag(OpenFlag::DisplaySettings, false);
    window->FormActivate();
    EXPECT_TRUE(window->liveSettings().IsEndTime);
    EXPECT_EQ(column(grid(), 2).size(), 3) << "the grid waits for the next refresh";
}

TEST_F(MainWindowTest, MenuItemsAndTheirState) {
    open();
    struct Item {
        const char* name;
        const char* caption;
        bool enabled;
    } items[] = {
        {"mExit", "終了(&X)", true},
        {"mSaveCsv", "CSVファイルに保存", true},
        {"mOverTime", "はじまった番組を表示", true},
        {"mRepaint", "最新の情報に更新(&R)", true},
        {"mDLL", "TVガイドをダウンロード", true},
        {"mDisplay", "表示設定...", true},
        {"mSearch", "番組を検索...", true},
        {"mAbout", "バージョン情報(&A)...", true},
        {"mExport", "エクスポート(&E)...", true},
        {"mInport", "インポート(&I)...", true},
        {"mDispHtml", "番組表を開く...", true},
        {"mCopy", "コピー(&C)", true},
        {"mUndo", "元に戻す(&U)", false},
    };
    for (const Item& i : items) {
        QAction* a = window->menuItem(QString::fromLatin1(i.name));
        // An ASSERT, since the next lines use the pointer.
        ASSERT_NE(a, nullptr) << i.name;
        EXPECT_EQ(a->text(), QString::fromUtf8(i.caption));
        EXPECT_EQ(a->isEnabled(), i.enabled) << i.name;
    }
    EXPECT_EQ(window->menuItem("mUndo")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    // The flag says that a download is open already. The trigger must then leave the number of
    // top-level windows as it was.
    window->setOpenFlag(OpenFlag::Download, true);
    const int before = static_cast<int>(QApplication::topLevelWidgets().size());
    window->menuItem("mDLL")->trigger();
    EXPECT_EQ(static_cast<int>(QApplication::topLevelWidgets().size()), before)
        << "no second download window";
}

// For 23:00 the run may start from 22:59:00, one minute early, and at 23:03:59 but no longer at
// 23:04:00. The third step sets the clock back a little, from 22:59:01 to 22:59:00.4; nothing has
// started by then, because the step before was held off by the open data settings.
TEST_F(MainWindowTest, WeeklyAutomaticDownloadWindow) {
    open(); // defaults: Wednesday (4) at 23:00; 15 April 2026 is a Wednesday
    window->setOpenFlag(OpenFlag::Download, true); // the run itself is not started here
    struct Step {
        double at;
        bool dataSettingsOpen;
        bool reapply;
        bool started;
    } steps[] = {
        {at(2026, 4, 15, 22, 58, 59), false, false, false},
        {at(2026, 4, 15, 22, 59, 1), true, false, false}, // not while the data settings are open
        // Regression: the check rounded the time down to the second and opened a second late.
        {at(2026, 4, 15, 22, 59) + dt::encodeTime(0, 0, 0, 400), false, false, true},
        {at(2026, 4, 15, 23, 3, 59), false, true, true}, // re-applied: once more within the window
        {at(2026, 4, 15, 23, 4, 0), false, true, false},
        {at(2026, 4, 16, 23, 0, 0), false, true, false}, // Thursday
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(dt::formatYmdHn(s.at));
        // Applying the settings clears the mark of a run already started. Without that, the steps
        // after the third would still report the earlier run.
        if (s.reapply) window->ApplySettings();
        window->setOpenFlag(OpenFlag::DataSettings, s.dataSettingsOpen);
        profile->clock.set(s.at);
        tick();
        EXPECT_EQ(window->autoDownloadStarted(), s.started);
    }
}

// Addition: a download from the menu used to leave the listing as it was until
// "最新の情報に更新(&R)", so a first download showed nothing.
TEST_F(MainWindowTest, ADownloadFromTheMenuShowsItsDayFilesWhenItEnds) {
    profile->editSettings([](TTVGuide& s) {
        s.NoDLL = true; // the stored pages are read: no site needed
        s.DLLWeeks = 1;
        s.FileSkip = false; // every run rebuilds the day
    });
    // Only the shown day has pages; the span's other days have none and are passed over.
    const double today = at(2026, 4, 15);
    ASSERT_GT(writeDemoPages(DemoSite(7), profile->dataPath, {kTokyo}, today, today), 0);
    open();
    ASSERT_TRUE(column(grid(), 2).isEmpty()) << "no day file yet";
    window->menuItem(QStringLiteral("mDLL"))->trigger();
    ASSERT_TRUE(window->openFlag(OpenFlag::Download));
    QElapsedTimer t;
    t.start();
    // The flag falls when the download has ended. The limit of 60 seconds of real time lets a run
    // that hangs fail at a check below instead of blocking the test.
    while (window->openFlag(OpenFlag::Download) && t.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    // One more round of events after the flag has fallen lets the listing read the new day file.
    QApplication::processEvents();
    ASSERT_TRUE(QFile::exists(areas::dayFile(profile->dataPath, kTokyo, today)));
    EXPECT_FALSE(column(grid(), 2).isEmpty()) << "the rebuilt day file is shown";

    // A weekly run that ends within its four minutes is not opened again by the new reading.
    profile->editSettings([](TTVGuide& s) {
        s.AutoDLLDays = 4; // 15 April 2026 is a Wednesday
        // The fake clock still says 20:15:40 and doesn't move during the run, so the time for the
        // weekly run has not passed when it ends. Only the mark that it was started prevents a
        // second one.
        s.AutoDLLTime = dt::encodeTime(20, 15);
    });
    window->ApplySettings();
    tick();
    ASSERT_TRUE(window->openFlag(OpenFlag::Download));
    // The weekly run gets its own 60 seconds.
    t.restart();
    while (window->openFlag(OpenFlag::Download) && t.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::processEvents(); // the listing read anew
    EXPECT_TRUE(window->autoDownloadStarted());
    // Any second run would open here, as the clock and the weekly time are unchanged.
    tick();
    EXPECT_FALSE(window->openFlag(OpenFlag::Download)) << "no second weekly run";
}

// A page file's name is made of month, day and band. At 24時 the reference is already 16 April, yet
// the name keeps 0415, the listing day, and takes band 01.
TEST_F(MainWindowTest, PageFileOfTheShownHourAndExportOfThePeriodicList) {
    writeEvening();
    open();
    const QString table = profile->dataPath + QStringLiteral("tokyo/table/");
    EXPECT_EQ(window->pageFileToOpen(), table + QStringLiteral("041519tb.htm"))
        << "20:15 lies in the band 19";
    window->ComboTime()->setCurrentIndex(25); // 24時: tomorrow 0:00, band 01 of the loaded listing day
    window->ComboTimeChange(25);
    EXPECT_EQ(window->pageFileToOpen(), table + QStringLiteral("041501tb.htm"));

    const QByteArray list = "Plumora Data File\r\n01ABC\r\n00" +
                            QByteArray::fromStdString(sjisFromUtf8("ニュース")) + "\r\n99" +
                            QByteArray::fromStdString(sjisFromUtf8("プロ野球")) + "\r\n";
    QFile ini(profile->ctx.periodicListPath);
    ini.open(QIODevice::WriteOnly);
    ini.write(list);
    ini.close();
    const QString out = profile->dataPath + QStringLiteral("export.txt");
    ASSERT_TRUE(window->exportPeriodicListTo(out));
    QFile exported(out);
    exported.open(QIODevice::ReadOnly);
    // The export is compared byte for byte, so heading, line ends and Shift_JIS text must come
    // through unchanged.
    EXPECT_EQ(exported.readAll(), list);
    EXPECT_FALSE(window->exportPeriodicListTo(profile->dataPath + QStringLiteral("tokyo")))
        << "a folder is not a file";
}

// The delay is in seconds and the timer counts whole milliseconds: 0.5 gives 500, while 0.0009 is
// 0.9 ms, which is cut to 0. An interval of 0 leaves the timer stopped instead of firing without
// pause.
TEST_F(MainWindowTest, DelayGivesTheTimerInterval) {
    writeEvening();
    struct Case {
        double delay;
        int interval;
        bool active;
    } cases[] = {{1.0, 1000, true}, {0.5, 500, true}, {0.0009, 0, false}};
    open();
    for (const Case& c : cases) {
        profile->editSettings([&](TTVGuide& s) { s.Delay = c.delay; });
        window->ApplySettings();
        EXPECT_EQ(window->Timer1().isActive(), c.active) << c.delay;
        if (c.active) {
            EXPECT_EQ(window->Timer1().interval(), c.interval);
        }
    }
}

TEST_F(MainWindowTest, LongDayFileKeepsTheWindowAliveAndFillStopsAtTheLastRow) {
    std::string bytes;
    for (int i = 0; i < 50000; ++i) {
        // A hundred programmes share each minute from 20:00 on. The last line is at minute 1200 +
        // 499 = 1699, or 28:19, which the remainder by 24 writes as 04:19.
        const int minute = 20 * 60 + i / 100;
        char line[160];
        std::snprintf(line, sizeof line, "S%03d,2026/04/15 %02d:%02d,2026/04/15 %02d:%02d,T%05d,D,%06d\r\n",
                      i % 100, (minute / 60) % 24, minute % 60, (minute / 60) % 24, minute % 60, i, i);
        bytes += line;
    }
    // The clock stands an hour before the first start, so all rows shown are still to come and the
    // grid begins with T00000.
    profile->clock.set(at(2026, 4, 15, 19, 0));
    profile->writeRaw(kTokyo, at(2026, 4, 15), bytes);
    int ticks = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] { ++ticks; });
    // A timer with interval 0 fires on each pass of the event loop, so it counts only while events
    // are being handled.
    beat.start(0);
    open();
    beat.stop();
    EXPECT_GT(ticks, 0) << "events were processed while the file loaded";
    EXPECT_EQ(window->loadedLineCount(), 50000);
    // Row 0 holds the captions and T00000 is in row 1, so row 29 shows T00028.
    EXPECT_EQ(grid()->Cells(2, 29), QStringLiteral("T00028"));

    // Stands in for the grid with one caption row and two programme rows. It records the last row
    // written and counts the calls to pump, which shows how far the fill went through the lines.
    struct Counting : listing::FillTarget {
        int rowCount() const override { return 3; }
        int currentRow() const override { return 1; }
        bool closing() const override { return false; }
        void setCell(int, int row, const QString&) override { lastRow = std::max(lastRow, row); }
        void setCellColor(int, int, unsigned) override {}
        void selectProgramme(const TPlumorale&) override {}
        void pump() override { ++pumps; }
        int pumps = 0, lastRow = 0;
    } target;
    // All lines are the same programme, starting an hour after the reference, so the filter lets
    // each one pass and only the row limit can end the fill.
    std::vector<TPlumorale> rows(50000, TPlumorale{"S", at(2026, 4, 15, 21), at(2026, 4, 15, 22), "T", "D"});
    listing::FillOptions o;
    o.reference = at(2026, 4, 15, 20);
    o.columns = {listing::Column::Title, listing::Column::Status};
    EXPECT_EQ(listing::fill(rows, o, target), 3);
    EXPECT_EQ(target.lastRow, 2);
    // That is 8 calls for two programmes. Going on through the other 49998 lines would have pumped
    // far more often.
    EXPECT_EQ(target.pumps, 2 * (1 + 2 + 1)) << "no line after the last row was looked at";
}

TEST_F(MainWindowTest, ClosingDuringALoadEndsTheWait) {
    std::string bytes;
    for (int i = 0; i < 50000; ++i)
        bytes += "S,2026/04/15 20:00,2026/04/15 21:00,T,D,000000\r\n";
    profile->writeRaw(kTokyo, at(2026, 4, 15), bytes);
    // The short evening replaces the long file so that the window opens quickly. The long file is
    // written back afterwards, for the load that is to be interrupted.
    writeEvening();
    open();
    profile->writeRaw(kTokyo, at(2026, 4, 15), bytes);
    // The call is queued now and runs when events are handled during the load that ApplySettings
    // waits for. With the window as its context object it is dropped if the window is gone.
    QTimer::singleShot(0, window.get(), [this] { window->close(); });
    window->ApplySettings();
    // ApplySettings has to return although its window was closed under it, and it must not start
    // the timer again.
    EXPECT_FALSE(window->Timer1().isActive());
    window.reset(); // joins the worker before the engines go
    profile->ctx.mainWindow = nullptr;
}

// Goes through the grid as a screen reader would, by its accessible table, and looks for a title
// that is known to be listed.
TEST_F(MainWindowTest, EveryCellExposesItsText) {
    writeEvening();
    open();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(grid());
    ASSERT_NE(iface, nullptr);
    QAccessibleTableInterface* table = iface->tableInterface();
    ASSERT_NE(table, nullptr) << "the grid is a table to assistive technology";
    bool sawTitle = false;
    for (int r = 0; r < table->rowCount(); ++r) {
        for (int c = 0; c < table->columnCount(); ++c) {
            QAccessibleInterface* cell = table->cellAt(r, c);
            // The interface may return no cell for a position, so this is checked before the text
            // is read.
            if (!cell) continue;
            const QString text = cell->text(QAccessible::Name);
            if (text == QStringLiteral("ドラマABC")) sawTitle = true;
        }
    }
    EXPECT_TRUE(sawTitle);
}

TEST_F(MainWindowTest, Screenshot) {
    writeEvening();
    profile->editSettings([](TTVGuide& s) { s.IsEndTime = true; });
    open();
    window->resize(640, 420);
    tick();
    QApplication::processEvents();
    saveScreenshot(*window, QStringLiteral("main-window.png"));
    EXPECT_TRUE(QFile::exists(binaryDir() + QStringLiteral("/screenshots/main-window.png")));
}

namespace {
// Before the application's fonts are first used, point fontconfig at the shipped alias
// (through a file in the build folder, so nothing outside the test's places is written).
const bool kFontAliases = [] {
    const QString alias = fontAliasFile(QString());
    // Without an alias file the environment is left as it is, and the tests run with the system's
    // own font settings.
    if (alias.isEmpty()) return false;
    const QString conf = binaryDir() + QStringLiteral("/test-fonts.conf");
    QSaveFile f(conf); // tests run in parallel; a reader never sees half a file
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(fontConfigText(QStringLiteral("/etc/fonts/fonts.conf"), alias).toUtf8());
    // commit() puts the finished file in place of the old one. The variable is set only after
    // that, so it never names a file that could not be written.
    if (!f.commit()) return false;
    return qputenv("FONTCONFIG_FILE", QFile::encodeName(conf));
}();
} // namespace
