/*
 * Relays the sleep flag of logind's bus signal to the base class's announce methods, so listeners
 * depend on PowerNotices signals alone.
 */
#include "platform/PowerNotices.h"

#include <QDBusConnection>

LogindPowerNotices::LogindPowerNotices(QObject* parent) : PowerNotices(parent) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    // Qt matches the slot by its text at run time, so its name and bool argument must stay in step
    // with the declaration.
    m_connected =
        bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                    SLOT(onPrepareForSleep(bool)));
}

void LogindPowerNotices::onPrepareForSleep(bool sleeping) {
    if (sleeping)
        announceSuspend();
    else
        announceResume();
}
