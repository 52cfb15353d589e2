// Renders a window to build/screenshots/<name> for a person to look at, and
// hands the picture back so the test can assert what it shows.
#pragma once

#include "tests/support/TestPaths.h"

#include <QDir>
#include <QImage>
#include <QWidget>

inline QImage saveScreenshot(QWidget& w, const QString& name) {
    QDir().mkpath(binaryDir() + QStringLiteral("/screenshots"));
    const QImage picture = w.grab().toImage();
    picture.save(binaryDir() + QStringLiteral("/screenshots/") + name);
    return picture;
}

// How many distinct colours the picture holds: a window drawn with text holds
// many more than the two or three of an empty one.
inline int distinctColours(const QImage& picture, int limit = 64) {
    QList<QRgb> seen;
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2) {
            const QRgb c = picture.pixel(x, y);
            if (!seen.contains(c)) {
                seen.append(c);
                if (seen.size() >= limit) return limit;
            }
        }
    return static_cast<int>(seen.size());
}
