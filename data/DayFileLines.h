// A day file read as its bytes, for readers that look for a text in every line
// (the search, the scan): only the lines whose bytes hold the text are split
// into fields, and they come out as the CSV engine would read them.
//
//     dayFile::Lines file;
//     if (dayFile::hasSchema(path)) ... read with the engine (the schema decides the fields)
//     if (!file.load(path)) ... unreadable
//     file.forEachLineThatMayHold(keyword, [&](std::string_view line) {
//         dayFile::splitLine(line, fields); ...
//     });
//
// The prefilter is exact only when a line's bytes hold every field's text in one
// piece: no quote stands inside a field (the engine drops such quotes and joins
// what they split) and the text looked for holds no quote, comma or line break.
// Otherwise every line is given.
#pragma once

#include "data/DayFile.h"

#include <QString>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dayFile {

// The schema file beside a day file (same name, ".SCH"); the engine reads the
// fields from it when there is one, and so must every reader of that file.
QString schemaPathOf(const QString& path);
bool hasSchema(const QString& path);

// Whether a quote stands inside a field's text rather than next to a comma or a
// line end. Neither a quote nor a comma is ever the second byte of a double-byte
// character.
bool hasInnerQuote(std::string_view bytes);
// Whether a field holding text always holds its bytes in the line: it is not
// empty and has no quote, comma or line break.
bool isPlainText(std::string_view text);

// The fields of one line as the engine splits it with the flags of
// Reader::Listing. An empty line leaves fields as they were.
void splitLine(std::string_view line, std::vector<std::string>& fields);
// One field of a line, "" when the line has fewer fields.
std::string lineField(std::string_view line, Column column);

class Lines {
public:
    // Reads the whole file; false when it cannot be read. The end-of-file mark the
    // engine drops is dropped here too, so every line is a line the engine reads.
    bool load(const QString& path);
    // The same from bytes already read.
    void setBytes(std::string bytes);

    std::string_view bytes() const { return {m_data.get(), m_size}; }
    // Whether a line holding text shows its bytes (isPlainText and no inner quote).
    bool exactFor(std::string_view text) const;

    // The lines as the engine cuts them: CR LF, CR or LF end a line.
    std::vector<std::string_view> lines() const;

    // Calls visit(line) in file order for every line that may hold text: with
    // exactFor(text) only the lines holding its bytes, otherwise every line (empty
    // ones too). Each line points into bytes().
    template <typename Visit> void forEachLineThatMayHold(std::string_view text, Visit&& visit) const {
        const std::string_view all = bytes();
        std::string_view line;
        if (!exactFor(text)) {
            for (size_t pos = 0; nextLine(all, pos, line);)
                visit(line);
            return;
        }
        for (size_t pos = 0; nextLineHolding(all, pos, text, line);)
            visit(line);
    }

    // The line starting at pos (pos < size) and pos moved past its line end; false at the end.
    static bool nextLine(std::string_view bytes, size_t& pos, std::string_view& line);
    // The next line from pos on that holds text's bytes, and pos moved past it.
    static bool nextLineHolding(std::string_view bytes, size_t& pos, std::string_view text,
                                std::string_view& line);

private:
    void dropEndOfFileMark();

    // Not a std::string: a long file's bytes are read into memory never cleared first.
    std::unique_ptr<char[]> m_data;
    size_t m_size = 0;
    mutable int m_innerQuote = -1; // -1 not looked at yet
};

} // namespace dayFile
