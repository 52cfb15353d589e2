/*
 * Holds one programme, lets the user edit its title and detail, then saves it or turns the title
 * into a condition. ShowProgramme copies the programme in and enables saving; ButtonSaveClick
 * writes the edited texts back into that copy and passes it to SaveProgramme, with the settings
 * and the appointment component the constructor prepared. The programme's texts are Shift-JIS and
 * the widgets' are QString, so they are converted at each crossing. The button handlers end by
 * closing the card, which also deletes it.
 */
#include "export/frmCard.h"

#include "data/qNString.h"
#include "export/QorOutlookAppointment.h"
#include "export/SaveProgramme.h"
#include "platform/AppContext.h"
#include "platform/DateTime.h"
#include "platform/SjisText.h"
#include "ui/MainLink.h"
#include "ui/WindowKit.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStringList>
#include <exception>

namespace {

QString hourMinute(double t) {
    const dt::Parts p = dt::decode(t);
    return QStringLiteral("%1時%2分")
        .arg(p.hour, 2, 10, QLatin1Char('0'))
        .arg(p.minute, 2, 10, QLatin1Char('0'));
}

} // namespace

// Only the start carries a date: a programme from 23:30 to 0:30 ends in "23時30分 ～ 00時30分", with
// nothing to mark the next day.
QString CardTimeText(double start, double end) {
    return dt::longDateJa(start) + QLatin1Char('(') + dt::weekdayShortJa(start) + QStringLiteral(") ") +
           hourMinute(start) + QStringLiteral(" ～ ") + hourMinute(end);
}

// CR LF becomes LF first, otherwise the split would leave a CR inside the joined text. "A\r\nB\n"
// splits into "A", "B" and an empty last line, and gives "AB". Blank lines in the middle vanish as
// well.
std::string CardDetailText(const QString& memoText) {
    QString t = memoText;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = t.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return qStringToSjis(lines.join(QString()));
}

// Without a parent the card belongs to the main window. The settings are loaded before the
// component is made and given the Card preset, and both live as long as the card.
TFormCard::TFormCard(AppContext& ctx, QWidget* parent)
    : QWidget(parent ? parent : mainWindowWidget(ctx), Qt::Window | Qt::MSWindowsFixedSizeDialogHint),
      m_ctx(ctx) {
    // Closing deletes the card, so it must be created with new, and a pointer to it must not be
    // relied on after close().
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("テレビ番組カード"));
    m_settings = std::make_unique<TTVGuide>(ctx);
    loadSettingsOrDefaults(*m_settings);
    m_qorOutlookA = std::make_unique<TQorOutlookAppointment>(ctx);
    m_qorOutlookA->showNotice = noticeBox(ctx);
    applyAppointmentPreset(*m_qorOutlookA, AppointmentPreset::Card);
    buildControls();
}

TFormCard::~TFormCard() = default;

void TFormCard::buildControls() {
    setFixedSize(372, 221);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);

    m_editTitle = new QLineEdit(this);
    m_editTitle->setObjectName(QStringLiteral("EditTitle"));
    auto* titleLabel = new QLabel(QStringLiteral("番組名"), this);
    titleLabel->setBuddy(m_editTitle);
    m_labelChannel = new QLabel(this);
    m_labelChannel->setObjectName(QStringLiteral("LabelChannel"));
    m_labelTime = new QLabel(this);
    m_labelTime->setObjectName(QStringLiteral("LabelTime"));
    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("Memo"));
    m_memo->setAccessibleName(QStringLiteral("出演者・内容"));

    grid->addWidget(titleLabel, 0, 0);
    grid->addWidget(m_editTitle, 0, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("チャンネル"), this), 1, 0);
    grid->addWidget(m_labelChannel, 1, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("時間"), this), 2, 0);
    grid->addWidget(m_labelTime, 2, 1, 1, 3);
    grid->addWidget(m_memo, 3, 0, 1, 4);
    grid->setRowStretch(3, 1);

    m_buttonSave = new QPushButton(QStringLiteral("予定表へ"), this);
    m_buttonSave->setObjectName(QStringLiteral("ButtonSave"));
    m_buttonSave->setToolTip(QStringLiteral("予定表に番組を保存する"));
    // Stays off until ShowProgramme has filled m_programme; before that a save would export an
    // empty programme.
    m_buttonSave->setEnabled(false);
    auto* button2 = new QPushButton(QStringLiteral("定期的な番組"), this);
    button2->setObjectName(QStringLiteral("Button2"));
    button2->setToolTip(QStringLiteral("定期的なな番組リストへ保存します"));
    auto* button1 = new QPushButton(QStringLiteral("アラーム"), this);
    button1->setObjectName(QStringLiteral("Button1"));
    button1->setEnabled(false);
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    int column = 0;
    for (QPushButton* b : {m_buttonSave, button2, button1, cancel}) {
        b->setAutoDefault(false);
        grid->addWidget(b, 4, column++);
    }

    connect(m_buttonSave, &QPushButton::clicked, this, &TFormCard::ButtonSaveClick);
    connect(button2, &QPushButton::clicked, this, &TFormCard::Button2Click);
    connect(cancel, &QPushButton::clicked, this, &TFormCard::ButtonCancelClick);
    // A plain QWidget does not close on Escape as a QDialog does, so the key needs its own
    // shortcut.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &TFormCard::ButtonCancelClick);
}

void TFormCard::showEvent(QShowEvent* event) {
    centreOver(*this, mainWindowWidget(m_ctx));
    QWidget::showEvent(event);
}

void TFormCard::ShowProgramme(const TPlumorale& programme) {
    // The card works on this copy; edits do not reach the caller's programme.
    m_programme = programme;
    m_editTitle->setText(sjisToQString(programme.Title));
    m_labelChannel->setText(sjisToQString(programme.Station));
    m_labelTime->setText(CardTimeText(programme.StartTime, programme.EndTime));
    m_memo->appendPlainText(sjisToQString(programme.Detail));
    m_buttonSave->setEnabled(true);
}

// Each pass reads both boxes again before saving, while station and times stay as ShowProgramme
// set them. The loop ends on success or when the user declines another try, so the card closes in
// both cases, and after a declined retry the programme is left unsaved.
void TFormCard::ButtonSaveClick() {
    for (;;) {
        m_programme.Title = qStringToSjis(m_editTitle->text());
        m_programme.Detail = CardDetailText(m_memo->toPlainText());
        try {
            SaveProgramme(*m_qorOutlookA, *m_settings, m_programme);
            break;
        } catch (const std::exception& e) {
            if (!askRetry(this, QString::fromUtf8(e.what()))) break;
        }
    }
    close();
}

// Takes the title from the box, so an edit counts even if it was never saved. Blanks are trimmed
// before ToUniCase is applied. Without a main window no condition is added, but the card still
// closes.
void TFormCard::Button2Click() {
    if (m_ctx.mainWindow)
        m_ctx.mainWindow->AddCondition(0, ToUniCase(TrimBlanks(qStringToSjis(m_editTitle->text()))));
    close();
}

void TFormCard::ButtonCancelClick() {
    close();
}
