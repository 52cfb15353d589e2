// An X server (Xvfb) with a window manager (openbox) on it, for tests that need
// a real display: window frames, what the program starts on an X session.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QThread>

// An X server on a display number of its own choosing and a window manager on
// it, both ended with the object.
class XSession {
public:
    XSession() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (xvfb.isEmpty() || openbox.isEmpty()) {
            m_missing = QStringLiteral("Xvfb or openbox is not installed (packages xvfb, openbox)");
            return;
        }
        // -displayfd: the server takes the first free display number and says which.
        m_server.setProgram(xvfb);
        m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                               QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.start();
        if (!m_server.waitForStarted(10000)) {
            m_error = QStringLiteral("Xvfb did not start");
            return;
        }
        QElapsedTimer t;
        t.start();
        while (!m_server.canReadLine() && t.elapsed() < 20000 && m_server.state() == QProcess::Running)
            m_server.waitForReadyRead(200);
        const QByteArray number = m_server.readLine().trimmed();
        if (number.isEmpty()) {
            m_error = QStringLiteral("Xvfb gave no display number: ") +
                      QString::fromLocal8Bit(m_server.readAllStandardError());
            return;
        }
        m_display = QLatin1Char(':') + QString::fromLatin1(number);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        m_wm.setProcessEnvironment(env);
        m_wm.setProgram(openbox);
        m_wm.setArguments({QStringLiteral("--sm-disable")});
        m_wm.setProcessChannelMode(QProcess::MergedChannels);
        m_wm.start();
        if (!m_wm.waitForStarted(10000)) {
            m_error = QStringLiteral("openbox did not start");
            return;
        }
        waitForWindowManager(env);
    }
    ~XSession() {
        for (QProcess* p : {&m_wm, &m_server}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    const QString& missing() const { return m_missing; }
    const QString& error() const { return m_error; }
    const QString& display() const { return m_display; }

private:
    // A window mapped before the manager has taken over the screen is never framed
    // the way a later one is: wait until the manager announces itself on the root.
    void waitForWindowManager(const QProcessEnvironment& env) {
        const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
        if (xprop.isEmpty()) {
            m_missing = QStringLiteral("xprop is not installed (package x11-utils)");
            return;
        }
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000 && m_wm.state() == QProcess::Running) {
            QProcess ask;
            ask.setProcessEnvironment(env);
            ask.start(xprop, {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            ask.waitForFinished(5000);
            if (ask.readAllStandardOutput().contains("window id")) return;
            QThread::msleep(50);
        }
        m_error =
            QStringLiteral("openbox did not take over the screen: ") + QString::fromLocal8Bit(m_wm.readAll());
    }

    QProcess m_server;
    QProcess m_wm;
    QString m_display;
    QString m_missing;
    QString m_error;
};
