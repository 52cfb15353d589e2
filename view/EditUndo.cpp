/*
 * Ties one action to the undo history of the focused text box. Each application focus change goes
 * to follow, which picks the box, moves the signal connections from the old box to the new one and
 * sets the action's enabled state. Triggering the action undoes in the box held in m_target, which
 * need not have the focus at that moment. That pointer is a QPointer, because the box can be
 * deleted while it is held.
 */
#include "view/EditUndo.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// The text box behind a focused control: itself, or an editable combo box's line.
QWidget* textBoxOf(QWidget* focus) {
    if (!focus) return nullptr;
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
        qobject_cast<QPlainTextEdit*>(focus))
        return focus;
    // A combo box that is not editable has no line edit, so this gives null as well.
    if (auto* combo = qobject_cast<QComboBox*>(focus)) return combo->lineEdit();
    return nullptr;
}

bool canUndo(QWidget* box) {
    if (auto* line = qobject_cast<QLineEdit*>(box)) return !line->isReadOnly() && line->isUndoAvailable();
    if (auto* text = qobject_cast<QTextEdit*>(box))
        return !text->isReadOnly() && text->document()->isUndoAvailable();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(box))
        return !plain->isReadOnly() && plain->document()->isUndoAvailable();
    return false;
}

} // namespace

EditUndo::EditUndo(QAction* action) : QObject(action), m_action(action) {
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    connect(action, &QAction::triggered, this, &EditUndo::undo);
    // focusChanged reports only later moves, so a box that already has the focus is picked up
    // here.
    follow(QApplication::focusWidget());
}

void EditUndo::refresh() {
    follow(QApplication::focusWidget());
}

void EditUndo::follow(QWidget* focus) {
    QWidget* box = textBoxOf(focus);
    // Focus moving to a menu or to no widget at all (another program's window) leaves the
    // box the menu will act on as it was.
    if (!focus) box = m_target;
    if (box != m_target) {
        // Left connected, the old box would go on running update, and coming back to it would add
        // a second set of connections.
        for (const QMetaObject::Connection& c : m_watch)
            disconnect(c);
        m_watch.clear();
        m_target = box;
        const auto update = [this] { m_action->setEnabled(m_target && canUndo(m_target)); };
        if (auto* line = qobject_cast<QLineEdit*>(box)) {
            // QLineEdit has no undoAvailable signal, so a change of its text stands in for one.
            m_watch.push_back(connect(line, &QLineEdit::textChanged, this, update));
        } else if (auto* text = qobject_cast<QTextEdit*>(box)) {
            m_watch.push_back(connect(text, &QTextEdit::undoAvailable, this, update));
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) {
            m_watch.push_back(connect(plain, &QPlainTextEdit::undoAvailable, this, update));
        }
        if (box)
            m_watch.push_back(connect(box, &QObject::destroyed, this, [this] {
                // The connections end with their sender, so their handles are only dropped.
                m_watch.clear();
                m_target = nullptr;
                m_action->setEnabled(false);
            }));
    }
    m_action->setEnabled(m_target && canUndo(m_target));
}

void EditUndo::undo() {
    // Turning a box read-only sends none of the signals watched here, so the enabled state can be
    // out of date.
    if (!m_target || !canUndo(m_target)) return;
    if (auto* line = qobject_cast<QLineEdit*>(m_target.data()))
        line->undo();
    else if (auto* text = qobject_cast<QTextEdit*>(m_target.data()))
        text->undo();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(m_target.data()))
        plain->undo();
    m_action->setEnabled(m_target && canUndo(m_target));
}
