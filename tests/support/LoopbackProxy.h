// A real HTTP proxy for tests: tinyproxy on a free loopback port with its own
// configuration in a fresh folder, stopped when the object goes.
#pragma once

#include "tests/support/TestPaths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

// Owns one proxy process, so it cannot be copied. port() is 0 until start() has picked a port.
class LoopbackProxy {
public:
    LoopbackProxy() = default;
    LoopbackProxy(const LoopbackProxy&) = delete;
    LoopbackProxy& operator=(const LoopbackProxy&) = delete;
    ~LoopbackProxy() { stop(); }

    static QString executable() {
        return QStandardPaths::findExecutable(QStringLiteral("tinyproxy"),
                                              {QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin")});
    }

    // Starts it and waits until it listens; false when it would not.
    bool start() {
        {
            // Port 0 makes the system choose a free one. The probe closes at the end of this
            // block, since tinyproxy could not bind the port while it was held.
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0)) return false;
            m_port = probe.serverPort();
        }
        const QString dir = freshDir(QStringLiteral("proxy"));
        QFile conf(dir + QStringLiteral("tinyproxy.conf"));
        if (!conf.open(QIODevice::WriteOnly)) return false;
        conf.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
                                  "LogLevel Critical\nLogFile \"%2tinyproxy.log\"\n")
                       .arg(m_port)
                       .arg(dir)
                       .toUtf8());
        conf.close();
        // With -d tinyproxy stays in the foreground, so m_process is the proxy itself and stop()
        // ends the right process.
        m_process.start(executable(), {QStringLiteral("-d"), QStringLiteral("-c"), conf.fileName()});
        if (!m_process.waitForStarted(5000)) return false;
        QElapsedTimer t;
        t.start();
        // A started process need not be listening yet, so connections are tried for about ten
        // seconds. After a false return the process may still run until stop() or the destructor
        // ends it.
        while (t.elapsed() < 10000) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            if (probe.waitForConnected(200)) return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return false;
    }

    // Does nothing before start() or on a second call. Waiting after the kill lets QProcess see
    // the end before it is destroyed.
    void stop() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};
