#include "search/PeriodicList.h"

#include "data/qNString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <string_view>

std::string NormalisePeriodicEntry(const std::string& entry) {
    return ToUniCase(TrimBlanks(entry));
}

bool IsPeriodicCondition(const std::string& entry) {
    return entry.compare(0, 2, "00") == 0 || entry.compare(0, 2, "01") == 0;
}

bool LoadPeriodicList(const QString& path, PeriodicEntries& conditions, PeriodicEntries& keywords) {
    // The whole file is read before either list is touched, so a read error halfway leaves both as
    // they were.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return false;
    return ParsePeriodicList(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                             conditions, keywords);
}

bool ParsePeriodicList(std::string_view bytes, PeriodicEntries& conditions, PeriodicEntries& keywords) {
    // Lines end with CR LF (a bare LF is taken as well); text after the last line end is a line.
    std::vector<std::string_view> lines;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    }
    if (lines.empty() || lines.front() != kPeriodicListSignature) return false;

    conditions.clear();
    keywords.clear();
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string entry = NormalisePeriodicEntry(std::string(lines[i]));
        (IsPeriodicCondition(entry) ? conditions : keywords).push_back(std::move(entry));
    }
    return true;
}

std::string PeriodicListText(const PeriodicEntries& conditions, const PeriodicEntries& keywords) {
    std::string out(kPeriodicListSignature);
    out += "\r\n";
    for (const PeriodicEntries* list : {&conditions, &keywords})
        for (const std::string& entry : *list) {
            out += NormalisePeriodicEntry(entry);
            out += "\r\n";
        }
    return out;
}

bool SavePeriodicList(const QString& path, const PeriodicEntries& conditions,
                      const PeriodicEntries& keywords) {
    return WritePeriodicFile(path, PeriodicListText(conditions, keywords));
}

bool WritePeriodicFile(const QString& path, const std::string& text) {
    const QByteArray out(text.data(), static_cast<qsizetype>(text.size()));
    // The list's folder is a per-user data folder that may not exist before the first save.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Written to a temporary file beside it and renamed over it: a crash or a full disk never
    // leaves half a list, and a read-only list file stays as it is.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(out) != out.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
