/*
 * Turns a day file's bytes into line views and, where the bytes allow it, skips straight to the
 * lines that hold a given text. Loading fills one buffer, forgets the cached quote check and
 * strips a closing end-of-file mark; the views given out point into that buffer, so they last only
 * until the next load or setBytes. The quote check decides whether a byte search can stand in for
 * splitting each line. Lines that pass are split by the CSV engine with the Listing flags.
 */
#include "data/DayFileLines.h"

#include <QFile>
#include <QFileInfo>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace dayFile {

namespace {

bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

bool isBoundary(char c) {
    return c == ',' || isLineEnd(c);
}

// Sixteen bytes at a time: the machine's vector registers test every byte at once.
using Bytes16 = char __attribute__((vector_size(16)));

// Copied through memcpy because p may stand at any address, not just a multiple of 16.
Bytes16 load16(const char* p) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the line-end search reads bytes in memory order");

// Where the line from i on ends: the first CR or LF, or n.
size_t lineEndFrom(const char* p, size_t i, size_t n) {
    for (; i + 16 <= n; i += 16) {
        const Bytes16 v = load16(p + i);
        const Bytes16 ends = (v == '\r') | (v == '\n');
        std::uint64_t w[2];
        std::memcpy(w, &ends, sizeof w);
        // A matching byte is all ones, so the count of trailing zero bits divided by 8 is its
        // index. A CR at offset 10 leaves w[0] zero and 16 zero bits in w[1]: i + 8 + 2.
        if (w[0]) return i + static_cast<size_t>(__builtin_ctzll(w[0])) / 8;
        if (w[1]) return i + 8 + static_cast<size_t>(__builtin_ctzll(w[1])) / 8;
    }
    while (i < n && !isLineEnd(p[i]))
        ++i;
    return i;
}

const std::string kSeparator = ",";
const std::string kQuote = "\"";

} // namespace

QString schemaPathOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A dot counts only after the last slash: "/a.b/day" becomes "/a.b/day.SCH", not "/a.SCH".
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return (dot > slash ? path.left(dot) : path) + QStringLiteral(".SCH");
}

bool hasSchema(const QString& path) {
    return QFileInfo::exists(schemaPathOf(path));
}

bool hasInnerQuote(std::string_view bytes) {
    const char* p = bytes.data();
    const size_t n = bytes.size();
    // The first and the last byte always have a boundary on one side.
    if (n < 3) return false;
    size_t i = 1;
    // The load of the following bytes reads up to p[i + 16], hence 17 and not 16; starting at 1
    // keeps p[i - 1] inside the text. The loop below takes the remainder.
    for (; i + 17 <= n; i += 16) {
        const Bytes16 v = load16(p + i), before = load16(p + i - 1), after = load16(p + i + 1);
        const Bytes16 boundaryBefore = (before == ',') | (before == '\r') | (before == '\n');
        const Bytes16 boundaryAfter = (after == ',') | (after == '\r') | (after == '\n');
        const Bytes16 inner = (v == '"') & ~boundaryBefore & ~boundaryAfter;
        std::uint64_t w[2];
        std::memcpy(w, &inner, sizeof w);
        if (w[0] | w[1]) return true;
    }
    for (; i + 1 < n; ++i)
        if (p[i] == '"' && !isBoundary(p[i - 1]) && !isBoundary(p[i + 1])) return true;
    return false;
}

bool isPlainText(std::string_view text) {
    return !text.empty() && text.find_first_of(",\"\r\n") == std::string_view::npos;
}

void splitLine(std::string_view line, std::vector<std::string>& fields) {
    TCsvFile::SplitLine(line, kSeparator, kQuote, engineFlags(Reader::Listing), fields, kQuote);
}

std::string lineField(std::string_view line, Column column) {
    return TCsvFile::ExtractField(line, kSeparator, kQuote, engineFlags(Reader::Listing), column, kQuote);
}

bool Lines::load(const QString& path) {
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f) return false;
    // One read into a buffer of the file's size, neither cleared first nor copied as it
    // grows; a file that grows meanwhile is read on to its end.
    struct stat st {};
    size_t capacity = fstat(fileno(f), &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    // The extra byte keeps the array from having length zero for an empty file.
    std::unique_ptr<char[]> data(new char[capacity + 1]);
    size_t have = 0;
    for (;;) {
        // A full buffer must grow before the next read: fread asked for 0 bytes returns 0, which
        // would pass for the end of the file. A capacity of 1000 grows to 1000 + 500 + 65536 =
        // 67036.
        if (have == capacity) {
            const size_t grown = capacity + capacity / 2 + (1 << 16);
            std::unique_ptr<char[]> bigger(new char[grown + 1]);
            std::memcpy(bigger.get(), data.get(), have);
            data = std::move(bigger);
            capacity = grown;
        }
        const size_t n = std::fread(data.get() + have, 1, capacity - have, f);
        have += n;
        if (n == 0) break;
    }
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) return false;
    // Members change only from here on, so a failed load keeps the earlier contents.
    m_data = std::move(data);
    m_size = have;
    m_innerQuote = -1;
    dropEndOfFileMark();
    return true;
}

void Lines::setBytes(std::string bytes) {
    m_data.reset(new char[bytes.size() + 1]);
    std::memcpy(m_data.get(), bytes.data(), bytes.size());
    m_size = bytes.size();
    m_innerQuote = -1;
    dropEndOfFileMark();
}

// The engine drops an end-of-file mark that ends the last line, and the line
// with it when nothing else stood in it.
void Lines::dropEndOfFileMark() {
    char* b = m_data.get();
    const size_t n = m_size;
    if (n == 0) return;
    // Where the last line ends: before the file's final line end, if it has one.
    size_t end = n;
    if (b[n - 1] == '\n')
        end = n >= 2 && b[n - 2] == '\r' ? n - 2 : n - 1;
    else if (b[n - 1] == '\r')
        end = n - 1;
    if (end == 0 || b[end - 1] != '\x1A') return;
    // With "a", CR LF, mark, CR LF the mark stands alone and the size falls from 6 to 3, taking
    // its line end along. With "ab", mark, CR LF only the mark goes and the line end moves down
    // one byte.
    const bool alone = end == 1 || isLineEnd(b[end - 2]);
    if (alone) {
        m_size = end - 1;
        return;
    }
    std::memmove(b + end - 1, b + end, n - end);
    m_size = n - 1;
}

bool Lines::exactFor(std::string_view text) const {
    if (!isPlainText(text)) return false;
    // The whole buffer is scanned once, on the first plain text asked for; later calls reuse the
    // answer.
    if (m_innerQuote < 0) m_innerQuote = hasInnerQuote(bytes()) ? 1 : 0;
    return m_innerQuote == 0;
}

std::vector<std::string_view> Lines::lines() const {
    std::vector<std::string_view> out;
    std::string_view line;
    for (size_t pos = 0; nextLine(bytes(), pos, line);)
        out.push_back(line);
    return out;
}

bool Lines::nextLine(std::string_view bytes, size_t& pos, std::string_view& line) {
    const size_t n = bytes.size();
    // A line end that closes the bytes starts no further empty line, while two in a row do give an
    // empty line between them.
    if (pos >= n) return false;
    size_t i = lineEndFrom(bytes.data(), pos, n);
    line = bytes.substr(pos, i - pos);
    if (i < n && bytes[i] == '\r' && i + 1 < n && bytes[i + 1] == '\n') ++i;
    pos = i < n ? i + 1 : n;
    return true;
}

bool Lines::nextLineHolding(std::string_view bytes, size_t& pos, std::string_view text,
                            std::string_view& line) {
    const char* base = bytes.data();
    const size_t n = bytes.size();
    if (pos >= n || text.empty()) return false;
    // Searching all remaining bytes at once passes over lines without the text before their bounds
    // are looked for. In "ab", CR LF, "cd", CR LF the text "d" hits at 5, giving the line from 4
    // to 6 and pos 8. Going past the whole line gives it once, however often it holds the text.
    const void* hit = memmem(base + pos, n - pos, text.data(), text.size());
    if (!hit) {
        pos = n;
        return false;
    }
    // pos always stands at the start of a line.
    const size_t h = static_cast<size_t>(static_cast<const char*>(hit) - base);
    size_t start = h;
    while (start > pos && !isLineEnd(base[start - 1]))
        --start;
    size_t end = h;
    while (end < n && !isLineEnd(base[end]))
        ++end;
    line = bytes.substr(start, end - start);
    if (end < n && base[end] == '\r' && end + 1 < n && base[end + 1] == '\n') ++end;
    pos = end < n ? end + 1 : n;
    return true;
}

} // namespace dayFile
