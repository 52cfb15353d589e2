#include "view/WindowAccessibility.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

QAccessibleInterface* windowInterface(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || !widget->isWindow() || widget->windowType() != Qt::Window) return nullptr;
    // Only the program's windows built on a plain QWidget: Qt's own interfaces already say
    // what a dialog, a main window or a table view (a grid shown on its own) is.
    const QMetaObject* qtBase = widget->metaObject();
    while (qtBase && !QByteArray(qtBase->className()).startsWith('Q'))
        qtBase = qtBase->superClass();
    if (qtBase != &QWidget::staticMetaObject || qtBase == widget->metaObject()) return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

} // namespace

void installWindowAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(windowInterface);
}
