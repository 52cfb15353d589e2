// Answers the modal message boxes a handler shows, one answer per box in
// order, and keeps the texts they showed.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <QWidget>

// A modal box runs its own event loop inside the handler, so the test cannot reach it; this timer
// fires within that loop. Create the object before calling the handler.
class MessageBoxAnswers {
public:
    explicit MessageBoxAnswers(QList<QMessageBox::StandardButton> answers) : m_answers(std::move(answers)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(5);
    }
    const QStringList& texts() const { return m_texts; }
    // Zero after the handler means that every planned answer was used.
    int pending() const { return static_cast<int>(m_answers.size()); }

private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        m_texts << box->text();
        // A box beyond the planned ones gets Cancel, so the handler returns instead of waiting
        // forever.
        const QMessageBox::StandardButton answer =
            m_answers.isEmpty() ? QMessageBox::Cancel : m_answers.takeFirst();
        if (QAbstractButton* b = box->button(answer))
            b->click();
        else
            box->reject();
    }

    QList<QMessageBox::StandardButton> m_answers;
    QStringList m_texts;
    QTimer m_timer;
};
