// The reminders' windows: the list of kept reminders, from which one can be
// removed, and the small notice shown when the desktop has no notification
// service.
#pragma once

#include "view/Reminders.h"

#include <QDialog>

class QListWidget;
class QPushButton;

class TFormReminders final : public QDialog {
    Q_OBJECT
public:
    explicit TFormReminders(ReminderStore store, QWidget* parent = nullptr);

    QListWidget* list() const { return m_list; }
    // Removes the reminder of the list's current row; a failure is said in the window.
    void removeCurrent();
    void reload();

private:
    ReminderStore m_store;
    std::vector<Reminder> m_shown;
    QListWidget* m_list = nullptr;
    QPushButton* m_remove = nullptr;
};

class TFormReminderNotice final : public QDialog {
    Q_OBJECT
public:
    explicit TFormReminderNotice(const Reminder& reminder, QWidget* parent = nullptr);
};
