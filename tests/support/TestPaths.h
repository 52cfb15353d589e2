// Paths for tests: the source tree's fixtures and a fresh folder inside the
// test's private home.
#pragma once

#include <QDir>
#include <QString>
#include <QUuid>

inline QString fixturePath(const QString& name) {
    return QStringLiteral(PLUMORA_SOURCE_DIR "/tests/fixtures/") + name;
}

inline QString binaryDir() {
    return QStringLiteral(PLUMORA_BINARY_DIR);
}

// A new, empty folder under $HOME, with a final separator.
inline QString freshDir(const QString& stem = QStringLiteral("work")) {
    QString p = QDir::homePath() + QLatin1Char('/') + stem + QLatin1Char('-') +
                QUuid::createUuid().toString(QUuid::WithoutBraces).left(8) + QLatin1Char('/');
    QDir().mkpath(p);
    return p;
}
