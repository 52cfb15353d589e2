// The schema files of the CSV engine: a small INI file reader and writer with
// the rules of the Windows profile routines (sections and keys matched without
// regard to letter case, values trimmed, one pair of surrounding quotes removed).
// Texts are bytes (Shift-JIS); lines end with CR LF when written.
#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace csvIni {

class IniFile {
public:
    // False when the file does not exist or cannot be read (the file then counts as empty).
    bool load(const QString& path);
    // The lines of a file's bytes, as load reads them.
    void loadText(std::string_view bytes);
    // The value of key in section; false when the key is missing.
    bool value(const std::string& section, const std::string& key, std::string& out) const;
    // Removes every line of section and appends it anew with keys, in order.
    void replaceSection(const std::string& section,
                        const std::vector<std::pair<std::string, std::string>>& keys);
    // Written beside the target and renamed over it, flushed to disk; false on failure.
    bool save(const QString& path) const;
    const std::vector<std::string>& lines() const { return m_lines; }

private:
    std::vector<std::string> m_lines;
};

} // namespace csvIni
