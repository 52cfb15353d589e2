/*
 * Holds an INI file as a plain list of its lines and answers lookups by scanning that list anew.
 * Loading splits bytes into lines, value reads one key, replaceSection rewrites one section in
 * memory, and save writes the list out. Nothing reaches the disk before save, and lines outside a
 * replaced section keep their text and order.
 */
#include "data/CsvIni.h"

#include "platform/SjisText.h"

#include <QFile>
#include <QSaveFile>
#include <unistd.h>

namespace csvIni {
namespace {

std::string trimBlanks(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

// Upper-cases the one-byte letters only, so that trail bytes of two-byte characters stay as they are.
std::string fold(const std::string& s) {
    std::string out = s;
    for (size_t i = 0; i < out.size(); ++i) {
        if (isLeadByte(out[i]) && i + 1 < out.size()) {
            ++i;
        } else if (out[i] >= 'a' && out[i] <= 'z') {
            out[i] = static_cast<char>(out[i] - 'a' + 'A');
        }
    }
    return out;
}

// The section name of a "[name]" line, or false.
bool sectionName(const std::string& line, std::string& name) {
    // A line such as "[ A ] x" gives "A": text after the bracket is ignored, and "[]" gives an
    // empty name.
    const std::string t = trimBlanks(line);
    if (t.size() < 2 || t.front() != '[') return false;
    const size_t close = t.find(']');
    if (close == std::string::npos) return false;
    name = trimBlanks(t.substr(1, close - 1));
    return true;
}

} // namespace

bool IniFile::load(const QString& path) {
    // Cleared before the open, so a failed load leaves no lines of an earlier file.
    m_lines.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    loadText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    return true;
}

void IniFile::loadText(std::string_view bytes) {
    m_lines.clear();
    std::string cur;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            m_lines.push_back(cur);
            cur.clear();
            // CR LF counts as one line end; without this skip it would add an empty line after
            // each line.
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            cur += c;
        }
    }
    // Keeps a last line that has no line end.
    if (!cur.empty()) m_lines.push_back(cur);
}

bool IniFile::value(const std::string& section, const std::string& key, std::string& out) const {
    const std::string wantSection = fold(section);
    const std::string wantKey = fold(key);
    bool inSection = false;
    for (const std::string& line : m_lines) {
        std::string name;
        if (sectionName(line, name)) {
            // Sections of the same name are searched as one, and the first matching key wins.
            inSection = fold(name) == wantSection;
            continue;
        }
        if (!inSection) continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos || fold(trimBlanks(line.substr(0, eq))) != wantKey) continue;
        std::string v = trimBlanks(line.substr(eq + 1));
        // Strips one matching pair of quotes after trimming, so blanks inside them survive; a lone
        // quote character stays.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        out = v;
        return true;
    }
    return false;
}

void IniFile::replaceSection(const std::string& section,
                             const std::vector<std::pair<std::string, std::string>>& keys) {
    const std::string want = fold(section);
    std::vector<std::string> kept;
    bool inSection = false;
    for (const std::string& line : m_lines) {
        std::string name;
        if (sectionName(line, name)) inSection = fold(name) == want;
        // Drops the old header with its whole body, comments included; the new section goes to the
        // end.
        if (!inSection) kept.push_back(line);
    }
    kept.push_back("[" + section + "]");
    for (const auto& [k, v] : keys)
        kept.push_back(k + "=" + v);
    m_lines = std::move(kept);
}

bool IniFile::save(const QString& path) const {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    std::string bytes;
    for (const std::string& line : m_lines)
        bytes += line + "\r\n";
    if (f.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        return false;
    // flush hands Qt's buffer to the system first, since fsync covers only what has arrived there.
    // Returning before commit leaves an existing target file unchanged.
    if (!f.flush() || ::fsync(f.handle()) != 0) return false;
    return f.commit();
}

} // namespace csvIni
