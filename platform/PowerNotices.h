// Power-management notices for long jobs and the main window: the system is
// about to suspend, a suspend was denied, the system has resumed.
#pragma once

#include <QObject>

// The notices as a window sees them. This base delivers only what it is told
// to announce, which is what tests use; LogindPowerNotices feeds it from the
// system.
class PowerNotices : public QObject {
    Q_OBJECT
public:
    explicit PowerNotices(QObject* parent = nullptr) : QObject(parent) {}

    void announceSuspend() { emit suspendRequested(); }
    void announceSuspendDenied() { emit suspendDenied(); }
    void announceResume() { emit resumed(); }

signals:
    void suspendRequested();
    void suspendDenied();
    void resumed();
};

// logind's PrepareForSleep on the system bus (true: going to sleep, false:
// woken up). Without a system bus it simply announces nothing.
class LogindPowerNotices final : public PowerNotices {
    Q_OBJECT
public:
    explicit LogindPowerNotices(QObject* parent = nullptr);
    bool connectedToSystem() const { return m_connected; }

private slots:
    void onPrepareForSleep(bool sleeping);

private:
    bool m_connected = false;
};
