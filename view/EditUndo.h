// 元に戻す of the edit menu: follows the text box that has the keyboard focus
// (as cut, copy and paste act on it) and is enabled exactly while that box has
// an edit to undo.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <vector>

class QAction;
class QWidget;

class EditUndo final : public QObject {
public:
    // Takes over the action's enabled state and its trigger.
    explicit EditUndo(QAction* action);

    // The box the action acts on now, or null.
    QWidget* target() const { return m_target; }
    // Looks at the focused box again (the menu does it before it opens).
    void refresh();

private:
    void follow(QWidget* focus);
    void undo();

    QAction* m_action;
    QPointer<QWidget> m_target;
    std::vector<QMetaObject::Connection> m_watch;
};
