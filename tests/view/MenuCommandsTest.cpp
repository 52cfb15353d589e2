// Every item of the main window's menus, driven on the real window: which are
// enabled, what each does, one window of a kind at a time; the page of the
// shown hour; export and import of the periodic list; the weekly automatic
// download on an injected clock.
#include "MainTestHelpers.h"

#include "about/UAbout.h"
#include "download/frmDLL.h"
#include "download/frmGData.h"
#include "search/PeriodicEditor.h"
#include "search/frmSched.h"
#include "tests/support/DesktopHandlers.h"
#include "view/MainCommands.h"
#include "view/frmDisp.h"
#include "view/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace {

std::set<QWidget*> openWindows() {
    std::set<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) out.insert(w);
    return out;
}

std::vector<QWidget*> newWindows(const std::set<QWidget*>& before) {
    std::vector<QWidget*> out;
    for (QWidget* w : openWindows())
        if (!before.count(w)) out.push_back(w);
    return out;
}

// Closes the file chooser a command shows, as a user who cancels it.
void cancelNextModal() {
    QTimer::singleShot(0, [] {
        if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
}

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

QByteArray sjis(const char* utf8) {
    return QByteArray::fromStdString(sjisFromUtf8(utf8));
}

class MenuCommandsTest : public testing::Test {
protected:
    void SetUp() override {
        profile = std::make_unique<TestProfile>(at(2026, 4, 15, 20, 15, 40)); // a Wednesday
        // Nothing to fetch: a download window that opens ends by itself without a request.
        profile->editSettings([](TTVGuide& s) {
            s.TVArea.fill(false);
            s.NoDLL = true;
        });
    }
    void TearDown() override {
        if (window) window->close();
        profile->ctx.mainWindow = nullptr;
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    TFormTVS& open() {
        window = std::make_unique<TFormTVS>(profile->ctx);
        profile->ctx.mainWindow = window.get();
        window->show();
        QApplication::processEvents();
        return *window;
    }
    QAction* item(const char* name) { return window->menuItem(QString::fromLatin1(name)); }
    void closeAll(const std::vector<QWidget*>& windows) {
        for (QWidget* w : windows)
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    std::unique_ptr<TestProfile> profile;
    std::unique_ptr<TFormTVS> window;
};

} // namespace

TEST_F(MenuCommandsTest, EveryItemHasItsCaptionAndState) {
    open();
    struct Item {
        const char* menu;
        const char* name;
        const char* caption;
        bool enabled;
    } items[] = {
        {"ファイル(&F)", "mOpen", "開く(&O)...", false},
        {"ファイル(&F)", "mSaveHtml", "HTMLファイルに保存", false},
        {"ファイル(&F)", "mSaveCsv", "CSVファイルに保存", false},
        {"ファイル(&F)", "mInport", "インポート(&I)...", true},
        {"ファイル(&F)", "mExport", "エクスポート(&E)...", true},
        {"ファイル(&F)", "mPrint", "印刷(&P)...", false},
        {"ファイル(&F)", "mPageSetup", "ページ設定(&R)...", false},
        {"ファイル(&F)", "mExit", "終了(&X)", true},
        {"編集(&E)", "mUndo", "元に戻す(&U)", false},
        {"編集(&E)", "mCut", "切り取り(&T)", true},
        {"編集(&E)", "mCopy", "コピー(&C)", true},
        {"編集(&E)", "mPaste", "貼り付け(&P)", true},
        {"編集(&E)", "mFind", "検索(&F)...", true},
        {"表示(&V)", "mOverTime", "はじまった番組を表示", true},
        {"表示(&V)", "mEndTime", "終わった番組を表示", true},
        {"表示(&V)", "mDefaultTV", "定期的な番組のみ表示", true},
        {"表示(&V)", "mAllChannel", "すべての放送局を表示", true},
        {"表示(&V)", "mRepaint", "最新の情報に更新(&R)", true},
        {"ツール(&T)", "mAlarm", "アラームをセット...", false},
        {"ツール(&T)", "mSearch", "番組を検索...", true},
        {"ツール(&T)", "mDispHtml", "番組表を開く...", true},
        {"ツール(&T)", "mTeiki", "定期的な番組を検索", true},
        {"ツール(&T)", "mDLL", "TVガイドをダウンロード", true},
        {"設定(&S)", "mDisplay", "表示設定...", true},
        {"設定(&S)", "mSchedule", "定期的な番組の編集...", true},
        {"設定(&S)", "mTVGuide", "TVガイド設定...", true},
        {"設定(&S)", "mOutLook", "OutLook設定...", true},
        {"ヘルプ(&H)", "mContents", "目次(&C)", false},
        {"ヘルプ(&H)", "mTopicSearch", "トピックの検索(&S)...", false},
        {"ヘルプ(&H)", "mAbout", "バージョン情報(&A)...", true},
    };
    for (const Item& i : items) {
        QAction* a = item(i.name);
        ASSERT_NE(a, nullptr) << i.name;
        EXPECT_EQ(a->text(), QString::fromUtf8(i.caption)) << i.name;
        EXPECT_EQ(a->isEnabled(), i.enabled) << i.name;
        bool inMenu = false;
        for (QAction* m : window->menuBar()->actions())
            if (m->text() == QString::fromUtf8(i.menu) && m->menu()->actions().contains(a)) inMenu = true;
        EXPECT_TRUE(inMenu) << i.name << " in " << i.menu;
    }
    EXPECT_EQ(item("mUndo")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_TRUE(item("mOverTime")->isChecked()) << "checked by default";

    // A disabled item does nothing even when asked.
    const std::set<QWidget*> before = openWindows();
    for (const char* name : {"mOpen", "mSaveHtml", "mSaveCsv", "mPrint", "mPageSetup", "mUndo", "mAlarm",
                             "mContents", "mTopicSearch"})
        item(name)->trigger();
    EXPECT_TRUE(newWindows(before).empty());
}

TEST_F(MenuCommandsTest, EachWindowOpensOnceAtATime) {
    open();
    struct Case {
        const char* item;
        const char* windowClass;
        OpenFlag flag;
    } cases[] = {
        {"mTVGuide", "TFormDataGet", OpenFlag::DataSettings},
        {"mAbout", "TAboutForm", OpenFlag::About},
        {"mDisplay", "TFormDisp", OpenFlag::DisplaySettings},
        {"mDLL", "TFormDLL", OpenFlag::Download},
        {"mOutLook", "TFormOutLook", OpenFlag::ExportSettings},
        {"mFind", "TFormSearch", OpenFlag::Search},
        {"mSearch", "TFormSearch", OpenFlag::Search},
        {"mSchedule", "TFormSchedule", OpenFlag::PeriodicEditor},
        {"mTeiki", "TFormApp", OpenFlag::Scan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const std::set<QWidget*> before = openWindows();
        item(c.item)->trigger();
        const std::vector<QWidget*> opened = newWindows(before);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_STREQ(opened[0]->metaObject()->className(), c.windowClass);
        // The scan window started from the menu remembers itself rather than by a flag.
        if (c.flag != OpenFlag::Scan) {
            EXPECT_TRUE(window->openFlag(c.flag));
        }
        const std::set<QWidget*> withOne = openWindows();
        item(c.item)->trigger();
        EXPECT_TRUE(newWindows(withOne).empty()) << "a second request opens nothing";
        closeAll(opened);
        EXPECT_FALSE(window->openFlag(c.flag)) << "closing clears the flag";
        const std::set<QWidget*> after = openWindows();
        item(c.item)->trigger();
        const std::vector<QWidget*> again = newWindows(after);
        EXPECT_EQ(again.size(), 1u) << "a closed window is not reused; a new one opens";
        closeAll(again);
    }
}

TEST_F(MenuCommandsTest, OutLookSettingsClearTheStatusText) {
    open();
    window->ShowAppError(QStringLiteral("読み込みエラー"));
    ASSERT_EQ(window->simpleText(), QStringLiteral("読み込みエラー"));
    const std::set<QWidget*> before = openWindows();
    item("mOutLook")->trigger();
    EXPECT_TRUE(window->simpleText().isEmpty());
    closeAll(newWindows(before));
    // Also when the dialog is open already and none opens.
    window->setOpenFlag(OpenFlag::ExportSettings, true);
    window->ShowAppError(QStringLiteral("二度目"));
    item("mOutLook")->trigger();
    EXPECT_TRUE(window->simpleText().isEmpty());
    EXPECT_TRUE(newWindows(before).empty());
    window->setOpenFlag(OpenFlag::ExportSettings, false);
}

TEST_F(MenuCommandsTest, ViewItemsEditItemsAndExit) {
    open();
    item("mEndTime")->trigger();
    EXPECT_TRUE(profile->stored().IsEndTime);
    item("mDefaultTV")->trigger();
    EXPECT_TRUE(profile->stored().IsDefaultTV);
    item("mOverTime")->trigger();
    EXPECT_FALSE(profile->stored().IsOverTime);
    EXPECT_FALSE(item("mOverTime")->isChecked());
    item("mAllChannel")->trigger();
    EXPECT_TRUE(item("mAllChannel")->isChecked());
    profile->editSettings([](TTVGuide& s) { s.CellMaxCount = 7; });
    item("mRepaint")->trigger();
    EXPECT_EQ(window->liveSettings().CellMaxCount, 7) << "re-applied from the stored settings";

    // Cut, copy and paste go to the control with the keyboard focus.
    QLineEdit edit;
    edit.setText(QStringLiteral("ニュース"));
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), &edit);
    edit.selectAll();
    item("mCopy")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("ニュース"));
    item("mCut")->trigger();
    EXPECT_TRUE(edit.text().isEmpty());
    item("mPaste")->trigger();
    item("mPaste")->trigger();
    EXPECT_EQ(edit.text(), QStringLiteral("ニュースニュース"));
    edit.hide();
    edit.clearFocus();

    item("mExit")->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MenuCommandsTest, ThePageOfTheShownHourGoesToTheShell) {
    open();
    const QString table = profile->dataPath + QStringLiteral("tokyo/table/");
    // The band of the item's hour, on the listing day the item loads (the hours after
    // midnight up to 2:00 belong to the day before).
    struct Case {
        int comboItem;
        const char* page;
    } cases[] = {
        {0, "041519tb.htm"},  // 今の時間, 20:15
        {1, "041401tb.htm"},  // 0時: listing day 14 April
        {6, "041504tb.htm"},  // 5時
        {12, "041510tb.htm"}, // 11時
        {24, "041523tb.htm"}, // 23時
        {25, "041501tb.htm"}, // 24時: tomorrow 0:00, still the 15th's listing
        {27, "041601tb.htm"}, // 26時: tomorrow 2:00, the 16th's listing
    };
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    for (const Case& c : cases) {
        window->ComboTime()->setCurrentIndex(c.comboItem);
        window->ComboTimeChange(c.comboItem);
        catcher.urls.clear();
        item("mDispHtml")->trigger();
        ASSERT_EQ(catcher.urls.size(), 1) << c.comboItem;
        EXPECT_EQ(catcher.urls[0].toLocalFile(), table + QString::fromLatin1(c.page)) << c.comboItem;
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

// Regression: 番組表を開く did nothing at all on a desktop without a handler for the page.
TEST_F(MenuCommandsTest, OpeningThePageWithoutAHandlerSaysSoInTheStatusBar) {
    open();
    const QString page = window->pageFileToOpen();
    {
        NoDesktopHandler none;
        item("mDispHtml")->trigger();
    }
    EXPECT_EQ(window->statusBarWidget()->currentMessage(),
              QStringLiteral("番組表を開くプログラムがありません（%1）").arg(page));
    OpenedUrls catcher(QStringLiteral("file"));
    item("mDispHtml")->trigger();
    EXPECT_EQ(catcher.urls.size(), 1);
    EXPECT_TRUE(window->statusBarWidget()->currentMessage().isEmpty())
        << "an open that works takes the notice away";
}

TEST_F(MenuCommandsTest, ExportThenImportShowsTheSameConditions) {
    const QByteArray list = "Plumora Data File\r\n01ABC\r\n00" + sjis("ニュース") + "\r\n99" +
                            sjis("プロ野球") + "\r\n99" + sjis("サッカー") + "\r\n";
    writeBytes(profile->ctx.periodicListPath, list);
    open();
    // Both file choosers, cancelled, change nothing.
    cancelNextModal();
    item("mExport")->trigger();
    cancelNextModal();
    item("mInport")->trigger();
    EXPECT_FALSE(window->openFlag(OpenFlag::PeriodicEditor));

    const QString out = profile->dataPath + QStringLiteral("export.txt");
    ASSERT_TRUE(window->exportPeriodicListTo(out));
    QFile exported(out);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_EQ(exported.readAll(), list);

    // On another machine: no list yet, so the editor starts empty with its one keyword.
    QFile::remove(profile->ctx.periodicListPath);
    EXPECT_EQ(window->importPeriodicListFrom(out), 2);
    auto* editor = qobject_cast<TFormSchedule*>(window->periodicEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    ASSERT_EQ(editor->model().count(), 2);
    EXPECT_EQ(editor->model().lineText(0), QStringLiteral("出演者・内容 が ABC"));
    EXPECT_EQ(editor->model().lineText(1), QStringLiteral("番組名 が ニュース"));
    EXPECT_EQ(editor->Memo()->toPlainText(), QStringLiteral("プロ野球\nサッカー"))
        << "the listing-shift keywords join the box once each";
    EXPECT_FALSE(QFile::exists(profile->ctx.periodicListPath)) << "written only when the user saves";

    // Into the open editor again: the conditions are added once more, the keywords are there.
    EXPECT_EQ(window->importPeriodicListFrom(out), 2);
    EXPECT_EQ(editor->model().count(), 4);
    EXPECT_EQ(editor->Memo()->toPlainText(), QStringLiteral("プロ野球\nサッカー"));

    // A file whose first line is not the signature changes nothing.
    const QString other = profile->dataPath + QStringLiteral("other.txt");
    writeBytes(other, "Plumora Data File \r\n00ABC\r\n");
    EXPECT_EQ(window->importPeriodicListFrom(other), -1);
    EXPECT_EQ(window->importPeriodicListFrom(profile->dataPath + QStringLiteral("missing.txt")), -1);
    EXPECT_EQ(editor->model().count(), 4);
    editor->ButtonOKClick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    PeriodicEntries conditions, keywords;
    ASSERT_TRUE(LoadPeriodicList(profile->ctx.periodicListPath, conditions, keywords));
    EXPECT_EQ(conditions.size(), 4u);
    EXPECT_EQ(keywords.size(), 2u);

    // Imported with no editor open and a bad signature, no editor opens.
    EXPECT_EQ(window->importPeriodicListFrom(other), -1);
    EXPECT_EQ(window->periodicEditor(), nullptr);
}

TEST(ImportLines, CodesAndKeywordsAsTheImportReadsThem) {
    const QString path = freshDir(QStringLiteral("imp")) + QStringLiteral("list.txt");
    writeBytes(path, "Plumora Data File\r\n00  " + sjis("ｎｅｗｓ　") + "\r\n01x\r\n99" + sjis("野球") +
                         "\r\n98abc\r\nXYtext\r\n0\r\n\r\n7\n02two");
    const auto lines = maincmd::readImportFile(path);
    ASSERT_TRUE(lines.has_value());
    struct Want {
        int code;
        const char* keyword;
    } want[] = {{0, "NEWS"}, {1, "X"}, {99, "野球"}, {98, "ABC"}, {0, "TEXT"},
                {0, ""},     {0, ""},  {0, ""},      {2, "TWO"}};
    ASSERT_EQ(lines->size(), std::size(want));
    for (size_t i = 0; i < lines->size(); ++i) {
        EXPECT_EQ((*lines)[i].code, want[i].code) << i;
        EXPECT_EQ((*lines)[i].keyword, sjisFromUtf8(want[i].keyword)) << i;
    }
    // Codes 0 and 1 are conditions, a line that does not begin with a number included;
    // a blank line or one of a code alone used to become an empty condition "番組名 が ".
    const auto conditions = maincmd::importedConditions(*lines);
    ASSERT_EQ(conditions.size(), 3u);
    EXPECT_EQ(conditions[0].keyword, "NEWS");
    EXPECT_EQ(conditions[1].keyword, "X");
    EXPECT_EQ(conditions[2].keyword, "TEXT");
    EXPECT_EQ(maincmd::keywordTextAfterImport(QStringLiteral("abc\n"), *lines),
              QStringLiteral("abc\n野球\nTWO"))
        << "ABC is held already (compared in the stored form)";
    writeBytes(path, QByteArray());
    EXPECT_FALSE(maincmd::readImportFile(path).has_value());
}

TEST_F(MenuCommandsTest, WeeklyDownloadOpensOneWindowInItsMinutes) {
    profile->editSettings([](TTVGuide& s) {
        s.AutoDLLDays = 4; // Wednesday
        s.AutoDLLTime = dt::encodeTime(23, 0);
    });
    open();
    auto downloadsAfterTick = [&](double t) {
        profile->clock.set(t);
        const std::set<QWidget*> before = openWindows();
        window->Timer1Timer();
        std::vector<QWidget*> opened = newWindows(before);
        int downloads = 0;
        for (QWidget* w : opened)
            downloads += qobject_cast<TFormDLL*>(w) != nullptr;
        closeAll(opened);
        return downloads;
    };
    EXPECT_EQ(downloadsAfterTick(at(2026, 4, 15, 22, 58, 59)), 0);
    EXPECT_EQ(downloadsAfterTick(at(2026, 4, 15, 22, 59, 0)), 0) << "a whole minute before";

    // Not while the listing-data settings are open, even inside the minutes.
    item("mTVGuide")->trigger();
    auto* settings = window->findChild<TFormDataGet*>();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(downloadsAfterTick(at(2026, 4, 15, 22, 59, 1)), 0);
    settings->Button2Click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(downloadsAfterTick(at(2026, 4, 15, 22, 59, 30)), 1);
    EXPECT_EQ(downloadsAfterTick(at(2026, 4, 15, 23, 1, 0)), 0) << "once per applying of the settings";
    window->ApplySettings();
    EXPECT_EQ(downloadsAfterTick(at(2026, 4, 15, 23, 4, 0)), 0) << "four minutes after is past";
    EXPECT_EQ(downloadsAfterTick(at(2026, 4, 15, 23, 3, 59)), 1) << "re-applied: once more";
    window->ApplySettings();
    EXPECT_EQ(downloadsAfterTick(at(2026, 4, 16, 23, 0, 0)), 0) << "Thursday";

    // The settings dialog's weekday reaches the check before it is saved.
    item("mTVGuide")->trigger();
    settings = window->findChild<TFormDataGet*>();
    ASSERT_NE(settings, nullptr);
    settings->ComboWeek()->setCurrentIndex(4); // 木曜日
    settings->ButtonOKClick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->liveSettings().AutoDLLDays, 5);
    EXPECT_EQ(downloadsAfterTick(at(2026, 4, 16, 23, 0, 0)), 1);
    profile->editSettings([](TTVGuide& s) { s.AutoDLLDays = 0; });
    window->ApplySettings();
    EXPECT_EQ(downloadsAfterTick(at(2026, 4, 16, 23, 0, 0)), 0) << "off";
}

TEST_F(MenuCommandsTest, WeeklyDownloadGoesByTheMachinesOwnWeekdayAndTime) {
    profile->editSettings([](TTVGuide& s) {
        s.AutoDLLDays = 4; // Wednesday
        s.AutoDLLTime = dt::encodeTime(23, 0);
    });
    // A machine on UTC: its Wednesday 23:00 is Thursday 08:00 in Japan.
    profile->clock.setMachineOffsetHours(-9);
    open();
    auto downloadsAfterTick = [&](double japan) {
        profile->clock.set(japan);
        const std::set<QWidget*> before = openWindows();
        window->Timer1Timer();
        std::vector<QWidget*> opened = newWindows(before);
        int downloads = 0;
        for (QWidget* w : opened)
            downloads += qobject_cast<TFormDLL*>(w) != nullptr;
        closeAll(opened);
        return downloads;
    };
    EXPECT_EQ(downloadsAfterTick(at(2026, 4, 15, 23, 0, 0)), 0) << "Wednesday 23:00 in Japan, 14:00 here";
    EXPECT_EQ(downloadsAfterTick(at(2026, 4, 16, 8, 0, 30)), 1) << "Wednesday 23:00 here";
}

TEST_F(MenuCommandsTest, MainWindowScreenshot) {
    profile->writeDayFile(
        12, at(2026, 4, 15),
        {{"ＮＨＫ総合", "2026/04/15 19:00", "2026/04/15 20:00", "ニュース7", "今日の出来事"},
         {"ＮＨＫ総合", "2026/04/15 20:00", "2026/04/15 20:54", "ドラマ　春の庭", "出演 山田花子"},
         {"日本テレビ", "2026/04/15 20:00", "2026/04/15 21:00", "歌番組スペシャル", "歌手多数"},
         {"ＴＢＳ", "2026/04/15 20:30", "2026/04/15 21:00", "旅の手帖", "京都の春"},
         {"フジテレビ", "2026/04/15 21:00", "2026/04/15 22:48", "映画 夜の列車", "字幕"},
         {"ＮＨＫ総合", "2026/04/15 21:00", "2026/04/15 21:54", "特集 宇宙", "詳細"},
         {"テレビ朝日", "2026/04/15 21:00", "2026/04/15 21:54", "報道ステーション", ""}});
    open();
    window->Timer1Timer();
    const QImage shot = saveScreenshot(*window, QStringLiteral("main_window.png"));
    EXPECT_GT(distinctColours(shot), 16);
    EXPECT_EQ(shot.size(), window->size() * window->devicePixelRatio());
}

#include "MenuCommandsTest.moc"
