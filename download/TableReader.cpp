#include "download/TableReader.h"

#include "data/CsvFile.h"
#include "data/ListingText.h"
#include "data/PageConvert.h"
#include "data/qNString.h"
#include "platform/QfuncLib.h"
#include "platform/SjisText.h"

#include <QFile>
#include <algorithm>
#include <charconv>
#include <cstring>

// ---- grid ----

const ListingGrid::Cell* ListingGrid::find(int x, int y) const {
    if (y < 0 || y >= static_cast<int>(m_rows.size())) return nullptr;
    const auto& row = m_rows[static_cast<size_t>(y)];
    if (x < 0 || x >= static_cast<int>(row.size())) return nullptr;
    return &row[static_cast<size_t>(x)];
}

ListingGrid::Cell* ListingGrid::touch(int x, int y) {
    if (x < 0 || y < 0 || x >= kGridMaxColumns || y >= kGridMaxRows) return nullptr;
    if (y >= static_cast<int>(m_rows.size())) m_rows.resize(static_cast<size_t>(y) + 1);
    auto& row = m_rows[static_cast<size_t>(y)];
    if (x >= static_cast<int>(row.size())) row.resize(static_cast<size_t>(x) + 1);
    return &row[static_cast<size_t>(x)];
}

int ListingGrid::cellCount(int y) const {
    if (y < 0 || y >= static_cast<int>(m_rows.size())) return 0;
    const auto& row = m_rows[static_cast<size_t>(y)];
    int n = 0;
    while (n < static_cast<int>(row.size()) && !row[static_cast<size_t>(n)].empty())
        ++n;
    return n;
}

std::string ListingGrid::cell(int x, int y) const {
    const Cell* c = find(x, y);
    if (!c) return {};
    return c->text + std::string(c->blanks, ' ');
}

std::string_view ListingGrid::cellText(int x, int y) const {
    const Cell* c = find(x, y);
    return c ? std::string_view(c->text) : std::string_view();
}

std::uint32_t ListingGrid::cellBlanks(int x, int y) const {
    const Cell* c = find(x, y);
    return c ? c->blanks : 0;
}

bool ListingGrid::occupied(int x, int y) const {
    const Cell* c = find(x, y);
    return c && !c->empty();
}

void ListingGrid::appendText(int x, int y, std::string_view text) {
    if (text.empty()) return;
    Cell* c = touch(x, y);
    if (!c) return;
    if (c->blanks) {
        c->text.append(c->blanks, ' ');
        c->blanks = 0;
    }
    c->text.append(text);
}

void ListingGrid::appendBlanks(int x, int y, std::uint32_t count) {
    if (count == 0) return;
    Cell* c = touch(x, y);
    if (c) c->blanks = std::min(kGridMaxBlankRun, c->blanks + std::min(count, kGridMaxBlankRun));
}

void ListingGrid::appendBlanksToArea(int x, int y, int columns, int rows, std::uint32_t count,
                                     bool skipFirst) {
    if (x < 0 || y < 0 || count == 0) return;
    columns = std::min(columns, kGridMaxColumns - x);
    rows = std::min(rows, kGridMaxRows - y);
    if (columns <= 0 || rows <= 0) return;
    const std::uint32_t add = std::min(count, kGridMaxBlankRun);
    if (static_cast<int>(m_rows.size()) < y + rows) m_rows.resize(static_cast<size_t>(y + rows));
    for (int r = y; r < y + rows; ++r) {
        auto& row = m_rows[static_cast<size_t>(r)];
        if (static_cast<int>(row.size()) < x + columns) row.resize(static_cast<size_t>(x + columns));
        for (int c = (skipFirst && r == y) ? x + 1 : x; c < x + columns; ++c) {
            std::uint32_t& b = row[static_cast<size_t>(c)].blanks;
            b = std::min(kGridMaxBlankRun, b + add);
        }
    }
}

void ListingGrid::setRowCount(int rows) {
    m_rowCount = std::clamp(rows, 1, kGridMaxRows);
}

// ---- reader ----

namespace {

// Latin letters upper-cased into out (reused from tag to tag); the second bytes of double-byte
// characters are left alone, so a tag test can never match inside a Japanese character.
void upperLatin(std::string_view s, std::string& out) {
    out.assign(s.data(), s.size());
    for (size_t i = 0; i < out.size(); ++i) {
        if (isLeadByte(out[i])) {
            ++i;
            continue;
        }
        if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
    }
}

// Tag tests run on every line of a page: compared byte by byte in place.
template <size_t N> bool startsWith(std::string_view s, const char (&prefix)[N]) {
    constexpr size_t n = N - 1;
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (s[i] != prefix[i]) return false;
    return true;
}

using listingText::copyFrom;
using listingText::decimalOr;

// The value of NAME=value in a cell start tag (u upper-cased). The row span's value
// ends at a blank (else ">"); the column span's at ">" (else a blank), as the
// site's pages were read from the start, so a column span followed by another
// attribute reads as 1.
// PosFrom over a tag; a tag of single bytes only (as nearly all are) has no character to
// step over, so a plain search finds the same place.
int tagPos(std::string_view u, bool singleBytes, std::string_view t, int p) {
    if (!singleBytes || p < 1 || t.empty()) return PosFrom(u, t, p);
    const size_t from = static_cast<size_t>(p) - 1;
    if (from >= u.size() || t.size() > u.size()) return 0;
    const size_t at = u.find(t, from);
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

bool singleBytesOnly(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

int spanValue(std::string_view u, bool single, std::string_view name, bool endAtBlankFirst, int limit) {
    const int p = tagPos(u, single, name, 5);
    if (p == 0) return 1;
    const int e = tagPos(u, single, "=", p + static_cast<int>(name.size()));
    if (e == 0) return 1;
    const int blank = tagPos(u, single, " ", e + 1);
    const int close = tagPos(u, single, ">", e + 1);
    const int end = endAtBlankFirst ? (blank ? blank : close) : (close ? close : blank);
    if (end == 0) return 1;
    const int v = decimalOr(TrimBlanks(copyFrom(u, e + 1, end - e - 1)), 1);
    // A span below 1 covers its own cell; a huge one cannot reach past the grid anyway.
    return std::clamp(v, 1, limit);
}

struct Marker {
    const char* file;
    const char* word; // UTF-8, converted once
};
constexpr Marker kMarkers[] = {
    {"/moji.gif", "[文字]"},  {"/shu.gif", "[終]"}, {"/sai.gif", "[再]"},     {"/shin.gif", "[新]"},
    {"/shuwa.gif", "[手話]"}, {"/w.gif", "[天気]"}, {"/n.gif", "[ニュース]"},
};

class TableReader {
public:
    explicit TableReader(const EventPump& pump) : m_pump(pump) {
        for (const Marker& m : kMarkers)
            m_words.push_back(sjisFromUtf8(m.word));
    }

    void line(std::string_view l);
    ListingGrid finish() {
        flushSpanBlanks();
        m_grid.setRowCount(m_row + 1);
        return std::move(m_grid);
    }

private:
    void startRow();
    void endRow();
    void flushSpanBlanks();
    void startCell(std::string_view tag);
    void closeCell();
    void placeText(std::string_view l);
    void pump() const {
        if (m_pump) m_pump();
    }

    const EventPump& m_pump;
    std::vector<std::string> m_words;
    ListingGrid m_grid;
    bool m_inTable = false, m_inRow = false, m_inCell = false, m_afterBold = false;
    int m_column = 0, m_row = 0, m_rowSpan = 1, m_colSpan = 1;
    std::string m_markers;
    std::string m_tag; // a cell's start tag upper-cased
    // Blanks owed to the covered cells of the current span, one per text line
    // placed; paid before anything looks at those cells or the span moves, so
    // a long cell under a wide span costs one pass over the span, not one per line.
    std::uint32_t m_pendingBlanks = 0;
};

void TableReader::line(std::string_view l) {
    // The tag tests look at the first eight bytes only, upper-cased on the stack; a cell's start
    // tag is read whole.
    char head[8];
    size_t headSize = 0;
    if (!l.empty() && l[0] == '<') {
        headSize = std::min(l.size(), sizeof head);
        for (size_t i = 0; i < headSize; ++i) {
            const char c = l[i];
            if (isLeadByte(c)) {
                head[i] = c;
                if (++i < headSize) head[i] = l[i];
                continue;
            }
            head[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        }
    }
    const std::string_view u(head, headSize);
    if (startsWith(u, "<TABLE ")) {
        m_inTable = true;
        m_inRow = m_inCell = m_afterBold = false;
        m_markers.clear();
    } else if (startsWith(u, "</TABLE>")) {
        m_inTable = m_afterBold = false;
        m_markers.clear();
    } else if (startsWith(u, "<TR") && m_inTable) {
        startRow();
    } else if (startsWith(u, "</TR>") && m_inTable) {
        endRow();
    } else if ((startsWith(u, "<TD") || startsWith(u, "<TH")) && m_inRow) {
        startCell(l);
    } else if ((startsWith(u, "</TD>") || startsWith(u, "</TH>")) && m_inCell) {
        closeCell();
    } else if (m_inCell && l.find("</B>") != std::string_view::npos) {
        m_afterBold = true;
    } else if (m_inCell) {
        // Every marker is a ".gif" file.
        const bool image = l.find(".gif") != std::string_view::npos;
        for (size_t i = 0; image && i < std::size(kMarkers); ++i) {
            if (l.find(kMarkers[i].file) != std::string_view::npos) {
                m_markers += m_words[i];
                return;
            }
        }
        if (!startsWith(l, "<")) placeText(l);
    }
}

void TableReader::flushSpanBlanks() {
    if (m_pendingBlanks == 0) return;
    m_grid.appendBlanksToArea(m_column, m_row, m_colSpan, m_rowSpan, m_pendingBlanks, true);
    m_pendingBlanks = 0;
}

void TableReader::startRow() {
    flushSpanBlanks();
    m_column = 0;
    while (m_column < kGridMaxColumns && m_grid.occupied(m_column, m_row))
        ++m_column;
    m_inRow = true;
}

void TableReader::endRow() {
    flushSpanBlanks();
    m_inRow = m_afterBold = false;
    m_markers.clear();
    m_column = 0;
    // Rows past the grid are dropped; counting on would only add empty lines.
    if (m_row < kGridMaxRows) ++m_row;
}

void TableReader::startCell(std::string_view tag) {
    flushSpanBlanks();
    m_inCell = true;
    m_afterBold = false;
    upperLatin(tag, m_tag);
    const bool single = singleBytesOnly(m_tag);
    m_rowSpan = spanValue(m_tag, single, "ROWSPAN", true, kGridMaxRows);
    m_colSpan = spanValue(m_tag, single, "COLSPAN", false, kGridMaxColumns);
}

void TableReader::placeText(std::string_view l) {
    if (m_afterBold) {
        m_grid.appendText(m_column, m_row, m_markers);
        m_grid.appendText(m_column, m_row, ";");
        m_markers.clear();
    }
    m_grid.appendText(m_column, m_row, l);
    if (m_pendingBlanks < UINT32_MAX) ++m_pendingBlanks;
    for (int x = 0; x < m_colSpan; ++x)
        pump();
    m_afterBold = false;
}

void TableReader::closeCell() {
    flushSpanBlanks();
    m_inCell = m_afterBold = false;
    m_grid.appendText(m_column, m_row, m_markers);
    m_grid.appendBlanksToArea(m_column, m_row, m_colSpan, m_rowSpan, 1, false);
    m_column = std::min(m_column + m_colSpan, kGridMaxColumns);
    while (m_column < kGridMaxColumns && m_grid.occupied(m_column, m_row))
        ++m_column;
    m_markers.clear();
}

// Lines end at CR LF, LF or CR, as the CSV engine and the text-file routines read them.
template <typename F> void forEachLine(std::string_view text, F&& f) {
    // memchr for each of the two ends (find_first_of looks each byte up in the set, which costs
    // more than the reading); the next LF is kept, so text without any costs one scan.
    const char* p = text.data();
    const size_t n = text.size();
    size_t start = 0;
    size_t nextLf = 0;
    bool lfKnown = false;
    while (start < n) {
        if (!lfKnown || nextLf < start) {
            const void* lf = std::memchr(p + start, '\n', n - start);
            nextLf = lf ? static_cast<size_t>(static_cast<const char*>(lf) - p) : n;
            lfKnown = true;
        }
        const void* cr = std::memchr(p + start, '\r', nextLf - start);
        const size_t end = cr ? static_cast<size_t>(static_cast<const char*>(cr) - p) : nextLf;
        if (end == n) {
            f(text.substr(start));
            return;
        }
        f(text.substr(start, end - start));
        start = end + ((p[end] == '\r' && end + 1 < n && p[end + 1] == '\n') ? 2 : 1);
    }
}

// Straight into the string, without a QByteArray to copy from; a file that grows while it is
// read is read on to its end, as readAll would.
bool readFile(const QString& path, std::string& out) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    out.resize(static_cast<size_t>(std::max<qint64>(f.size(), 0)) + 1);
    size_t got = 0;
    for (;;) {
        if (got == out.size()) out.resize(out.size() * 2);
        const qint64 n = f.read(out.data() + got, static_cast<qint64>(out.size() - got));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    out.resize(got);
    return true;
}

} // namespace

ListingGrid readTableText(std::string_view convertedPage, const EventPump& pump) {
    TableReader reader(pump);
    forEachLine(convertedPage, [&](std::string_view l) {
        reader.line(l);
        if (pump) pump();
    });
    return reader.finish();
}

std::string gridFileRow(const ListingGrid& grid, int y) {
    std::string out;
    const int n = grid.cellCount(y);
    for (int x = 0; x < n; ++x) {
        out += csvFieldText(grid.cell(x, y));
        out += ',';
    }
    return out;
}

std::string gridFileText(const ListingGrid& grid) {
    std::string out;
    for (int y = 0; y < grid.rowCount(); ++y) {
        out += gridFileRow(grid, y);
        out += "\r\n";
    }
    return out;
}

ListingGrid readPageBytes(std::string_view pageBytes, const EventPump& pump) {
    TableReader reader(pump);
    forEachConvertedPageLine(pageBytes, [&](std::string_view l) {
        reader.line(l);
        if (pump) pump();
    });
    return reader.finish();
}

bool readPageToGrid(const QString& pagePath, ListingGrid& grid, const EventPump& pump) {
    grid = ListingGrid();
    std::string page;
    if (!readFile(pagePath, page)) return false;
    grid = readPageBytes(page, pump);
    return true;
}
