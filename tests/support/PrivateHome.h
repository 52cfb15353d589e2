// A private home and XDG folders for this process, removed with the object, so
// that a test or a benchmark never reads or writes the user's own settings and
// data; the offscreen platform unless another was asked for. Made before the
// QApplication, which reads these once.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

class PrivateHome {
public:
    explicit PrivateHome(const QString& prefix) : m_dir(QDir::tempPath() + QLatin1Char('/') + prefix) {
        if (!m_dir.isValid()) return;
        const std::string h = m_dir.path().toStdString();
        setenv("HOME", h.c_str(), 1);
        for (const auto& [name, sub] :
             {std::pair{"XDG_CONFIG_HOME", "/.config"}, std::pair{"XDG_DATA_HOME", "/.local/share"},
              std::pair{"XDG_CACHE_HOME", "/.cache"}, std::pair{"XDG_RUNTIME_DIR", "/run"}}) {
            const std::string path = h + sub;
            QDir().mkpath(QString::fromStdString(path));
            setenv(name, path.c_str(), 1);
        }
        QFile::setPermissions(m_dir.path() + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("TMPDIR", h.c_str(), 0);
    }
    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};
