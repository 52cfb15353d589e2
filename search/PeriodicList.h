// The periodic programme list (conditions and listing-shift keywords) and the
// text file that keeps it between runs.
#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <vector>

// Entries are Shift-JIS texts: a two-digit code followed directly by the keyword.
// Conditions: "00" searches the title, "01" the title or the detail (the search field index).
// Keywords: "99" as the editor writes them, "98" also counting in the detail.
using PeriodicEntries = std::vector<std::string>;

// The file's first line, exactly.
inline constexpr const char* kPeriodicListSignature = "Plumora Data File";

// Fills both lists from the file at path: every line after the signature, trimmed of half-width
// and full-width blanks and normalised, goes to the conditions when it begins with "00" or "01"
// and to the keywords otherwise. When the file cannot be read or its first line is not the
// signature, both lists keep what they held and the result is false.
bool LoadPeriodicList(const QString& path, PeriodicEntries& conditions, PeriodicEntries& keywords);
// The same for a file's bytes, without the file.
bool ParsePeriodicList(std::string_view bytes, PeriodicEntries& conditions, PeriodicEntries& keywords);

// Writes the signature, the conditions and then the keywords, each trimmed and normalised, one per
// CR LF line. The file is replaced as a whole or not at all: when it cannot be written the list on
// disk stays as it was and the result is false (no message).
bool SavePeriodicList(const QString& path, const PeriodicEntries& conditions,
                      const PeriodicEntries& keywords);
// The bytes SavePeriodicList writes.
std::string PeriodicListText(const PeriodicEntries& conditions, const PeriodicEntries& keywords);

// Replaces the file at path by text as a whole, making its folder first; false (the old file
// as it was) when it cannot be written. The list and its rule file are saved this way.
bool WritePeriodicFile(const QString& path, const std::string& text);

// The form an entry is stored and compared in: blanks trimmed at both ends, then normalised.
std::string NormalisePeriodicEntry(const std::string& entry);
// True for an entry of the condition list: its first two characters are "00" or "01".
bool IsPeriodicCondition(const std::string& entry);
