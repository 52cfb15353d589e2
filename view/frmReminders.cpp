/*
 * Lists the stored reminders, one row each, and removes the current one; a second small window
 * shows a single reminder as a notice. reload() fills m_shown and the list from the same load, so
 * a row number is also the index into m_shown, and a removal goes to the store first and is
 * followed by a fresh reload. Both windows delete themselves when closed, so a caller must not
 * keep a plain pointer to them.
 */
#include "view/frmReminders.h"

#include "platform/DateTime.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

TFormReminders::TFormReminders(ReminderStore store, QWidget* parent)
    : QDialog(parent), m_store(std::move(store)) {
    setObjectName(QStringLiteral("FormReminders"));
    setWindowTitle(QStringLiteral("アラームの一覧"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(480, 320);
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget;
    m_list->setAccessibleName(QStringLiteral("セットしたアラーム"));
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    m_remove = buttons->addButton(QStringLiteral("削除(&D)"), QDialogButtonBox::ActionRole);
    connect(m_remove, &QPushButton::clicked, this, &TFormReminders::removeCurrent);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(m_list, &QListWidget::currentRowChanged, this,
            [this](int row) { m_remove->setEnabled(row >= 0); });
    layout->addWidget(buttons);
    // Comes last because it uses both m_list and m_remove.
    reload();
}

void TFormReminders::reload() {
    m_shown = m_store.load();
    m_list->clear();
    for (const Reminder& r : m_shown)
        m_list->addItem(QStringLiteral("%1 %2  %3  (%4分前)")
                            .arg(dt::shortDateJa(r.start), dt::longTimeJa(r.start).left(5),
                                 r.station + QLatin1Char(' ') + r.title)
                            .arg(r.minutesBefore));
    // This row has no entry in m_shown. Leaving no row current and disabling the list keep it from
    // being taken for a reminder.
    if (m_shown.empty()) m_list->addItem(QStringLiteral("セットしたアラームはありません"));
    m_list->setCurrentRow(m_shown.empty() ? -1 : 0);
    m_list->setEnabled(!m_shown.empty());
    m_remove->setEnabled(!m_shown.empty());
}

void TFormReminders::removeCurrent() {
    const int row = m_list->currentRow();
    if (row < 0 || row >= static_cast<int>(m_shown.size())) return;
    QString error;
    if (!m_store.remove(m_shown[static_cast<size_t>(row)], error))
        QMessageBox::warning(this, windowTitle(), error);
    // Runs after a failed removal too, so that the rows again show what the store gives.
    reload();
}

TFormReminderNotice::TFormReminderNotice(const Reminder& reminder, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormReminderNotice"));
    setWindowTitle(QStringLiteral("アラーム - Plumora"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* summary = new QLabel(QStringLiteral("<b>%1</b>").arg(reminder.summary().toHtmlEscaped()));
    // Escaped before the line breaks are replaced; the other way round the tags themselves would
    // be escaped and shown as text.
    auto* body =
        new QLabel(reminder.body().toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br/>")));
    summary->setTextFormat(Qt::RichText);
    body->setTextFormat(Qt::RichText);
    layout->addWidget(summary);
    layout->addWidget(body);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::close);
    layout->addWidget(buttons);
}
