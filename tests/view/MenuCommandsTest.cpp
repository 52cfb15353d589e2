// Every item of the main window's menus, driven on the real window: which are
// enabled, what each does, one window of a kind at a time; the page of the
// shown hour; export and import of the periodic list; the weekly automatic
// download on an injected clock.
#include "MainTestHelpers.h"
#include "tests/support/Screenshot.h"

#include "about/UAbout.h"
#include "download/frmDLL.h"
#include "download/frmGData.h"
#include "search/PeriodicEditor.h"
#include "search/frmSched.h"
#include "tests/support/DesktopHandlers.h"
#include "view/HelpManual.h"
#include "view/ListingExport.h"
#include "view/ListingPrint.h"
#include "view/MainCommands.h"
#include "view/PrintPage.h"
#include "view/StrCGrid.h"
#include "view/frmDisp.h"
#include "view/frmHelp.h"
#include "view/frmMain.h"
#include "view/frmPageSetup.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDirIterator>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace {

// topLevelWidgets also lists hidden windows, so only visible ones count; a dialog that was closed
// but not yet deleted is left out.
std::set<QWidget*> openWindows() {
    std::set<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) out.insert(w);
    return out;
}

// The tests take a snapshot with openWindows, trigger a command, then ask here what was added. The
// set is ordered by address, not by time of opening, so opened[0] means something only once the
// size is known to be 1.
std::vector<QWidget*> newWindows(const std::set<QWidget*>& before) {
    std::vector<QWidget*> out;
    for (QWidget* w : openWindows())
        if (!before.count(w)) out.push_back(w);
    return out;
}

// Closes the file chooser a command shows, as a user who cancels it.
void cancelNextModal() {
    // A modal dialog runs its own event loop inside the command, so nothing after the trigger runs
    // until it closes. The timer is therefore started before the command and fires inside that
    // loop. With no modal window up it does nothing.
    QTimer::singleShot(0, [] {
        if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
}

// QDesktopServices calls its handler by slot name, so this needs Q_OBJECT and a real slot. As the
// class is declared in a .cpp file, the .moc include at the end is needed too.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// Opened without the Text flag, so the CR LF and CP932 bytes the tests spell out reach the disk
// unchanged on any platform.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

QByteArray sjis(const char* utf8) {
    return QByteArray::fromStdString(sjisFromUtf8(utf8));
}

// Each test gets its own profile with an injected clock. The main window is not made in SetUp: a
// test first writes its day files and settings, then calls open(), so the window starts from them.
class MenuCommandsTest : public testing::Test {
protected:
    void SetUp() override {
        // Many expected values hang on this moment: the running time of 15 minutes, the file names
        // with 20260415, the page of the 20:15 band and the weekday of the automatic download.
        profile = std::make_unique<TestProfile>(at(2026, 4, 15, 20, 15, 40)); // a Wednesday
        // Nothing to fetch: a download window that opens ends by itself without a request.
        profile->editSettings([](TTVGuide& s) {
            s.TVArea.fill(false);
            s.NoDLL = true;
        });
    }
    void TearDown() override {
        // The order matters: the window is closed while the context still points to it, the
        // pointer is cleared before the window is destroyed so that it never dangles, and
        // deletions still queued are carried out last, while the profile is alive.
        if (window) window->close();
        profile->ctx.mainWindow = nullptr;
        window.reset();
        // deleteLater only queues an event, and processEvents does not carry out such deletions.
        // Sending the DeferredDelete events by hand keeps a window of one test from living on into
        // the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Must be called before item(), which uses the window. The context learns of the window before
    // it is shown, so code that runs on showing can already find it there.
    TFormTVS& open() {
        window = std::make_unique<TFormTVS>(profile->ctx);
        profile->ctx.mainWindow = window.get();
        window->show();
        QApplication::processEvents();
        return *window;
    }
    // Gives the action by its internal name, such as "mOpen", so the tests do not depend on the
    // captions. EveryItemHasItsCaptionAndState checks for null; the other tests rely on the name
    // being right.
    QAction* item(const char* name) { return window->menuItem(QString::fromLatin1(name)); }
    // Closes, then carries out queued deletions, then lets the rest of the events run. Afterwards
    // the pointers passed in may be dangling and must not be used again.
    void closeAll(const std::vector<QWidget*>& windows) {
        for (QWidget* w : windows)
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    // Declared before the window, which holds on to the profile's context: members are destroyed
    // in reverse order, so the window goes first even without TearDown.
    std::unique_ptr<TestProfile> profile;
    std::unique_ptr<TFormTVS> window;
};

} // namespace

TEST_F(MenuCommandsTest, EveryItemHasItsCaptionAndState) {
    open();
    // One row for each item: the menu it must be in, its name, its full caption with the mnemonic,
    // and whether it is enabled in a freshly opened window with nothing selected and no file
    // opened.
    struct Item {
        const char* menu;
        const char* name;
        const char* caption;
        bool enabled;
    } items[] = {
        {"ファイル(&F)", "mOpen", "開く(&O)...", true},
        {"ファイル(&F)", "mLive", "現在の番組表に戻る(&L)", false},
        {"ファイル(&F)", "mSaveHtml", "HTMLファイルに保存", true},
        {"ファイル(&F)", "mSaveCsv", "CSVファイルに保存", true},
        {"ファイル(&F)", "mInport", "インポート(&I)...", true},
        {"ファイル(&F)", "mExport", "エクスポート(&E)...", true},
        {"ファイル(&F)", "mPrint", "印刷(&P)...", true},
        {"ファイル(&F)", "mPrintPreview", "印刷プレビュー(&W)...", true},
        {"ファイル(&F)", "mPageSetup", "ページ設定(&R)...", true},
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
        {"ツール(&T)", "mAlarmList", "アラームの一覧...", true},
        {"ツール(&T)", "mSearch", "番組を検索...", true},
        {"ツール(&T)", "mDispHtml", "番組表を開く...", true},
        {"ツール(&T)", "mTeiki", "定期的な番組を検索", true},
        {"ツール(&T)", "mDLL", "TVガイドをダウンロード", true},
        {"設定(&S)", "mDisplay", "表示設定...", true},
        {"設定(&S)", "mSchedule", "定期的な番組の編集...", true},
        {"設定(&S)", "mTVGuide", "TVガイド設定...", true},
        {"設定(&S)", "mOutLook", "OutLook設定...", true},
        {"ヘルプ(&H)", "mContents", "目次(&C)", true},
        {"ヘルプ(&H)", "mTopicSearch", "トピックの検索(&S)...", true},
        {"ヘルプ(&H)", "mAbout", "バージョン情報(&A)...", true},
    };
    for (const Item& i : items) {
        QAction* a = item(i.name);
        ASSERT_NE(a, nullptr) << i.name;
        EXPECT_EQ(a->text(), QString::fromUtf8(i.caption)) << i.name;
        EXPECT_EQ(a->isEnabled(), i.enabled) << i.name;
        bool inMenu = false;
        // Looks for the action itself in the menu with the given title. An item moved to another
        // menu fails even if its name and caption are unchanged.
        for (QAction* m : window->menuBar()->actions())
            if (m->text() == QString::fromUtf8(i.menu) && m->menu()->actions().contains(a)) inMenu = true;
        EXPECT_TRUE(inMenu) << i.name << " in " << i.menu;
    }
    EXPECT_EQ(item("mUndo")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_TRUE(item("mOverTime")->isChecked()) << "checked by default";

    // A disabled item does nothing even when asked.
    const std::set<QWidget*> before = openWindows();
    // These are the three rows marked false in the table. QAction::trigger emits nothing for a
    // disabled action, so no handler runs.
    for (const char* name : {"mLive", "mUndo", "mAlarm"})
        item(name)->trigger();
    EXPECT_TRUE(newWindows(before).empty());
}

TEST_F(MenuCommandsTest, EachWindowOpensOnceAtATime) {
    open();
    // mFind and mSearch share one class and one flag: they are two ways to the same window. Each
    // round must therefore close what it opened, or the mSearch round would find the search window
    // still open.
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
        // Taken anew in every round, so windows left from elsewhere, the main window among them,
        // are not counted as opened by this item.
        const std::set<QWidget*> before = openWindows();
        item(c.item)->trigger();
        const std::vector<QWidget*> opened = newWindows(before);
        // ASSERT rather than EXPECT, as the next line reads opened[0].
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_STREQ(opened[0]->metaObject()->className(), c.windowClass);
        // The scan window started from the menu remembers itself rather than by a flag.
        if (c.flag != OpenFlag::Scan) {
            EXPECT_TRUE(window->openFlag(c.flag));
        }
        // This snapshot includes the window just opened, so only a second one would show up as
        // new.
        const std::set<QWidget*> withOne = openWindows();
        item(c.item)->trigger();
        EXPECT_TRUE(newWindows(withOne).empty()) << "a second request opens nothing";
        closeAll(opened);
        // Closing must reset the flag; if it stayed set, the item would be dead until the program
        // is restarted. The next trigger shows the same from the user's side.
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
    // Puts a text into the status bar first, so that the empty text after the command proves the
    // command cleared it.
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
    // No dialog exists that could reset the flag on closing, so the test does it.
    window->setOpenFlag(OpenFlag::ExportSettings, false);
}

TEST_F(MenuCommandsTest, ViewItemsEditItemsAndExit) {
    open();
    // The item is triggered once and the settings are read back from the store, which shows that
    // the choice is saved at once and not on exit.
    item("mEndTime")->trigger();
    EXPECT_TRUE(profile->stored().IsEndTime);
    item("mDefaultTV")->trigger();
    EXPECT_TRUE(profile->stored().IsDefaultTV);
    // This item starts out checked, unlike the two before it, so one trigger switches it off.
    item("mOverTime")->trigger();
    EXPECT_FALSE(profile->stored().IsOverTime);
    EXPECT_FALSE(item("mOverTime")->isChecked());
    item("mAllChannel")->trigger();
    EXPECT_TRUE(item("mAllChannel")->isChecked());
    // Changes the stored settings behind the window's back. The live copy shows the 7 only because
    // mRepaint reads the store again.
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
    // The clipboard commands act on the focused widget, so without this the checks below would
    // fail for a reason that has nothing to do with the menu.
    ASSERT_EQ(QApplication::focusWidget(), &edit);
    edit.selectAll();
    // The order carries the result: copy leaves the text selected, cut takes that same selection
    // away and leaves the box empty, and two pastes then give the word twice.
    item("mCopy")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("ニュース"));
    item("mCut")->trigger();
    EXPECT_TRUE(edit.text().isEmpty());
    item("mPaste")->trigger();
    item("mPaste")->trigger();
    EXPECT_EQ(edit.text(), QStringLiteral("ニュースニュース"));
    // The box is a separate window on the test's stack. It gives up the focus and disappears
    // before the exit item closes the main window.
    edit.hide();
    edit.clearFocus();

    item("mExit")->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MenuCommandsTest, UndoFollowsTheFocusedTextBox) {
    open();
    QAction* undo = item("mUndo");
    // A window of its own, not a child of the main window: the undo item has to follow the focus
    // across the whole application.
    QWidget other;
    auto* line = new QLineEdit(&other);
    auto* plain = new QPlainTextEdit(&other);
    auto* button = new QPushButton(QStringLiteral("OK"), &other);
    auto* layout = new QVBoxLayout(&other);
    // The list type is written out because the three pointers have different types and a plain
    // braced list could not be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{line, plain, button})
        layout->addWidget(w);
    other.show();
    other.activateWindow();
    // The focus change reaches the window through events, so they are processed before the check.
    // An ASSERT inside a lambda leaves only the lambda: the failure is recorded, but the test runs
    // on.
    const auto focus = [](QWidget* w) {
        w->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), w);
    };

    focus(line);
    EXPECT_FALSE(undo->isEnabled()) << "nothing typed yet";
    // Real key events are used, because they give the box an undo history as typing does. The
    // three letters form one step, so a single undo empties the box.
    QTest::keyClicks(line, QStringLiteral("abc"));
    EXPECT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_TRUE(line->text().isEmpty());
    EXPECT_FALSE(undo->isEnabled()) << "the one edit is undone";

    focus(plain);
    EXPECT_FALSE(undo->isEnabled());
    // insertPlainText adds a step to the undo history, whereas setPlainText would clear it and
    // leave nothing to undo.
    plain->insertPlainText(QStringLiteral("ニュース")); // as an input method commits it
    EXPECT_TRUE(undo->isEnabled());
    focus(button);
    EXPECT_FALSE(undo->isEnabled()) << "a button has nothing to undo";
    // The item is disabled while the button has the focus, so this must not fall back to the box
    // that had the focus before.
    undo->trigger();
    EXPECT_EQ(plain->toPlainText(), QStringLiteral("ニュース")) << "a box without the focus is left alone";
    focus(plain);
    EXPECT_TRUE(undo->isEnabled()) << "its edits are still there";
    // How many steps the insertion was split into is not assumed: undo is repeated until the item
    // disables itself, which it does once the history is used up.
    while (undo->isEnabled())
        undo->trigger();
    EXPECT_TRUE(plain->toPlainText().isEmpty());

    // A read-only box offers no undo, and a box that goes away leaves the item disabled.
    focus(line);
    QTest::keyClicks(line, QStringLiteral("x"));
    // QLineEdit has no signal for a change of its read-only state, so the item cannot follow it at
    // once. The state is worked out again when its menu is about to show, and emitting that signal
    // stands for the user opening the menu.
    const auto openEditMenu = [&] {
        for (QAction* m : window->menuBar()->actions())
            if (m->menu() && m->menu()->actions().contains(undo)) emit m->menu()->aboutToShow();
    };
    line->setReadOnly(true);
    openEditMenu();
    EXPECT_FALSE(undo->isEnabled());
    line->setReadOnly(false);
    openEditMenu();
    EXPECT_TRUE(undo->isEnabled());
    // Deleting a child takes it out of its parent, so the window does not delete it again. The
    // menu is not opened this time: the item must notice the deletion by itself and not keep a
    // pointer to the dead box.
    delete line;
    EXPECT_FALSE(undo->isEnabled());
}

namespace {

// The saved files read back by other programs' parsers: Python's html.parser and its csv
// module (after decoding CP932), each row as a JSON array of [text, colour] or of fields.
QJsonArray readBackWithPython(const QString& path, bool asHtml) {
    // Collects one list for each tr and one [text, style] pair for each td or th, with br read as
    // a line break. HTMLParser decodes entities itself, so the tests compare the text a reader
    // would see. After "-c", the file's path is sys.argv[1].
    static const char* const htmlReader = R"(
import html.parser, json, sys
class P(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(); self.rows = []; self.cell = None
    def handle_starttag(self, tag, attrs):
        if tag == 'tr': self.rows.append([])
        if tag in ('td', 'th'): self.cell = ['', dict(attrs).get('style', '')]
        if tag == 'br' and self.cell is not None: self.cell[0] += '\n'
    def handle_endtag(self, tag):
        if tag in ('td', 'th'): self.rows[-1].append(self.cell); self.cell = None
    def handle_data(self, data):
        if self.cell is not None: self.cell[0] += data
p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read()); p.close()
print(json.dumps(p.rows))
)";
    // Decoding as cp932 raises an error on bytes that are not valid there, and the exit code shows
    // it. newline='' hands CR LF to the csv module untouched, so breaks inside quotes survive.
    // json.dumps writes plain ASCII, so the console's encoding does not matter.
    static const char* const csvReader = R"(
import csv, io, json, sys
data = open(sys.argv[1], 'rb').read()
text = data.decode('cp932')
print(json.dumps(list(csv.reader(io.StringIO(text, newline='')))))
)";
    QProcess p;
    p.start(QStringLiteral("python3"),
            {QStringLiteral("-c"), QString::fromUtf8(asHtml ? htmlReader : csvReader), path});
    // Needs python3 on the search path. If it is missing or the script fails, the array returned
    // is empty and the callers' size checks fail as well.
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

// Answers the next file chooser with path, after noting where it started.
void chooseInNextDialog(const QString& path, QString& offered) {
    // The path is copied into the lambda, but offered is held by reference: it must live until the
    // timer fires. The callers see to that, since their trigger returns only after the chooser has
    // closed.
    QTimer::singleShot(0, [path, &offered] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // Only the last part of the selected name is kept and joined to the folder the dialog
        // shows, so the result is the full path a user would get by pressing Save straight away.
        // With nothing selected the name is empty.
        offered =
            dialog->directory().filePath(dialog->selectedFiles().value(0).section(QLatin1Char('/'), -1));
        dialog->selectFile(path);
        // accept is protected in QFileDialog but public in QDialog. It is virtual, so the call
        // through the base class still runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();
    });
}

} // namespace

TEST_F(MenuCommandsTest, TheShownListingIsSavedAsHtmlAndCsv) {
    // A detail with a comma, quoted in the day file (whose reader drops the inner quotes).
    profile->writeRaw(areas::kDefaultArea, at(2026, 4, 15),
                      sjisFromUtf8("ＮＨＫ総合,2026/04/15 20:00,2026/04/15 20:54,ニュース&天気 <特集>,"
                                   "\"出演:'山田' \"\"太郎\"\", 他\",000000\r\n"
                                   "日本テレビ,2026/04/15 20:30,2026/04/15 21:00,歌番組,①②,000001\r\n"));
    // The colours are stored with red in the lowest byte, while HTML writes red first: 0x102030
    // has red 30, green 20 and blue 10, hence #302010, and 0x0000FF is pure red, #ff0000.
    profile->editSettings([](TTVGuide& s) {
        s.FontColor = 0x102030;  // shown as #302010
        s.FontColor3 = 0x0000FF; // running: red
    });
    // The chooser is expected to start in the documents folder, and a test profile may not have
    // one yet.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    open();
    const QString folder = freshDir(QStringLiteral("saved"));

    QString offered;
    chooseInNextDialog(folder + QStringLiteral("listing.html"), offered);
    item("mSaveHtml")->trigger();
    // The proposed name is made of the title, the area's name and the shown day: 番組表, 東京,
    // 20260415.
    EXPECT_EQ(offered, QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                           .filePath(QStringLiteral("番組表_東京_20260415.html")));
    const QJsonArray page = readBackWithPython(folder + QStringLiteral("listing.html"), true);
    // One row of captions and two programmes. Row 0 is the captions in every check below, so
    // programme rows count from 1.
    ASSERT_EQ(page.size(), 3);
    // For a cell of the page, [0] is its text and [1] its style attribute, as the Python reader
    // returns them.
    const auto cellOf = [&](int row, int col) { return page[row].toArray()[col].toArray(); };
    QStringList captions;
    for (const QJsonValue& c : page[0].toArray())
        captions << c.toArray()[0].toString();
    EXPECT_EQ(captions.join(QLatin1Char('|')),
              QStringLiteral("開始時間|テレビ局|番組名|状態|内容・出演者|終了時間"));
    EXPECT_EQ(cellOf(1, 2)[0].toString(), QStringLiteral("ニュース&天気 <特集>")) << "escaped and read back";
    EXPECT_EQ(cellOf(1, 4)[0].toString(), QStringLiteral("出演:'山田' 太郎, 他"));
    // The clock stands at 20:15:40 and the programme began at 20:00; the odd seconds are dropped,
    // which leaves 15 minutes.
    EXPECT_EQ(cellOf(1, 3)[0].toString(), QStringLiteral("開始15分"));
    EXPECT_EQ(cellOf(1, 3)[1].toString(), QStringLiteral("color:#ff0000"))
        << "the running status in its colour";
    EXPECT_EQ(cellOf(2, 2)[1].toString(), QStringLiteral("color:#302010")) << "the grid's font colour";
    // The second programme starts at 20:30, in the same hour as the first, so the hour is not
    // repeated: blanks stand in its place, and the file must keep them.
    EXPECT_EQ(cellOf(2, 0)[0].toString(), QStringLiteral("  　30分")) << "the start as shown";
    // Well-formed as XML too, for tools that read it as XHTML.
    QFile htmlFile(folder + QStringLiteral("listing.html"));
    ASSERT_TRUE(htmlFile.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&htmlFile);
    int cells = 0;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("td")) ++cells;
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // Two programmes with six columns each. The captions are not td cells, or the count would be
    // 18.
    EXPECT_EQ(cells, 12);

    chooseInNextDialog(folder + QStringLiteral("listing.csv"), offered);
    item("mSaveCsv")->trigger();
    EXPECT_TRUE(offered.endsWith(QStringLiteral("/番組表_東京_20260415.csv"))) << offered.toStdString();
    QFile csvFile(folder + QStringLiteral("listing.csv"));
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = csvFile.readAll();
    // The two counts belong together: three CR LF pairs and three LF in all mean that no line ends
    // in a bare LF.
    EXPECT_EQ(bytes.count("\r\n"), 3) << "one CR LF a line";
    EXPECT_EQ(bytes.count('\n'), 3);
    const QJsonArray table = readBackWithPython(folder + QStringLiteral("listing.csv"), false);
    ASSERT_EQ(table.size(), 3);
    EXPECT_EQ(table[0].toArray()[2].toString(), QStringLiteral("番組名"));
    EXPECT_EQ(table[1].toArray()[2].toString(), QStringLiteral("ニュース&天気 <特集>"));
    EXPECT_EQ(table[1].toArray()[4].toString(), QStringLiteral("出演:'山田' 太郎, 他"))
        << "the comma kept inside its quoted field";
    // The circled digits are in CP932 but not in plain Shift_JIS, so a stricter encoder would lose
    // them or fail.
    EXPECT_EQ(table[2].toArray()[4].toString(), QStringLiteral("①②")) << "CP932's own signs";
    // The row keeps all six fields, so a comma inside a value has not split it.
    EXPECT_EQ(table[2].toArray().size(), 6);

    // A file that cannot be written is said where the window shows its errors.
    EXPECT_FALSE(window->saveShownListing(folder + QStringLiteral("missing/listing.csv"), false));
    EXPECT_TRUE(window->simpleText().contains(QStringLiteral("missing/listing.csv")));
    // Cancelling the chooser writes nothing.
    cancelNextModal();
    item("mSaveCsv")->trigger();
    // The two files are listing.html and listing.csv from above; neither the failed save nor the
    // cancelled one has added a third.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
}

TEST(ListingExport, FieldsAreQuotedAndEscapedAsReadersExpect) {
    // A field is quoted only if it holds a comma, a quote, a CR or an LF, and an inner quote is
    // doubled. A lone CR is enough, as some readers take it for a line end. An empty field stays
    // empty, without quotes.
    const struct {
        const char* text;
        const char* field;
    } csvCases[] = {
        {"ニュース", "ニュース"}, {"a,b", "\"a,b\""},   {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"1\r\n2", "\"1\r\n2\""}, {"cr\r", "\"cr\r\""}, {"", ""},
    };
    for (const auto& c : csvCases)
        EXPECT_EQ(listingexport::csvField(sjisFromUtf8(c.text)), sjisFromUtf8(c.field)) << c.text;
    EXPECT_EQ(listingexport::escapeHtml(QStringLiteral("<a href=\"x\">&'</a>")),
              QStringLiteral("&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;"));
    // A listing without rows must still give a valid page and table. The heading tries to close
    // the title element, which works only if it is written out unescaped.
    listingexport::Shown empty;
    empty.heading = QStringLiteral("東京 </title><script>");
    empty.captions << QStringLiteral("番組名");
    const QString page = QString::fromUtf8(listingexport::html(empty));
    EXPECT_FALSE(page.contains(QStringLiteral("<script>"))) << "the heading is text, never markup";
    // The table holds the line of captions and nothing else: the heading goes into the page but
    // not into the CSV.
    EXPECT_EQ(listingexport::csv(empty), QByteArray::fromStdString(sjisFromUtf8("番組名") + "\r\n"));
}

// Regression: the blanks that line a start time up under its hour were collapsed in the page and the print.
TEST(ListingExport, BlanksInACellStayInThePageAndThePrint) {
    listingexport::Shown shown;
    shown.captions << QStringLiteral("開始");
    shown.rows.push_back({{QStringLiteral("21時00分"), 0}});
    shown.rows.push_back({{QStringLiteral("  　30分"), 0}});
    QTextDocument document;
    document.setHtml(QString::fromUtf8(listingexport::html(shown)));
    // HTML collapses runs of ordinary blanks, so they survive only if the page marks them.
    // toPlainText gives a non-breaking space back as a plain one, so it matches too. The leading
    // line break in the expected text pins the blanks to the start of the cell.
    EXPECT_TRUE(document.toPlainText().contains(QStringLiteral("\n  　30分")))
        << document.toPlainText().toStdString();
}

TEST_F(MenuCommandsTest, TheManualOpensOnItsContentsAndFindsItsTopics) {
    open();
    const std::set<QWidget*> before = openWindows();
    item("mContents")->trigger();
    const std::vector<QWidget*> opened = newWindows(before);
    ASSERT_EQ(opened.size(), 1u);
    auto* help = qobject_cast<TFormHelp*>(opened[0]);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->browser()->source().fragment(), QStringLiteral("contents"));
    EXPECT_TRUE(help->browser()->toPlainText().contains(QStringLiteral("目次")));
    EXPECT_TRUE(help->browser()->toPlainText().contains(QStringLiteral("タイマー")));

    item("mTopicSearch")->trigger();
    // Compared with the snapshot from before the first command, so the count of 1 is the help
    // window already open; a second one would make it 2.
    EXPECT_TRUE(newWindows(before).size() == 1u) << "the open help window is used again";
    EXPECT_EQ(help->focusWidget(), help->searchBox()) << "the cursor waits in the search box";
    QTest::keyClicks(help->searchBox(), QStringLiteral("XMLTV"));
    ASSERT_FALSE(help->foundTitles().isEmpty());
    EXPECT_EQ(help->foundTitles().first(), QStringLiteral("XMLTV")) << "a title match comes first";
    // Typing alone moves the page: the search opens its first hit without a further key or click.
    EXPECT_EQ(help->browser()->source().fragment(), QStringLiteral("xmltv"));
    help->setQuery(QStringLiteral("タイマー"));
    EXPECT_TRUE(help->foundTitles().contains(QStringLiteral("毎日自動で動かす(systemd タイマー)")));
    // openFound takes a position in foundTitles, which belongs to the current query and changes
    // with the next one.
    help->openFound(
        static_cast<int>(help->foundTitles().indexOf(QStringLiteral("毎日自動で動かす(systemd タイマー)"))));
    EXPECT_EQ(help->browser()->source().fragment(), QStringLiteral("timers"));
    help->setQuery(QStringLiteral("存在しない言葉"));
    EXPECT_TRUE(help->foundTitles().isEmpty());

    // A query with hits is set again, so the screenshot shows the list filled and not the empty
    // result of the line before.
    help->setQuery(QStringLiteral("XMLTV"));
    const QImage shot = saveScreenshot(*help, QStringLiteral("help_window.png"));
    // A window that was not painted has a single colour or very few; more than eight shows that
    // text was really drawn.
    EXPECT_GT(distinctColours(shot), 8);
    closeAll(opened);
}

TEST_F(MenuCommandsTest, TheManualCoversEveryMenuItem) {
    open();
    const std::vector<helpmanual::Topic> topics = helpmanual::topicsOf(helpmanual::pageHtml());
    // Guards the checks below: if the manual were read as no topics or nearly none, this says so,
    // and not a long row of missing captions.
    ASSERT_GT(topics.size(), 10u);
    QString all;
    for (const helpmanual::Topic& t : topics)
        all += t.title + QLatin1Char(' ') + t.text + QLatin1Char('\n');
    // Strips what the manual does not print: the mnemonic in brackets, the dots at the end and a
    // bare &. "開く(&O)..." becomes "開く".
    static const QRegularExpression decoration(QStringLiteral("\\(&.\\)|\\.\\.\\.$|&"));
    // Goes by the real menu bar and not by a list, so an item added later fails here until the
    // manual mentions its caption.
    for (QAction* menu : window->menuBar()->actions())
        for (QAction* a : menu->menu()->actions()) {
            if (a->isSeparator()) continue;
            const QString caption = a->text().remove(decoration);
            EXPECT_TRUE(all.contains(caption)) << caption.toStdString();
        }
    for (const char* word : {"/D", "/A", "/XMLTV", "khal", "vdirsyncer", "systemctl", "64", "--help"})
        EXPECT_TRUE(all.contains(QString::fromLatin1(word))) << word;
}

TEST(HelpManual, SearchIgnoresCaseAndWidthAndWantsEveryWord) {
    // Each h2 with an id begins a topic, and what follows up to the next h2 or the end of the body
    // is its text, with tags removed and entities decoded.
    const std::vector<helpmanual::Topic> topics =
        helpmanual::topicsOf(QStringLiteral("<h2 id=\"a\">XMLTV</h2><p>番組表 &amp; 文書</p><h2 "
                                            "id=\"b\">タイマー</h2><p>xmltv を毎日</p></body>"));
    ASSERT_EQ(topics.size(), 2u);
    EXPECT_EQ(topics[0].text, QStringLiteral("番組表 & 文書"));
    // Puts the ids of the hits in one string in the order they are ranked, so that one comparison
    // checks both the hits and their order.
    const auto ids = [&](const char* q) {
        QStringList out;
        for (const helpmanual::Topic& t : helpmanual::search(topics, QString::fromUtf8(q)))
            out << t.id;
        return out.join(QLatin1Char(','));
    };
    EXPECT_EQ(ids("xmltv"), QStringLiteral("a,b")) << "the title match first";
    EXPECT_EQ(ids("ＸＭＬＴＶ"), QStringLiteral("a,b"));
    // Topic a has XMLTV in its title but no 毎日, so only b holds both words.
    EXPECT_EQ(ids("xmltv 毎日"), QStringLiteral("b"));
    // A query of blanks has no words; it finds nothing, rather than matching every topic.
    EXPECT_EQ(ids("  "), QString());
    EXPECT_EQ(ids("ｶﾚﾝﾀﾞｰ"), QString());
}

TEST_F(MenuCommandsTest, AFileFromDiskIsShownReadOnlyAndTheLiveListingComesBack) {
    profile->writeDayFile(areas::kDefaultArea, at(2026, 4, 15),
                          {{"ＮＨＫ総合", "2026/04/15 20:00", "2026/04/15 20:54", "今日のドラマ", ""}});
    const QString folder = freshDir(QStringLiteral("mine"));
    writeBytes(folder + QStringLiteral("tv.xml"),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
               "<channel id=\"e\"><display-name lang=\"ja\">ＮＨＫＥテレ</display-name></channel>\n"
               "<programme channel=\"e\" start=\"20260301090000 +0900\" stop=\"20260301093000 +0900\">"
               "<title lang=\"ja\">昔の科学</title></programme>\n"
               "<programme channel=\"e\" start=\"20260302100000 +0900\" stop=\"20260302103000 +0900\">"
               "<title lang=\"ja\">次の日</title></programme>\n</tv>\n");
    // Lists paths, not contents: it shows that no file was added to the data folder or removed
    // from it while another file was on display.
    const auto dataFolderFiles = [&] {
        QStringList out;
        QDirIterator it(profile->dataPath, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        return out;
    };
    // Taken after the day file is written and before the window opens, so files the window itself
    // might create would show up as well.
    const QStringList before = dataFolderFiles();
    open();
    // Row 0 of the grid holds the captions and column 2 the programme's title. Rows with an empty
    // title are skipped, so unused grid rows do not matter.
    const auto titles = [&] {
        QStringList out;
        for (int r = 1; r < window->Grid()->RowCount(); ++r)
            if (!window->Grid()->Cells(2, r).isEmpty()) out << window->Grid()->Cells(2, r);
        return out;
    };
    ASSERT_EQ(titles(), QStringList{QStringLiteral("今日のドラマ")});

    QString offered;
    chooseInNextDialog(folder + QStringLiteral("tv.xml"), offered);
    item("mOpen")->trigger();
    ASSERT_TRUE(window->showsOpenedFile());
    // The first day with the next day's lines after it, as the window shows any day.
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("昔の科学"), QStringLiteral("次の日")}));
    // Opening moves the date box to the first day of the document, 1 March, although the clock
    // stands in April.
    EXPECT_EQ(window->DateTime1()->date(), QDate(2026, 3, 1));
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("tv.xml")))
        << window->windowTitle().toStdString();
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("読み取り専用")));
    EXPECT_TRUE(item("mLive")->isEnabled());
    // Changing the date while a file is shown must stay within that file and not go back to the
    // data folder.
    window->DateTime1()->setDate(QDate(2026, 3, 2));
    EXPECT_EQ(titles(), QStringList{QStringLiteral("次の日")}) << "every day of the document";
    EXPECT_EQ(dataFolderFiles(), before) << "the data folder is left as it was";

    item("mLive")->trigger();
    EXPECT_FALSE(window->showsOpenedFile());
    EXPECT_EQ(titles(), QStringList{QStringLiteral("今日のドラマ")});
    // The title loses both the file name and the read-only mark, so it tells the user which of the
    // two listings is on display.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Plumora"));
    EXPECT_FALSE(item("mLive")->isEnabled());

    // A day file, named by its month and day.
    writeBytes(folder + QStringLiteral("0416.csv"),
               sjis("ＮＨＫ総合,2026/04/16 21:00,2026/04/16 21:30,明日の番組,,000000\r\n"));
    // The name gives only 04 and 16, without a year; the window is expected to end up on 16 April
    // 2026.
    ASSERT_TRUE(window->openListingFile(folder + QStringLiteral("0416.csv")));
    EXPECT_EQ(window->DateTime1()->date(), QDate(2026, 4, 16));
    EXPECT_EQ(titles(), QStringList{QStringLiteral("明日の番組")});

    // What is neither says so and leaves the shown file in place.
    writeBytes(folder + QStringLiteral("notes.txt"), "買い物\n");
    // Breaks off in the middle of a tag, so the XML reader fails after a good beginning. Together
    // with a text file and a missing one this covers three ways to fail.
    writeBytes(folder + QStringLiteral("broken.xml"), "<tv><programme");
    for (const char* name : {"notes.txt", "broken.xml", "missing.xml"}) {
        // Clears the message of the round before, so the text found below belongs to this file.
        window->ShowAppError(QString());
        EXPECT_FALSE(window->openListingFile(folder + QString::fromLatin1(name))) << name;
        EXPECT_FALSE(window->simpleText().isEmpty()) << name;
        EXPECT_TRUE(window->showsOpenedFile());
    }
    // The listing from 0416.csv is still there: a file is read completely before it replaces the
    // one shown.
    EXPECT_EQ(titles(), QStringList{QStringLiteral("明日の番組")});
    EXPECT_EQ(dataFolderFiles(), before);
}

TEST_F(MenuCommandsTest, PrintingThroughTheDialogGivesAPdfWithTheListingsText) {
    profile->writeDayFile(
        areas::kDefaultArea, at(2026, 4, 15),
        {{"ＮＨＫ総合", "2026/04/15 20:00", "2026/04/15 20:54", "今夜のドラマ", "出演者たち"}});
    open();
    const QString pdf = freshDir(QStringLiteral("print")) + QStringLiteral("listing.pdf");
    // The timer does nothing if the active window is not a print dialog, so this flag tells a
    // missing dialog from a failed print.
    bool sawDialog = false;
    // Works inside Qt's own dialog through its object names "printers" and "filename". This suits
    // the Unix dialog, where printing to a PDF file is the last entry of the printer list.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        sawDialog = true;
        // The dialog's own choice of a PDF file, as a user makes it.
        for (auto* printers : dialog->findChildren<QComboBox*>(QStringLiteral("printers")))
            printers->setCurrentIndex(printers->count() - 1);
        for (auto* name : dialog->findChildren<QLineEdit*>(QStringLiteral("filename")))
            name->setText(pdf);
        dialog->accept();
    });
    item("mPrint")->trigger();
    ASSERT_TRUE(sawDialog);
    ASSERT_TRUE(QFileInfo(pdf).isFile());
    QProcess text;
    // Needs pdftotext on the search path; the final "-" sends the text to standard output. It
    // shows that the PDF holds real text and not a picture of it.
    text.start(QStringLiteral("pdftotext"),
               {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    for (const char* w : {"今夜のドラマ", "ＮＨＫ総合", "番組名", "出演者たち", "東京"})
        EXPECT_TRUE(words.contains(QString::fromUtf8(w))) << w << " in\n" << words.toStdString();

    // A PDF that cannot be written is said, not taken for printed.
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    // The folder "listing.pdf.missing" does not exist, so the file cannot be created. The printer
    // is passed in directly, without a dialog.
    printer.setOutputFileName(pdf + QStringLiteral(".missing/x.pdf"));
    window->printShownListing(printer);
    EXPECT_TRUE(window->simpleText().contains(QStringLiteral("x.pdf")));
}

TEST_F(MenuCommandsTest, PageSetupIsKeptAndThePreviewShowsThePage) {
    profile->writeDayFile(
        areas::kDefaultArea, at(2026, 4, 15),
        {{"ＮＨＫ総合", "2026/04/15 20:00", "2026/04/15 20:54", "今夜のドラマ", "出演者たち"},
         {"日本テレビ", "2026/04/15 20:30", "2026/04/15 21:00", "歌番組", "司会 山田"}});
    open();
    // Changes one value of each kind: orientation, paper and one margin. The margin index 1 here
    // is the same index as in marginsMm below.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<TFormPageSetup*>(QApplication::activeModalWidget());
        if (!dialog) return;
        dialog->landscapeButton()->setChecked(true);
        dialog->sizeBox()->setCurrentIndex(dialog->sizeBox()->findText(QStringLiteral("B5 (JIS)")));
        dialog->marginBox(1)->setValue(25);
        dialog->accept();
    });
    item("mPageSetup")->trigger();
    // Loaded afresh from the registry, so the values have been through the store and are not just
    // what the dialog still holds.
    const PrintPage kept = loadPrintPage(profile->registry);
    EXPECT_TRUE(kept.landscape);
    // The dialog shows "B5 (JIS)", but the short name "B5" is what is stored. Changing the stored
    // name would make page setups already saved unreadable.
    EXPECT_EQ(kept.pageSize, QStringLiteral("B5"));
    EXPECT_EQ(kept.marginsMm[1], 25);
    // The printer takes it: JIS B5 across.
    QPrinter printer;
    listingprint::applyPage(kept, printer);
    // Qt also has an ISO B5, 176 by 250 mm, while the JIS size is 182 by 257 mm. Taking "B5" for
    // Qt's size of the same name would print on the wrong paper.
    EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::JisB5);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_EQ(listingprint::pageOf(printer).pageSize, QStringLiteral("B5"));
    // Reads the settings again after the page has been stored and compares them with a fresh
    // object's default, so the page's values must not upset that reading.
    EXPECT_EQ(profile->stored().CellMaxCount, TTVGuide(profile->ctx).CellMaxCount)
        << "the settings stay readable";

    QImage shot;
    // The preview blocks in its own event loop, so the picture has to be taken in there. If no
    // preview appears, shot stays null and the check after the command fails.
    QTimer::singleShot(0, [&] {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        if (!preview) return;
        preview->resize(900, 700);
        // Lets the resized preview lay out and paint its page before the picture is taken.
        QApplication::processEvents();
        shot = saveScreenshot(*preview, QStringLiteral("print_preview.png"));
        // Ends the preview's event loop; without it the command would never return.
        preview->reject();
    });
    item("mPrintPreview")->trigger();
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(distinctColours(shot), 8);
}

TEST_F(MenuCommandsTest, ThePageOfTheShownHourGoesToTheShell) {
    open();
    // The pages lie in the area's own folder. Their names are the month and day of the listing
    // day, then two digits for the band: item 12 is 11時 and gives 04, 15 and 10.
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
    // Must outlive the registration below, since Qt keeps only a pointer to it.
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    for (const Case& c : cases) {
        window->ComboTime()->setCurrentIndex(c.comboItem);
        // The handler is called directly, as setting the index in code does not count as a choice
        // by the user and does not emit activated.
        window->ComboTimeChange(c.comboItem);
        // Emptied in every round, so the size of 1 means that this command opened exactly one
        // page.
        catcher.urls.clear();
        item("mDispHtml")->trigger();
        ASSERT_EQ(catcher.urls.size(), 1) << c.comboItem;
        EXPECT_EQ(catcher.urls[0].toLocalFile(), table + QString::fromLatin1(c.page)) << c.comboItem;
    }
    // The handler holds for the whole process; later tests that open a file address would
    // otherwise still come here.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

// Regression: 番組表を開く did nothing at all on a desktop without a handler for the page.
TEST_F(MenuCommandsTest, OpeningThePageWithoutAHandlerSaysSoInTheStatusBar) {
    open();
    // Asked for before the command, as the notice has to name exactly the file the command tried
    // to open.
    const QString page = window->pageFileToOpen();
    {
        // Lives only within these braces, so that its effect has ended when the catcher below
        // takes over the same kind of address.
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
    // The first line is the signature. Every other line is a two-digit code and a keyword in
    // CP932: 01 looks in the cast and contents, 00 in the programme name, and 99 marks a
    // listing-shift keyword.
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
    // Compared byte for byte: the export keeps the signature, the codes, the encoding and the line
    // ends as they are.
    EXPECT_EQ(exported.readAll(), list);

    // On another machine: no list yet, so the editor starts empty with its one keyword.
    QFile::remove(profile->ctx.periodicListPath);
    // The result counts the conditions only, the lines with 01 and 00. The two lines with 99 are
    // not in it.
    EXPECT_EQ(window->importPeriodicListFrom(out), 2);
    auto* editor = qobject_cast<TFormSchedule*>(window->periodicEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    ASSERT_EQ(editor->model().count(), 2);
    EXPECT_EQ(editor->model().lineText(0), QStringLiteral("出演者・内容 が ABC"));
    EXPECT_EQ(editor->model().lineText(1), QStringLiteral("番組名 が ニュース"));
    // The empty editor begins with プロ野球 in the box, so the file's first keyword is there already
    // and only サッカー is added.
    EXPECT_EQ(editor->Memo()->toPlainText(), QStringLiteral("プロ野球\nサッカー"))
        << "the listing-shift keywords join the box once each";
    EXPECT_FALSE(QFile::exists(profile->ctx.periodicListPath)) << "written only when the user saves";

    // Into the open editor again: the conditions are added once more, the keywords are there.
    EXPECT_EQ(window->importPeriodicListFrom(out), 2);
    // Conditions are not checked for duplicates: two from the first import and two from the second
    // make four, while the keyword box stays as it was.
    EXPECT_EQ(editor->model().count(), 4);
    EXPECT_EQ(editor->Memo()->toPlainText(), QStringLiteral("プロ野球\nサッカー"));

    // A file whose first line is not the signature changes nothing.
    const QString other = profile->dataPath + QStringLiteral("other.txt");
    // Differs from the signature by one blank at its end, so the line has to match exactly and is
    // not trimmed first.
    writeBytes(other, "Plumora Data File \r\n00ABC\r\n");
    EXPECT_EQ(window->importPeriodicListFrom(other), -1);
    // A missing file gives the same -1 as a wrong signature. 0 is a different answer: it would
    // mean a valid file without conditions.
    EXPECT_EQ(window->importPeriodicListFrom(profile->dataPath + QStringLiteral("missing.txt")), -1);
    EXPECT_EQ(editor->model().count(), 4);
    // Saves and closes the editor. Its deletion is carried out at once, so that periodicEditor can
    // be null further down.
    editor->ButtonOKClick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    PeriodicEntries conditions, keywords;
    ASSERT_TRUE(LoadPeriodicList(profile->ctx.periodicListPath, conditions, keywords));
    // The file now holds what the editor showed, duplicates included: four conditions and two
    // keywords.
    EXPECT_EQ(conditions.size(), 4u);
    EXPECT_EQ(keywords.size(), 2u);

    // Imported with no editor open and a bad signature, no editor opens.
    EXPECT_EQ(window->importPeriodicListFrom(other), -1);
    EXPECT_EQ(window->periodicEditor(), nullptr);
}

TEST(ImportLines, CodesAndKeywordsAsTheImportReadsThem) {
    const QString path = freshDir(QStringLiteral("imp")) + QStringLiteral("list.txt");
    // Blanks around a keyword, full-width letters, an unknown code, text in place of a code, lines
    // too short for a code, an empty line and a bare LF as line end: each line brings one oddity
    // for the reader.
    writeBytes(path, "Plumora Data File\r\n00  " + sjis("ｎｅｗｓ　") + "\r\n01x\r\n99" + sjis("野球") +
                         "\r\n98abc\r\nXYtext\r\n0\r\n\r\n7\n02two");
    const auto lines = maincmd::readImportFile(path);
    ASSERT_TRUE(lines.has_value());
    struct Want {
        int code;
        const char* keyword;
    } want[] = {{0, "NEWS"}, {1, "X"}, {99, "野球"}, {98, "ABC"}, {0, "TEXT"},
                {0, ""},     {0, ""},  {0, ""},      {2, "TWO"}};
    // Must hold before the loop, which reads want with the index of lines.
    ASSERT_EQ(lines->size(), std::size(want));
    for (size_t i = 0; i < lines->size(); ++i) {
        EXPECT_EQ((*lines)[i].code, want[i].code) << i;
        EXPECT_EQ((*lines)[i].keyword, sjisFromUtf8(want[i].keyword)) << i;
    }
    // Codes 0 and 1 are conditions, a line that does not begin with a number included.
    // Regression: a blank line or one of a code alone became an empty condition "番組名 が ".
    const auto conditions = maincmd::importedConditions(*lines);
    // Six lines have code 0 and one has code 1, but the three short or blank ones have no keyword
    // and are dropped.
    ASSERT_EQ(conditions.size(), 3u);
    EXPECT_EQ(conditions[0].keyword, "NEWS");
    EXPECT_EQ(conditions[1].keyword, "X");
    EXPECT_EQ(conditions[2].keyword, "TEXT");
    // Lines with other codes go to the keyword box: 99, 98 and also 2. ABC equals the abc in the
    // box once both are in the stored form, so the user's own spelling stays and only two lines
    // are added.
    EXPECT_EQ(maincmd::keywordTextAfterImport(QStringLiteral("abc\n"), *lines),
              QStringLiteral("abc\n野球\nTWO"))
        << "ABC is held already (compared in the stored form)";
    // An empty file has no signature, so the result is no value at all and not an empty list.
    writeBytes(path, QByteArray());
    EXPECT_FALSE(maincmd::readImportFile(path).has_value());
}

TEST_F(MenuCommandsTest, WeeklyDownloadOpensOneWindowInItsMinutes) {
    profile->editSettings([](TTVGuide& s) {
        // Days count from 1 for Sunday, so 4 is Wednesday and 5 is Thursday; 0 switches the
        // download off.
        s.AutoDLLDays = 4; // Wednesday
        s.AutoDLLTime = dt::encodeTime(23, 0);
    });
    open();
    // Sets the clock, runs the timer's handler by hand instead of waiting for it, and counts the
    // download windows among the new ones. They are closed again, so a window left open cannot be
    // the reason why the next tick opens none.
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
    // The limits are 22:59:00 and 23:04:00, both excluded: 22:59:01 is the first second that
    // counts and 23:03:59 the last.
    EXPECT_EQ(downloadsAfterTick(at(2026, 4, 15, 22, 59, 0)), 0) << "a whole minute before";

    // Not while the listing-data settings are open, even inside the minutes.
    item("mTVGuide")->trigger();
    // The settings window is a child of the main window, which is how it can be found without
    // going through the list of open windows.
    auto* settings = window->findChild<TFormDataGet*>();
    ASSERT_NE(settings, nullptr);
    // The time is already within the minutes, so only the open settings hold the download back.
    // The tick must not use up the one download either: the next one, at 22:59:30, still opens it.
    EXPECT_EQ(downloadsAfterTick(at(2026, 4, 15, 22, 59, 1)), 0);
    settings->Button2Click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(downloadsAfterTick(at(2026, 4, 15, 22, 59, 30)), 1);
    EXPECT_EQ(downloadsAfterTick(at(2026, 4, 15, 23, 1, 0)), 0) << "once per applying of the settings";
    // Applying the settings allows the download again. Without this the next line would give 0
    // because of the download already made and would say nothing about the time limit.
    window->ApplySettings();
    EXPECT_EQ(downloadsAfterTick(at(2026, 4, 15, 23, 4, 0)), 0) << "four minutes after is past";
    EXPECT_EQ(downloadsAfterTick(at(2026, 4, 15, 23, 3, 59)), 1) << "re-applied: once more";
    window->ApplySettings();
    // The settings were just applied and the time fits, so the weekday alone is what stops it.
    EXPECT_EQ(downloadsAfterTick(at(2026, 4, 16, 23, 0, 0)), 0) << "Thursday";

    // The settings dialog's weekday reaches the check before it is saved.
    item("mTVGuide")->trigger();
    settings = window->findChild<TFormDataGet*>();
    ASSERT_NE(settings, nullptr);
    // The list begins with Sunday at index 0, so index 4 is stored as day 5.
    settings->ComboWeek()->setCurrentIndex(4); // 木曜日
    settings->ButtonOKClick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->liveSettings().AutoDLLDays, 5);
    EXPECT_EQ(downloadsAfterTick(at(2026, 4, 16, 23, 0, 0)), 1);
    profile->editSettings([](TTVGuide& s) { s.AutoDLLDays = 0; });
    window->ApplySettings();
    // The time and weekday are the same as in the tick that opened a window, and the settings were
    // applied again; only the 0 makes the difference.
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
    // A comparison with Japan's time would open the download here; by the machine's own clock it
    // is only 14:00.
    EXPECT_EQ(downloadsAfterTick(at(2026, 4, 15, 23, 0, 0)), 0) << "Wednesday 23:00 in Japan, 14:00 here";
    // Thursday 8:00:30 less nine hours is Wednesday 23:00:30, within the minutes. The tick before
    // opened nothing, so the settings need not be applied again.
    EXPECT_EQ(downloadsAfterTick(at(2026, 4, 16, 8, 0, 30)), 1) << "Wednesday 23:00 here";
}

TEST_F(MenuCommandsTest, MainWindowScreenshot) {
    // At 20:15:40 these rows show every state at once: one programme is over, two are running and
    // four are still to come.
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
    // Runs one tick by hand, so the picture does not depend on whether the real timer has fired
    // yet.
    window->Timer1Timer();
    const QImage shot = saveScreenshot(*window, QStringLiteral("main_window.png"));
    EXPECT_GT(distinctColours(shot), 16);
    // The picture is measured in device pixels and the window in logical ones; the ratio makes the
    // two agree on a scaled screen.
    EXPECT_EQ(shot.size(), window->size() * window->devicePixelRatio());
}

#include "MenuCommandsTest.moc"
