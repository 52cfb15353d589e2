/*
 * Shows an appointment draft in a modal dialog and hands back what the user left in it.
 * confirmAppointment is the way in: it refuses a second window, builds one on the stack from the
 * caller's draft, runs it, and overwrites that draft only when the dialog was accepted. The
 * refusal rests on a counter raised in the constructor and lowered in the destructor. Start and
 * end are shown as labels, so the user cannot change them here.
 */
#include "export/frmAppointment.h"

#include "platform/DateTime.h"
#include "settings/WindowKit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

// Windows alive now: one counts as open from its creation to its destruction.
int g_open = 0;

} // namespace

// Hour and minute are padded to two digits, so 9:05 reads 09時05分.
QString AppointmentTimeText(double t) {
    const dt::Parts p = dt::decode(t);
    return dt::longDateJa(t) + QLatin1Char('(') + dt::weekdayShortJa(t) + QStringLiteral(") ") +
           QStringLiteral("%1時%2分")
               .arg(p.hour, 2, 10, QLatin1Char('0'))
               .arg(p.minute, 2, 10, QLatin1Char('0'));
}

// Keeps its own copy of the draft, so the caller's is untouched while the user edits.
TFormAppointment::TFormAppointment(const AppointmentDraft& draft, QWidget* parent)
    : QDialog(parent), m_draft(draft) {
    ++g_open;
    setObjectName(QStringLiteral("FormAppointment"));
    setWindowTitle(QStringLiteral("予定の確認"));
    setModal(true);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);

    const auto label = [this](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        if (buddy) l->setBuddy(buddy);
        return l;
    };

    m_subject = new QLineEdit(draft.subject, this);
    m_subject->setObjectName(QStringLiteral("EditSubject"));
    m_location = new QLineEdit(draft.location, this);
    m_location->setObjectName(QStringLiteral("EditLocation"));
    m_start = new QLabel(AppointmentTimeText(draft.start), this);
    m_start->setObjectName(QStringLiteral("LabelStart"));
    // Times count in days, so minutes are divided by 1440: a start of 21:00 with 54 minutes adds
    // 0.0375 and shows 21時54分. A length of 0 or less has no end to show.
    m_end = new QLabel(draft.minutes > 0 ? AppointmentTimeText(draft.start + draft.minutes / 1440.0)
                                         : QStringLiteral("（終了時刻なし）"),
                       this);
    m_end->setObjectName(QStringLiteral("LabelEnd"));
    m_alarm = new QCheckBox(QStringLiteral("アラームをセットする"), this);
    m_alarm->setObjectName(QStringLiteral("CheckAlarm"));
    m_alarm->setChecked(draft.reminder);
    m_minutes = new QSpinBox(this);
    m_minutes->setObjectName(QStringLiteral("EditMinits"));
    // The range must come before the value, since a spin box clamps to its range and starts with a
    // maximum of 99. The limit is 1000 days in minutes; a larger draft value would be shown, and
    // returned, as 1440000.
    m_minutes->setRange(0, 1000 * 1440);
    m_minutes->setValue(draft.reminderMinutes);
    // Set by hand because the toggled connection below is made after the box got its first state.
    m_minutes->setEnabled(draft.reminder);
    m_memo = new QPlainTextEdit(draft.body, this);
    m_memo->setObjectName(QStringLiteral("Memo"));
    m_memo->setAccessibleName(QStringLiteral("内容"));
    connect(m_alarm, &QCheckBox::toggled, m_minutes, &QWidget::setEnabled);

    grid->addWidget(label(QStringLiteral("件名"), m_subject), 0, 0);
    grid->addWidget(m_subject, 0, 1);
    grid->addWidget(label(QStringLiteral("場所"), m_location), 1, 0);
    grid->addWidget(m_location, 1, 1);
    grid->addWidget(label(QStringLiteral("開始"), nullptr), 2, 0);
    grid->addWidget(m_start, 2, 1);
    grid->addWidget(label(QStringLiteral("終了"), nullptr), 3, 0);
    grid->addWidget(m_end, 3, 1);
    auto* alarmRow = new QHBoxLayout;
    alarmRow->addWidget(m_alarm);
    alarmRow->addWidget(m_minutes);
    alarmRow->addWidget(new QLabel(QStringLiteral("分前"), this));
    alarmRow->addStretch(1);
    grid->addWidget(label(QStringLiteral("アラーム"), m_alarm), 4, 0);
    grid->addLayout(alarmRow, 4, 1);
    grid->addWidget(label(QStringLiteral("内容"), m_memo), 5, 0, Qt::AlignTop);
    grid->addWidget(m_memo, 5, 1);
    grid->setRowStretch(5, 1);
    grid->setColumnStretch(1, 1);

    m_save = addButton("ButtonSave", QStringLiteral("保存"), QStringLiteral("予定表に保存する"), this);
    m_save->setDefault(true);
    m_close = addButton("ButtonClose", QStringLiteral("閉じる"), QStringLiteral("保存しないで閉じる"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    buttons->addWidget(m_close);
    grid->addLayout(buttons, 6, 0, 1, 2);
    connect(m_save, &QPushButton::clicked, this, &QDialog::accept);
    // Escape and the close box reject the dialog as 閉じる does.
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    resize(420, 320);
}

// The window is a local of confirmAppointment, so the count also drops when it is left by an
// exception.
TFormAppointment::~TFormAppointment() {
    --g_open;
}

bool TFormAppointment::isOpen() {
    return g_open > 0;
}

// Starts from the stored copy so that fields without an editor, such as start and minutes,
// survive. The reminder minutes are returned even when the alarm is unticked.
AppointmentDraft TFormAppointment::draft() const {
    AppointmentDraft d = m_draft;
    d.subject = m_subject->text();
    d.location = m_location->text();
    d.reminder = m_alarm->isChecked();
    d.reminderMinutes = m_minutes->value();
    d.body = m_memo->toPlainText();
    return d;
}

// The check has to come before the window is built, because the constructor counts itself. exec
// runs an event loop of its own, so another request can arrive while this one waits.
bool confirmAppointment(AppointmentDraft& draft, QWidget* parent) {
    if (TFormAppointment::isOpen())
        throw AutomationError(QStringLiteral("予定の確認画面が開いています。先にそちらを閉じてください"));
    TFormAppointment window(draft, parent);
    centreOver(window, parent);
    if (window.exec() != QDialog::Accepted) return false;
    draft = window.draft();
    return true;
}
