/*
 * Builds the search window, runs a listing search on the GUI thread and hands single results or
 * the whole grid on to cards, the calendar and the periodic list. A search is a snapshot of the
 * controls: hits come back through callbacks, wait in m_pending and reach the table in batches
 * when events are pumped. Because events run in the middle of a search, a second click or a close
 * only raises m_restart or m_cancel, which the search polls. The Busy count keeps the window alive
 * until such a handler has returned. Text is Shift-JIS in the search data and QString in the
 * controls, converted on the way in and out.
 */
#include "search/frmSearc.h"

#include "data/Areas.h"
#include "data/DayFile.h"
#include "data/qJpEdit.h"
#include "data/qNString.h"
#include "export/QorOutlookAppointment.h"
#include "export/SaveProgramme.h"
#include "export/frmCard.h"
#include "platform/AppContext.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/ErrorSink.h"
#include "platform/EventPump.h"
#include "platform/ShellOpen.h"
#include "platform/SjisText.h"
#include "platform/Tones.h"
#include "search/frmRule.h"
#include "search/frmSched.h"
#include "settings/qFormSet.h"
#include "ui/WindowKit.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <stdexcept>

namespace {

// The captions, the width tables, the fields of flushResults and the column numbers in
// programmeOfRow all follow this one order: start, station, title, detail, end. A change to one
// needs the same change in the others.
constexpr int kColumns = 5;
// The least widths; the times and the station widen to what the real font needs
// for their text. Title and detail are free text: fitting them would push the end
// time out of the window, so they keep their width until the user drags it.
constexpr int kColumnWidths[kColumns] = {73, 89, 134, 246, 73};
constexpr bool kFitsContent[kColumns] = {true, true, false, false, true};

// Built once and used twice: as the header labels and as row 0 of gridCell.
const QStringList& captions() {
    static const QStringList c{QStringLiteral("時間"), QStringLiteral("テレビ局"), QStringLiteral("番組名"),
                               QStringLiteral("出演者・内容"), QStringLiteral("終了時間")};
    return c;
}

double today(Clock& clock) {
    return dt::dateOf(clock.now());
}

double pickerDay(const QDateEdit* picker) {
    return dt::fromDate(picker->date());
}

// The signals of the picker are held back while the code sets the date, so that only a change by
// the user is announced.
void setPicker(QDateEdit* picker, double day) {
    const QSignalBlocker block(picker);
    picker->setDate(dt::toDate(day));
}

QDateEdit* makePicker(const char* name, QWidget* parent) {
    auto* picker = new QDateEdit(parent);
    picker->setObjectName(QString::fromLatin1(name));
    picker->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    picker->setCalendarPopup(true);
    return picker;
}

QString unreadableTimeMessage(const std::string& text) {
    return QStringLiteral("'%1' は正しい日付と時刻ではありません").arg(sjisToQString(text));
}

} // namespace

// Counts a handler that processes events, so that a window closed meanwhile goes only
// once the handler has returned.
class TFormSearch::Busy {
public:
    // The count nests. If a save is started while a search pumps events, it goes to 2; a window
    // closed then stays through the drop to 1, and the drop to 0 posts the delete. deleteLater
    // rather than delete, since the handler's callers may still be using the window.
    explicit Busy(TFormSearch& w) : m_w(w) { ++m_w.m_busy; }
    ~Busy() {
        if (--m_w.m_busy == 0 && m_w.m_deleteWhenIdle) m_w.deleteLater();
    }

private:
    TFormSearch& m_w;
};

// Without a parent given, the main window becomes the owner; Qt::Window keeps this a window of its
// own all the same. buildControls has to come first, because FormCreate fills the controls it
// makes.
TFormSearch::TFormSearch(AppContext& ctx, QWidget* parent)
    : QWidget(parent ? parent : mainWindowWidget(ctx), Qt::Window), m_ctx(ctx),
      m_flag(ctx.mainWindow, OpenFlag::Search) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("TVガイド検索"));
    buildControls();
    FormCreate();
}

TFormSearch::~TFormSearch() {
    m_cancel = true;
}

// The search goes through all descendants, so buttons inside the group boxes are found too. An
// unknown name gives null.
QPushButton* TFormSearch::button(const QString& objectName) const {
    return findChild<QPushButton*>(objectName);
}

// Makes and wires the controls but puts no stored values in them; that is left to FormCreate. Each
// control has a Qt parent, which deletes it.
void TFormSearch::buildControls() {
    auto* areaGroup = new QGroupBox(QStringLiteral("地域"), this);
    m_comboArea = new QComboBox(areaGroup);
    m_comboArea->setObjectName(QStringLiteral("ComboArea"));
    m_comboArea->setAccessibleName(QStringLiteral("地域"));
    m_comboArea->setMaxVisibleItems(20);
    auto* areaBox = new QHBoxLayout(areaGroup);
    areaBox->addWidget(m_comboArea);

    auto* openGroup = new QGroupBox(QStringLiteral("番組表を開く"), this);
    openGroup->setToolTip(QStringLiteral("ブラウザでTVガイドを表示します"));
    m_dateTimeSearch = makePicker("DateTimeSearch", openGroup);
    m_comboBoxTime = new QComboBox(openGroup);
    m_comboBoxTime->setObjectName(QStringLiteral("ComboBoxTime"));
    m_dateTimeSearch->setAccessibleName(QStringLiteral("開く番組表の日付"));
    m_comboBoxTime->setAccessibleName(QStringLiteral("開く番組表の時間"));
    QPushButton* open = addButton("ButtonOpen", QStringLiteral("開く"), QString(), openGroup);
    auto* openBox = new QHBoxLayout(openGroup);
    openBox->addWidget(m_dateTimeSearch);
    openBox->addWidget(m_comboBoxTime);
    openBox->addWidget(open);

    auto* searchGroup = new QGroupBox(QStringLiteral("番組表の検索"), this);
    searchGroup->setToolTip(QStringLiteral("TVガイドデータを検索します"));
    m_dateTimeStart = makePicker("DateTimeStart", searchGroup);
    m_dateTimeEnd = makePicker("DateTimeEnd", searchGroup);
    m_comboSearch = new QComboBox(searchGroup);
    m_comboSearch->setObjectName(QStringLiteral("ComboSearch"));
    m_dateTimeStart->setAccessibleName(QStringLiteral("検索する最初の日"));
    m_dateTimeEnd->setAccessibleName(QStringLiteral("検索する最後の日"));
    m_comboSearch->setAccessibleName(QStringLiteral("検索する項目"));
    m_editSearch = new TqJpEdit(searchGroup);
    m_editSearch->setObjectName(QStringLiteral("EditSearch"));
    m_editSearch->setAccessibleName(QStringLiteral("検索する文字"));
    m_editSearch->setTextType(TqJpEditType::UniCase);
    m_editSearch->setAttribute(Qt::WA_InputMethodEnabled, true);
    QPushButton* search = addButton("ButtonSearch", QStringLiteral("検索"), QString(), searchGroup);
    auto* searchBox = new QGridLayout(searchGroup);
    searchBox->addWidget(m_dateTimeStart, 0, 0);
    searchBox->addWidget(new QLabel(QStringLiteral("～"), searchGroup), 0, 1);
    searchBox->addWidget(m_dateTimeEnd, 0, 2);
    searchBox->addWidget(new QLabel(QStringLiteral("を検索"), searchGroup), 0, 3);
    searchBox->addWidget(m_comboSearch, 1, 0);
    searchBox->addWidget(new QLabel(QStringLiteral("に"), searchGroup), 1, 1);
    searchBox->addWidget(m_editSearch, 1, 2);
    searchBox->addWidget(new QLabel(QStringLiteral("を含む"), searchGroup), 1, 3);
    searchBox->addWidget(search, 1, 4);
    searchBox->setColumnStretch(2, 1);
    // The extended search, off unless asked for: the plain search stays as it is.
    m_checkExtended = new QCheckBox(QStringLiteral("詳細な条件で検索"), searchGroup);
    m_checkExtended->setObjectName(QStringLiteral("CheckExtended"));
    // Stays disabled until setExtendedRule receives a rule that is not plain, as there is nothing
    // to switch on before that.
    m_checkExtended->setEnabled(false);
    QPushButton* rule =
        addButton("ButtonRule", QStringLiteral("詳細..."),
                  QStringLiteral("語・放送局・曜日・時間帯などの条件を加えます"), searchGroup);
    searchBox->addWidget(m_checkExtended, 2, 0, 1, 3);
    searchBox->addWidget(rule, 2, 4);
    connect(rule, &QPushButton::clicked, this, &TFormSearch::ButtonRuleClick);

    m_fetchGrid = new QTableWidget(this);
    m_fetchGrid->setObjectName(QStringLiteral("FetchGrid"));
    m_fetchGrid->setAccessibleName(QStringLiteral("検索結果"));
    m_fetchGrid->setColumnCount(kColumns);
    m_fetchGrid->setHorizontalHeaderLabels(captions());
    m_fetchGrid->verticalHeader()->hide();
    m_fetchGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_fetchGrid->verticalHeader()->setDefaultSectionSize(16);
    m_fetchGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_fetchGrid->horizontalHeader()->setHighlightSections(false);
    // The least widths go in first, since fitColumns only widens what it finds.
    for (int c = 0; c < kColumns; ++c)
        m_fetchGrid->setColumnWidth(c, kColumnWidths[c]);
    fitColumns();
    m_fetchGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at a time, because the click handlers work from the single current row.
    m_fetchGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_fetchGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_fetchGrid->setWordWrap(false);

    m_progressBar1 = new QProgressBar(this);
    m_progressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    m_progressBar1->setAccessibleName(QStringLiteral("検索の進み具合"));
    m_progressBar1->setRange(0, 100);
    m_progressBar1->setValue(0);
    m_progressBar1->setTextVisible(false);
    m_progressBar1->setFixedHeight(16);
    QPushButton* schedule = addButton("ButtonScedule", QStringLiteral("定期的な番組へ保存"),
                                      QStringLiteral("検索条件を定期的な番組に保存します"), this);
    QPushButton* outlook = addButton("ButtonOutlook", QStringLiteral("予定表へ保存"),
                                     QStringLiteral("すべての検索結果を予定表に保存します"), this);
    QPushButton* close = addButton("ButtonClose", QStringLiteral("閉じる"), QString(), this);

    auto* top = new QHBoxLayout;
    top->addWidget(areaGroup);
    top->addWidget(openGroup, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_progressBar1, 1);
    bottom->addWidget(schedule);
    bottom->addWidget(outlook);
    bottom->addWidget(close);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(8, 8, 8, 8);
    page->addLayout(top);
    page->addWidget(searchGroup);
    page->addWidget(m_fetchGrid, 1);
    page->addLayout(bottom);
    // Wide enough at first for every column as the font makes them, the end time too.
    int columns = 0;
    for (int c = 0; c < kColumns; ++c)
        columns += m_fetchGrid->columnWidth(c);
    // Room for both frame edges and a vertical scroll bar, so that the end time is still visible
    // once the results need scrolling.
    const int inside = columns + 2 * m_fetchGrid->frameWidth() +
                       m_fetchGrid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_fetchGrid);
    // At the least widths, 615 together, with a frame of 1 and a scroll bar of 16, this is 615 + 2
    // + 16 + 16 for the margins = 649, so the floor of 660 applies. A wider font passes the floor
    // and widens the window.
    resize(std::max(660, inside + page->contentsMargins().left() + page->contentsMargins().right()), 440);

    connect(open, &QPushButton::clicked, this, &TFormSearch::ButtonOpenClick);
    connect(search, &QPushButton::clicked, this, &TFormSearch::ButtonSearchClick);
    connect(m_editSearch, &QLineEdit::returnPressed, this, &TFormSearch::ButtonSearchClick);
    connect(schedule, &QPushButton::clicked, this, &TFormSearch::ButtonSceduleClick);
    connect(outlook, &QPushButton::clicked, this, &TFormSearch::ButtonOutlookClick);
    connect(close, &QPushButton::clicked, this, &TFormSearch::ButtonCloseClick);
    // activated comes only from a choice by the user, not from setCurrentIndex in code.
    connect(m_comboArea, &QComboBox::activated, this, &TFormSearch::ComboAreaChange);
    connect(m_fetchGrid, &QTableWidget::itemSelectionChanged, this, &TFormSearch::FetchGridClick);
    connect(m_fetchGrid, &QTableWidget::cellDoubleClicked, this, [this] { FetchGridDblClick(); });

    m_qFormSet1 = new TqFormSet(this, m_ctx.registry);
    m_qFormSet1->setFormName(QStringLiteral("Plumora"));
    m_qFormSet1->setTopName(QStringLiteral("TopSE"));
    m_qFormSet1->setLeftName(QStringLiteral("LeftSE"));
    m_qFormSet1->setWidthName(QStringLiteral("WidthSE"));
    m_qFormSet1->setHeightName(QStringLiteral("HeightSE"));
    m_qFormSet1->setWindowStateName(QStringLiteral("WindowStateSE"));
    m_qFormSet1->setEnabled(true);
}

// Fills the controls from the clock, the area tables and the settings. The settings must be loaded
// before the area is selected and the end date worked out, as both read them.
void TFormSearch::FormCreate() {
    const double now = m_ctx.clock.now();
    m_comboArea->addItems(areas::areaNames());
    for (int b = 0; b < areas::kBandCount; ++b)
        m_comboBoxTime->addItem(areas::bandText(b) + QStringLiteral("時"));
    m_comboBoxTime->setCurrentIndex(areas::bandIndexOf(now));
    setPicker(m_dateTimeSearch, today(m_ctx.clock));
    resetGrid();
    for (int f = 0; f < areas::kSearchFieldCount; ++f)
        m_comboSearch->addItem(areas::searchFieldCaption(f));
    m_comboSearch->setCurrentIndex(0);

    m_settings = std::make_unique<TTVGuide>(m_ctx);
    loadSettingsOrDefaults(*m_settings);
    m_qorOutlookA = std::make_unique<TQorOutlookAppointment>(m_ctx);
    m_qorOutlookA->showNotice = noticeBox(m_ctx);
    applyAppointmentPreset(*m_qorOutlookA, AppointmentPreset::Search);
    {
        const QSignalBlocker block(m_comboArea);
        // A stored area outside the valid range falls back to the default, so the box does not end
        // up with no selection.
        m_comboArea->setCurrentIndex(areas::isValidArea(m_settings->ShowTVArea) ? m_settings->ShowTVArea
                                                                                : areas::kDefaultArea);
    }
    const double day = today(m_ctx.clock);
    setPicker(m_dateTimeStart, day);
    // Taking off the day of the week makes the end the same date throughout a week. With
    // SearchDays 14 and a dayOfWeek of 3 the end is day + 10; one day later, with 4, it is day +
    // 9, which is the same date.
    setPicker(m_dateTimeEnd, day + m_settings->SearchDays - dt::dayOfWeek(day) - 1);
}

// ---------------------------------------------------------------------------
// The grid: row 0 is its caption row (the header), then the results and one empty row.

int TFormSearch::gridRowCount() const {
    // The table has no row for the captions, so one is added. Three results make 4 table rows and
    // a count of 5: row 0 the captions, 1 to 3 the results, 4 the empty row. With no results the
    // count is 2.
    return m_fetchGrid->rowCount() + 1;
}

// Gives an empty string where the table has no item, which is how the empty last row reads.
QString TFormSearch::gridCell(int col, int row) const {
    if (row == 0) return captions().value(col);
    const QTableWidgetItem* item = m_fetchGrid->item(row - 1, col);
    return item ? item->text() : QString();
}

// The waiting hits go as well; otherwise the next flush would add results of the previous search
// to the new grid.
void TFormSearch::resetGrid() {
    m_pending.clear();
    m_fetchGrid->clearContents();
    m_fetchGrid->setRowCount(1);
}

// Only queues the hit; the table changes in flushResults.
void TFormSearch::appendResult(const SearchHit& hit) {
    m_pending.push_back(hit);
}

void TFormSearch::flushResults() {
    if (m_pending.empty()) return;
    // Rows are added together, before anything can look at the grid: one insertion
    // rather than one per programme, and the empty row stays last.
    const int first = m_fetchGrid->rowCount() - 1;
    // The old empty row becomes the first new result. With 2 results there are 3 rows and first is
    // 2; 4 waiting hits make 2 + 4 + 1 = 7 rows, of which 2 to 5 are filled and 6 stays empty.
    m_fetchGrid->setRowCount(first + static_cast<int>(m_pending.size()) + 1);
    int row = first;
    for (const SearchHit& hit : m_pending) {
        // The order here must match captions(). The table takes ownership of each item. Sorting is
        // not switched on; with it, setItem could move a row while it is still being filled.
        const std::string* fields[kColumns] = {&hit.start, &hit.station, &hit.title, &hit.detail, &hit.end};
        for (int c = 0; c < kColumns; ++c)
            m_fetchGrid->setItem(row, c, new QTableWidgetItem(sjisToQString(*fields[c])));
        ++row;
    }
    m_pending.clear();
}

// Runs once on the empty grid, so that the window can be sized from the columns, and again after
// each search, not at every flush.
void TFormSearch::fitColumns() {
    // Every time has the same length; a full one is measured as a cell draws it (the
    // text margins of the style on either side, and the grid line).
    const int textMargin =
        m_fetchGrid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_fetchGrid) + 1;
    const int timeWidth = m_fetchGrid->fontMetrics().horizontalAdvance(QStringLiteral("2027/01/01 23:00")) +
                          2 * textMargin + (m_fetchGrid->showGrid() ? 1 : 0);
    QHeaderView* header = m_fetchGrid->horizontalHeader();
    for (int c = 0; c < kColumns; ++c) {
        // Read before resizeColumnToContents, which may make the column narrower than the user
        // left it.
        const int before = m_fetchGrid->columnWidth(c);
        int width = std::max(kColumnWidths[c], header->sectionSizeHint(c));
        if (kFitsContent[c]) {
            m_fetchGrid->resizeColumnToContents(c);
            width = std::max(width, m_fetchGrid->columnWidth(c));
        }
        // The two time columns get room for a full date and time even when the grid is empty and
        // there is no content to measure.
        if (c == 0 || c == kColumns - 1) width = std::max(width, timeWidth);
        // Only ever wider: a column the user widened keeps its width.
        m_fetchGrid->setColumnWidth(c, std::max(width, before));
    }
}

// Rebuilds a programme from the text in the grid. The caption row, the empty row and rows out of
// range give nullopt; a start or end time that does not parse throws std::runtime_error, so
// callers need a catch. The message is UTF-8, which is why they read it with fromUtf8.
std::optional<TPlumorale> TFormSearch::programmeOfRow(int row) const {
    if (row < 1 || row >= gridRowCount() - 1) return std::nullopt;
    TPlumorale p;
    p.Station = qStringToSjis(gridCell(1, row));
    p.Title = qStringToSjis(gridCell(2, row));
    p.Detail = qStringToSjis(gridCell(3, row));
    const std::string start = qStringToSjis(gridCell(0, row));
    const std::string end = qStringToSjis(gridCell(4, row));
    if (!dayFile::parseTime(start, p.StartTime))
        throw std::runtime_error(unreadableTimeMessage(start).toStdString());
    if (!dayFile::parseTime(end, p.EndTime))
        throw std::runtime_error(unreadableTimeMessage(end).toStdString());
    return p;
}

// ---------------------------------------------------------------------------
// The search

void TFormSearch::pumpEvents() {
    // Called by the search as it works; most of the body is skipped until the interval has passed.
    // The hits are flushed first, so that painting and handlers run by the events see an
    // up-to-date grid. The clock restarts afterwards, which leaves the time spent on events out of
    // the next interval.
    if (!pumpDue(m_pumpClock, kListPumpIntervalMs)) return;
    flushResults();
    processPendingEvents();
    m_pumpClock.start();
}

void TFormSearch::ButtonSearchClick() {
    // A search asked for while one runs replaces it: the running one stops at its next
    // check and the new one starts afresh with what the controls say now.
    if (m_searching) {
        m_restart = true;
        return;
    }
    // Held to the end of the function: the window may be closed during the search, and the members
    // are still used after it.
    Busy busy(*this);
    m_searching = true;
    // m_restart is cleared before each run, so a request made during the run is still set when the
    // loop tests it. Several clicks during one run lead to a single further run. Closing the
    // window ends the loop even if a restart was asked for.
    do {
        m_restart = false;
        runSearch();
    } while (m_restart && !m_cancel);
    m_searching = false;
    if (m_ctx.tones) m_ctx.tones->playCompletion();
    m_progressBar1->setValue(0);
}

// Reads every control before the search starts, so changes made while events are pumped do not
// alter the running search.
void TFormSearch::runSearch() {
    SearchRequest request;
    request.dataPath = m_settings->DataPath;
    request.areas = m_settings->TVArea;
    request.firstDay = pickerDay(m_dateTimeStart);
    request.lastDay = pickerDay(m_dateTimeEnd);
    request.keyword = ToUniCase(qStringToSjis(m_editSearch->text()));
    request.field = m_comboSearch->currentIndex();
    // request.rule points at this local copy, so it must outlive search.run. Being a copy, it also
    // stays unchanged if the rule editor replaces m_extendedRule during the search.
    PeriodicRule extended;
    if (m_checkExtended->isChecked() && m_extendedRule) {
        extended = *m_extendedRule;
        // The rule is applied because the box is checked, whatever its own flag says.
        extended.on = true;
        request.rule = &extended;
    }
    resetGrid();
    ++m_searchesRun;

    ListingSearch search;
    search.found = [this](const SearchHit& hit) { appendResult(hit); };
    search.progress = [this](int percent) { m_progressBar1->setValue(percent); };
    search.pump = [this] { pumpEvents(); };
    // Polled by the search. Either flag stops it: m_restart for a newer request, m_cancel for a
    // closed window; m_cancel is not reset once set.
    search.cancelled = [this] { return m_cancel || m_restart; };
    search.run(request);
    // Hits found since the last due pump are still waiting, and a short search may not have
    // flushed at all.
    flushResults();
    fitColumns();
}

// ---------------------------------------------------------------------------
// The other commands

QString TFormSearch::pageFileToOpen() const {
    const int area =
        areas::isValidArea(m_settings->ShowTVArea) ? m_settings->ShowTVArea : areas::kDefaultArea;
    // currentIndex is -1 when nothing is selected; the first band is used then.
    const int band = std::max(0, m_comboBoxTime->currentIndex());
    return areas::pageFile(m_settings->DataPath, area, pickerDay(m_dateTimeSearch), band);
}

void TFormSearch::ButtonOpenClick() {
    // The shell reports a missing page itself; a desktop without a handler would
    // otherwise leave the button doing nothing at all.
    const QUrl page = QUrl::fromLocalFile(pageFileToOpen());
    if (!shellOpen(page))
        QMessageBox::information(this, windowTitle(), noShellHandlerMessage(QStringLiteral("番組表"), page));
}

// The index is the area number, as the box is filled in the order of areaNames. It decides which
// page is opened; the search takes its areas from TVArea instead.
void TFormSearch::ComboAreaChange(int index) {
    m_settings->ShowTVArea = index;
}

void TFormSearch::selectRow(int row) {
    m_fetchGrid->selectRow(row - 1);
}

// The detail column is often too narrow for its text, so the whole of it is shown as the tooltip
// of the grid.
void TFormSearch::FetchGridClick() {
    const int row = m_fetchGrid->currentRow() + 1;
    m_fetchGrid->setToolTip(gridCell(3, row));
}

void TFormSearch::FetchGridDblClick() {
    const int row = m_fetchGrid->currentRow() + 1;
    std::optional<TPlumorale> p;
    try {
        // Without a current row, currentRow is -1 and row is 0, the caption row; that gives
        // nullopt, as the empty row does, and the double click does nothing.
        p = programmeOfRow(row);
    } catch (const std::exception& e) {
        m_ctx.errors.report(QString::fromUtf8(e.what()));
        return;
    }
    if (!p) return;
    m_selected = *p;
    auto* card = new TFormCard(m_ctx);
    card->show();
    card->ShowProgramme(m_selected);
}

// The condition must be added before its rule: SetLastRules applies to the last conditions, and a
// list of one reaches just the one added here. Without a main window nothing is stored and the
// window simply closes.
void TFormSearch::ButtonSceduleClick() {
    if (m_ctx.mainWindow)
        m_ctx.mainWindow->AddCondition(m_comboSearch->currentIndex(),
                                       ToUniCase(qStringToSjis(m_editSearch->text())));
    if (m_ctx.mainWindow && m_checkExtended->isChecked() && m_extendedRule)
        if (auto* editor = qobject_cast<TFormSchedule*>(m_ctx.mainWindow->periodicEditor()))
            editor->SetLastRules({m_extendedRule});
    close();
}

void TFormSearch::ButtonRuleClick() {
    // The editor takes the condition as one string: two digits, then the keyword. Field index 1
    // gives "01", the others "00". The closing 0 ends the C string for the concatenation.
    char code[3] = {'0', m_comboSearch->currentIndex() == 1 ? '1' : '0', 0};
    auto* dialog =
        new TFormRule(m_ctx, code + ToUniCase(qStringToSjis(m_editSearch->text())), m_extendedRule, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the result arrives here. Only the field and the rule are taken
    // over; the text in the search box stays as typed. Cancelling changes nothing.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        m_comboSearch->setCurrentIndex(dialog->field());
        setExtendedRule(dialog->rule());
    });
    dialog->open();
}

// A plain rule counts as none. The box is enabled and checked together, so a new rule applies from
// the next search without another click; passing nullopt clears and disables it.
void TFormSearch::setExtendedRule(const std::optional<PeriodicRule>& rule) {
    m_extendedRule = rule && !rule->isPlain() ? rule : std::nullopt;
    m_checkExtended->setEnabled(m_extendedRule.has_value());
    m_checkExtended->setChecked(m_extendedRule.has_value());
}

// Works in two passes: all rows are first copied out of the grid, then saved one by one. Saving
// can ask the user to retry, and events handled meanwhile may start a search that empties the
// grid.
void TFormSearch::ButtonOutlookClick() {
    Busy busy(*this);
    // The rows there are now; a search started meanwhile does not change what is saved.
    const int last = gridRowCount() - 2;
    std::vector<TPlumorale> programmes;
    QString stopError;
    for (int r = 1; r <= last; ++r) {
        try {
            // The dereference holds because rows 1 to last are all result rows, for which
            // programmeOfRow either returns a programme or throws. An empty grid has last = 2 - 2
            // = 0 and the loop does not run.
            programmes.push_back(*programmeOfRow(r));
        } catch (const std::exception& e) {
            // The save ends at this row; the programmes before it are saved.
            stopError = QString::fromUtf8(e.what());
            break;
        }
    }
    for (TPlumorale& p : programmes) {
        // Repeats the same programme until it is saved or the user declines; declining skips this
        // one and goes on with the next.
        for (;;) {
            try {
                SaveProgramme(*m_qorOutlookA, *m_settings, p);
                break;
            } catch (const std::exception& e) {
                if (!askRetry(this, QString::fromUtf8(e.what()))) break;
            }
        }
        // Checked between programmes: closing the window leaves the remaining ones unsaved.
        if (m_cancel) break;
    }
    // Reported last, after the programmes before the unreadable row have been dealt with.
    if (!stopError.isEmpty()) m_ctx.errors.report(stopError);
}

void TFormSearch::ButtonCloseClick() {
    close();
}

// Raises m_cancel to stop a running search or save, and gives up the open flag now rather than at
// destruction, which may come later.
void TFormSearch::closeEvent(QCloseEvent* event) {
    m_cancel = true;
    m_flag.release();
    // A window closed while a handler of its own is still running goes once it has returned.
    if (m_busy > 0 && testAttribute(Qt::WA_DeleteOnClose)) {
        // With the attribute off, Qt does not delete the window on this close; the last Busy to
        // end does it. A window without the attribute is left to its owner and is not marked for
        // deletion.
        setAttribute(Qt::WA_DeleteOnClose, false);
        m_deleteWhenIdle = true;
    }
    QWidget::closeEvent(event);
}
