/*
 * Runs the settings dialog for the listing database: where the data lies, which areas and site to
 * fetch, the weekly download, the listing source, and the deletion of a span of days. The
 * constructor builds and connects the controls, then loads the stored settings into them; from
 * then on each edit is written at once into the dialog's own settings object, which the save
 * button stores without rereading the boxes. Weekday and time also go straight to the main
 * window's live settings, and leaving without saving puts those back. A deletion handles events
 * while it works, so the dialog may be closed during it and then outlives it.
 */
#include "download/frmGData.h"

#include "data/Areas.h"
#include "platform/AppContext.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/EventPump.h"
#include "platform/Tones.h"
#include "settings/UnitTVG.h"
#include "settings/qFormSet.h"
#include "ui/MainLink.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

namespace {

// An empty text means that the user cancelled; ButtonPathClick then leaves the path box alone.
QString chooseFolder(QWidget* parent) {
    return QFileDialog::getExistingDirectory(
        parent, QStringLiteral("フォルダーの選択"),
        QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

// The chooser opens in the given folder and returns an empty text on cancel, which
// ButtonXmltvClick ignores.
QString chooseXmltvFile(QWidget* parent, const QString& folder) {
    return QFileDialog::getOpenFileName(parent, QStringLiteral("XMLTVファイルの選択"), folder,
                                        QStringLiteral("XMLTV (*.xml *.xmltv);;すべてのファイル (*)"));
}

QLineEdit* lineEdit(QWidget* parent, const char* name, const QString& hint) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setToolTip(hint);
    return edit;
}

// Ties a caption to its control. The caption also becomes the control's accessible name, but only
// while it has none, so a name set before this call wins.
QLabel* labelFor(QWidget* parent, const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    if (buddy->accessibleName().isEmpty()) buddy->setAccessibleName(text);
    return label;
}

} // namespace

// The controls must exist before FormCreate fills them. Both choosers are held as replaceable
// functions, and the button handlers call those instead of the file dialogs directly.
TFormDataGet::TFormDataGet(AppContext& ctx, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_flag(ctx.mainWindow, OpenFlag::DataSettings),
      m_chooseFolder([this] { return chooseFolder(this); }),
      m_chooseXmltvFile([this](const QString& folder) { return chooseXmltvFile(this, folder); }) {
    setWindowTitle(QStringLiteral("TVガイドデータベース設定"));
    buildControls();
    FormCreate();
}

// Defined here because the unique_ptr to the settings needs the complete TTVGuide type to destroy
// it.
TFormDataGet::~TFormDataGet() = default;

// Creates, lays out and connects the controls. The start values are set before the connections are
// made, so none of them runs a handler; that matters because the handlers write into m_settings,
// which FormCreate creates only later.
void TFormDataGet::buildControls() {
    setFont(QFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));

    auto* pathGroup = new QGroupBox(QStringLiteral("TVガイドデータの保存場所"), this);
    m_editDataPath = lineEdit(pathGroup, "EditDataPath",
                              QStringLiteral("TVガイドデータベースを保存するフォルダーを入れてください"));
    m_editDataPath->setAccessibleName(pathGroup->title());
    m_buttonPath = new QPushButton(QStringLiteral("..."), pathGroup);
    m_buttonPath->setObjectName(QStringLiteral("ButtonPath"));
    m_buttonPath->setAccessibleName(QStringLiteral("フォルダーの選択"));
    m_buttonPath->setFixedWidth(28);
    // Push buttons in a QDialog are auto-default and would take over the Enter key when focused.
    // Switching that off here and on the other side buttons leaves Enter with the save button.
    m_buttonPath->setAutoDefault(false);
    auto* pathRow = new QHBoxLayout(pathGroup);
    pathRow->addWidget(m_editDataPath, 1);
    pathRow->addWidget(m_buttonPath);

    auto* siteGroup = new QGroupBox(QStringLiteral("TVガイドのホームページの設定"), this);
    m_checkNoDLL = new QCheckBox(QStringLiteral("ダウンロードしないでローカルファイルを使う"), siteGroup);
    m_checkNoDLL->setObjectName(QStringLiteral("CheckNoDLL"));
    m_listArea = new QListWidget(siteGroup);
    m_listArea->setObjectName(QStringLiteral("ListArea"));
    m_editURL = lineEdit(siteGroup, "EditURL", QStringLiteral("インターネットTVガイドのURLを入れてください"));
    m_editProxy = lineEdit(
        siteGroup, "EditProxy",
        QStringLiteral("ここにProxyサーバーアドレスを入れると、Proxyサーバーを使用するようになります"));
    m_editPort =
        lineEdit(siteGroup, "EditPort", QStringLiteral("HTTP Proxyサーバーのポート番号を入力してください"));
    m_editPort->setText(QStringLiteral("80"));
    m_editPort->setMaximumWidth(56);
    m_editTimeOut = lineEdit(siteGroup, "EditTimeOut",
                             QStringLiteral("HTTPダウンロード時のタイムアウト時間を入力してください"));
    m_editTimeOut->setText(QStringLiteral("60"));
    m_editTimeOut->setMaximumWidth(48);
    m_editWeeks = lineEdit(siteGroup, "EditWeeks", QString());
    m_editWeeks->setText(QStringLiteral("2"));
    m_editWeeks->setMaximumWidth(48);
    m_checkSkip = new QCheckBox(QStringLiteral("すでにあるファイルをスキップする"), siteGroup);
    m_checkSkip->setObjectName(QStringLiteral("CheckSkip"));
    m_checkSkip->setToolTip(QStringLiteral("すでにディスクにあるファイルはダウンロードしません"));
    // Ticked before its signal is connected. A stored "true" therefore changes nothing when
    // FormCreate loads it, and toggled is not emitted.
    m_checkSkip->setChecked(true);

    auto* site = new QGridLayout(siteGroup);
    site->addWidget(m_checkNoDLL, 0, 0, 1, 4);
    site->addWidget(labelFor(siteGroup, QStringLiteral("地域"), m_listArea), 1, 0, Qt::AlignTop);
    // Five rows from row 2, so the list reaches down to row 6, level with the skip box.
    site->addWidget(m_listArea, 2, 0, 5, 1);
    site->addWidget(labelFor(siteGroup, QStringLiteral("URL"), m_editURL), 1, 1);
    site->addWidget(m_editURL, 1, 2, 1, 2);
    site->addWidget(labelFor(siteGroup, QStringLiteral("Proxy"), m_editProxy), 2, 1);
    site->addWidget(m_editProxy, 2, 2, 1, 2);
    site->addWidget(labelFor(siteGroup, QStringLiteral("Port"), m_editPort), 3, 1);
    site->addWidget(m_editPort, 3, 2);
    site->addWidget(labelFor(siteGroup, QStringLiteral("タイムアウト"), m_editTimeOut), 4, 1);
    auto* timeOutRow = new QHBoxLayout;
    timeOutRow->addWidget(m_editTimeOut);
    timeOutRow->addWidget(new QLabel(QStringLiteral("秒"), siteGroup));
    timeOutRow->addStretch(1);
    site->addLayout(timeOutRow, 4, 2, 1, 2);
    site->addWidget(labelFor(siteGroup, QStringLiteral("期間"), m_editWeeks), 5, 1);
    auto* weeksRow = new QHBoxLayout;
    weeksRow->addWidget(m_editWeeks);
    weeksRow->addWidget(new QLabel(QStringLiteral("週間"), siteGroup));
    weeksRow->addStretch(1);
    site->addLayout(weeksRow, 5, 2, 1, 2);
    site->addWidget(m_checkSkip, 6, 1, 1, 3);
    site->setColumnStretch(0, 1);
    site->setColumnStretch(2, 1);

    auto* autoGroup = new QGroupBox(QStringLiteral("自動取り込み"), this);
    autoGroup->setToolTip(
        QStringLiteral("設定した曜日、時間に毎週インターネットTVガイドをダウンロードします"));
    m_checkAutoDLL = new QCheckBox(QStringLiteral("自動取り込みをする"), autoGroup);
    m_checkAutoDLL->setObjectName(QStringLiteral("CheckAutoDLL"));
    m_comboWeek = new QComboBox(autoGroup);
    m_comboWeek->setObjectName(QStringLiteral("ComboWeek"));
    m_comboWeek->setToolTip(QStringLiteral("毎週選んだ曜日にインターネットTVガイドをダウンロードします"));
    // The handlers work with the index, Sunday being 0. comboIndexOfDays and autoDaysFrom
    // translate it to and from the stored days, so the order here must agree with them.
    m_comboWeek->addItems({QStringLiteral("日曜日"), QStringLiteral("月曜日"), QStringLiteral("火曜日"),
                           QStringLiteral("水曜日"), QStringLiteral("木曜日"), QStringLiteral("金曜日"),
                           QStringLiteral("土曜日")});
    // Adding items to an empty combo box selects the first one; -1 shows no weekday until one is
    // loaded or picked.
    m_comboWeek->setCurrentIndex(-1);
    m_maskEditTime = lineEdit(autoGroup, "MaskEditTime",
                              QStringLiteral("インターネットTVガイドをダウンロードする時間を入れてください"));
    // The first hour digit is optional; the colon is shown but is not part of the value.
    m_maskEditTime->setInputMask(QStringLiteral("09:99;_"));
    m_maskEditTime->setText(QStringLiteral("0000"));
    m_maskEditTime->setMaximumWidth(52);
    auto* autoRow = new QHBoxLayout(autoGroup);
    autoRow->addWidget(m_checkAutoDLL);
    autoRow->addStretch(1);
    autoRow->addWidget(labelFor(autoGroup, QStringLiteral("毎週"), m_comboWeek));
    autoRow->addWidget(m_comboWeek);
    autoRow->addWidget(m_maskEditTime);
    // The caption of this box stands after it as a plain label without a buddy, so the accessible
    // name is given by hand.
    m_maskEditTime->setAccessibleName(QStringLiteral("時から"));
    autoRow->addWidget(new QLabel(QStringLiteral("時から"), autoGroup));

    auto* delGroup = new QGroupBox(QStringLiteral("削除期間"), this);
    delGroup->setToolTip(QStringLiteral("TVガイドデータを削除するときの期間を指定してください"));
    m_dateTimeStart = new QDateEdit(delGroup);
    m_dateTimeStart->setObjectName(QStringLiteral("DateTimeStart"));
    m_dateTimeEnd = new QDateEdit(delGroup);
    m_dateTimeEnd->setObjectName(QStringLiteral("DateTimeEnd"));
    for (QDateEdit* d : {m_dateTimeStart, m_dateTimeEnd}) {
        d->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
        d->setCalendarPopup(true);
    }
    m_dateTimeStart->setAccessibleName(QStringLiteral("削除期間の始め"));
    m_dateTimeEnd->setAccessibleName(QStringLiteral("削除期間の終わり"));
    m_buttonDel = new QPushButton(QStringLiteral("削除"), delGroup);
    m_buttonDel->setObjectName(QStringLiteral("ButtonDel"));
    m_buttonDel->setToolTip(QStringLiteral("TVガイドデータを削除します"));
    m_buttonDel->setAutoDefault(false);
    auto* delRow = new QHBoxLayout(delGroup);
    delRow->addWidget(m_dateTimeStart);
    delRow->addWidget(new QLabel(QStringLiteral("～"), delGroup));
    delRow->addWidget(m_dateTimeEnd);
    delRow->addStretch(1);
    delRow->addWidget(m_buttonDel);

    // The listing source. It goes below the controls above so that they keep their places;
    // the dialog grows by its height.
    auto* sourceGroup = new QGroupBox(QStringLiteral("番組表の取得元"), this);
    m_comboSource = new QComboBox(sourceGroup);
    m_comboSource->setObjectName(QStringLiteral("ComboSource"));
    m_comboSource->setAccessibleName(sourceGroup->title());
    // Like the weekdays, these are known by index: listingSourceFrom and sourceChoiceOf must agree
    // with the order.
    m_comboSource->addItems({QStringLiteral("TVガイドサイト"), QStringLiteral("XMLTV")});
    m_editXmltv = lineEdit(sourceGroup, "EditXmltv",
                           QStringLiteral("http(s)のアドレスかファイルの場所を入れてください"));
    m_buttonXmltv = new QPushButton(QStringLiteral("..."), sourceGroup);
    m_buttonXmltv->setObjectName(QStringLiteral("ButtonXmltv"));
    m_buttonXmltv->setAccessibleName(QStringLiteral("XMLTVファイルの選択"));
    m_buttonXmltv->setFixedWidth(28);
    m_buttonXmltv->setAutoDefault(false);
    m_comboXmltvArea = new QComboBox(sourceGroup);
    m_comboXmltvArea->setObjectName(QStringLiteral("ComboXmltvArea"));
    // The index in this box is what becomes XmltvArea, by way of xmltvAreaFrom, so the items keep
    // the order of areaNames.
    m_comboXmltvArea->addItems(areas::areaNames());
    m_comboXmltvArea->setMaxVisibleItems(16);
    auto* xmltvLabel = labelFor(sourceGroup, QStringLiteral("XMLTVの場所"), m_editXmltv);
    auto* areaLabel = labelFor(sourceGroup, QStringLiteral("XMLTVで埋める地域"), m_comboXmltvArea);
    // What ComboSourceChange enables and disables together. The source box itself is left out, or
    // the user could not switch back.
    m_xmltvControls = {xmltvLabel, m_editXmltv, m_buttonXmltv, areaLabel, m_comboXmltvArea};
    auto* source = new QGridLayout(sourceGroup);
    source->addWidget(m_comboSource, 0, 0, 1, 2, Qt::AlignLeft);
    source->addWidget(xmltvLabel, 1, 0);
    source->addWidget(m_editXmltv, 1, 1);
    source->addWidget(m_buttonXmltv, 1, 2);
    source->addWidget(areaLabel, 2, 0);
    source->addWidget(m_comboXmltvArea, 2, 1, Qt::AlignLeft);
    source->setColumnStretch(1, 1);
    // The fixed height policy keeps the group at its size hint, which is the height the dialog is
    // enlarged by below. Spare height goes to the site group, which has the stretch factor.
    sourceGroup->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar"));
    m_progressBar->setAccessibleName(QStringLiteral("削除の進み具合"));
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(14);

    m_buttonOK = new QPushButton(QStringLiteral("設定保存"), this);
    m_buttonOK->setObjectName(QStringLiteral("ButtonOK"));
    m_buttonOK->setToolTip(QStringLiteral("この設定をレジストリに保存します"));
    m_buttonOK->setDefault(true);
    m_button2 = new QPushButton(QStringLiteral("キャンセル"), this);
    m_button2->setObjectName(QStringLiteral("Button2"));
    m_button2->setToolTip(QStringLiteral("ダウンロードを中止し、設定を保存しません"));
    m_button2->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_progressBar, 1);
    buttons->addWidget(m_buttonOK);
    buttons->addWidget(m_button2);

    m_statusBar1 = new QStatusBar(this);
    m_statusBar1->setObjectName(QStringLiteral("StatusBar1"));
    m_statusBar1->setSizeGripEnabled(false);
    m_statusText = new QLabel(m_statusBar1);
    m_statusText->setObjectName(QStringLiteral("StatusText"));
    m_statusBar1->addWidget(m_statusText, 1);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(8, 8, 8, 0);
    // Read back when the dialog's height is worked out: with a source group 100 high it is 453 +
    // 100 + 6 = 559, unless the layout's minimum is larger.
    page->setSpacing(6);
    page->addWidget(pathGroup);
    page->addWidget(siteGroup, 1);
    page->addWidget(autoGroup);
    page->addWidget(delGroup);
    page->addWidget(sourceGroup);
    page->addLayout(buttons);
    page->addWidget(m_statusBar1);
    // Taller fonts than the described size was made for (the Japanese Noto fonts the
    // Windows names resolve to) would squeeze the boxes to slivers: then the dialog grows
    // to what its controls need.
    setFixedSize(419, std::max(453 + sourceGroup->sizeHint().height() + page->spacing(),
                               page->totalMinimumSize().height()));

    // From here on a change to these controls runs its rule, whether it comes from the user or
    // from code. Until FormCreate has made m_settings, such changes must be made with the signals
    // blocked.
    connect(m_editDataPath, &QLineEdit::textChanged, this, &TFormDataGet::EditDataPathChange);
    connect(m_buttonPath, &QPushButton::clicked, this, &TFormDataGet::ButtonPathClick);
    connect(m_checkNoDLL, &QCheckBox::toggled, this, &TFormDataGet::CheckNoDLLClick);
    // itemChanged reports changes of an item's flags as well as of its tick, which is why
    // FormCreate blocks it while adding the rows.
    connect(m_listArea, &QListWidget::itemChanged, this, &TFormDataGet::ListAreaClick);
    connect(m_editURL, &QLineEdit::textChanged, this, &TFormDataGet::EditURLChange);
    connect(m_editProxy, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_settings->Proxy = datasettings::trimBlanks(t); });
    connect(m_editPort, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_settings->ProxyPort = datasettings::proxyPortFrom(t); });
    connect(m_editTimeOut, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_settings->TimeOut = datasettings::timeOutFrom(t); });
    connect(m_editWeeks, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_settings->DLLWeeks = datasettings::weeksFrom(t); });
    connect(m_checkSkip, &QCheckBox::toggled, this, [this](bool on) { m_settings->FileSkip = on; });
    connect(m_checkAutoDLL, &QCheckBox::toggled, this, &TFormDataGet::CheckAutoDLLClick);
    // currentIndexChanged also fires for changes made by code, so loading and clearing the weekday
    // are done under a signal blocker.
    connect(m_comboWeek, &QComboBox::currentIndexChanged, this, &TFormDataGet::ComboWeekChange);
    connect(m_maskEditTime, &QLineEdit::textChanged, this, &TFormDataGet::MaskEditTimeChange);
    connect(m_comboSource, &QComboBox::currentIndexChanged, this, &TFormDataGet::ComboSourceChange);
    connect(m_editXmltv, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_settings->XmltvSource = datasettings::xmltvSourceFrom(t); });
    connect(m_buttonXmltv, &QPushButton::clicked, this, &TFormDataGet::ButtonXmltvClick);
    connect(m_comboXmltvArea, &QComboBox::currentIndexChanged, this,
            [this](int i) { m_settings->XmltvArea = datasettings::xmltvAreaFrom(i); });
    connect(m_buttonDel, &QPushButton::clicked, this, &TFormDataGet::ButtonDelClick);
    connect(m_buttonOK, &QPushButton::clicked, this, &TFormDataGet::ButtonOKClick);
    connect(m_button2, &QPushButton::clicked, this, &TFormDataGet::Button2Click);
}

// Loads the stored settings and shows them. The order counts: rows first, then the settings
// object, then the main window's live values, and only then the boxes, whose handlers use all of
// these.
void TFormDataGet::FormCreate() {
    // finishClosing stores the window placement through this object, so it has to be there before
    // the dialog can close.
    m_qFormSet1 = new TqFormSet(this, m_ctx.registry);
    m_qFormSet1->setFormName(QStringLiteral("Plumora"));
    m_qFormSet1->setTopName(QStringLiteral("TopGD"));
    m_qFormSet1->setLeftName(QStringLiteral("LeftGD"));
    m_qFormSet1->setWidthName(QStringLiteral("WidthGD"));
    m_qFormSet1->setHeightName(QStringLiteral("HeightGD"));
    m_qFormSet1->setWindowStateName(QStringLiteral("WindowStateGD"));
    m_qFormSet1->setEnabled(true);

    m_cancel = false;
    {
        // Setting flags and tick on a row already in the list emits itemChanged, and ListAreaClick
        // would then use m_settings before it exists.
        const QSignalBlocker block(m_listArea);
        for (const QString& name : areas::areaNames()) {
            auto* item = new QListWidgetItem(name, m_listArea);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
    }

    const datasettings::DeletionSpan span = datasettings::proposedDeletionSpan(m_ctx.clock.now());
    m_dateTimeStart->setDate(dt::toDate(span.start));
    m_dateTimeEnd->setDate(dt::toDate(span.end));

    m_settings = std::make_unique<TTVGuide>(m_ctx);
    loadSettingsOrDefaults(*m_settings);
    // Kept for reject. They must be read before the boxes are filled, because CheckAutoDLLClick
    // and MaskEditTimeChange can already write to the live settings during loading.
    if (m_ctx.mainWindow) {
        m_liveDaysBefore = m_ctx.mainWindow->liveSettings().AutoDLLDays;
        m_liveTimeBefore = m_ctx.mainWindow->liveSettings().AutoDLLTime;
    }

    // Copies first: filling the boxes runs their rules, which write into the settings object.
    const TTVGuide s = *m_settings;
    {
        // Without the blocker the first changed tick would run ListAreaClick, which reads all
        // rows, including those not loaded yet.
        const QSignalBlocker block(m_listArea);
        // Row i stands for TVArea[i]. The list needs at least kAreaCount rows, since item() gives
        // null past the last one.
        for (int i = 0; i < areas::kAreaCount; ++i)
            m_listArea->item(i)->setCheckState(s.TVArea[static_cast<size_t>(i)] ? Qt::Checked
                                                                                : Qt::Unchecked);
    }
    m_editDataPath->setText(s.DataPath);
    m_editURL->setText(s.URL);
    m_editProxy->setText(s.Proxy);
    m_editPort->setText(QString::number(s.ProxyPort));
    m_editWeeks->setText(QString::number(s.DLLWeeks));
    m_checkSkip->setChecked(s.FileSkip);
    // Written directly, because the box starts ticked and emits no signal when the stored value is
    // true.
    m_settings->FileSkip = s.FileSkip;
    {
        // Only the display is set here; the stored days are already in m_settings and need not
        // pass through ComboWeekChange.
        const QSignalBlocker block(m_comboWeek);
        m_comboWeek->setCurrentIndex(datasettings::comboIndexOfDays(s.AutoDLLDays));
    }
    m_checkAutoDLL->setChecked(s.AutoDLLDays != 0);
    // Called by hand for the case of no weekly download: with AutoDLLDays at 0 the box stays
    // unticked, toggled is not emitted, and the weekday and time boxes would remain enabled.
    CheckAutoDLLClick();
    m_maskEditTime->setText(datasettings::maskValueOf(s.AutoDLLTime));
    m_editTimeOut->setText(QString::number(s.TimeOut));
    m_checkNoDLL->setChecked(s.NoDLL);
    // The same for an unticked box: setChecked(false) on it emits nothing, and the call sets the
    // enabled state either way.
    CheckNoDLLClick();
    m_editXmltv->setText(s.XmltvSource);
    m_comboXmltvArea->setCurrentIndex(datasettings::xmltvAreaIndexOf(s.XmltvArea));
    // The combo box already stands at index 0 after its items were added, so loading area 0 emits
    // no signal. The assignment makes the setting match the shown area in every case.
    m_settings->XmltvArea = datasettings::xmltvAreaIndexOf(s.XmltvArea);
    {
        const QSignalBlocker block(m_comboSource);
        m_comboSource->setCurrentIndex(datasettings::sourceChoiceOf(s.ListingSource));
    }
    // The signal was blocked above, so this single call sets the source and the enabled state of
    // the XMLTV controls, even when the index did not change.
    ComboSourceChange(m_comboSource->currentIndex());
}

QString TFormDataGet::statusText() const {
    return m_statusText->text();
}

// Lets the main window's settings follow the weekday and time before anything is saved; reject
// undoes it. Without a main window there is nothing to keep in step.
void TFormDataGet::copyAutoToLive() {
    if (!m_ctx.mainWindow) return;
    TTVGuide& live = m_ctx.mainWindow->liveSettings();
    live.AutoDLLDays = m_settings->AutoDLLDays;
    live.AutoDLLTime = m_settings->AutoDLLTime;
}

void TFormDataGet::EditDataPathChange() {
    m_settings->DataPath = datasettings::dataPathFrom(m_editDataPath->text());
}

// Brings the box to the form urlBoxText gives and stores the result. When the text has to change,
// the setText call re-enters this method, and the inner call stores the URL. This ends only
// because urlBoxText leaves its own result unchanged.
void TFormDataGet::EditURLChange() {
    const QString shown = datasettings::urlBoxText(m_editURL->text());
    if (shown != m_editURL->text()) {
        // The caret stays where the user was typing, before the "/" the rule adds.
        const int caret = std::min<int>(m_editURL->cursorPosition(), static_cast<int>(shown.size()) - 1);
        // setText moves the caret to the end, hence the position saved above. If 10 characters
        // with the caret at 10 become 11 by the added "/", the caret returns to min(10, 11 - 1) =
        // 10.
        m_editURL->setText(shown); // runs this rule again
        m_editURL->setCursorPosition(caret);
        return;
    }
    m_settings->URL = datasettings::trimBlanks(m_editURL->text());
}

// Reads all rows anew instead of just the changed one, so the areas in m_settings match the list
// after each change. The loop stops at the shorter of the list and the area count.
void TFormDataGet::ListAreaClick() {
    for (int i = 0; i < areas::kAreaCount && i < m_listArea->count(); ++i)
        m_settings->TVArea[static_cast<size_t>(i)] = m_listArea->item(i)->checkState() == Qt::Checked;
}

// Working from local files disables the boxes for address, proxy, port and time limit. Areas,
// weeks and the skip box stay usable.
void TFormDataGet::CheckNoDLLClick() {
    const bool local = m_checkNoDLL->isChecked();
    m_settings->NoDLL = local;
    for (QWidget* w : {static_cast<QWidget*>(m_editURL), static_cast<QWidget*>(m_editProxy),
                       static_cast<QWidget*>(m_editPort), static_cast<QWidget*>(m_editTimeOut)})
        w->setEnabled(!local);
}

// Ticking only enables the two boxes; AutoDLLDays keeps its value, which is 0 after an untick,
// until a weekday is picked. Unticking clears the weekday and sets the days to 0, here and in the
// live settings.
void TFormDataGet::CheckAutoDLLClick() {
    const bool on = m_checkAutoDLL->isChecked();
    m_comboWeek->setEnabled(on);
    m_maskEditTime->setEnabled(on);
    if (on) return;
    {
        // Keeps ComboWeekChange from running for index -1; the days are set to 0 explicitly below.
        const QSignalBlocker block(m_comboWeek);
        m_comboWeek->setCurrentIndex(-1);
    }
    m_settings->AutoDLLDays = 0;
    copyAutoToLive();
}

void TFormDataGet::ComboWeekChange(int index) {
    // The flag is passed as true because the weekday box is enabled only while the weekly download
    // is ticked.
    m_settings->AutoDLLDays = datasettings::autoDaysFrom(true, index);
    copyAutoToLive();
}

// Turns the masked text into four places and stores the time if they form one. While the entry is
// incomplete or invalid, the last good time stays in both settings objects.
void TFormDataGet::MaskEditTimeChange() {
    // The value without the mask's colon; blanks stand where no digit was typed.
    QString value = m_maskEditTime->displayText();
    value.remove(QLatin1Char(':'));
    // displayText keeps an underscore for each empty place, where text() would drop it and shift
    // the digits. "_7:30" thus becomes "_730" and then " 730", with the hour still in the first
    // two places.
    value.replace(QLatin1Char('_'), QLatin1Char(' '));
    if (const auto time = datasettings::autoTimeFrom(value)) {
        m_settings->AutoDLLTime = *time;
        copyAutoToLive();
    }
}

// Also called by FormCreate, so the enabled state follows from the stored source as it does from a
// user's choice.
void TFormDataGet::ComboSourceChange(int index) {
    m_settings->ListingSource = datasettings::listingSourceFrom(index);
    const bool xmltv = m_settings->ListingSource == TTVGuide::kSourceXmltv;
    for (QWidget* w : m_xmltvControls)
        w->setEnabled(xmltv);
}

void TFormDataGet::ButtonXmltvClick() {
    const QString folder = datasettings::xmltvChooserFolder(m_editXmltv->text());
    const QString file = m_chooseXmltvFile ? m_chooseXmltvFile(folder) : QString();
    // The text change stores the path through the box's own rule. An empty text, from a cancelled
    // chooser or a missing one, keeps the present source.
    if (!file.isEmpty()) m_editXmltv->setText(file);
}

void TFormDataGet::ButtonPathClick() {
    const QString folder = m_chooseFolder ? m_chooseFolder() : QString();
    if (!folder.isEmpty()) m_editDataPath->setText(folder);
}

// Deletes at once, for the folder and areas now held in m_settings, whether or not they were
// saved. The deletion reports back through showStatus, showProgress, pump and finished of this
// dialog.
void TFormDataGet::ButtonDelClick() {
    // pump handles events during a deletion, so a second click can arrive while the first is still
    // at work; it is dropped.
    if (m_deleting) return;
    m_deleting = true;
    const datasettings::DeletionSpan span{dt::fromDate(m_dateTimeStart->date()),
                                          dt::fromDate(m_dateTimeEnd->date())};
    datasettings::deleteListingData(m_settings->DataPath, m_settings->TVArea, span, *this);
    // Cleared before the check for closing: finishClosing leaves the deletion of the dialog to
    // this method as long as the flag is set.
    m_deleting = false;
    // The dialog closed while the deletion ran; it goes now that nothing of it is on the stack.
    if (m_closed) deleteLater();
}

void TFormDataGet::showStatus(const QString& text) {
    m_statusText->setText(text);
    // The accessible name follows the text so that assistive tools get the current status.
    m_statusText->setAccessibleName(text);
}

void TFormDataGet::showProgress(int percent) {
    m_progressBar->setValue(percent);
}

// Keeps the window responsive during a deletion. Clicks, Esc and closing are handled in here, with
// ButtonDelClick still on the stack; m_deleting, m_cancel and m_closed exist for that.
void TFormDataGet::pump() {
    processPendingEvents();
}

// Sounds the completion tone if there is a tone player. This is not QDialog's finished(int)
// signal, which it merely shares a name with.
void TFormDataGet::finished() {
    if (m_ctx.tones) m_ctx.tones->playCompletion();
}

// Stores m_settings as the handlers have left it, with failures going to the error sink, then
// closes the dialog and lets the main window apply the result.
void TFormDataGet::ButtonOKClick() {
    saveSettingsReporting(*m_settings, TTVGuide::kListingData, m_ctx.errors);
    // From now on reject leaves the live weekday and time alone.
    m_saved = true;
    // Taken into a local because finishClosing may schedule the dialog's deletion; after accept no
    // member is read any more.
    MainLink* main = m_ctx.mainWindow;
    finishClosing();
    accept();
    // The main window takes what was saved (its weekly check the saved weekday and time,
    // whatever it re-applied while this dialog was open; its listing the new folder).
    if (main) main->ApplySettings();
}

void TFormDataGet::Button2Click() {
    reject();
}

void TFormDataGet::reject() {
    // "キャンセル", Esc and the close box leave the stored settings as they were, and the
    // main window's weekly check goes back to the values it had.
    if (!m_saved && !m_closed && m_ctx.mainWindow) {
        // Has to come before finishClosing, which sets m_closed and would make the condition fail.
        // The same flag keeps a second reject, during a deletion still running, from writing the
        // old values again.
        TTVGuide& live = m_ctx.mainWindow->liveSettings();
        live.AutoDLLDays = m_liveDaysBefore;
        live.AutoDLLTime = m_liveTimeBefore;
    }
    finishClosing();
    QDialog::reject();
}

// The common end of saving and cancelling; repeated calls do nothing. It ends in deleteLater, so
// the dialog must be created with new, and its opener must not rely on it after closing.
void TFormDataGet::finishClosing() {
    if (m_closed) return;
    m_closed = true;
    m_cancel = true; // a running deletion stops at its next check
    // Done before accept or reject hides the window, while its placement is still the one the user
    // sees.
    m_qFormSet1->StorePlacement();
    m_flag.release();
    // During a deletion the dialog must stay alive, since the deletion still calls into it;
    // ButtonDelClick then schedules the removal itself once the work has returned.
    if (!m_deleting) deleteLater();
}
