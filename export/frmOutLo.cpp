/*
 * Edits the export settings in a private copy and saves that copy only on OK. The constructor
 * builds and connects the controls, then FormCreate loads the settings into them; from there each
 * control's handler stores its value in m_settings as it changes. Cancelling just closes, and the
 * copy goes with the dialog. Two things are held meanwhile: the open flag, given up in done(), and
 * an error sink that discards reports until OK or destruction.
 */
#include "export/frmOutLo.h"

#include "export/OutLookSettings.h"
#include "platform/AppContext.h"
#include "platform/ErrorSink.h"
#include "settings/UnitTVG.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// buildControls must run before FormCreate, which fills the controls it makes. The handlers are
// connected by then but m_settings is still empty, so no control may change its value in between.
TFormOutLook::TFormOutLook(AppContext& ctx, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_flag(ctx.mainWindow, OpenFlag::ExportSettings) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("スケジュール設定"));
    buildControls();
    FormCreate();
}

// An id of 0 means that no sink is installed, as after OK. In the other cases the sink has to be
// taken out here, or it would go on discarding errors after the dialog is gone.
TFormOutLook::~TFormOutLook() {
    if (m_discardSink) m_ctx.errors.remove(m_discardSink);
}

void TFormOutLook::buildControls() {
    m_radioSave = new QGroupBox(QStringLiteral("保存先"), this);
    m_radioSave->setObjectName(QStringLiteral("RadioSave"));
    m_radioButtons = new QButtonGroup(this);
    auto* radioBox = new QVBoxLayout(m_radioSave);
    // The button ids are the SaveType values themselves: 0 for the calendar, 1 for the file.
    // Reordering these texts would change what a stored setting means.
    int index = 0;
    for (const QString& text :
         {QStringLiteral("OutLookスケジュールに保存"), QStringLiteral("CSVファイルに保存")}) {
        auto* b = new QRadioButton(text, m_radioSave);
        b->setAccessibleName(text);
        m_radioButtons->addButton(b, index++);
        radioBox->addWidget(b);
    }

    m_groupBox2 = new QGroupBox(QStringLiteral("スケジュール設定"), this);
    m_groupBox2->setObjectName(QStringLiteral("GroupBox2"));
    m_checkDisplay = new QCheckBox(QStringLiteral("保存する前に確認する"), m_groupBox2);
    m_checkDisplay->setObjectName(QStringLiteral("CheckDisplay"));
    m_checkDisplay->setToolTip(QStringLiteral(
        "スケジュールに間違ったデータを保存しないように、保存する前に表示して確認してください"));
    m_checkAlarm = new QCheckBox(QStringLiteral("アラームをセットする"), m_groupBox2);
    m_checkAlarm->setObjectName(QStringLiteral("CheckAlarm"));
    m_editMinits = new QLineEdit(m_groupBox2);
    m_editMinits->setObjectName(QStringLiteral("EditMinits"));
    m_editMinits->setMaximumWidth(56);
    m_editMinits->setAccessibleName(QStringLiteral("分前"));
    auto* minutesLabel = new QLabel(QStringLiteral("分前"), m_groupBox2);
    minutesLabel->setBuddy(m_editMinits);
    auto* scheduleBox = new QVBoxLayout(m_groupBox2);
    scheduleBox->addWidget(m_checkDisplay);
    auto* alarmRow = new QHBoxLayout;
    alarmRow->addWidget(m_checkAlarm);
    alarmRow->addWidget(m_editMinits);
    alarmRow->addWidget(minutesLabel);
    alarmRow->addStretch(1);
    scheduleBox->addLayout(alarmRow);

    m_groupBox3 = new QGroupBox(QStringLiteral("CSVファイル設定"), this);
    m_groupBox3->setObjectName(QStringLiteral("GroupBox3"));
    auto* fileLabel = new QLabel(QStringLiteral("ファイル名・保存先"), m_groupBox3);
    m_editCsvFile = new QLineEdit(m_groupBox3);
    m_editCsvFile->setObjectName(QStringLiteral("EditCsvFile"));
    m_editCsvFile->setToolTip(QStringLiteral("保存先のファイルを指定してください"));
    m_editCsvFile->setAccessibleName(QStringLiteral("ファイル名・保存先"));
    m_editCsvFile->setMinimumWidth(220);
    fileLabel->setBuddy(m_editCsvFile);
    m_buttonSave = new QPushButton(QStringLiteral("..."), m_groupBox3);
    m_buttonSave->setObjectName(QStringLiteral("ButtonSave"));
    m_buttonSave->setToolTip(QStringLiteral("フォルダを選択する"));
    m_buttonSave->setAccessibleName(QStringLiteral("フォルダを選択する"));
    m_buttonSave->setMaximumWidth(32);
    auto* fileBox = new QGridLayout(m_groupBox3);
    fileBox->addWidget(fileLabel, 0, 0, 1, 2);
    fileBox->addWidget(m_editCsvFile, 1, 0);
    fileBox->addWidget(m_buttonSave, 1, 1);

    auto* daysGroup = new QGroupBox(QStringLiteral("検索期間"), this);
    m_editDays = new QLineEdit(daysGroup);
    m_editDays->setObjectName(QStringLiteral("EditDays"));
    m_editDays->setMaximumWidth(56);
    m_editDays->setAccessibleName(QStringLiteral("日先まで"));
    auto* daysRow = new QHBoxLayout(daysGroup);
    daysRow->addWidget(new QLabel(QStringLiteral("今日から"), daysGroup));
    daysRow->addWidget(m_editDays);
    daysRow->addWidget(new QLabel(QStringLiteral("日先まで"), daysGroup));
    daysRow->addStretch(1);

    m_buttonOK = new QPushButton(QStringLiteral("OK"), this);
    m_buttonOK->setObjectName(QStringLiteral("ButtonOK"));
    m_buttonOK->setDefault(true);
    m_button1 = new QPushButton(QStringLiteral("キャンセル"), this);
    m_button1->setObjectName(QStringLiteral("Button1"));

    m_saveDialog1 = new QFileDialog(this);
    m_saveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    m_saveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    // The filter text separates its entries with ";;", while setNameFilters wants them as a list.
    m_saveDialog1->setNameFilters(outlooksettings::chooserFilter().split(QStringLiteral(";;")));

    // The two groups share one place; only the one of the chosen kind shows.
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_radioSave, 0, 0);
    grid->addWidget(m_groupBox2, 1, 0);
    grid->addWidget(m_groupBox3, 1, 0);
    grid->addWidget(daysGroup, 2, 0);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_buttonOK);
    buttons->addWidget(m_button1);
    grid->addLayout(buttons, 3, 0);
    // Ties the dialog to its layout's size hint, so it refits itself when the groups are swapped
    // and cannot be resized by hand.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    chooseFile = [this](const QString& folder, const QString& preset) {
        m_saveDialog1->setDirectory(folder);
        m_saveDialog1->selectFile(preset);
        // Accepting without a file counts as cancelling; this also keeps constFirst below from
        // being called on an empty list.
        if (m_saveDialog1->exec() != QDialog::Accepted || m_saveDialog1->selectedFiles().isEmpty())
            return QString();
        return m_saveDialog1->selectedFiles().constFirst();
    };

    // idClicked comes from clicks and not from setChecked, so loading the settings does not run
    // RadioSaveClick. The toggled and textChanged signals below do fire when code changes a value.
    connect(m_radioButtons, &QButtonGroup::idClicked, this, [this](int) { RadioSaveClick(); });
    connect(m_checkDisplay, &QCheckBox::toggled, this, [this](bool) { CheckDisplayClick(); });
    connect(m_checkAlarm, &QCheckBox::toggled, this, [this](bool) { CheckAlarmClick(); });
    connect(m_editMinits, &QLineEdit::textChanged, this, [this](const QString&) { EditMinitsChange(); });
    connect(m_editDays, &QLineEdit::textChanged, this, [this](const QString&) { EditDaysChange(); });
    connect(m_editCsvFile, &QLineEdit::textChanged, this, [this](const QString&) { EditCsvFileChange(); });
    connect(m_buttonSave, &QPushButton::clicked, this, &TFormOutLook::ButtonSaveClick);
    connect(m_buttonOK, &QPushButton::clicked, this, &TFormOutLook::ButtonOKClick);
    connect(m_button1, &QPushButton::clicked, this, &TFormOutLook::Button1Click);
}

// The sink goes in first, so it is already in place while the settings load. m_settings must exist
// before the first control is set, because the handlers write through it.
void TFormOutLook::FormCreate() {
    // Unexpected errors are dropped while the dialog is open (they would otherwise reach
    // the main window's status bar); after it has closed they are reported again.
    m_discardSink = m_ctx.errors.push([](const QString&) {});
    m_settings = std::make_unique<TTVGuide>(m_ctx);
    loadSettingsOrDefaults(*m_settings);
    TTVGuide& s = *m_settings;
    // Read before any control is touched, so the handlers that run below cannot change what is
    // still to be shown.
    const int saveType = s.SaveType;
    const bool isAlarm = s.IsAlarm;
    const int alarmTime = s.AlarmTime;
    // Checks and texts run their handlers as they are set, which store the same values.
    m_checkDisplay->setChecked(s.OverWrite);
    m_editDays->setText(QString::number(s.SearchDays));
    m_editCsvFile->setText(s.CsvFileName);
    // A stored value other than 0 or 1 has no button: none is checked, and SaveType keeps that
    // value until the user picks one.
    if (QAbstractButton* b = m_radioButtons->button(saveType)) {
        const QSignalBlocker block(m_radioButtons);
        b->setChecked(true);
    }
    m_checkAlarm->setChecked(isAlarm);
    m_editMinits->setText(QString::number(alarmTime));
    // Called directly because setting the button above does not run RadioSaveClick, which
    // otherwise switches the groups.
    showGroupOf(saveType);
}

// The groups lie in the same grid cell, so one is hidden before the other is shown and the two are
// not drawn over each other.
void TFormOutLook::showGroupOf(int saveType) {
    if (saveType == 1) {
        m_groupBox2->hide();
        m_groupBox3->show();
    } else if (saveType == 0) {
        m_groupBox3->hide();
        m_groupBox2->show();
    } else {
        // A stored value that is neither: nothing is saved, and neither group applies.
        m_groupBox2->hide();
        m_groupBox3->hide();
    }
}

// Null for an index that has no button.
QRadioButton* TFormOutLook::RadioSaveItem(int index) const {
    return qobject_cast<QRadioButton*>(m_radioButtons->button(index));
}

// Gives -1 while no button is checked.
int TFormOutLook::RadioSaveIndex() const {
    return m_radioButtons->checkedId();
}

void TFormOutLook::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    centreOnScreen(*this);
}

// For a visible dialog, close(), Escape and the close box all arrive here by way of QDialog's
// reject. The flag is therefore given up at closing and not only when the object is deleted later;
// m_closed keeps a second call from releasing it again.
void TFormOutLook::done(int result) {
    if (!m_closed) {
        m_closed = true;
        m_flag.release();
    }
    QDialog::done(result);
}

// Runs after the group has updated its checked button, so RadioSaveIndex already gives the new
// choice.
void TFormOutLook::RadioSaveClick() {
    m_settings->SaveType = RadioSaveIndex();
    showGroupOf(m_settings->SaveType);
}

void TFormOutLook::CheckDisplayClick() {
    m_settings->OverWrite = m_checkDisplay->isChecked();
}

// Only the flag changes. The minutes stay in the settings, so unticking the alarm does not lose
// them.
void TFormOutLook::CheckAlarmClick() {
    m_settings->IsAlarm = m_checkAlarm->isChecked();
}

// Runs at each change of the text, so the setting follows even a half-typed number: typing 15
// passes 1 and then 15 to alarmMinutes. The box keeps what was typed. EditDaysChange works the
// same way.
void TFormOutLook::EditMinitsChange() {
    m_settings->AlarmTime = outlooksettings::alarmMinutes(m_editMinits->text());
}

void TFormOutLook::EditDaysChange() {
    m_settings->SearchDays = outlooksettings::searchDays(m_editDays->text());
}

// Only the stored name is trimmed; the box is left alone, so blanks can still be typed in the
// middle of a path.
void TFormOutLook::EditCsvFileChange() {
    m_settings->CsvFileName = outlooksettings::trimmed(m_editCsvFile->text());
}

// Folder and preset name both derive from the current setting. The chosen path is only put into
// the box, whose textChanged signal makes EditCsvFileChange store it. Cancelling gives an empty
// path and leaves the old one.
void TFormOutLook::ButtonSaveClick() {
    const QString chosen = chooseFile(outlooksettings::chooserFolder(m_settings->CsvFileName),
                                      outlooksettings::chooserPreset(m_settings->CsvFileName));
    if (!chosen.isEmpty()) m_editCsvFile->setText(QFileInfo(chosen).absoluteFilePath());
}

void TFormOutLook::ButtonOKClick() {
    // A failed save is a known failure, not an unexpected one: it goes to the window
    // that reports errors, not into this dialog's discarding.
    if (m_discardSink) {
        // The sink must be gone before the save below, or a failure would be discarded unseen.
        // Clearing the id stops the destructor from removing it a second time.
        m_ctx.errors.remove(m_discardSink);
        m_discardSink = 0;
    }
    saveSettingsReporting(*m_settings, TTVGuide::kExport, m_ctx.errors);
    // The dialog closes even when a failed save was reported, so the user has to open it again to
    // retry.
    close();
}

// Nothing needs undoing: the edits exist only in m_settings, which is destroyed with the dialog.
void TFormOutLook::Button1Click() {
    close();
}
