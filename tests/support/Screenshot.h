// Renders a window to build/screenshots/<name> for a person to look at, and
// hands the picture back so the test can assert what it shows.
#pragma once

#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFontMetrics>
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

// Whether every character of text has a glyph in the font the widget draws it
// with, so that what a screenshot shows is the text and not replacement boxes.
inline bool hasGlyphs(const QWidget& w, const QString& text) {
    const QFontMetrics metrics(w.font());
    for (const char32_t c : text.toUcs4())
        if (!metrics.inFontUcs4(c)) return false;
    return true;
}

// Pixels of the area that differ between two renderings of a widget, e.g. with and
// without its text: drawn text changes many.
inline int differingPixels(const QImage& a, const QImage& b, const QRect& area) {
    if (a.size() != b.size()) return area.width() * area.height();
    int n = 0;
    const QRect r = area.intersected(a.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}
