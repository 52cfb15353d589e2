#include "view/frmMain.h"

#include "about/UAbout.h"
#include "data/Areas.h"
#include "data/CsvFile.h"
#include "data/DayFile.h"
#include "download/XmltvExport.h"
#include "download/frmDLL.h"
#include "download/frmGData.h"
#include "export/frmCard.h"
#include "export/frmOutLo.h"
#include "platform/AppContext.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/ErrorSink.h"
#include "platform/EventPump.h"
#include "platform/PowerNotices.h"
#include "platform/ShellOpen.h"
#include "platform/SjisText.h"
#include "platform/Tones.h"
#include "search/PeriodicList.h"
#include "search/frmApoin.h"
#include "search/frmSched.h"
#include "search/frmSearc.h"
#include "settings/qFormSet.h"
#include "ui/WindowKit.h"
#include "view/CsvReadThread.h"
#include "view/EditUndo.h"
#include "view/FontAliases.h"
#include "view/MainCommands.h"
#include "view/OpenedListing.h"
#include "view/PrintModule.h"
#include "view/StrCGrid.h"
#include "view/WindowAccessibility.h"
#include "view/frmDisp.h"
#include "view/frmHelp.h"
#include "view/frmPageSetup.h"
#include "view/frmReminders.h"
#include "view/frmTimetable.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <tuple>

namespace {

constexpr int kClockPanelMin = 165;

// Column widths are truncated; the epsilon keeps a width that was stored from
// whole pixels from losing one to rounding on the way back.
int truncatedWidth(double value) {
    // A product that comes back as 39.9999999999 gives 40, while 39.9 still gives 39.
    return static_cast<int>(std::floor(value + 1e-7));
}

} // namespace

// The fill writes through this into the listing grid.
class TFormTVS::GridTarget final : public listing::FillTarget {
public:
    // Holds only a reference to the window and lives on the stack of refreshOnce for one fill.
    explicit GridTarget(TFormTVS& w) : m_w(w) {}
    int rowCount() const override { return m_w.m_grid->RowCount(); }
    int currentRow() const override { return m_w.m_grid->Row(); }
    // A requested restart also counts as closing, so the fill stops early and RefreshListing can
    // begin its next pass.
    bool closing() const override { return m_w.m_closing || m_w.m_refreshAgain; }
    void setCell(int col, int row, const QString& text) override {
        // The bounds are read again for each write: events processed during the fill can run
        // ApplySettings, which may shrink the row count below the row being filled.
        if (row < rowCount() && col < m_w.m_grid->ColCount()) m_w.m_grid->SetCells(col, row, text);
    }
    void setCellColor(int col, int row, unsigned color) override {
        if (row < rowCount() && col < m_w.m_grid->ColCount()) m_w.m_grid->SetCellFontColor(col, row, color);
    }
    // The programme is assigned to the window's own member, so the card can still use it after
    // m_rows has been cleared for another day.
    void selectProgramme(const TPlumorale& row) override { m_w.m_selected = row; }
    void pump() override { m_w.pumpEvents(); }

private:
    TFormTVS& m_w;
};

TFormTVS::TFormTVS(AppContext& ctx, QWidget* parent) : QMainWindow(parent), m_ctx(ctx) {
    installWindowAccessibility();
    setWindowTitle(QStringLiteral("Plumora"));
    // The icon's images are read once the listing is on screen (or a second on, for a
    // window that starts minimized); the first paint does not wait for them.
    QTimer::singleShot(1000, this, &TFormTVS::setProgramIcon);
    FormCreate();
}

TFormTVS::~TFormTVS() {
    // The secondary windows go first, while this window can still take the flags they clear.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isWindow() && !qobject_cast<QMenu*>(w)) delete w;
    m_timer1.stop();
    // The sink's lambda captures this window. Left registered, it would be called on a destroyed
    // object by the next error report.
    if (m_errorSink) m_ctx.errors.remove(m_errorSink);
    // The read worker stops and joins in its destructor.
    m_reader.reset();
}

// The enum value is the array index and is not checked, so a new flag needs m_openFlags to be
// large enough for it.
bool TFormTVS::openFlag(OpenFlag flag) const {
    return m_openFlags[static_cast<size_t>(flag)];
}

void TFormTVS::setOpenFlag(OpenFlag flag, bool open) {
    m_openFlags[static_cast<size_t>(flag)] = open;
}

TTVGuide& TFormTVS::liveSettings() {
    return *m_settings;
}

QWidget* TFormTVS::periodicEditor() {
    return m_editor.data();
}

// Returns the editor already known, a new one, or a visible one found among the direct children.
// The result is null when the flag says open but no such child is visible, so callers test it.
TFormSchedule* TFormTVS::openPeriodicEditor() {
    if (!openFlag(OpenFlag::PeriodicEditor)) {
        m_editor = new TFormSchedule(m_ctx);
        m_editor->show();
    } else if (!m_editor) {
        // An editor opened without this window's help is the open one all the same.
        for (TFormSchedule* e : findChildren<TFormSchedule*>(QString(), Qt::FindDirectChildrenOnly))
            if (e->isVisible()) m_editor = e;
    }
    return m_editor.data();
}

void TFormTVS::openSearch() {
    if (openFlag(OpenFlag::Search)) return;
    (new TFormSearch(m_ctx))->show();
}

void TFormTVS::GridDblClick() {
    if (openFlag(OpenFlag::Card)) return;
    // RefreshListing processes events, so the user can close the card before it returns; the
    // QPointer is then null and the card is not touched. If a refresh was already running, the
    // call only asks for a restart and the card gets m_selected as it stands at that moment.
    QPointer<TFormCard> card = new TFormCard(m_ctx);
    card->show();
    // The card gets the programme of the current row as the refresh leaves it.
    RefreshListing();
    if (card) card->ShowProgramme(m_selected);
}

TFormTimetable* TFormTVS::openTimetable() {
    if (m_timetable) {
        m_timetable->raise();
        m_timetable->activateWindow();
        return m_timetable;
    }
    m_timetable = new TFormTimetable(m_ctx, this);
    m_timetable->show();
    return m_timetable;
}

void TFormTVS::showRowInTimetable() {
    // The row's programme as the refresh leaves it, as the card takes it.
    RefreshListing();
    if (m_selected.StartTime <= 0) return;
    const TPlumorale row = m_selected;
    if (TFormTimetable* t = openTimetable()) t->showProgramme(row, shownArea());
}

// Opens the editor if needed. Without an editor the condition is dropped silently.
void TFormTVS::AddCondition(int fieldIndex, const std::string& keyword) {
    if (TFormSchedule* editor = openPeriodicEditor()) editor->AddCondition(fieldIndex, keyword);
}

void TFormTVS::PeriodicListSaved() {
    // The new conditions colour the listing at once rather than at the next activation.
    loadPeriodicList();
    // m_loadedDay is left alone, so unless the day itself has changed the rows in memory are
    // filled again with the new conditions and no file is read.
    RefreshListing();
}

QStatusBar* TFormTVS::statusBarWidget() const {
    return statusBar();
}

QAction* TFormTVS::menuItem(const QString& objectName) const {
    return findChild<QAction*>(objectName);
}

// The message goes to a tool tip and not to a dialog, so a report made from a timer tick or inside
// a refresh does not hold it up.
void TFormTVS::ShowAppError(const QString& message) {
    m_simpleText = message;
    statusBar()->setToolTip(message);
}

// ---------------------------------------------------------------------------
// Creation

void TFormTVS::FormCreate() {
    m_errorSink = m_ctx.errors.push([this](const QString& message) { ShowAppError(message); });
    m_qFormSet1 = new TqFormSet(this, m_ctx.registry);
    m_qFormSet1->setFormName(QStringLiteral("Plumora"));
    m_qFormSet1->setTopName(QStringLiteral("Top1"));
    m_qFormSet1->setLeftName(QStringLiteral("Left1"));
    m_qFormSet1->setWidthName(QStringLiteral("Width1"));
    m_qFormSet1->setHeightName(QStringLiteral("Height1"));
    m_qFormSet1->setWindowStateName(QStringLiteral("WindowState1"));
    m_qFormSet1->setEnabled(true);
    m_settings = std::make_unique<TTVGuide>(m_ctx);
    try {
        m_settings->LoadSettings();
        loadPeriodicList();
    } catch (const std::exception&) {
        // Start with what could be read; the listing still works.
    }
    // The day files of now are read while the window is being built: the controls take as
    // long as a large day's read.
    startListingRead(listing::listingDay(m_ctx.clock.now()));
    buildControls();
    buildMenus();

    m_grid->SetColCount(areas::kGridColumnCount);
    for (int c = 0; c < areas::kGridColumnCount; ++c)
        m_grid->SetCells(c, 0, m_settings->ColValue[static_cast<size_t>(c)]);
    {
        const QSignalBlocker block(m_comboArea);
        m_comboArea->setCurrentIndex(shownArea());
    }

    m_timer1.setTimerType(Qt::PreciseTimer);
    connect(&m_timer1, &QTimer::timeout, this, &TFormTVS::Timer1Timer);
    if (m_ctx.power) {
        connect(m_ctx.power, &PowerNotices::suspendRequested, this, &TFormTVS::ApplySettings);
        connect(m_ctx.power, &PowerNotices::suspendDenied, this, &TFormTVS::ApplySettings);
        connect(m_ctx.power, &PowerNotices::resumed, this, &TFormTVS::ApplySettings);
    }

    // Lay the window out at its first size now, so that the first widths are taken
    // from the grid's real width, as a form's controls have theirs when it is created.
    layout()->activate();
    centralWidget()->layout()->activate();
    ApplyColumnWidths();
    repaint();
    ApplySettings();
    startTimer1();
}

void TFormTVS::buildControls() {
    setFont(QFont(QStringLiteral("ＭＳ Ｐゴシック")));
    resize(502, 399);
    setMinimumSize(300, 160);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* panel1 = new QWidget(central);
    panel1->setObjectName(QStringLiteral("Panel1"));
    panel1->setFixedHeight(33);
    auto* bar = new QHBoxLayout(panel1);
    bar->setContentsMargins(6, 4, 6, 4);
    auto* label1 = new QLabel(QStringLiteral("地域"), panel1);
    label1->setObjectName(QStringLiteral("Label1"));
    m_comboArea = new QComboBox(panel1);
    m_comboArea->setObjectName(QStringLiteral("ComboArea"));
    m_comboArea->setAccessibleName(QStringLiteral("表示する地域"));
    m_comboArea->addItems(areas::areaNames());
    m_comboArea->setMaxVisibleItems(20);
    auto* label2 = new QLabel(QStringLiteral("時間"), panel1);
    label2->setObjectName(QStringLiteral("Label2"));
    waitForFontConfig(); // the date's editor is the first control to measure its text
    m_dateTime1 = new QDateEdit(panel1);
    m_dateTime1->setObjectName(QStringLiteral("DateTime1"));
    m_dateTime1->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    m_dateTime1->setCalendarPopup(true);
    m_dateTime1->setDate(dt::toDate(m_ctx.clock.now()));
    m_comboTime = new QComboBox(panel1);
    m_comboTime->setObjectName(QStringLiteral("ComboTime"));
    m_comboTime->setAccessibleName(QStringLiteral("表示する時間"));
    m_comboTime->addItem(QStringLiteral("今の時間"));
    for (int h = 0; h < listing::kHourItems; ++h)
        m_comboTime->addItem(QString::number(h) + QStringLiteral("時"));
    m_comboTime->setCurrentIndex(0);
    m_comboTime->setMaxVisibleItems(28);
    label1->setBuddy(m_comboArea);
    label2->setBuddy(m_dateTime1);
    bar->addWidget(label1);
    bar->addWidget(m_comboArea);
    bar->addSpacing(8);
    bar->addWidget(label2);
    bar->addWidget(m_dateTime1);
    bar->addWidget(m_comboTime);
    bar->addStretch(1);

    m_grid = new TStrColGrid(central);
    m_grid->setObjectName(QStringLiteral("Grid"));
    m_grid->setAccessibleName(QStringLiteral("番組表"));
    m_grid->SetDefaultDrawing(false);
    m_grid->SetFixedCols(0);
    m_grid->SetFixedRows(1);
    m_grid->SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goRowSelect | goDrawFocusSelected |
                       goColSizing | goColMoving | goThumbTracking);
    m_grid->SetFocusCellFontColorEnabled(true);
    m_grid->SetLayout(tlTop);
    m_grid->SetShowHint(true);
    m_grid->viewport()->installEventFilter(this);
    m_grid->installEventFilter(this);

    column->addWidget(panel1);
    column->addWidget(m_grid, 1);
    setCentralWidget(central);

    m_panel0 = new QLabel(this);
    m_panel0->setObjectName(QStringLiteral("StatusPanel0"));
    m_panel0->setAlignment(Qt::AlignCenter);
    m_panel1 = new QLabel(this);
    m_panel1->setObjectName(QStringLiteral("StatusPanel1"));
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->setSizeGripEnabled(true);
    statusBar()->addWidget(m_panel0);
    statusBar()->addWidget(m_panel1, 1);

    connect(m_comboArea, &QComboBox::activated, this, &TFormTVS::ComboAreaChange);
    connect(m_comboTime, &QComboBox::activated, this, &TFormTVS::ComboTimeChange);
    connect(m_dateTime1, &QDateEdit::dateChanged, this, &TFormTVS::DateTime1Change);
    connect(m_grid, &TStrColGrid::Click, this, &TFormTVS::Grid1Click);
    connect(m_grid, &TStrColGrid::DblClick, this, &TFormTVS::GridDblClick);
    connect(m_grid, &TStrColGrid::ColumnMoved, this, &TFormTVS::GridColumnMoved);
}

// The object name is the key by which menuItem finds the action later. A null name leaves the item
// unnamed.
QAction* TFormTVS::addItem(QMenu* menu, const char* objectName, const QString& caption, bool enabled) {
    QAction* item = menu->addAction(caption);
    if (objectName) item->setObjectName(QString::fromLatin1(objectName));
    item->setEnabled(enabled);
    return item;
}

void TFormTVS::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    // Items whose windows are not part of this build stay disabled.
    QMenu* file = bar->addMenu(QStringLiteral("ファイル(&F)"));
    connect(addItem(file, "mOpen", QStringLiteral("開く(&O)...")), &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("開く"), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
            QStringLiteral("番組表 (*.xml *.csv);;XMLTV (*.xml);;日ファイル (*.csv);;すべてのファイル (*)"));
        if (!path.isEmpty()) openListingFile(path);
    });
    m_live = addItem(file, "mLive", QStringLiteral("現在の番組表に戻る(&L)"), false);
    connect(m_live, &QAction::triggered, this, &TFormTVS::showLiveListing);
    // The shown listing, saved where the user keeps documents unless they choose otherwise.
    for (const bool asHtml : {true, false}) {
        QAction* save = asHtml ? addItem(file, "mSaveHtml", QStringLiteral("HTMLファイルに保存"))
                               : addItem(file, "mSaveCsv", QStringLiteral("CSVファイルに保存"));
        connect(save, &QAction::triggered, this, [this, asHtml] {
            const QString suffix = asHtml ? QStringLiteral("html") : QStringLiteral("csv");
            const QString name =
                listingexport::suggestedName(areas::areaName(shownArea()), m_loadedDay, suffix);
            const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            const QString start =
                QDir(folder).exists() ? QDir(folder).filePath(name) : QDir::home().filePath(name);
            const QString path = QFileDialog::getSaveFileName(
                this, asHtml ? QStringLiteral("HTMLファイルに保存") : QStringLiteral("CSVファイルに保存"),
                start, asHtml ? QStringLiteral("HTML (*.html *.htm)") : QStringLiteral("CSV (*.csv)"));
            if (!path.isEmpty()) saveShownListing(path, asHtml);
        });
    }
    file->addSeparator();
    connect(addItem(file, "mInport", QStringLiteral("インポート(&I)...")), &QAction::triggered, this,
            &TFormTVS::ImportPeriodicList);
    connect(addItem(file, "mExport", QStringLiteral("エクスポート(&E)...")), &QAction::triggered, this,
            &TFormTVS::ExportPeriodicList);
    // The listings of the download areas and span as one XMLTV document, for the XMLTV tools.
    connect(addItem(file, "mXmltvExport", QStringLiteral("XMLTVファイルに書き出し(&V)...")),
            &QAction::triggered, this, [this] {
                const QString path = QFileDialog::getSaveFileName(
                    this, QStringLiteral("XMLTVファイルに書き出し"), QStringLiteral("plumora.xml"),
                    QStringLiteral("XMLTV (*.xml)"));
                if (path.isEmpty()) return;
                const XmltvExportChoice c = XmltvExportChoiceOf(*m_settings, m_ctx.clock.now());
                m_panel1->setText(XmltvExportSummary(
                    ExportXmltvFile(m_settings->DataPath, c.areas, c.first, c.last, path), path));
            });
    file->addSeparator();
    // Printing offers the system's printers and a PDF file; the page set-up is kept.
    connect(addItem(file, "mPrint", QStringLiteral("印刷(&P)...")), &QAction::triggered, this, [this] {
        QString why;
        if (auto* printing = printModule::printing(&why))
            printing->printWithDialog(this, loadPrintPage(m_ctx.registry), shownListing().heading,
                                      [this](QPrinter& p) { printShownListing(p); });
        else
            ShowAppError(why);
    });
    connect(addItem(file, "mPrintPreview", QStringLiteral("印刷プレビュー(&W)...")), &QAction::triggered,
            this, [this] {
                QString why;
                if (auto* printing = printModule::printing(&why))
                    printing->preview(this, loadPrintPage(m_ctx.registry),
                                      [this](QPrinter& p) { printShownListing(p); });
                else
                    ShowAppError(why);
            });
    connect(addItem(file, "mPageSetup", QStringLiteral("ページ設定(&R)...")), &QAction::triggered, this,
            [this] {
                TFormPageSetup dialog(loadPrintPage(m_ctx.registry), this);
                if (dialog.exec() != QDialog::Accepted) return;
                if (!savePrintPage(m_ctx.registry, dialog.page()))
                    ShowAppError(QStringLiteral("ページ設定を保存できません"));
            });
    file->addSeparator();
    connect(addItem(file, "mExit", QStringLiteral("終了(&X)")), &QAction::triggered, this, &QWidget::close);

    QMenu* edit = bar->addMenu(QStringLiteral("編集(&E)"));
    QAction* undo = addItem(edit, "mUndo", QStringLiteral("元に戻す(&U)"), false);
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    auto* undoFollow = new EditUndo(undo);
    connect(edit, &QMenu::aboutToShow, undoFollow, &EditUndo::refresh);
    edit->addSeparator();
    // The standard requests go to the control with the keyboard focus, when it takes them.
    for (const auto& [name, caption, slot] :
         {std::tuple{"mCut", "切り取り(&T)", "cut"}, std::tuple{"mCopy", "コピー(&C)", "copy"},
          std::tuple{"mPaste", "貼り付け(&P)", "paste"}}) {
        const char* request = slot;
        connect(addItem(edit, name, QString::fromUtf8(caption)), &QAction::triggered, this, [request] {
            QWidget* focus = QApplication::focusWidget();
            if (focus && focus->metaObject()->indexOfMethod((QByteArray(request) + "()").constData()) >= 0)
                QMetaObject::invokeMethod(focus, request);
        });
    }
    edit->addSeparator();
    connect(addItem(edit, "mFind", QStringLiteral("検索(&F)...")), &QAction::triggered, this,
            &TFormTVS::openSearch);

    QMenu* view = bar->addMenu(QStringLiteral("表示(&V)"));
    m_overTime = addItem(view, "mOverTime", QStringLiteral("はじまった番組を表示"));
    m_endTime = addItem(view, "mEndTime", QStringLiteral("終わった番組を表示"));
    m_defaultTV = addItem(view, "mDefaultTV", QStringLiteral("定期的な番組のみ表示"));
    m_allChannel = addItem(view, "mAllChannel", QStringLiteral("すべての放送局を表示"));
    for (QAction* a : {m_overTime, m_endTime, m_defaultTV, m_allChannel})
        a->setCheckable(true);
    m_overTime->setChecked(true);
    view->addSeparator();
    QAction* repaintItem = addItem(view, "mRepaint", QStringLiteral("最新の情報に更新(&R)"));
    repaintItem->setShortcut(QKeySequence(Qt::Key_F5));
    // Qt toggles a checkable item before triggered; the handlers read the new check.
    connect(m_overTime, &QAction::triggered, this,
            [this] { toggleViewOption(m_overTime, &TTVGuide::IsOverTime, TTVGuide::kOverTime); });
    connect(m_endTime, &QAction::triggered, this,
            [this] { toggleViewOption(m_endTime, &TTVGuide::IsEndTime, TTVGuide::kEndTime); });
    connect(m_defaultTV, &QAction::triggered, this,
            [this] { toggleViewOption(m_defaultTV, &TTVGuide::IsDefaultTV, TTVGuide::kDefaultTV); });
    connect(m_allChannel, &QAction::triggered, this, &TFormTVS::ApplySettings);
    connect(repaintItem, &QAction::triggered, this, &TFormTVS::ApplySettings);

    QMenu* tools = bar->addMenu(QStringLiteral("ツール(&T)"));
    m_alarm = addItem(tools, "mAlarm", QStringLiteral("アラームをセット..."), false);
    connect(m_alarm, &QAction::triggered, this, &TFormTVS::setReminderForSelected);
    connect(addItem(tools, "mAlarmList", QStringLiteral("アラームの一覧...")), &QAction::triggered, this,
            [this] { (new TFormReminders(reminderStore(), this))->show(); });
    m_notifier = new DesktopNotifier(QDBusConnection::sessionBus(), this);
    // Without a notification service the reminder shows in a window of the program's own.
    connect(m_notifier, &DesktopNotifier::failed, this,
            [this](const Reminder& r) { (new TFormReminderNotice(r, this))->show(); });
    tools->addSeparator();
    connect(addItem(tools, "mSearch", QStringLiteral("番組を検索...")), &QAction::triggered, this,
            &TFormTVS::openSearch);
    connect(addItem(tools, "mDispHtml", QStringLiteral("番組表を開く...")), &QAction::triggered, this,
            &TFormTVS::OpenPageFile);
    connect(addItem(tools, "mTimetable", QStringLiteral("タイムテーブル(&G)...")), &QAction::triggered, this,
            [this] { openTimetable(); });
    QAction* rowInTimetable = addItem(tools, "mTimetableRow", QStringLiteral("タイムテーブルで見る"));
    connect(rowInTimetable, &QAction::triggered, this, &TFormTVS::showRowInTimetable);
    // Also on the rows themselves, where the programme is chosen.
    m_grid->addAction(rowInTimetable);
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    // A scan opened here that counts as unattended leaves the open flag clear, so the
    // window itself is remembered: a second one would save every programme again.
    auto scan = std::make_shared<QPointer<QWidget>>();
    connect(addItem(tools, "mTeiki", QStringLiteral("定期的な番組を検索")), &QAction::triggered, this,
            [this, scan] {
                if (openFlag(OpenFlag::Scan) || *scan) return;
                auto* window = new TFormApp(m_ctx);
                window->setAttribute(Qt::WA_DeleteOnClose);
                *scan = window;
                window->show();
            });
    tools->addSeparator();
    connect(addItem(tools, "mDLL", QStringLiteral("TVガイドをダウンロード")), &QAction::triggered, this,
            &TFormTVS::mDLLClick);

    QMenu* settings = bar->addMenu(QStringLiteral("設定(&S)"));
    QAction* display = addItem(settings, "mDisplay", QStringLiteral("表示設定..."));
    connect(display, &QAction::triggered, this, [this] {
        if (openFlag(OpenFlag::DisplaySettings)) return;
        auto* dialog = new TFormDisp(m_ctx, this);
        dialog->show();
    });
    connect(addItem(settings, "mSchedule", QStringLiteral("定期的な番組の編集...")), &QAction::triggered,
            this, [this] { openPeriodicEditor(); });
    connect(addItem(settings, "mTVGuide", QStringLiteral("TVガイド設定...")), &QAction::triggered, this,
            &TFormTVS::mTVGuideClick);
    connect(addItem(settings, "mOutLook", QStringLiteral("OutLook設定...")), &QAction::triggered, this,
            &TFormTVS::mOutLookClick);

    QMenu* help = bar->addMenu(QStringLiteral("ヘルプ(&H)"));
    // One help window, raised again when it is open.
    auto helpWindow = std::make_shared<QPointer<TFormHelp>>();
    const auto openHelp = [this, helpWindow]() -> TFormHelp* {
        if (!*helpWindow) {
            auto* w = new TFormHelp(this);
            w->setAttribute(Qt::WA_DeleteOnClose);
            *helpWindow = w;
        }
        TFormHelp* w = *helpWindow;
        w->show();
        w->raise();
        w->activateWindow();
        return w;
    };
    connect(addItem(help, "mContents", QStringLiteral("目次(&C)")), &QAction::triggered, this,
            [openHelp] { openHelp()->showContents(); });
    connect(addItem(help, "mTopicSearch", QStringLiteral("トピックの検索(&S)...")), &QAction::triggered, this,
            [openHelp] { openHelp()->showSearch(); });
    help->addSeparator();
    connect(addItem(help, "mAbout", QStringLiteral("バージョン情報(&A)...")), &QAction::triggered, this,
            &TFormTVS::mAboutClick);
}

// ---------------------------------------------------------------------------
// Settings

int TFormTVS::shownArea() const {
    // A hand-edited registry value outside the table shows the default area.
    return areas::isValidArea(m_settings->ShowTVArea) ? m_settings->ShowTVArea : areas::kDefaultArea;
}

// Does more than read settings: it forces a re-read of the day files, a new timer interval and a
// full refresh. Called while a refresh is running, it returns after asking that one to start over.
void TFormTVS::ApplySettings() {
    m_settings->LoadSettings();
    // No listing has day 0, so the next pass reads the files again even for the same day. This is
    // how a new area or data path takes effect.
    m_loadedDay = 0;
    m_lastMinute = 0;
    applyGridSettings();
    m_overTime->setChecked(m_settings->IsOverTime);
    m_endTime->setChecked(m_settings->IsEndTime);
    m_defaultTV->setChecked(m_settings->IsDefaultTV);
    const double ms = m_settings->Delay * 1000.0;
    // Delay is in seconds: 0.5 gives 500 ms, 0.0005 gives 0, and 3,000,000 is cut to INT_MAX.
    // Negative values and NaN fail the first comparison and also give 0, which means no timer.
    m_timerInterval = ms >= 1.0 ? (ms >= INT_MAX ? INT_MAX : static_cast<int>(ms)) : 0;
    m_timer1.setInterval(m_timerInterval);
    // A QTimer with interval 0 would fire on each pass of the event loop, so zero has to stop it.
    // startTimer1 makes the same test before starting.
    if (m_timerInterval == 0) m_timer1.stop();
    RefreshListing();
    // Arms the weekly check again, since its day or time may have changed with the settings.
    // dayFilesRebuilt puts the old value back where that is not wanted.
    m_autoDownloadStarted = false;
}

void TFormTVS::dayFilesRebuilt() {
    // A run that the weekly check opened may end within its four minutes: it
    // must not open again because the listing was read anew.
    const bool started = m_autoDownloadStarted;
    ApplySettings();
    m_autoDownloadStarted = started;
}

// A font size or row height of zero or less leaves the grid's present value in place.
void TFormTVS::applyGridSettings() {
    QFont font(m_settings->FontName);
    if (m_settings->FontSize > 0) font.setPointSize(m_settings->FontSize);
    m_grid->setFont(font);
    m_grid->SetFontColor(m_settings->FontColor);
    if (m_settings->CellHeight > 0) m_grid->SetDefaultRowHeight(m_settings->CellHeight);
    // The count includes the header, so 30 shows 29 programme rows. At least 2 keeps one row below
    // the header.
    m_grid->SetRowCount(m_settings->CellMaxCount <= 2 ? 2 : m_settings->CellMaxCount);
    m_grid->SetFixedRows(1);
}

void TFormTVS::loadPeriodicList() {
    LoadPeriodicList(m_ctx.periodicListPath, m_conditions, m_keywords);
    m_matchers = listing::periodicMatchers(m_ctx.periodicListPath, m_conditions);
}

// The test of m_closing keeps a refresh that ends after FormClose from bringing the timer back to
// life.
void TFormTVS::startTimer1() {
    if (m_timerInterval > 0 && !m_closing) m_timer1.start(m_timerInterval);
}

void TFormTVS::saveOwnSettings(unsigned parts) {
    // Only what this window edits: its copy of the dialogs' values may be older than
    // what a dialog saved, and its weekly-download values may be a dialog's unsaved ones.
    try {
        m_settings->SaveSettings(parts);
    } catch (const std::exception& e) {
        m_ctx.errors.report(QString::fromUtf8(e.what()));
    }
}

void TFormTVS::toggleViewOption(QAction* item, bool TTVGuide::*field, unsigned part) {
    (*m_settings).*field = item->isChecked();
    saveOwnSettings(part);
    ApplySettings();
}

listingexport::Shown TFormTVS::shownListing() const {
    listingexport::Shown shown;
    shown.heading =
        QStringLiteral("%1 %2 %3")
            .arg(areas::areaName(shownArea()), m_dateTime1->date().toString(QStringLiteral("yyyy/MM/dd")),
                 m_comboTime->currentText());
    std::vector<int> columns;
    for (int c = 0; c < m_grid->ColCount(); ++c) {
        if (m_grid->Cells(c, 0).isEmpty()) continue;
        columns.push_back(c);
        shown.captions << m_grid->Cells(c, 0);
    }
    for (int r = 1; r < m_grid->RowCount(); ++r) {
        std::vector<listingexport::Cell> row;
        bool filled = false;
        for (const int c : columns) {
            const TSCGCellParam* p = m_grid->FindCellParam(c, r);
            row.push_back({m_grid->Cells(c, r), p ? p->FontColor() : m_grid->FontColor()});
            filled = filled || !row.back().text.isEmpty();
        }
        // The fill leaves the rows after the last programme empty.
        if (!filled) break;
        shown.rows.push_back(std::move(row));
    }
    return shown;
}

bool TFormTVS::saveShownListing(const QString& path, bool asHtml) {
    const listingexport::Shown shown = shownListing();
    QString error;
    if (listingexport::writeFile(path, asHtml ? listingexport::html(shown) : listingexport::csv(shown),
                                 error))
        return true;
    ShowAppError(error);
    return false;
}

bool TFormTVS::openListingFile(const QString& path) {
    auto opened = std::make_unique<OpenedListing>();
    QString error;
    if (!opened->open(
            path, shownArea(), m_ctx.clock.now(), [this] { pumpEvents(); }, error)) {
        ShowAppError(error);
        return false;
    }
    m_opened = std::move(opened);
    m_openedArea = shownArea();
    m_live->setEnabled(true);
    setWindowTitle(QStringLiteral("Plumora - %1 (%2日分、読み取り専用)")
                       .arg(m_opened->fileName())
                       .arg(m_opened->dayCount()));
    // The file's first listing day from its start (2時), whatever the clock says.
    m_loadedDay = 0;
    m_comboTime->setCurrentIndex(3);
    {
        const QSignalBlocker block(m_dateTime1);
        m_dateTime1->setDate(dt::toDate(m_opened->firstDay()));
    }
    RefreshListing();
    return true;
}

void TFormTVS::showLiveListing() {
    if (!m_opened) return;
    m_opened.reset();
    m_live->setEnabled(false);
    setWindowTitle(QStringLiteral("Plumora"));
    m_comboTime->setCurrentIndex(0);
    m_loadedDay = 0;
    RefreshListing();
}

ReminderStore TFormTVS::reminderStore() const {
    return ReminderStore(QDir(m_settings->DataPath).filePath(QStringLiteral("reminders.txt")));
}

bool TFormTVS::setReminderForSelected() {
    if (m_selected.Title.empty()) return false;
    const Reminder r{sjisToQString(m_selected.Station), m_selected.StartTime, sjisToQString(m_selected.Title),
                     std::max(0, m_settings->AlarmTime)};
    QString error;
    if (!reminderStore().add(r, error)) {
        ShowAppError(error);
        return false;
    }
    m_panel0->setText(QStringLiteral("アラームをセットしました: %1 %2").arg(r.summary(), r.title));
    return true;
}

void TFormTVS::showDueReminders() {
    QString error;
    for (const Reminder& r : reminderStore().takeDue(m_ctx.clock.now(), error)) {
        m_notifier->notify(r);
        if (m_ctx.tones) m_ctx.tones->playCompletion();
    }
    if (!error.isEmpty()) ShowAppError(error);
}

void TFormTVS::printShownListing(QPrinter& printer) {
    // The grid's font, so Japanese prints with the font it is shown in.
    QString why;
    auto* printing = printModule::printing(&why);
    if (!printing) {
        ShowAppError(why);
        return;
    }
    const QString unwritten = printing->print(listingexport::html(shownListing()), m_grid->font(), printer);
    if (!unwritten.isEmpty()) ShowAppError(QStringLiteral("「%1」に印刷できません").arg(unwritten));
}

// Uses the day whose listing was last loaded, not the date field, and the band that holds the
// chosen time.
QString TFormTVS::pageFileToOpen() {
    const double t = listing::pageTime(m_comboTime->currentIndex(), m_ctx.clock.now());
    return areas::pageFile(m_settings->DataPath, shownArea(), m_loadedDay, areas::bandIndexOf(t));
}

void TFormTVS::OpenPageFile() {
    // The shell reports a missing page itself; a desktop without a handler would
    // otherwise leave the user with nothing at all. The clock's panels come back after
    // a minute.
    const QString path = pageFileToOpen();
    if (shellOpenFile(path))
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(noShellHandlerMessage(QStringLiteral("番組表"), QUrl::fromLocalFile(path)),
                                 60 * 1000);
}

bool TFormTVS::exportPeriodicListTo(const QString& path) {
    return maincmd::exportPeriodicList(m_ctx.periodicListPath, path);
}

void TFormTVS::ExportPeriodicList() {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.setNameFilter(QStringLiteral("Text File (*.txt)"));
    dialog.setDirectory(m_ctx.defaultDataPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // A file that cannot be written is passed over without a message.
    exportPeriodicListTo(dialog.selectedFiles().constFirst());
}

void TFormTVS::ImportPeriodicList() {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("Text File (*.txt)"), QStringLiteral("All Files (*)")});
    dialog.setDirectory(m_ctx.defaultDataPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    importPeriodicListFrom(dialog.selectedFiles().constFirst());
}

int TFormTVS::importPeriodicListFrom(const QString& path) {
    const auto lines = maincmd::readImportFile(path);
    if (!lines) return -1;
    // The editor opens even when the file holds no condition, so the user sees the list.
    TFormSchedule* editor = openPeriodicEditor();
    const std::vector<maincmd::ImportLine> conditions = maincmd::importedConditions(*lines);
    for (const maincmd::ImportLine& c : conditions)
        AddCondition(c.code, c.keyword);
    if (editor) editor->SetLastRules(maincmd::importedRules(path, conditions));
    // The listing-shift keywords join the editor's keyword box, as the list file would file them.
    if (editor) {
        const QString text = maincmd::keywordTextAfterImport(editor->Memo()->toPlainText(), *lines);
        if (text != editor->Memo()->toPlainText()) editor->Memo()->setPlainText(text);
    }
    return static_cast<int>(conditions.size());
}

void TFormTVS::mDLLClick() {
    openOnce(*this, OpenFlag::Download, [this] {
        auto* run = new TFormDLL(m_ctx);
        run->setAttribute(Qt::WA_DeleteOnClose);
        return run;
    });
}

void TFormTVS::mTVGuideClick() {
    openOnce(*this, OpenFlag::DataSettings, [this] { return new TFormDataGet(m_ctx, this); });
}

void TFormTVS::mOutLookClick() {
    openOnce(*this, OpenFlag::ExportSettings, [this] { return new TFormOutLook(m_ctx, this); });
    m_simpleText.clear();
    statusBar()->clearMessage();
}

void TFormTVS::mAboutClick() {
    openOnce(*this, OpenFlag::About, [this] { return new TAboutForm(m_ctx, this); });
}

// ---------------------------------------------------------------------------
// The listing

void TFormTVS::pumpEvents() {
    if (!pumpDue(m_pumpClock)) return;
    processPendingEvents();
    m_pumpClock.start();
}

// On return the listing need not be up to date: a nested call leaves the work to the refresh
// further up the stack.
void TFormTVS::RefreshListing() {
    // Events are processed inside a refresh, so a command can ask for another one
    // meanwhile: the running refresh stops at its next line and starts over.
    if (m_inRefresh) {
        m_refreshAgain = true;
        return;
    }
    m_inRefresh = true;
    try {
        do {
            // Cleared before the pass, not after it, so that a request arriving during the pass is
            // seen by the loop condition.
            m_refreshAgain = false;
            refreshOnce();
        } while (m_refreshAgain && !m_closing);
    } catch (const std::exception& e) {
        // The rows filled so far stay; the listing goes on at the next tick.
        m_ctx.errors.report(QString::fromUtf8(e.what()));
        // refreshOnce stops the timer first, so after an exception it must be started here or no
        // further tick would come.
        startTimer1();
    }
    // Also reached after a caught exception. Left set, the flag would turn each later refresh into
    // a request that nobody carries out.
    m_inRefresh = false;
}

void TFormTVS::refreshOnce() {
    m_timer1.stop();
    const double now = m_ctx.clock.now();
    const int item = m_comboTime->currentIndex();
    if (item <= 0) {
        const QSignalBlocker block(m_dateTime1);
        m_dateTime1->setDate(dt::toDate(now));
    }
    const double t = listing::referenceTime(item, now, dt::fromDate(m_dateTime1->date()));
    const double day = listing::listingDay(t);
    if (day != m_loadedDay) loadListingDay(day, fillOptions(t));
    if (m_closing || m_refreshAgain) return;
    const listing::FillOptions options = fillOptions(t);
    if (m_firstRowsOnly && (m_reader->rowsDone() || !firstRowsServe(options))) {
        // Another time, filter or row count needs every row: wait for the rest of the read.
        if (!m_reader->rowsDone() && !waitForReader(ReadPhase::Rows)) return;
        takeAllRows();
    }

    GridTarget target(*this);
    const int r = listing::fill(m_rows, options, target);
    if (m_closing) return;
    clearRowsFrom(r);
    UpdateGridHint();
    startTimer1();
}

void TFormTVS::loadListingDay(double day, const listing::FillOptions& options) {
    m_panel0->setText(QStringLiteral("TVガイドの読み込み中..."));
    processPendingEvents();
    m_loadedDay = day;
    m_rows.clear();
    m_firstRowsOnly = false;
    // A read started for this very day while the window was built is taken as it is;
    // any other read starts anew, so a file rewritten since is read as it now stands.
    if (!m_readerPrefetched || !m_reader || m_reader->dayPath() != dayFilePath(day)) startListingRead(day);
    m_readerPrefetched = false;
    if (m_reader) {
        if (!waitForReader(ReadPhase::Lines)) return;
        if (!m_reader->dayError().isEmpty()) m_ctx.errors.report(m_reader->dayError());
        if (m_reader->hasBytes()) {
            // The first fill needs only the rows around the reference time; the worker reads
            // the rest meanwhile.
            m_firstRowCount = m_grid->RowCount();
            m_rows = listing::reachedRows(
                m_reader->dayBytes(),
                [this]() -> std::optional<std::string_view> {
                    if (!waitForReader(ReadPhase::Next)) return std::nullopt;
                    return m_reader->nextBytes();
                },
                options, m_firstRowCount);
            m_firstOptions = options;
            m_firstRowsOnly = true;
        } else {
            m_rows = m_reader->takeRows();
        }
    }
    if (m_closing) return;
    m_panel0->setText(QString());
}

QString TFormTVS::dayFilePath(double day) const {
    const QString dataPath = m_opened ? m_opened->dataPath() : m_settings->DataPath;
    return areas::dayFile(dataPath, m_opened ? m_openedArea : shownArea(), day);
}

void TFormTVS::startListingRead(double day) {
    m_reader.reset();
    m_readerPrefetched = false;
    const QString f = dayFilePath(day);
    if (!QFileInfo(f).isFile()) return;
    const QString g = dayFilePath(day + 1);
    m_reader = std::make_unique<TListingReadThread>(f, QFileInfo(g).isFile() ? g : QString());
    TListingReadThread* reader = m_reader.get();
    connect(reader, &TListingReadThread::nextRead, this, [this, reader] {
        if (!reader->nextError().isEmpty()) m_ctx.errors.report(reader->nextError());
    });
    m_reader->start(QThread::LowestPriority);
    m_readerPrefetched = true;
}

bool TFormTVS::waitForReader(ReadPhase phase) {
    const auto done = [this, phase] {
        return phase == ReadPhase::Lines  ? m_reader->linesDone()
               : phase == ReadPhase::Next ? m_reader->nextDone()
                                          : m_reader->rowsDone();
    };
    QEventLoop loop;
    m_readLoop = &loop;
    // The worker's flags decide; its signals only end the wait for a look at them.
    const auto wake = [this] {
        if (m_readLoop) m_readLoop->quit();
    };
    const QMetaObject::Connection lines = connect(m_reader.get(), &TListingReadThread::linesRead, this, wake);
    const QMetaObject::Connection next = connect(m_reader.get(), &TListingReadThread::nextRead, this, wake);
    const QMetaObject::Connection rows = connect(m_reader.get(), &TListingReadThread::rowsRead, this, wake);
    if (!m_reader->isRunning() && !m_reader->isFinished()) m_reader->start(QThread::LowestPriority);
    m_reading = true;
    while (!done() && !m_closing)
        loop.exec();
    m_reading = false;
    m_readLoop = nullptr;
    disconnect(lines);
    disconnect(next);
    disconnect(rows);
    // Closing ends the wait at once; the worker stops when the window goes.
    return !m_closing;
}

void TFormTVS::takeAllRows() {
    m_rows = m_reader->takeRows();
    m_firstRowsOnly = false;
}

bool TFormTVS::firstRowsServe(const listing::FillOptions& o) const {
    const listing::FillOptions& f = m_firstOptions;
    return o.reference == f.reference && o.isOverTime == f.isOverTime && o.isEndTime == f.isEndTime &&
           o.isDefaultTV == f.isDefaultTV && o.hidden == f.hidden && o.conditions == f.conditions &&
           o.matchers == f.matchers && o.area == f.area && m_grid->RowCount() == m_firstRowCount;
}

int TFormTVS::loadedLineCount() {
    if (m_firstRowsOnly && (m_reader->rowsDone() || waitForReader(ReadPhase::Rows))) takeAllRows();
    return static_cast<int>(m_rows.size());
}

listing::FillOptions TFormTVS::fillOptions(double reference) const {
    listing::FillOptions o;
    o.reference = reference;
    o.isOverTime = m_settings->IsOverTime;
    o.isEndTime = m_settings->IsEndTime;
    o.isDefaultTV = m_settings->IsDefaultTV;
    for (int c = 0; c < m_grid->ColCount(); ++c)
        o.columns.push_back(listing::columnOf(m_grid->Cells(c, 0)));
    if (!m_allChannel->isChecked())
        for (const QString& s : m_settings->DelChannel)
            o.hidden.push_back(qStringToSjis(s));
    o.conditions = m_conditions;
    o.matchers = m_matchers;
    o.area = shownArea();
    o.fontColor = m_settings->FontColor;
    o.fontColor2 = m_settings->FontColor2;
    o.fontColor3 = m_settings->FontColor3;
    o.fontColor4 = m_settings->FontColor4;
    return o;
}

// Writes only to cells that hold text, which spares the grid needless updates. If the fill reached
// the last row, nothing happens.
void TFormTVS::clearRowsFrom(int row) {
    for (int r = row; r < m_grid->RowCount(); ++r)
        for (int c = 0; c < m_grid->ColCount(); ++c)
            if (!m_grid->Cells(c, r).isEmpty()) m_grid->SetCells(c, r, QString());
}

// The tool tip is the Detail text of the current row, wherever that column has been moved. It is
// set again after a refresh because the same row may then hold another programme.
void TFormTVS::UpdateGridHint() {
    for (int c = 0; c < m_grid->ColCount(); ++c) {
        if (listing::columnOf(m_grid->Cells(c, 0)) == listing::Column::Detail) {
            m_grid->setToolTip(m_grid->Cells(c, m_grid->Row()));
            return;
        }
    }
    m_grid->setToolTip(QString());
}

// ---------------------------------------------------------------------------
// Events

void TFormTVS::Timer1Timer() {
    const double now = m_ctx.clock.now();
    m_panel1->setText(dt::longDateJa(now) + QLatin1Char('(') + dt::weekdayShortJa(now) +
                      QStringLiteral(") ") + dt::longTimeJa(now));
    // The weekly download is about when the user's machine runs: its own weekday and time.
    checkAutoDownload(m_ctx.clock.machineNow());
    showDueReminders();
    const int minute = dt::minuteOf(now);
    if (minute != m_lastMinute) {
        m_lastMinute = minute;
        RefreshListing();
    }
    // A reminder is for a programme still to start.
    if (m_alarm) m_alarm->setEnabled(!m_selected.Title.empty() && m_selected.StartTime > now);
}

void TFormTVS::checkAutoDownload(double machineNow) {
    // Minutes truncated toward zero: from just after one minute before the set
    // time (22:59:00.4 for 23:00) until four minutes after it.
    const long long m =
        listing::minutesTruncated(dt::timeOf(m_settings->AutoDLLTime), dt::timeOf(machineNow));
    if (m_autoDownloadStarted || openFlag(OpenFlag::DataSettings)) return;
    if (dt::dayOfWeek(machineNow) != m_settings->AutoDLLDays || m < 0 || m > 3) return;
    mDLLClick();
    m_autoDownloadStarted = true;
}

void TFormTVS::ComboAreaChange(int index) {
    m_settings->ShowTVArea = index;
    saveOwnSettings(TTVGuide::kShownArea);
    ApplySettings();
}

void TFormTVS::ComboTimeChange(int) {
    ApplySettings();
}

void TFormTVS::DateTime1Change() {
    // A new date shows at once rather than at the next minute.
    if (!m_inRefresh) RefreshListing();
}

void TFormTVS::GridColumnMoved() {
    m_settings->LoadSettings();
    StoreColumns();
    saveOwnSettings(TTVGuide::kColumns);
}

void TFormTVS::Grid1Click() {
    UpdateGridHint();
}

// Activating this window while one of these dialogs is open only marks a reload. The first
// activation after they have closed carries it out. The grid is not refreshed here, so the new
// values show at the next refresh.
void TFormTVS::FormActivate() {
    const bool dialogOpen = openFlag(OpenFlag::Search) || openFlag(OpenFlag::PeriodicEditor) ||
                            openFlag(OpenFlag::ExportSettings) || openFlag(OpenFlag::DisplaySettings);
    if (dialogOpen) m_reloadPending = true;
    if (m_reloadPending && !dialogOpen) {
        m_settings->LoadSettings();
        loadPeriodicList();
        m_reloadPending = false;
    }
}

int TFormTVS::gridWidth() const {
    // The width the columns share: inside the frame, less the vertical scroll bar, so
    // that the status and end columns stay in view once the rows need scrolling.
    const int frame = m_grid->width() - m_grid->contentsRect().width();
    // A grid 502 wide with a frame of 2 and a scroll bar of 17 gives 483. The minimum of 1 keeps
    // the division in StoreColumns valid.
    return std::max(1, m_grid->width() - frame - m_grid->verticalScrollBar()->sizeHint().width());
}

void TFormTVS::StoreColumns() {
    // Before the first paint the grid does not yet have the user's widths, and storing them would
    // overwrite the saved layout.
    if (!m_painted) return;
    const int width = gridWidth();
    for (int c = 0; c < m_grid->ColCount() && c < 6; ++c) {
        // Widths are filed under the caption and not under the position, so a width stays with its
        // column when it is moved. A caption that is not recognised is skipped.
        const int j = listing::captionIndex(m_grid->Cells(c, 0));
        if (j >= 0 && width > 0)
            m_settings->ColWidth[static_cast<size_t>(j)] = m_grid->ColWidths(c) * 100.0 / width;
    }
    // The order of the columns is kept as the list of captions, from which FormCreate fills the
    // header.
    for (int c = 0; c < m_grid->ColCount() && c < 6; ++c)
        m_settings->ColValue[static_cast<size_t>(c)] = m_grid->Cells(c, 0);
}

void TFormTVS::ApplyColumnWidths(bool pumpFirst) {
    // Lets waiting layout changes take effect before the grid is measured. showEvent passes false
    // because no events may run there.
    if (pumpFirst) processPendingEvents();
    StoreColumns();
    const int width = gridWidth();
    // Percentages become whole pixels: 20 percent of 483 is 96.6 and gives 96.
    for (int c = 0; c < m_grid->ColCount(); ++c) {
        const int j = listing::captionIndex(m_grid->Cells(c, 0));
        if (j >= 0)
            m_grid->SetColWidths(
                c, truncatedWidth(width * m_settings->ColWidth[static_cast<size_t>(j)] / 100.0));
    }
}

void TFormTVS::FormResize() {
    m_grid->SetFixedRows(1);
    // No minute equals -1, so the next tick refreshes the listing even within the same minute.
    m_lastMinute = -1;
    ApplyColumnWidths();
}

void TFormTVS::FormClose() {
    m_closing = true;
    m_timer1.stop();
    if (m_readLoop) m_readLoop->quit();
    loadSettingsOrDefaults(*m_settings);
    m_settings->ShowTVArea = m_comboArea->currentIndex();
    m_settings->IsOverTime = m_overTime->isChecked();
    StoreColumns();
    saveOwnSettings(TTVGuide::kShownArea | TTVGuide::kOverTime | TTVGuide::kColumns);
}

void TFormTVS::markPainted() {
    if (m_painted) return;
    m_painted = true;
    QMetaObject::invokeMethod(this, &TFormTVS::setProgramIcon, Qt::QueuedConnection);
    emit firstPaint();
}

void TFormTVS::setProgramIcon() {
    if (m_iconSet) return;
    m_iconSet = true;
    setWindowIcon(programIcon());
}

void TFormTVS::closeEvent(QCloseEvent* event) {
    // A further close event must not save the settings again.
    if (!m_closing) FormClose();
    QMainWindow::closeEvent(event);
}

void TFormTVS::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    const int barWidth = statusBar()->width();
    // A bar of 502 pixels leaves 337 for the messages. At 165 or less the panel keeps its last
    // width, since the result would be zero or negative.
    if (barWidth > kClockPanelMin) m_panel0->setFixedWidth(barWidth - kClockPanelMin);
}

void TFormTVS::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // When the window is hidden and shown again, the columns keep their present widths.
    if (m_shownOnce) return;
    m_shownOnce = true;
    // The placement has just been restored: take the first widths from the size the
    // window opens with, before anything is painted (no events may run inside a show).
    layout()->activate();
    centralWidget()->layout()->activate();
    ApplyColumnWidths(false);
}

void TFormTVS::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    markPainted();
}

void TFormTVS::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Qt sends this change on losing activation too, so isActiveWindow picks out the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_settings) FormActivate();
}

// The start-up benchmark runs the installed program as a user starts it and needs the moment
// the listing is first on screen: with PLUMORA_PAINT_PROBE set, the first paint of a filled
// grid prints the wall clock (nanoseconds since the epoch) and ends the run.
static void paintProbe() {
    static const bool wanted = !qEnvironmentVariableIsEmpty("PLUMORA_PAINT_PROBE");
    static bool done = false;
    if (!wanted || done) return;
    done = true;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    std::printf("first-paint %lld\n", static_cast<long long>(ns));
    std::fflush(stdout);
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool TFormTVS::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && m_grid && watched == m_grid->viewport()) {
        markPainted();
        if (m_loadedDay != 0 && !m_inRefresh) paintProbe();
    }
    // The columns follow the grid's own width, which the layout sets after the window's resize.
    // Run after the event, since the resize handler processes pending events itself.
    if (event->type() == QEvent::Resize && watched == m_grid && m_settings && !m_resizePending) {
        m_resizePending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_resizePending = false;
                FormResize();
            },
            Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}
