// The desktop's handlers as a test wants them: none at all (the shell's "open"
// finds no program: an empty PATH, no browser or desktop named), or a catcher
// that takes the addresses of one scheme instead of a browser.
#pragma once

#include "tests/support/TestPaths.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QFile>
#include <QList>
#include <QObject>
#include <QUrl>
#include <utility>

class NoDesktopHandler {
public:
    NoDesktopHandler() {
        for (const char* name :
             {"PATH", "BROWSER", "DEFAULT_BROWSER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
              "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "XDG_SESSION_DESKTOP"}) {
            m_saved.append({name, qgetenv(name)});
            m_had.append(qEnvironmentVariableIsSet(name));
            qunsetenv(name);
        }
        qputenv("PATH", QFile::encodeName(freshDir(QStringLiteral("no-programs"))));
    }
    ~NoDesktopHandler() {
        for (int i = 0; i < m_saved.size(); ++i) {
            if (m_had[i])
                qputenv(m_saved[i].first, m_saved[i].second);
            else
                qunsetenv(m_saved[i].first);
        }
    }
    NoDesktopHandler(const NoDesktopHandler&) = delete;
    NoDesktopHandler& operator=(const NoDesktopHandler&) = delete;

private:
    QList<std::pair<const char*, QByteArray>> m_saved;
    QList<bool> m_had;
};

class OpenedUrls : public QObject {
    Q_OBJECT
public:
    explicit OpenedUrls(const QString& scheme) : m_scheme(scheme) {
        QDesktopServices::setUrlHandler(m_scheme, this, "open");
    }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(m_scheme); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }

private:
    QString m_scheme;
};
