/*
 * Lets the user edit the display settings on a private TTVGuide copy, which is written back only
 * when the save button is pressed. The constructor builds the widgets, then FormCreate loads the
 * stored values into them. Chosen fonts and colours go into the copy at once, while the number
 * boxes, check boxes and hidden stations are read from their widgets on saving. The two station
 * lists work as a pair: the left one is built from a day file less the names in the right one, and
 * moving a station takes it from one to the other. Closing releases the open flag before the main
 * window reloads the settings.
 */
#include "view/frmDisp.h"

#include "data/Areas.h"
#include "data/CsvFile.h"
#include "data/DayFile.h"
#include "platform/AppContext.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/ErrorSink.h"
#include "platform/SjisText.h"
#include "settings/UnitTVG.h"
#include "ui/MainLink.h"
#include "view/DispSettings.h"
#include "view/StrCGrid.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileInfo>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <exception>

namespace {

// Gives one entry for each record, in file order, so a station with several programmes is repeated
// here. An exception from reading the file goes through to ComboAreaChange, which catches it.
QStringList stationsOfDayFile(const QString& path) {
    TCsvFile csv;
    dayFile::setUpEngine(csv, dayFile::Reader::Listing);
    csv.Close();
    csv.LoadFromFile(path);
    QStringList stations;
    for (int i = 0; i < csv.RecordCount(); ++i) {
        const std::vector<std::string>& fields = csv.GetRecord(i);
        // A record too short to have a station field gives an empty name; indexing past the end of
        // the vector would be undefined.
        stations.push_back(
            sjisToQString(fields.size() > dayFile::Station ? fields[dayFile::Station] : std::string()));
    }
    return stations;
}

// The texts come in row order, which is sorted order for both station lists because they have
// sorting enabled.
QStringList itemsOf(const QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items.push_back(list->item(i)->text());
    return items;
}

} // namespace

TFormDisp::TFormDisp(AppContext& ctx, QWidget* parent) : QDialog(parent), m_ctx(ctx) {
    // The dialog deletes itself once closed, so it has to be created with new, and a pointer to it
    // must not be used after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("表示設定"));
    // The widgets must exist before FormCreate, which writes into them without checking for null.
    buildControls();
    FormCreate();
}

// Defined here and not in the header, where TTVGuide is just a forward declaration: the unique_ptr
// needs the complete type to delete it.
TFormDisp::~TFormDisp() = default;

// Numbers outside 1 to 4 give null, and showButtonColor dereferences what it gets, so its callers
// must stay in that range.
QPushButton* TFormDisp::Button(int index) const {
    switch (index) {
    case 1:
        return m_button1;
    case 2:
        return m_button2;
    case 3:
        return m_button3;
    case 4:
        return m_button4;
    default:
        return nullptr;
    }
}

void TFormDisp::buildControls() {
    auto* fontGroup = new QGroupBox(QStringLiteral("フォント設定"), this);
    m_button1 = new QPushButton(QStringLiteral("通常の番組"), fontGroup);
    m_button1->setObjectName(QStringLiteral("Button1"));
    auto* fontBox = new QVBoxLayout(fontGroup);
    fontBox->addWidget(m_button1);
    fontBox->addStretch(1);

    auto* colorGroup = new QGroupBox(QStringLiteral("色設定"), this);
    m_button2 = new QPushButton(QStringLiteral("定期的な番組"), colorGroup);
    m_button3 = new QPushButton(QStringLiteral("はじまった番組"), colorGroup);
    m_button4 = new QPushButton(QStringLiteral("終了した番組"), colorGroup);
    auto* colorBox = new QHBoxLayout(colorGroup);
    // The first button in the list is the second of the dialog, so counting starts at 2 and the
    // names run Button2, Button3, Button4.
    int n = 2;
    for (QPushButton* b : {m_button2, m_button3, m_button4}) {
        b->setObjectName(QStringLiteral("Button%1").arg(n++));
        colorBox->addWidget(b);
    }

    auto* tableGroup = new QGroupBox(QStringLiteral("番組表設定"), this);
    auto* table = new QGridLayout(tableGroup);
    // Fills grid columns 0 to 2 with caption, box and unit, and returns the box for the caller to
    // keep. Column 3 is left empty to take the spare width, which pushes the check boxes in column
    // 4 to the right.
    auto addNumberRow = [&](int row, const QString& label, const QString& unit, const char* name) {
        auto* edit = new QLineEdit(tableGroup);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setMaximumWidth(64);
        auto* caption = new QLabel(label, tableGroup);
        caption->setBuddy(edit);
        table->addWidget(caption, row, 0);
        table->addWidget(edit, row, 1);
        table->addWidget(new QLabel(unit, tableGroup), row, 2);
        return edit;
    };
    m_editHeight = addNumberRow(0, QStringLiteral("行の高さ"), QStringLiteral("ドット"), "EditHeight");
    m_editRowCount = addNumberRow(1, QStringLiteral("行数"), QStringLiteral("行"), "EditRowCount");
    m_editDelay = addNumberRow(2, QStringLiteral("更新間隔"), QStringLiteral("秒おき"), "EditDelay");
    // These starting values last only until FormCreate puts the loaded settings over them.
    m_editHeight->setText(QStringLiteral("16"));
    m_editRowCount->setText(QStringLiteral("20"));
    m_editDelay->setText(QStringLiteral("60"));
    m_checkOverTime = new QCheckBox(QStringLiteral("はじまった番組を表示する"), tableGroup);
    m_checkOverTime->setObjectName(QStringLiteral("CheckOverTime"));
    m_checkOverTime->setChecked(true);
    m_checkEndTime = new QCheckBox(QStringLiteral("終了した番組を表示する"), tableGroup);
    m_checkEndTime->setObjectName(QStringLiteral("CheckEndTime"));
    m_checkDefault = new QCheckBox(QStringLiteral("定期的な番組のみ表示する"), tableGroup);
    m_checkDefault->setObjectName(QStringLiteral("CheckDefault"));
    table->setColumnStretch(3, 1);
    table->addWidget(m_checkOverTime, 0, 4);
    table->addWidget(m_checkEndTime, 1, 4);
    table->addWidget(m_checkDefault, 2, 4);

    auto* stationGroup = new QGroupBox(QStringLiteral("放送局設定"), this);
    m_comboArea = new QComboBox(stationGroup);
    m_comboArea->setObjectName(QStringLiteral("ComboArea"));
    m_comboArea->setAccessibleName(QStringLiteral("地域"));
    m_comboArea->setMaxVisibleItems(20);
    m_listBoxAdd = new QListWidget(stationGroup);
    m_listBoxAdd->setObjectName(QStringLiteral("ListBoxAdd"));
    m_listBoxAdd->setAccessibleName(QStringLiteral("表示する放送局"));
    // With sorting on, an added name goes to its sorted place rather than to the end, so a row
    // number is no longer reliable after an insertion into the same list.
    m_listBoxAdd->setSortingEnabled(true);
    m_listBoxDel = new QListWidget(stationGroup);
    m_listBoxDel->setObjectName(QStringLiteral("ListBoxDel"));
    m_listBoxDel->setAccessibleName(QStringLiteral("表示しない放送局"));
    m_listBoxDel->setSortingEnabled(true);
    auto* delLabel = new QLabel(QStringLiteral("表示しない放送局"), stationGroup);
    delLabel->setBuddy(m_listBoxDel);
    auto* buttonAdd = new QPushButton(QStringLiteral("→"), stationGroup);
    buttonAdd->setObjectName(QStringLiteral("ButtonAdd"));
    buttonAdd->setAccessibleName(QStringLiteral("表示しない"));
    auto* buttonDel = new QPushButton(QStringLiteral("←"), stationGroup);
    buttonDel->setObjectName(QStringLiteral("ButtonDel"));
    buttonDel->setAccessibleName(QStringLiteral("表示する"));
    for (QPushButton* b : {buttonAdd, buttonDel}) {
        // Push buttons in a dialog are auto-default unless told otherwise, and one with the focus
        // would then take the Enter key from the save button. The other buttons get the same
        // treatment below.
        b->setAutoDefault(false);
        b->setFixedWidth(36);
    }
    auto* stations = new QGridLayout(stationGroup);
    stations->addWidget(m_comboArea, 0, 0);
    stations->addWidget(delLabel, 0, 2);
    stations->addWidget(m_listBoxAdd, 1, 0, 2, 1);
    auto* moves = new QVBoxLayout;
    moves->addStretch(1);
    moves->addWidget(buttonAdd);
    moves->addWidget(buttonDel);
    moves->addStretch(1);
    stations->addLayout(moves, 1, 1, 2, 1);
    stations->addWidget(m_listBoxDel, 1, 2, 2, 1);

    m_buttonOK = new QPushButton(QStringLiteral("保存"), this);
    m_buttonOK->setObjectName(QStringLiteral("ButtonOK"));
    m_buttonOK->setDefault(true);
    m_buttonCancel = new QPushButton(QStringLiteral("キャンセル"), this);
    m_buttonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    m_buttonCancel->setAutoDefault(false);
    for (QPushButton* b : {m_button1, m_button2, m_button3, m_button4})
        b->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->addWidget(fontGroup);
    top->addWidget(colorGroup, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_buttonOK);
    buttons->addWidget(m_buttonCancel);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(8, 8, 8, 8);
    page->setSpacing(6);
    page->addLayout(top);
    page->addWidget(tableGroup);
    page->addWidget(stationGroup, 1);
    page->addLayout(buttons);
    resize(360, 388);

    connect(m_button1, &QPushButton::clicked, this, &TFormDisp::Button1Click);
    connect(m_button2, &QPushButton::clicked, this, [this] { colorButtonClick(2); });
    connect(m_button3, &QPushButton::clicked, this, [this] { colorButtonClick(3); });
    connect(m_button4, &QPushButton::clicked, this, [this] { colorButtonClick(4); });
    // The activated signal comes from a choice by the user, not from setCurrentIndex, so
    // FormCreate has to call ComboAreaChange itself for the first list.
    connect(m_comboArea, &QComboBox::activated, this, &TFormDisp::ComboAreaChange);
    connect(buttonAdd, &QPushButton::clicked, this, &TFormDisp::ButtonAddClick);
    connect(buttonDel, &QPushButton::clicked, this, &TFormDisp::ButtonDelClick);
    connect(m_listBoxAdd, &QListWidget::itemDoubleClicked, this, &TFormDisp::ButtonAddClick);
    connect(m_listBoxDel, &QListWidget::itemDoubleClicked, this, &TFormDisp::ButtonDelClick);
    connect(m_buttonOK, &QPushButton::clicked, this, &TFormDisp::ButtonOKClick);
    connect(m_buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The order matters: the settings are loaded before any widget is filled, and the hidden stations
// are listed before ComboAreaChange, which leaves them out of the shown list.
void TFormDisp::FormCreate() {
    m_openFlag.emplace(m_ctx.mainWindow, OpenFlag::DisplaySettings);
    m_settings = std::make_unique<TTVGuide>(m_ctx);
    loadSettingsOrDefaults(*m_settings);
    const TTVGuide& s = *m_settings;
    m_button1->setText(s.FontName);
    showButtonColor(m_button1, s.FontColor);
    showButtonColor(m_button2, s.FontColor2);
    showButtonColor(m_button3, s.FontColor3);
    showButtonColor(m_button4, s.FontColor4);
    m_editHeight->setText(QString::number(s.CellHeight));
    m_editRowCount->setText(QString::number(s.CellMaxCount));
    m_editDelay->setText(disp::numberText(s.Delay));
    m_checkOverTime->setChecked(s.IsOverTime);
    m_checkEndTime->setChecked(s.IsEndTime);
    m_checkDefault->setChecked(s.IsDefaultTV);
    // Kept for comparison in ButtonOKClick. If the box was ticked on opening and is clear on
    // saving, the two values differ and that option is saved too.
    m_shownOverTime = s.IsOverTime;
    m_shownEndTime = s.IsEndTime;
    m_shownDefaultTV = s.IsDefaultTV;
    {
        const QSignalBlocker block(m_comboArea);
        m_comboArea->addItems(areas::areaNames());
        // An area outside the table falls back to the default one in the box. The box merely picks
        // whose stations are listed; its choice is not put into the settings.
        m_comboArea->setCurrentIndex(areas::isValidArea(s.ShowTVArea) ? s.ShowTVArea : areas::kDefaultArea);
    }
    m_listBoxDel->addItems(s.DelChannel);
    if (m_listBoxDel->count() > 0) m_listBoxDel->setCurrentRow(0);
    ComboAreaChange();
}

// Works on a copy of the button's palette and changes the text colour alone, so its other colours
// stay as they were.
void TFormDisp::showButtonColor(QPushButton* button, quint32 color) {
    QPalette p = button->palette();
    p.setColor(QPalette::ButtonText, colorToQColor(color));
    button->setPalette(p);
}

void TFormDisp::showEvent(QShowEvent* event) {
    // Centred on the screen each time it is shown.
    centreOnScreen(*this);
    QDialog::showEvent(event);
}

// Rebuilds the shown stations for the chosen area. The list is cleared first, so an invalid index,
// a missing file or a failed read leaves it empty; of these, the failed read is reported. The
// hidden list is not touched, as it serves all areas.
void TFormDisp::ComboAreaChange() {
    m_listBoxAdd->clear();
    const int area = m_comboArea->currentIndex();
    if (!areas::isValidArea(area)) return;
    // Takes today's date from the program's clock, whatever day the main window is showing.
    const QString path = areas::dayFile(m_settings->DataPath, area, dt::dateOf(m_ctx.clock.now()));
    QStringList stations;
    if (QFileInfo(path).isFile()) {
        try {
            stations = stationsOfDayFile(path);
        } catch (const std::exception& e) {
            m_ctx.errors.report(QString::fromUtf8(e.what()));
        }
    }
    // The hidden names come from the list as it stands in the dialog, so moves not yet saved count
    // as well.
    m_listBoxAdd->addItems(disp::stationsToShow(stations, itemsOf(m_listBoxDel)));
    if (m_listBoxAdd->count() > 0) m_listBoxAdd->setCurrentRow(0);
}

// Moves the current station and picks a new current row in the list it left. Nothing happens when
// the list is empty or its current item is not selected, which Qt allows.
void TFormDisp::moveStation(QListWidget* from, QListWidget* to) {
    const int row = from->currentRow();
    if (row < 0 || !from->currentItem() || !from->currentItem()->isSelected()) return;
    const QString name = from->currentItem()->text();
    to->addItem(name);
    // takeItem hands the item over without deleting it, so it is deleted here; its text was copied
    // beforehand.
    delete from->takeItem(row);
    // The count is the one after removal. Taking the last of five rows passes row 4 and count 4,
    // so the old row is then past the end. A negative answer leaves the selection alone.
    const int next = disp::selectionAfterRemoval(row, from->count());
    if (next >= 0) from->setCurrentRow(next);
}

// Hides a station: the button adds to the hidden list, not to the shown one.
void TFormDisp::ButtonAddClick() {
    moveStation(m_listBoxAdd, m_listBoxDel);
}
// A station brought back stays in the shown list until the next area change, which rebuilds that
// list from the day file.
void TFormDisp::ButtonDelClick() {
    moveStation(m_listBoxDel, m_listBoxAdd);
}

// Cancelling the font chooser changes nothing, while cancelling the colour chooser after it still
// applies the font and keeps the old colour.
void TFormDisp::Button1Click() {
    QFont preset(m_settings->FontName);
    // QFont needs a point size above zero, so a stored size of 0 opens the chooser at 9.
    preset.setPointSize(m_settings->FontSize > 0 ? m_settings->FontSize : 9);
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, preset, this, QStringLiteral("フォント"));
    if (!ok) return;
    // The platform's font chooser has no colour; the text colour is chosen right after it.
    const QColor color =
        QColorDialog::getColor(colorToQColor(m_settings->FontColor), this, QStringLiteral("文字の色"));
    fontChosen(font, color.isValid() ? qColorToColor(color) : m_settings->FontColor);
}

void TFormDisp::fontChosen(const QFont& font, quint32 color) {
    m_settings->FontName = font.family();
    // A font sized in pixels reports a point size of -1; the earlier size is kept then.
    if (font.pointSize() > 0) m_settings->FontSize = font.pointSize();
    m_settings->FontColor = color;
    m_button1->setText(m_settings->FontName);
    showButtonColor(m_button1, color);
}

void TFormDisp::colorButtonClick(int button) {
    // The last branch takes every number other than 2 and 3, so the connections pass just 2, 3 and
    // 4.
    quint32* field = button == 2   ? &m_settings->FontColor2
                     : button == 3 ? &m_settings->FontColor3
                                   : &m_settings->FontColor4;
    const QColor c = QColorDialog::getColor(colorToQColor(*field), this);
    // A cancelled chooser returns an invalid colour, which leaves the field and the button as they
    // were.
    if (c.isValid()) colorChosen(button, qColorToColor(c));
}

// Updates the field in the settings copy and the button's text together; the number must be 2, 3
// or 4, as in colorButtonClick.
void TFormDisp::colorChosen(int button, quint32 color) {
    quint32* field = button == 2   ? &m_settings->FontColor2
                     : button == 3 ? &m_settings->FontColor3
                                   : &m_settings->FontColor4;
    *field = color;
    showButtonColor(Button(button), color);
}

// Saving comes before closing and closing before ApplySettings, because the main window reads the
// stored settings again there.
void TFormDisp::ButtonOKClick() {
    TTVGuide& s = *m_settings;
    s.CellHeight = disp::cellHeightFrom(m_editHeight->text());
    s.CellMaxCount = disp::rowCountFrom(m_editRowCount->text());
    s.Delay = disp::delayFrom(m_editDelay->text());
    s.IsOverTime = m_checkOverTime->isChecked();
    s.IsEndTime = m_checkEndTime->isChecked();
    s.IsDefaultTV = m_checkDefault->isChecked();
    s.DelChannel = itemsOf(m_listBoxDel);
    // The view options are the main window's menu items too: only the ones changed here are
    // saved, so that a menu toggle made while this dialog was open stays.
    unsigned parts = TTVGuide::kDisplay;
    if (s.IsOverTime != m_shownOverTime) parts |= TTVGuide::kOverTime;
    if (s.IsEndTime != m_shownEndTime) parts |= TTVGuide::kEndTime;
    if (s.IsDefaultTV != m_shownDefaultTV) parts |= TTVGuide::kDefaultTV;
    saveSettingsReporting(s, parts, m_ctx.errors);
    // Copied to a local so that nothing of the dialog is used after accept, which sets off its
    // deletion.
    MainLink* main = m_ctx.mainWindow;
    accept();
    if (main) main->ApplySettings();
}

// Accepting, rejecting and closing the window all pass through here. Leaving the release to the
// destructor would be too late, since the deletion waits for the event loop while ButtonOKClick
// calls ApplySettings straight after accept.
void TFormDisp::done(int result) {
    // The flag clears as the dialog closes, before the main window re-applies.
    if (m_openFlag) m_openFlag->release();
    QDialog::done(result);
}
