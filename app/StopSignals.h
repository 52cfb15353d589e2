// The system's requests to stop (SIGTERM from "systemctl stop" or a shutdown,
// SIGINT from Ctrl+C, SIGHUP from a closed terminal) turned into an ordinary
// cancel: the handler only writes a byte into a pipe, and a notifier on the
// user-interface thread tells the program, which then ends its work as its
// window's close would. A second request ends the process at once.
#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

class StopSignals final : public QObject {
    Q_OBJECT
public:
    // Takes the three signals for this process (once; later calls do nothing). May run before
    // the application object exists: a request that arrives before the notifier is made waits
    // in the pipe.
    static void install();
    // The first request taken (its signal number), 0 while there was none. Safe to poll from
    // work that runs without the event loop.
    static int received();
    // "SIGTERM", "SIGINT", "SIGHUP"; the number for any other.
    static QString signalName(int signal);

    // The notifier; install() is called when it has not been.
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

signals:
    // On the user-interface thread, once, for the first request.
    void stopRequested(int signal);

private:
    void readPipe();
    QSocketNotifier* m_notifier = nullptr;
    bool m_told = false;
};
