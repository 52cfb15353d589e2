// Helpers of the CSV engine tests: Shift-JIS literals, files in a fresh folder,
// engines loaded with the day-file flags.
#pragma once

#include "data/CsvFile.h"
#include "data/DayFile.h"
#include "platform/SjisText.h"
#include "tests/support/TestPaths.h"

#include <QFile>
#include <memory>
#include <string>

namespace csvtest {

inline std::string sj(const char* utf8) {
    return sjisFromUtf8(utf8);
}

// The flags of the analysis' sort, the fullest set a day-file reader without dates uses.
inline TCSVFlags dayFlags() {
    return dayFile::engineFlags(dayFile::Reader::Sort);
}

inline std::string readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    const QByteArray b = f.readAll();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

inline void writeBytes(const QString& path, const std::string& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// A file with bytes in a fresh folder; returns its path.
inline QString fileWith(const std::string& bytes, const QString& name = QStringLiteral("t.csv")) {
    const QString path = freshDir(QStringLiteral("csv")) + name;
    writeBytes(path, bytes);
    return path;
}

inline std::unique_ptr<TCsvFile> loaded(const std::string& bytes, TCSVFlags flags = dayFlags(),
                                        Clock* clock = nullptr) {
    auto e = std::make_unique<TCsvFile>(clock);
    e->setCSVFlags(flags);
    e->LoadFromFile(fileWith(bytes));
    return e;
}

// The Shift-JIS message of a call that must throw ECsvError, or "<no error>".
template <typename Fn> std::string errorOf(Fn fn) {
    try {
        fn();
    } catch (const ECsvError& e) {
        return e.sjis();
    }
    return "<no error>";
}

} // namespace csvtest
