// One main for every test executable: a private home and XDG folders for the
// process (ctest runs each test in its own process), the offscreen platform
// unless another was asked for, and a QApplication in Japanese.
#include "platform/JapaneseLocale.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/plumora-test-XXXXXX"));
    if (!home.isValid()) return 2;
    const QByteArray h = home.path().toUtf8();
    setenv("HOME", h.constData(), 1);
    for (const char* sub : {"XDG_CONFIG_HOME=/.config", "XDG_DATA_HOME=/.local/share",
                            "XDG_CACHE_HOME=/.cache", "XDG_RUNTIME_DIR=/run"}) {
        std::string s(sub);
        auto eq = s.find('=');
        std::string path = h.toStdString() + s.substr(eq + 1);
        QDir().mkpath(QString::fromStdString(path));
        setenv(s.substr(0, eq).c_str(), path.c_str(), 1);
    }
    QFile::setPermissions(home.path() + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TMPDIR", h.constData(), 0);
    testing::InitGoogleMock(&argc, argv);
    QApplication app(argc, argv);
    // As the program's own start: Qt's windows and dates in Japanese whatever LANG says.
    useJapaneseLocale(app);
    return RUN_ALL_TESTS();
}
