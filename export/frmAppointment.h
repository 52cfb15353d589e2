// Plumora's own appointment window: what the calendar asks about before it
// saves an appointment while "保存する前に確認する" is on. The user checks it,
// may change the title, place, reminder and details, and saves it (保存) or
// discards it (閉じる).
#pragma once

#include "platform/CalendarAutomation.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

// "2000年12月5日(火) 21時00分".
QString AppointmentTimeText(double t);

class TFormAppointment : public QDialog {
    Q_OBJECT
public:
    explicit TFormAppointment(const AppointmentDraft& draft, QWidget* parent = nullptr);
    ~TFormAppointment() override;

    // The appointment as the window shows it now.
    AppointmentDraft draft() const;

    QLineEdit* EditSubject() const { return m_subject; }
    QLineEdit* EditLocation() const { return m_location; }
    QLabel* LabelStart() const { return m_start; }
    QLabel* LabelEnd() const { return m_end; }
    QCheckBox* CheckAlarm() const { return m_alarm; }
    QSpinBox* EditMinits() const { return m_minutes; }
    QPlainTextEdit* Memo() const { return m_memo; }
    QPushButton* ButtonSave() const { return m_save; }
    QPushButton* ButtonClose() const { return m_close; }

    // Whether one is open now: there is only ever one at a time.
    static bool isOpen();

private:
    AppointmentDraft m_draft;
    QLineEdit* m_subject = nullptr;
    QLineEdit* m_location = nullptr;
    QLabel* m_start = nullptr;
    QLabel* m_end = nullptr;
    QCheckBox* m_alarm = nullptr;
    QSpinBox* m_minutes = nullptr;
    QPlainTextEdit* m_memo = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_close = nullptr;
};

// Shows the window over parent and waits for the user: true when they saved, with the
// draft as they left it; false when they closed it. A second window while one is open
// raises AutomationError.
bool confirmAppointment(AppointmentDraft& draft, QWidget* parent);
