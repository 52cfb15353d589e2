// What assistive technology reads of every window: each a frame or a dialog,
// each control named for what it is, no two controls of a window under one
// name, and no chooser that reads as its current text instead of its purpose.
#include "MainTestHelpers.h"

#include "view/frmMain.h"
#include "view/frmReminders.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>

namespace {

// Separates the roles that need a name from everything else. Groups, labels and other roles give
// false, so walk() passes through them without asking for a name but still looks at their
// children.
bool isControl(QAccessible::Role role) {
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::PageTabList:
    case QAccessible::ProgressBar:
        return true;
    default:
        return false;
    }
}

// Goes depth first from a node. Unnamed controls and badly named choosers go straight into
// problems, while names gathers, under each trimmed name, the controls that carry it. Duplicates
// can be judged only when the whole window has been walked, so that is left to problemsOf().
void walk(QAccessibleInterface* node, std::map<QString, QStringList>& names, QStringList& problems,
          int depth = 0) {
    // A child interface may be null, and the depth limit ends the recursion even if the tree is
    // malformed. Nodes more than 40 levels down are not checked.
    if (!node || depth > 40) return;
    const QAccessible::Role role = node->role();
    QObject* object = node->object();
    const QWidget* widget = qobject_cast<QWidget*>(object);
    // isVisibleTo() asks whether the widget would show whenever its window does. A control hidden
    // inside the window is skipped together with its children, so it neither needs a name nor
    // collides with a visible one.
    if (widget && !widget->isVisibleTo(widget->window())) return;
    if (isControl(role)) {
        const QString name = node->text(QAccessible::Name).trimmed();
        const QString what = QStringLiteral("%1 %2").arg(
            object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("?"),
            object ? object->objectName() : QString());
        if (name.isEmpty())
            problems << QStringLiteral("unnamed %1").arg(what);
        else
            names[name] << what;
        // Such a name would change with each choice. An accessible name set on purpose is accepted
        // even when it equals the current text, and an empty current text is not compared.
        if (auto* combo = qobject_cast<const QComboBox*>(widget);
            combo && combo->accessibleName().isEmpty() && !combo->currentText().isEmpty() &&
            name == combo->currentText())
            problems << QStringLiteral("%1 reads as its current text \"%2\"").arg(what, name);
        // A control's parts (a combo's list, a spin box's line) belong to it.
        if (role == QAccessible::ComboBox || role == QAccessible::SpinBox) return;
    }
    for (int i = 0; i < node->childCount(); ++i)
        walk(node->child(i), names, problems, depth + 1);
}

// An empty list means the window passed. A wrong role or a missing window name is noted and the
// walk still runs, so one call reports every problem it can find.
QStringList problemsOf(QWidget* window) {
    QStringList problems;
    QAccessibleInterface* top = QAccessible::queryAccessibleInterface(window);
    if (!top) return {QStringLiteral("no accessible interface")};
    if (top->role() != QAccessible::Window && top->role() != QAccessible::Dialog)
        problems << QStringLiteral("the window's role is %1").arg(static_cast<int>(top->role()));
    if (top->text(QAccessible::Name).trimmed().isEmpty())
        problems << QStringLiteral("the window has no name");
    std::map<QString, QStringList> names;
    walk(top, names, problems);
    for (const auto& [name, controls] : names)
        if (controls.size() > 1)
            problems << QStringLiteral("\"%1\" names %2").arg(name, controls.join(QStringLiteral(", ")));
    return problems;
}

// A snapshot of the visible top-level windows. Taken before and after an action, two of these tell
// which windows the action opened.
std::set<QWidget*> openWindows() {
    std::set<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) out.insert(w);
    return out;
}

} // namespace

TEST(Accessibility, EveryWindowAndEveryControlIsNamed) {
    TestProfile profile(at(2026, 4, 15, 20, 15, 40));
    profile.editSettings([](TTVGuide& s) {
        s.TVArea.fill(false);
        s.NoDLL = true;
    });
    profile.writeDayFile(areas::kDefaultArea, at(2026, 4, 15),
                         {{"ＮＨＫ総合", "2026/04/15 20:30", "2026/04/15 21:00", "夜のドラマ", "出演 山田"}});
    auto window = std::make_unique<TFormTVS>(profile.ctx);
    profile.ctx.mainWindow = window.get();
    window->show();
    QApplication::processEvents();
    QAccessible::setActive(true);

    // Keyed by class name, so a second window of the same class would replace the result of the
    // first.
    std::map<QString, QStringList> found;
    found[QStringLiteral("TFormTVS")] = problemsOf(window.get());
    for (const char* name : {"mFind", "mSchedule", "mTeiki", "mDLL", "mDisplay", "mTVGuide", "mOutLook",
                             "mAbout", "mContents", "mAlarmList"}) {
        // Taken again for each menu entry, so that the main window and anything left open earlier
        // are not examined as new.
        const std::set<QWidget*> before = openWindows();
        window->menuItem(QString::fromLatin1(name))->trigger();
        QApplication::processEvents();
        for (QWidget* w : openWindows())
            if (!before.count(w)) {
                found[QString::fromLatin1(w->metaObject()->className())] = problemsOf(w);
                w->close();
            }
        // processEvents() alone need not deliver deferred deletions. Sending them here lets a
        // window that deletes itself on closing go before the next entry is triggered.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    // The modal ones: the page set-up, and the programme card a double click opens.
    for (const char* name : {"mPageSetup"}) {
        // Queued before the trigger because a modal dialog runs its own event loop inside
        // trigger(). The timer fires in that loop, and closing the dialog there is what lets
        // trigger() return.
        QTimer::singleShot(0, [&found] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                found[QString::fromLatin1(w->metaObject()->className())] = problemsOf(w);
                w->close();
            }
        });
        window->menuItem(QString::fromLatin1(name))->trigger();
    }
    {
        const std::set<QWidget*> before = openWindows();
        // Unlike the page set-up, this returns with the new window still open, so comparing
        // snapshots works here.
        window->GridDblClick();
        QApplication::processEvents();
        for (QWidget* w : openWindows())
            if (!before.count(w)) {
                found[QString::fromLatin1(w->metaObject()->className())] = problemsOf(w);
                w->close();
            }
    }
    {
        // Built directly rather than through a menu entry, and destroyed at the end of this block.
        TFormReminderNotice notice(
            Reminder{QStringLiteral("ＮＨＫ総合"), at(2026, 4, 15, 20, 30), QStringLiteral("夜のドラマ"), 5});
        notice.show();
        found[QStringLiteral("TFormReminderNotice")] = problemsOf(&notice);
    }
    // The map keeps its keys sorted, so the expected string is in code order: TFormDLL comes
    // before TFormDataGet because L sorts before a. A window that never opened is missing from the
    // string, so the check below cannot pass by examining nothing.
    QStringList kinds;
    for (const auto& [kind, problems] : found)
        kinds << kind;
    EXPECT_EQ(
        kinds.join(QLatin1Char(' ')).toStdString(),
        "TAboutForm TFormApp TFormCard TFormDLL TFormDataGet TFormDisp TFormHelp TFormOutLook TFormPageSetup "
        "TFormReminderNotice TFormReminders TFormSchedule TFormSearch TFormTVS");
    for (const auto& [kind, problems] : found)
        EXPECT_TRUE(problems.isEmpty())
            << kind.toStdString() << ":\n  " << problems.join(QStringLiteral("\n  ")).toStdString();
    // The context holds a plain pointer to the window, which is destroyed before the profile, so
    // the pointer is cleared while the window still exists.
    window->close();
    profile.ctx.mainWindow = nullptr;
}
