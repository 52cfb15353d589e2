// Shared by the search folder's tests: the private profile of the main-window
// tests, the list file's bytes and reading a list widget.
#pragma once

#include "tests/view/MainTestHelpers.h"

#include <QFile>
#include <QListWidget>
#include <QStringList>
#include <string>

inline void writeListFile(const QString& path, const std::string& utf8Text) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    const std::string bytes = sjisFromUtf8(utf8Text);
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// The list file as UTF-8 lines (CR LF ends taken off); empty when there is no file.
inline QStringList listFileLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    QStringList lines = sjisToQString(std::string(bytes.constData(), static_cast<size_t>(bytes.size())))
                            .split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

inline QStringList listItems(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}
