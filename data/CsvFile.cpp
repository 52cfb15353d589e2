/*
 * Reads, edits, sorts and writes tables kept as Shift-JIS text, either delimited or fixed width.
 * Loading cuts the bytes into m_lines, describes the columns in m_fields from a schema or by
 * inference and, unless coStrData is set, converts the cells into each column's Values. From then
 * on m_typed tells the methods which of the two stores to use, so columns must be known before the
 * conversion. Separators and quotes are matched as whole characters, because the second byte of a
 * two-byte character can equal an ASCII one. Failures are thrown as ECsvError with a Shift-JIS
 * message.
 */
#include "data/CsvFile.h"

#include "data/CsvIni.h"
#include "data/CsvSortOrder.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/SjisText.h"

#include <QCollator>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <optional>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace {

// ---- messages (readable literals, Shift-JIS when raised) ----

const char* const kCellMsg = "%d：%d\rｾﾙ位置が範囲(0 - %d：0 - %d)を超えました";
const char* const kFieldMsg = "%d\r項目数の範囲(0 - %d)外です";
// This template and the three after it are filled by typeError with the column and then the number
// of its type, so their two %d must stay in that order.
const char* const kIntMsg = "%d - %d\rInt項目では有りません";
const char* const kFloatMsg = "%d - %d\rFloat項目では有りません";
const char* const kBoolMsg = "%d - %d\rBool項目では有りません";
const char* const kDateMsg = "%d - %d\rDate / time 項目では有りません";
const char* const kNumberRangeMsg = "%d\rNumber範囲外です";

[[noreturn]] void raiseRange(const QString& text) {
    throw ECsvError(ECsvError::Kind::Range, qStringToSjis(text));
}

// "'text' は…" where the text is the Shift-JIS of the data itself.
[[noreturn]] void raiseConvert(std::string_view text, const char* utf8Tail) {
    std::string m = "'";
    m.append(text);
    m += "' ";
    // Only the tail is UTF-8. The data in front is Shift-JIS already and would be garbled if it
    // went through the conversion as well.
    m += sjisFromUtf8(utf8Tail);
    throw ECsvError(ECsvError::Kind::Convert, m);
}

[[noreturn]] void raiseFile(const char* utf8Template, const QString& path) {
    throw ECsvError(ECsvError::Kind::File, qStringToSjis(QString::fromUtf8(utf8Template).arg(path)));
}

[[noreturn]] void raiseListIndex(long long index) {
    throw ECsvError(ECsvError::Kind::ListIndex,
                    sjisFromUtf8("リストのインデックスが範囲を超えています (" + std::to_string(index) + ")"));
}

// ---- Shift-JIS characters ----

size_t charLen(std::string_view s, size_t i) {
    // A lead byte at the very end of the text counts as one byte, so a walk that advances by this
    // length cannot step past the end. The index must lie inside s.
    return (isLeadByte(s[i]) && i + 1 < s.size()) ? 2 : 1;
}

std::string_view firstChar(std::string_view s) {
    return s.empty() ? s : s.substr(0, charLen(s, 0));
}

// Whether the character ch occurs in set, comparing two-byte characters whole.
bool charIn(std::string_view set, std::string_view ch) {
    // Stepping by character keeps a trail byte from being compared on its own: with 表 (0x95 0x5C)
    // in the set, a search for the byte 0x5C finds nothing.
    for (size_t i = 0; i < set.size();) {
        size_t l = charLen(set, i);
        if (set.substr(i, l) == ch) return true;
        i += l;
    }
    return false;
}

bool charIn(std::string_view set, char c) {
    // Fast path for one-byte characters: a byte only matches a one-byte character of set.
    for (size_t i = 0; i < set.size();) {
        size_t l = charLen(set, i);
        if (l == 1 && set[i] == c) return true;
        i += l;
    }
    return false;
}

// Copies every character not in del and tests two-byte characters whole, so a trail byte equal to
// a character of del stays in the text.
std::string removeChars(std::string_view s, std::string_view del) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t l = charLen(s, i);
        std::string_view ch = s.substr(i, l);
        if (!charIn(del, ch)) out.append(ch);
        i += l;
    }
    return out;
}

// The one-byte characters of a character set as a table, for the byte-by-byte
// walk of a line. Only usable when the set holds no two-byte character: a
// two-byte character of a line never equals a one-byte one, so the table alone
// then answers charIn exactly.
class ByteSet {
public:
    explicit ByteSet(std::string_view set) {
        for (size_t i = 0; i < set.size();) {
            const size_t l = charLen(set, i);
            if (l == 1) {
                const auto b = static_cast<unsigned char>(set[i]);
                // The upper two bits of the byte pick one of four words and the lower six the bit
                // in it. The double quote is 34, so word 0, bit 34; '|' is 124, so word 1, bit 60.
                m_bits[b >> 6] |= std::uint64_t{1} << (b & 63);
            } else {
                // A two-byte character is only noted here, not stored, so has() cannot answer for
                // it. Callers ask hasWide() first and take the character-by-character way when it
                // is true.
                m_wide = true;
            }
            i += l;
        }
    }
    bool hasWide() const { return m_wide; }
    bool has(char c) const {
        const auto b = static_cast<unsigned char>(c);
        return (m_bits[b >> 6] >> (b & 63)) & 1u;
    }
    bool empty() const { return !m_wide && (m_bits[0] | m_bits[1] | m_bits[2] | m_bits[3]) == 0; }

private:
    std::uint64_t m_bits[4] = {0, 0, 0, 0};
    bool m_wide = false;
};

// Walks the raw fields of a line; fn(raw) returns false to stop.
template <typename Fn>
void forEachRawField(std::string_view line, std::string_view separator, std::string_view quote, bool delimi,
                     Fn fn) {
    // An empty line makes no call at all, while "," makes two, both with empty text. Quotes stay
    // in the raw text. With delimi on, each quote toggles the quoted state and separators inside
    // are passed over; a doubled quote toggles twice, so "a"",b" in quotes stays one field.
    if (line.empty()) return;
    const ByteSet quotes(quote), separators(separator);
    bool quoted = false;
    size_t start = 0;
    const size_t n = line.size();
    if (!quotes.hasWide() && !separators.hasWide()) {
        // Every character that matters is one byte: a lead byte and the byte after it are skipped whole.
        const char* p = line.data();
        for (size_t i = 0; i < n; ++i) {
            const char c = p[i];
            // A trail byte may have the value of '|', for example, and must not end a field. A
            // lead byte that is the last byte of the line has no partner and goes through the
            // tests below as an ordinary byte.
            if (isLeadByte(c) && i + 1 < n) {
                ++i;
                continue;
            }
            if (quotes.has(c)) {
                if (delimi) quoted = !quoted;
            } else if (separators.has(c) && !(delimi && quoted)) {
                if (!fn(line.substr(start, i - start))) return;
                start = i + 1;
            }
        }
        // What follows the last separator is a field even when it is empty: "a," gives "a" and "".
        // The result of fn no longer matters here.
        fn(line.substr(start));
        return;
    }
    // The way for sets that hold a two-byte character. The rules are those of the loop above, but
    // every character is compared whole and a separator may be two bytes long.
    for (size_t i = 0; i < n;) {
        size_t l = charLen(line, i);
        std::string_view ch = line.substr(i, l);
        bool isQuote = l == 1 ? charIn(quote, line[i]) : charIn(quote, ch);
        if (isQuote) {
            if (delimi) quoted = !quoted;
        } else if ((l == 1 ? charIn(separator, line[i]) : charIn(separator, ch)) && !(delimi && quoted)) {
            if (!fn(line.substr(start, i - start))) return;
            // The next field starts after the whole separator; adding 1 would leave the second
            // byte of a two-byte separator at the front of the field.
            start = i + l;
        }
        i += l;
    }
    fn(line.substr(start));
}

// The blanks CsvTrimLeft and CsvTrimRight remove, as views.
std::string_view trimLeftView(std::string_view s) {
    size_t b = 0;
    for (;;) {
        // Control characters and tabs count as blanks along with the space. Without the cast,
        // bytes from 0x80 up would be negative where char is signed and would be trimmed too.
        if (b < s.size() && static_cast<unsigned char>(s[b]) <= 0x20) {
            // The second kind of blank, tested next, is the two-byte full-width space 0x81 0x40.
            ++b;
        } else if (b + 1 < s.size() && static_cast<unsigned char>(s[b]) == 0x81 && s[b + 1] == 0x40) {
            b += 2;
        } else {
            break;
        }
    }
    return s.substr(b);
}

std::string_view trimRightView(std::string_view s) {
    size_t e = s.size();
    for (;;) {
        // Looks at the last bytes without walking the text from its start. Shift-JIS trail bytes
        // begin at 0x40, so this one-byte test cannot take half of a two-byte character.
        if (e > 0 && static_cast<unsigned char>(s[e - 1]) <= 0x20) {
            --e;
        } else if (e >= 2 && static_cast<unsigned char>(s[e - 2]) == 0x81 && s[e - 1] == 0x40) {
            e -= 2;
        } else {
            break;
        }
    }
    return s.substr(0, e);
}

// Whether a one-byte character of del occurs in s (walked character by character).
bool holdsAnyOf(std::string_view s, const ByteSet& del) {
    // Gives a full answer only for a set without two-byte characters; finishFieldInto asks
    // hasWide() before it comes here.
    const size_t n = s.size();
    for (size_t i = 0; i < n; ++i) {
        if (isLeadByte(s[i]) && i + 1 < n) {
            ++i;
            continue;
        }
        if (del.has(s[i])) return true;
    }
    return false;
}

// The field's text in out (reusing its storage): DelStr characters removed, then the trims.
void finishFieldInto(std::string_view raw, TCSVFlags flags, std::string_view delStr, std::string& out) {
    // Holds the shortened copy, if one is made. It is declared outside the block because t may
    // point into it until the text is assigned to out at the end.
    std::string removed;
    std::string_view t = raw;
    if (flags.has(coDelStr) && !delStr.empty()) {
        const ByteSet del(delStr);
        // Most of the cost is the copy, so it is made only when something has to go. A set with a
        // two-byte character goes straight to removeChars, since holdsAnyOf cannot judge it.
        if (del.hasWide() || holdsAnyOf(raw, del)) {
            removed = removeChars(raw, delStr);
            t = removed;
        }
    }
    // The trims come after the removal so that they reach blanks that stood inside the quotes:
    // with both trims on, a quoted " a " first becomes a plain one with its blanks and then "a".
    if (flags.has(coLTrim)) t = trimLeftView(t);
    if (flags.has(coRTrim)) t = trimRightView(t);
    out.assign(t.data(), t.size());
}

std::string finishField(std::string_view raw, TCSVFlags flags, std::string_view delStr) {
    std::string t;
    finishFieldInto(raw, flags, delStr, t);
    return t;
}

bool isUnsignedDigits(std::string_view s) {
    if (s.empty()) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Values outside the range stop at its ends instead of wrapping: 70000 becomes 65535 and -1
// becomes 0. Sizes and positions go through here.
std::uint16_t clampU16(long long v) {
    return static_cast<std::uint16_t>(std::clamp<long long>(v, 0, 65535));
}
std::uint8_t clampU8(long long v) {
    return static_cast<std::uint8_t>(std::clamp<long long>(v, 0, 255));
}

bool isNumericType(TDatType t) {
    return t == dtLongInt || t == dtNumber || t == dtFloat;
}
bool isDateType(TDatType t) {
    return t == dtDate || t == dtTime || t == dtTimeStamp;
}

std::string upperAscii(std::string_view s) {
    std::string u(s);
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return u;
}

// Restores a flag on every way out of a scope.
class FlagGuard {
public:
    // The old value is taken before the new one is set. Guards can therefore nest: when
    // SetRecord's guard is active and readRecord ends its own, the flag goes back to true, not to
    // false.
    FlagGuard(bool& flag, bool value) : m_flag(flag), m_old(flag) { m_flag = value; }
    ~FlagGuard() { m_flag = m_old; }
    // A copy would write the old value back a second time, at the end of its own scope.
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& m_flag;
    bool m_old;
};

// ---- date and time texts ----

struct Scanner {
    // A view, so the scanned text has to outlive the scanner. The position moves forward only; a
    // caller that tries an optional part saves pos and puts it back itself.
    std::string_view s;
    size_t pos = 0;
    void blanks() {
        while (pos < s.size() && s[pos] == ' ')
            ++pos;
    }
    bool atEnd() const { return pos >= s.size(); }
    // Up to 4 digits, as the date and time fields allow; digits counted in n.
    bool number(int& v, int& n) {
        // Skips blanks first and stops after four digits even if more follow: "20240105" gives
        // 2024 and leaves "0105" for the next call. Four digits also keep v at 9999 or below.
        blanks();
        size_t b = pos;
        v = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - b < 4)
            v = v * 10 + (s[pos++] - '0');
        n = static_cast<int>(pos - b);
        return n > 0;
    }
    // Blanks before the character are consumed even when it does not match, which is why scanDate
    // and scanTime restore pos from a saved value.
    bool character(char c) {
        blanks();
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
};

// Reads year, month and day, or month and day alone. With '.' as separator and 2025 as the current
// year, "24.5.7" is 7 May 2024 and "5.7" is 7 May 2025. What follows the date is left for the
// caller to judge.
bool scanDate(Scanner& sc, char sep, int currentYear, double& out) {
    int a = 0, b = 0, c = 0, na = 0, nb = 0, nc = 0;
    if (!sc.number(a, na) || !sc.character(sep) || !sc.number(b, nb)) return false;
    int y = 0, m = 0, d = 0, ny = 0;
    size_t save = sc.pos;
    if (sc.character(sep) && sc.number(c, nc)) {
        y = a, m = b, d = c, ny = na;
    } else {
        // Going back to before the second separator leaves a dangling one unread, so "5.7." fails
        // the caller's test for the end of the text.
        sc.pos = save; // month and day of the current year
        y = currentYear, m = a, d = b, ny = 4;
    }
    // Judged by the digits written, not by the value. One or two digits get the current century:
    // 2025 / 100 * 100 is 2000, so 24 becomes 2024, while "0024" stays as it is.
    if (ny <= 2) y += currentYear / 100 * 100;
    return dt::tryEncodeDate(y, m, d, out);
}

// Hours and minutes are required; seconds, a fraction and AM or PM are optional. out is written
// only on success, and text after the time is left for the caller.
bool scanTime(Scanner& sc, double& out) {
    int h = 0, m = 0, s = 0, ms = 0, n = 0;
    if (!sc.number(h, n) || !sc.character(':') || !sc.number(m, n)) return false;
    size_t save = sc.pos;
    if (sc.character(':')) {
        if (!sc.number(s, n)) return false;
        save = sc.pos;
        if (sc.character('.')) {
            if (!sc.number(ms, n)) return false;
            // A fraction shorter than three digits is scaled to thousandths: ".5" reads as 5 with
            // one digit and grows to 50 and then 500.
            while (n < 3)
                ms *= 10, ++n;
        } else {
            sc.pos = save;
        }
    } else {
        sc.pos = save;
    }
    sc.blanks();
    // At the end of the text pos equals the size, for which substr gives an empty view, so a time
    // without a suffix simply matches neither word.
    std::string rest = upperAscii(sc.s.substr(sc.pos, 2));
    if (rest == "AM" || rest == "PM") {
        if (h < 1 || h > 12) return false;
        // The remainder turns 12 into 0 before the half day is added: 12 AM gives 0, 12 PM gives
        // 12 and 1 PM gives 13. Hours outside 1 to 12 were refused just above.
        h = (h % 12) + (rest == "PM" ? 12 : 0);
        sc.pos += 2;
    }
    if (h > 23 || m > 59 || s > 59) return false;
    out = dt::encodeTime(h, m, s, ms);
    return true;
}

} // namespace

// ==================================================================================

ECsvError::ECsvError(Kind kind, std::string sjisMessage)
    : m_kind(kind), m_sjis(std::move(sjisMessage)), m_text(sjisToQString(m_sjis)),
      m_utf8(m_text.toStdString()) {}

// The table is indexed by the type's value, so its order must follow TDatType. The names are also
// the type words of schema files, so renaming one changes what SaveSchema writes and schemaFrom
// recognises. Values past dtTimeStamp read "Char".
std::string DatTypeName(TDatType type) {
    static const char* const names[] = {"Char",  "Bool", "LongInt", "Number",
                                        "Float", "Date", "Time",    "TimeStamp"};
    return type <= dtTimeStamp ? names[type] : names[0];
}

// One record as it stood before a change: snapshot fills line in string mode and values, one per
// column, in typed mode.
struct TCsvFile::RecordSnapshot {
    std::string line;
    std::vector<CsvValue> values;
};

// A null clock is allowed; currentYear then asks the system clock. coStrData is not among the
// starting flags, so loading converts to typed columns unless the caller sets it first.
TCsvFile::TCsvFile(Clock* clock)
    : m_clock(clock), m_flags({coDelimi, coDelStr, coAutoLoad, co24Time, coYYYYDate}), m_delStr("\""),
      m_delimiter("\""), m_separator(","), m_dateSeparat('.') {}

TCsvFile::~TCsvFile() = default;

// ---- properties ----

void TCsvFile::setCSVFlags(TCSVFlags flags) {
    if (flags == m_flags) return;
    // Whether the table is fixed width is settled by the schema, not by the caller, so the present
    // coFixed is kept whatever was passed.
    flags = flags.set(coFixed, m_flags.has(coFixed));
    // Once there are columns, coStrData has already decided whether the cells were converted.
    // Changing it then would make the flag disagree with m_typed.
    if (FieldCount() > 0) flags = flags.set(coStrData, m_flags.has(coStrData));
    m_flags = flags;
}

// Every character of the string is recognised as a quote when a line is read, but only the first
// is written. An empty string falls back to the double quote, and the separator works the same way
// with the comma.
void TCsvFile::setDelimiter(const std::string& s) {
    m_delimiter = s.empty() ? "\"" : s;
}
void TCsvFile::setSeparator(const std::string& s) {
    m_separator = s.empty() ? "," : s;
}

// ---- checks ----

void TCsvFile::checkCell(int ACol, int ARow) const {
    // The message names the highest valid indices, so for an empty table it shows -1 as the upper
    // end.
    if (ACol < 0 || ACol >= FieldCount() || ARow < 0 || ARow >= RecordCount())
        raiseRange(QString::asprintf(kCellMsg, ACol, ARow, FieldCount() - 1, RecordCount() - 1));
}

void TCsvFile::checkField(int ACol) const {
    if (ACol < 0 || ACol >= FieldCount()) raiseRange(QString::asprintf(kFieldMsg, ACol, FieldCount() - 1));
}

// Indexes m_fields directly, so the column must have passed checkField before.
void TCsvFile::typeError(int ACol, const char* what) const {
    raiseRange(QString::asprintf(what, ACol, static_cast<int>(m_fields[static_cast<size_t>(ACol)].DatType)));
}

// ---- lifecycle ----

void TCsvFile::ClearFields() {
    m_names.clear();
    m_fields.clear();
    // AnalyzeFields returns at once while coFixed is set, so the flag must go or the next load
    // would infer no columns.
    m_flags = m_flags.without(coFixed);
    // The converted cells went with m_fields. Without this reset RecordCount would go on asking
    // the columns instead of m_lines, which is left untouched here.
    m_typed = false;
}

void TCsvFile::Close() {
    ClearFields();
    m_lines.clear();
    // With the name kept, loading the same file again would skip the disk and work on the lines
    // just cleared.
    m_fileName.clear();
}

void TCsvFile::LoadFromFile(const QString& name) {
    ClearFields();
    if (name.isEmpty()) {
        m_lines.clear();
        return;
    }
    // The same name as last time does not read the disk again. The lines are analysed as they
    // stand, edits made in string mode included; Close first forces a fresh read.
    if (name != m_fileName) {
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly)) raiseFile("ファイル %1 を開けません", name);
        const QByteArray bytes = f.readAll();
        if (f.error() != QFileDevice::NoError) raiseFile("ファイル %1 を開けません", name);
        // Lines and name are replaced only after the whole file has been read, so a failed open or
        // read leaves both as they were, though the columns are already gone.
        m_lines = splitTextLines(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
        m_fileName = name;
    }
    // A schema with at least one column takes precedence; otherwise the columns are inferred from
    // all lines. Either must be done before the conversion below, which follows the column types.
    if (!(m_flags.has(coAutoLoad) && LoadSchema() > 0)) AnalyzeFields(0);
    if (!m_flags.has(coStrData)) toTypedMode();
}

std::vector<std::string> TCsvFile::splitTextLines(std::string_view bytes) {
    std::vector<std::string> lines;
    const char* p = bytes.data();
    const size_t n = bytes.size();
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        // CR, LF and CR LF all end a line, even between quotes. "a\r\nb\n" gives "a" and "b": an
        // end at the very end adds no empty line, whereas "a\n\n" does give "a" and "".
        if (p[i] != '\r' && p[i] != '\n') continue;
        lines.emplace_back(p + start, i - start);
        if (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < n) lines.emplace_back(p + start, n - start);
    // Drops one DOS end-of-file mark (Ctrl-Z). If it stood on a line of its own, that line goes as
    // well and does not count as a record.
    if (!lines.empty() && !lines.back().empty() && lines.back().back() == '\x1A') {
        lines.back().pop_back();
        if (lines.back().empty()) lines.pop_back();
    }
    return lines;
}

// Cuts exactly as splitTextLines does, and the two must stay alike, but returns views into bytes,
// which must outlive them.
std::vector<std::string_view> TCsvFile::TextLineViews(std::string_view bytes) {
    std::vector<std::string_view> lines;
    const char* p = bytes.data();
    const size_t n = bytes.size();
    size_t start = 0;
    while (start < n) {
        // memchr for each of the two ends; the nearer one ends the line.
        const void* lf = std::memchr(p + start, '\n', n - start);
        // Without an LF the limit is the end of the text. The search for CR stops at this limit,
        // so text that uses LF alone is not scanned to its end for every line.
        const size_t lfAt = lf ? static_cast<size_t>(static_cast<const char*>(lf) - p) : n;
        const void* cr = std::memchr(p + start, '\r', lfAt - start);
        const size_t end = cr ? static_cast<size_t>(static_cast<const char*>(cr) - p) : lfAt;
        lines.push_back(bytes.substr(start, end - start));
        // The last line has no end mark. Leaving here also keeps the next statement from reading
        // p[end] beyond the text.
        if (end == n) break;
        start = end + ((p[end] == '\r' && end + 1 < n && p[end + 1] == '\n') ? 2 : 1);
    }
    if (!lines.empty() && !lines.back().empty() && lines.back().back() == '\x1A') {
        lines.back().remove_suffix(1);
        if (lines.back().empty()) lines.pop_back();
    }
    return lines;
}

namespace {

// AnalyzeText's type of a raw field without double quotes. Texts that hold a byte no number,
// truth value, date or time can hold, and running numbers with a leading zero, are text at once;
// the rest go through the engine's own analysis.
TDatType rawFieldType(std::string_view raw, const TCsvFile& engine) {
    // Has to give the same type as AnalyzeText would; it only saves the full analysis for texts
    // whose answer is plain.
    const std::string_view trimmed = TCsvFile::CsvTrimLeftView(TCsvFile::CsvTrimRightView(raw));
    if (trimmed.empty()) return dtChar;
    bool digitsOnly = true, nonZero = false;
    for (char c : trimmed) {
        if (c >= '0' && c <= '9') {
            nonZero |= c != '0';
            continue;
        }
        digitsOnly = false;
        // The letters let through are those of an exponent, of AM and PM and of T and F. The '.'
        // serves decimals and also the default engine's date separator; with another separator
        // this list would have to change.
        switch (c) {
        case '+':
        case '-':
        case '.':
        case ':':
        case ' ':
        case 'e':
        case 'E':
        case 'a':
        case 'A':
        case 'm':
        case 'M':
        case 'p':
        case 'P':
        case 't':
        case 'T':
        case 'f':
        case 'F':
            continue;
        default:
            return dtChar;
        }
    }
    // A number written with a leading zero is not taken for one; without '.', ':' or a blank it is
    // no date or time either.
    if (digitsOnly && trimmed[0] == '0' && nonZero) return dtChar;
    return engine.AnalyzeText(std::string(raw)).DatType;
}

} // namespace

size_t TCsvFile::LeadingFields(std::string_view line, TCSVFlags flags, size_t want,
                               std::vector<std::string>& first) {
    // Entries beyond the fields the line has stay "". The return value counts all fields of the
    // line, including those past want, so a caller can tell a longer line from a complete one.
    first.resize(want);
    for (std::string& f : first)
        f.clear();
    size_t k = 0;
    forEachRawField(line, ",", "\"", flags.has(coDelimi), [&](std::string_view raw) {
        if (k < want) finishFieldInto(raw, flags, "\"", first[k]);
        ++k;
        return true;
    });
    return k;
}

bool TCsvFile::ReadTextRows(std::string_view bytes, TCSVFlags flags, int fieldCount,
                            std::vector<std::vector<std::string>>& rows) {
    // Works only for delimited tables kept as strings. A false result tells the caller that this
    // route does not fit the input; rows may then be partly filled and is not to be used.
    if (!flags.has(coDelimi) || !flags.has(coStrData) || flags.has(coJustNum) || flags.has(coFixed) ||
        fieldCount < 1)
        return false;
    const TCsvFile engine; // the defaults: delimiter '"', date separator '.'
    const std::vector<std::string_view> lines = TextLineViews(bytes);
    if (lines.empty()) return false;
    std::vector<TDatType> types; // the inference of AnalyzeFields, column by column
    rows.assign(lines.size(), {});
    const auto n = static_cast<size_t>(fieldCount);
    for (size_t r = 0; r < lines.size(); ++r) {
        std::vector<std::string>& row = rows[r];
        row.resize(n);
        if (lines[r].empty()) continue; // no fields: every one reads ""
        size_t k = 0;
        bool tooMany = false;
        forEachRawField(lines[r], engine.m_separator, engine.m_delimiter, true, [&](std::string_view raw) {
            if (k >= n) {
                // More fields than expected reject the whole text, not just this line. Returning
                // false from the callback ends the walk early.
                tooMany = true;
                return false;
            }
            // A raw field with a double quote is text to the analysis, whatever else it holds.
            const TDatType d = raw.find('"') != std::string_view::npos ? dtChar : rawFieldType(raw, engine);
            // The first line that reaches a column sets its type, even with an empty field, which
            // counts as Char. Later a non-empty field can lower the type but an empty one cannot,
            // and Float stays. This must match AnalyzeFields.
            if (k >= types.size())
                types.push_back(d);
            else if (!raw.empty() && types[k] > d && types[k] != dtFloat)
                types[k] = d;
            finishFieldInto(raw, flags, engine.m_delStr, row[k]);
            ++k;
            return true;
        });
        if (tooMany) return false;
    }
    // Fewer columns than expected in every line also rejects the text, as does a column that
    // inference would give any type but Char.
    if (types.size() != n) return false;
    for (TDatType t : types)
        if (t != dtChar) return false;
    return true;
}

void TCsvFile::LoadFromText(std::string_view bytes) {
    ClearFields();
    // Without a file name there is nowhere to find or write a schema, and a later LoadFromFile is
    // sure to read the disk.
    m_fileName.clear();
    m_lines = splitTextLines(bytes);
    AnalyzeFields(0);
    if (!m_flags.has(coStrData)) toTypedMode();
}

namespace {
std::string sectionOf(const QString& fileName);
} // namespace

void TCsvFile::LoadFromText(std::string_view bytes, std::string_view schema, const QString& name) {
    ClearFields();
    m_fileName.clear();
    m_lines = splitTextLines(bytes);
    bool fromSchema = false;
    // The schema counts only with coAutoLoad set. The name is used just to pick the section and is
    // not kept as the file name.
    if (m_flags.has(coAutoLoad) && !schema.empty()) {
        csvIni::IniFile ini;
        ini.loadText(schema);
        fromSchema = schemaFrom(ini, sectionOf(name)) > 0;
    }
    // A schema that yields no column falls back to inference from the lines.
    if (!fromSchema) AnalyzeFields(0);
    if (!m_flags.has(coStrData)) toTypedMode();
}

int TCsvFile::RecordCount() const {
    if (!m_typed) return static_cast<int>(m_lines.size());
    // All columns hold the same number of cells, so the first one speaks for the table. Methods
    // that add or delete a record must touch every column to keep this true.
    return m_fields.empty() ? 0 : static_cast<int>(m_fields[0].Values.size());
}

// ---- reading fields ----

std::string TCsvFile::finishRead(int ACol, int ARow, std::string text, bool callEvent) {
    const TFieldState& fs = m_fields[static_cast<size_t>(ACol)];
    // Rewrites only numbers with a point, and only in string mode: "1.50" becomes "1.5" and "2.00"
    // becomes "2", while "12" is left alone. In typed mode formatTyped does this instead.
    if (!m_typed && m_flags.has(coJustNum) && isNumericType(fs.DatType) &&
        text.find('.') != std::string::npos) {
        long double v = 0;
        if (!isValidNumber(CsvTrim(text), &v)) raiseConvert(text, "は有効な浮動小数点数値ではありません");
        text = shortestText(v);
    }
    // The handler comes last, so it is given the text after the shortening.
    if (callEvent && OnGetText) OnGetText(*this, ACol, ARow, fs, text);
    return text;
}

std::string TCsvFile::readField(int ACol, int ARow, bool callEvent) {
    // Callers that have already checked the row, or loop over known rows, switch this off through
    // m_skipRangeCheck; the indices must then be valid.
    if (!m_skipRangeCheck) checkCell(ACol, ARow);
    const size_t col = static_cast<size_t>(ACol);
    std::string text;
    if (m_typed) {
        text = formatTyped(ACol, m_fields[col].Values[static_cast<size_t>(ARow)]);
    } else {
        const std::string& line = m_lines[static_cast<size_t>(ARow)];
        if (m_flags.has(coFixed)) {
            const TFieldState& fs = m_fields[col];
            // A line that ends before the field reads "", and one that ends inside it gives what
            // is there. Blanks are trimmed here whatever the trim flags say, since they are the
            // padding.
            text =
                fs.Position < line.size() ? CsvTrim(std::string_view(line).substr(fs.Position, fs.Size)) : "";
        } else {
            text = ExtractField(line, m_separator, m_delimiter, m_flags, ACol, m_delStr);
        }
    }
    return finishRead(ACol, ARow, std::move(text), callEvent);
}

// Reads a record with one split instead of one walk per column. The column skipCol is left empty
// and no handler is called for it; a number that is no column skips none. The row itself is not
// checked here.
void TCsvFile::readRecord(int ARow, bool callEvent, std::vector<std::string>& out, int skipCol) {
    const size_t n = m_fields.size();
    if (!m_typed && !m_flags.has(coFixed)) {
        const std::string& line = m_lines[static_cast<size_t>(ARow)];
        if (line.empty())
            out.clear();
        else
            SplitLine(line, m_separator, m_delimiter, m_flags, out, m_delStr);
        out.resize(n); // fields beyond a shorter line read ""
        // The texts from SplitLine are already final unless numbers are to be shortened or a
        // handler listens, so the loop then has only skipCol to clear.
        const bool finish = m_flags.has(coJustNum) || (callEvent && OnGetText);
        for (size_t k = 0; k < n; ++k) {
            if (static_cast<int>(k) == skipCol)
                out[k].clear();
            else if (finish)
                out[k] = finishRead(static_cast<int>(k), ARow, std::move(out[k]), callEvent);
        }
        return;
    }
    out.assign(n, std::string());
    FlagGuard g(m_skipRangeCheck, true);
    for (size_t k = 0; k < n; ++k)
        if (static_cast<int>(k) != skipCol) out[k] = readField(static_cast<int>(k), ARow, callEvent);
}

std::string TCsvFile::GetText(int ACol, int ARow) {
    return readField(ACol, ARow, true);
}

const std::vector<std::string>& TCsvFile::GetRecord(int ARow) {
    // Checking column 0 stands for the whole record, and also raises for a table without columns.
    checkCell(0, ARow);
    // The result refers to this one buffer, so the next call overwrites it; a caller that needs
    // two records at once must copy the first.
    m_record.clear();
    if (!m_typed && !m_flags.has(coFixed) && !m_flags.has(coJustNum)) {
        SplitLine(m_lines[static_cast<size_t>(ARow)], m_separator, m_delimiter, m_flags, m_record, m_delStr);
    } else {
        FlagGuard g(m_skipRangeCheck, true);
        for (int k = 0; k < FieldCount(); ++k)
            m_record.push_back(readField(k, ARow, true));
    }
    return m_record;
}

// ---- changing records ----

void TCsvFile::appendDelimited(std::string& line, const std::vector<std::string>& values) const {
    // Reading accepts every character of the two sets, but writing uses the first of each, whole
    // if it has two bytes.
    const std::string_view q = firstChar(m_delimiter);
    const std::string_view sep = firstChar(m_separator);
    for (size_t k = 0; k < values.size(); ++k) {
        if (k > 0) line.append(sep);
        // Only Char columns are quoted: a Char "a" beside a Number 5 becomes "a",5. There must be
        // no more values than columns, as each value looks up its column's type.
        const bool quote = !q.empty() && m_fields[k].DatType == dtChar;
        if (quote) line.append(q);
        line += values[k];
        if (quote) line.append(q);
    }
}

std::string TCsvFile::joinDelimited(const std::vector<std::string>& values) const {
    std::string line;
    appendDelimited(line, values);
    return line;
}

std::string TCsvFile::joinFixedForWrite(const std::vector<std::string>& values) const {
    std::string line;
    for (size_t k = 0; k < values.size(); ++k) {
        const std::string& v = values[k];
        // Both sizes are unsigned, so the comparison must come first; subtracting a longer text
        // would give a huge padding instead of none.
        const size_t pad = v.size() < m_fields[k].Size ? m_fields[k].Size - v.size() : 0;
        // Text stands at the left and everything else at the right: in a width of 4, "ab" gets two
        // blanks after it and 12 gets two before it.
        if (m_fields[k].DatType == dtChar) {
            line += v;
            line.append(pad, ' ');
        } else {
            line.append(pad, ' ');
            line += v;
        }
    }
    return line;
}

void TCsvFile::SetText(int ACol, int ARow, const std::string& text) {
    // Compares with the stored text, without the OnGetText handler. An unchanged value ends here,
    // so OnSetText is not called and the line keeps its exact form.
    if (readField(ACol, ARow, false) == text) return;
    if (!m_skipRangeCheck) checkCell(ACol, ARow);
    std::string value = text;
    const size_t col = static_cast<size_t>(ACol);
    if (OnSetText) OnSetText(*this, ACol, ARow, m_fields[col], value);
    if (m_typed) {
        // The conversion comes before the assignment, so a text that does not fit the type raises
        // and leaves the cell as it was.
        m_fields[col].Values[static_cast<size_t>(ARow)] = convertTyped(ACol, value);
        return;
    }
    std::string& line = m_lines[static_cast<size_t>(ARow)];
    if (!m_flags.has(coFixed)) {
        std::vector<std::string> values;
        // The whole line is built anew. The other columns are read as GetText would read them,
        // handler included; the changed one is skipped, as its old text is not needed. Quotes then
        // follow the column types, not the way the line was written before.
        readRecord(ARow, true, values, ACol);
        values[col] = std::move(value);
        line = joinDelimited(values);
        return;
    }
    // Fixed width: every piece keeps its full width, so a short line does not shift the fields after it.
    std::string out;
    for (size_t k = 0; k < m_fields.size(); ++k) {
        const TFieldState& fs = m_fields[k];
        std::string piece = k == col ? value.substr(0, fs.Size)
                                     : (fs.Position < line.size() ? line.substr(fs.Position, fs.Size) : "");
        // Pads a short piece with blanks, the new value as well as text missing from a short line.
        // Longer text was already cut to the field's size.
        piece.resize(fs.Size, ' ');
        out += piece;
    }
    line = std::move(out);
}

// Copies only the store in use. restore picks by the same flag, so the mode must not change
// between the two calls.
TCsvFile::RecordSnapshot TCsvFile::snapshot(int ARow) const {
    RecordSnapshot s;
    if (m_typed) {
        for (const TFieldState& fs : m_fields)
            s.values.push_back(fs.Values[static_cast<size_t>(ARow)]);
    } else {
        s.line = m_lines[static_cast<size_t>(ARow)];
    }
    return s;
}

void TCsvFile::restore(int ARow, RecordSnapshot&& s) {
    if (m_typed) {
        for (size_t k = 0; k < m_fields.size() && k < s.values.size(); ++k)
            m_fields[k].Values[static_cast<size_t>(ARow)] = std::move(s.values[k]);
    } else {
        m_lines[static_cast<size_t>(ARow)] = std::move(s.line);
    }
}

void TCsvFile::SetRecord(int ARow, const std::vector<std::string>& list) {
    checkCell(0, ARow);
    // Too few texts are refused before anything changes; texts beyond the last column are ignored.
    if (list.size() < m_fields.size()) raiseListIndex(static_cast<long long>(list.size()));
    // Columns are set one after another, and a later one may fail to convert after earlier ones
    // were stored. The copy lets the whole record go back, so it changes completely or not at all.
    RecordSnapshot before = snapshot(ARow);
    FlagGuard g(m_skipRangeCheck, true);
    try {
        for (int k = 0; k < FieldCount(); ++k)
            SetText(k, ARow, list[static_cast<size_t>(k)]);
    } catch (...) {
        restore(ARow, std::move(before));
        throw;
    }
}

// Appends an empty record and returns its index. In typed mode each column grows by one cell,
// which keeps the columns equally long.
int TCsvFile::AddRecord() {
    const int n = RecordCount();
    if (m_typed) {
        for (TFieldState& fs : m_fields)
            fs.Values.emplace_back();
    } else {
        m_lines.emplace_back();
    }
    return n;
}

int TCsvFile::AddRecord(const std::vector<std::string>& list) {
    if (list.size() < m_fields.size()) raiseListIndex(static_cast<long long>(list.size()));
    const int n = AddRecord();
    try {
        SetRecord(n, list);
    } catch (...) {
        // The error has left the new record in place, so it is taken off again and the count is as
        // before the call.
        if (m_typed) {
            for (TFieldState& fs : m_fields)
                fs.Values.pop_back();
        } else {
            m_lines.pop_back();
        }
        throw;
    }
    return n;
}

void TCsvFile::DeleteRecord(int ARow) {
    checkCell(0, ARow);
    if (m_typed) {
        for (TFieldState& fs : m_fields)
            fs.Values.erase(fs.Values.begin() + ARow);
    } else {
        m_lines.erase(m_lines.begin() + ARow);
    }
}

void TCsvFile::ExchangeRecords(int ARow1, int ARow2) {
    // Both indices are checked before the swap. Two equal ones are allowed and change nothing.
    const int n = RecordCount();
    if (ARow1 < 0 || ARow1 >= n) raiseListIndex(ARow1);
    if (ARow2 < 0 || ARow2 >= n) raiseListIndex(ARow2);
    if (m_typed) {
        for (TFieldState& fs : m_fields)
            std::swap(fs.Values[static_cast<size_t>(ARow1)], fs.Values[static_cast<size_t>(ARow2)]);
    } else {
        std::swap(m_lines[static_cast<size_t>(ARow1)], m_lines[static_cast<size_t>(ARow2)]);
    }
}

// ---- writing ----

int TCsvFile::SaveToFile(const QString& name) {
    // An empty table returns 0 without opening the file, so a file already there stays as it is.
    return WriteFile(name, 0, RecordCount() - 1, false, !m_flags.has(coFixed));
}

std::string TCsvFile::textOf(int first, int last, bool delimited) {
    std::string bytes;
    // The rows are not checked from here on, so first and last must already lie in the table;
    // WriteFile clamps them and SaveToText takes them from the count.
    FlagGuard g(m_skipRangeCheck, true);
    std::vector<std::string> values;
    for (int r = first; r <= last; ++r) {
        readRecord(r, true, values);
        if (delimited)
            appendDelimited(bytes, values);
        else
            bytes += joinFixedForWrite(values);
        // Every record ends with CR LF, the last one too, and splitTextLines does not turn that
        // into an extra empty line.
        bytes += "\r\n";
    }
    return bytes;
}

std::string TCsvFile::SaveToText() {
    const int count = RecordCount();
    if (count == 0) return {};
    return textOf(0, count - 1, !m_flags.has(coFixed));
}

int TCsvFile::WriteFile(const QString& name, int first, int last, bool writeSchema, bool delimited) {
    const int count = RecordCount();
    if (count == 0 || last < first) return 0;
    // A range that reaches past the table is cut to it: -3 to 500 in a table of 10 records writes
    // 0 to 9 and returns 10.
    first = std::max(first, 0);
    last = std::min(last, count - 1);
    if (last < first) return 0;

    // The full text exists before the file is opened, so a value that cannot be read or a handler
    // that throws stops the call with no file touched.
    const std::string bytes = textOf(first, last, delimited);
    // Written beside the target and renamed over it, so a crash or a full disk never leaves half a day file.
    QSaveFile f(name);
    if (!f.open(QIODevice::WriteOnly)) raiseFile("ファイル %1 を作成できません", name);
    // The order matters. flush hands Qt's buffer to the system, fsync forces it to disk, and only
    // then does commit rename the file over the target. Renaming first could leave the new name
    // pointing at data not yet written. If any step fails, the uncommitted file is discarded and
    // the target stays.
    if (f.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !f.flush() || ::fsync(f.handle()) != 0 || !f.commit())
        raiseFile("ファイル %1 に書き込めません", name);

    if (writeSchema) {
        // SaveSchema takes the path and the kind of table from the members, so they are lent the
        // target's values and put back on both ways out. By now the data file is in place, and an
        // error here does not undo it.
        const QString oldName = m_fileName;
        const TCSVFlags oldFlags = m_flags;
        m_fileName = name;
        m_flags = m_flags.set(coFixed, !delimited);
        try {
            SaveSchema();
        } catch (...) {
            m_fileName = oldName;
            m_flags = oldFlags;
            throw;
        }
        m_fileName = oldName;
        m_flags = oldFlags;
    }
    return last - first + 1;
}

// ---- typed reads ----

TFieldState TCsvFile::GetFieldState(int ACol) const {
    checkField(ACol);
    // Returns a copy, which in typed mode includes all cells of the column.
    return m_fields[static_cast<size_t>(ACol)];
}

std::int32_t TCsvFile::integerOf(const std::string& text) const {
    // The part after the point is cut off, not rounded: "12.9" gives 12. Empty text becomes "0".
    const std::string s = NumberText(text, 0);
    std::string_view v = s;
    // from_chars accepts a minus but no plus. The last test below refuses "+-5", which would
    // otherwise read as -5 once the plus is gone.
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    long long r = 0;
    const char* b = v.data();
    const char* e = v.data() + v.size();
    auto [p, ec] = std::from_chars(b, e, r);
    if (v.empty() || ec != std::errc() || p != e || r < INT32_MIN || r > INT32_MAX ||
        (v[0] == '-' && s[0] == '+'))
        raiseConvert(s, "は有効な整数値ではありません");
    return static_cast<std::int32_t>(r);
}

long double TCsvFile::floatOf(const std::string& text) const {
    // Empty text counts as 0, as it does in integerOf, instead of failing the number check.
    if (text.empty()) return 0;
    long double v = 0;
    if (!isValidNumber(CsvTrim(text), &v)) raiseConvert(text, "は有効な浮動小数点数値ではありません");
    return v;
}

std::int32_t TCsvFile::GetInteger(int ACol, int ARow) {
    checkField(ACol);
    const TFieldState& fs = m_fields[static_cast<size_t>(ACol)];
    if (fs.DatType != dtLongInt && fs.DatType != dtNumber) typeError(ACol, kIntMsg);
    if (m_typed) {
        if (!m_skipRangeCheck) checkCell(ACol, ARow);
        const CsvValue& v = fs.Values[static_cast<size_t>(ARow)];
        // A typed cell is returned straight from its store, so OnGetText is not called for it. A
        // cell that holds neither kind of integer goes on to the text below, where "" reads as 0.
        if (auto p = std::get_if<std::int32_t>(&v)) return *p;
        if (auto p = std::get_if<std::int16_t>(&v)) return *p;
    }
    return integerOf(GetText(ACol, ARow));
}

long double TCsvFile::GetFloat(int ACol, int ARow) {
    checkField(ACol);
    const TFieldState& fs = m_fields[static_cast<size_t>(ACol)];
    if (fs.DatType != dtFloat) typeError(ACol, kFloatMsg);
    if (m_typed) {
        if (!m_skipRangeCheck) checkCell(ACol, ARow);
        // As in GetInteger, a stored value is returned without a detour through its text, which
        // could lose digits to the column's Decimals.
        if (auto p = std::get_if<long double>(&fs.Values[static_cast<size_t>(ARow)])) return *p;
    }
    return floatOf(GetText(ACol, ARow));
}

bool TCsvFile::GetBool(int ACol, int ARow) {
    checkField(ACol);
    const TFieldState& fs = m_fields[static_cast<size_t>(ACol)];
    if (fs.DatType != dtBool) typeError(ACol, kBoolMsg);
    if (m_typed) {
        if (!m_skipRangeCheck) checkCell(ACol, ARow);
        if (auto p = std::get_if<bool>(&fs.Values[static_cast<size_t>(ARow)])) return *p;
    }
    const std::string t = GetText(ACol, ARow);
    // Only the first letter counts: "T" and "true" are true, and everything else, empty text
    // included, is false.
    return !t.empty() && (t[0] == 'T' || t[0] == 't');
}

double TCsvFile::GetDateTime(int ACol, int ARow) {
    checkField(ACol);
    const TFieldState& fs = m_fields[static_cast<size_t>(ACol)];
    if (!isDateType(fs.DatType)) typeError(ACol, kDateMsg);
    if (m_typed) {
        if (!m_skipRangeCheck) checkCell(ACol, ARow);
        if (auto p = std::get_if<double>(&fs.Values[static_cast<size_t>(ARow)])) return *p;
    }
    // Empty text does not fail here; ParseDateValue puts a fixed date in its place.
    return ParseDateValue(GetText(ACol, ARow), fs.DatType);
}

QCollator& TCsvFile::collator() const {
    // Built at first use and kept, as one is needed only for text comparison. The locale is set to
    // Japanese outright, so the order does not depend on the machine's settings.
    if (!m_collator) {
        m_collator = std::make_unique<QCollator>(QLocale(QLocale::Japanese, QLocale::Japan));
        m_collator->setCaseSensitivity(Qt::CaseSensitive);
    }
    return *m_collator;
}

namespace {
// The collation holds Ａ and A, １ and 1, ア and ｱ, あ and ア equal. Texts that
// differ must still have one order, or two stations named so would interleave:
// a tie of the collation goes by the bytes.
int compareBytes(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return (c > 0) - (c < 0);
}
} // namespace

int TCsvFile::compareCollated(const std::string& a, const std::string& b) const {
    const int c = collator().compare(sjisToQString(a), sjisToQString(b));
    // Reduces any result to -1, 0 or 1. Zero is left only for texts equal byte for byte.
    return c != 0 ? (c > 0) - (c < 0) : compareBytes(a, b);
}

int TCsvFile::CompareRecords(int ACol, int ARow1, int ARow2) {
    checkField(ACol);
    auto sign = [](auto a, auto b) { return (a > b) - (a < b); };
    // Compares by the column's type, not by its text, so Number 9 comes before 10. False sorts
    // before true, and the default branch takes the three date types.
    switch (m_fields[static_cast<size_t>(ACol)].DatType) {
    case dtChar:
        return compareCollated(GetText(ACol, ARow1), GetText(ACol, ARow2));
    case dtBool:
        return sign(GetBool(ACol, ARow1), GetBool(ACol, ARow2));
    case dtLongInt:
    case dtNumber:
        return sign(GetInteger(ACol, ARow1), GetInteger(ACol, ARow2));
    case dtFloat:
        return sign(GetFloat(ACol, ARow1), GetFloat(ACol, ARow2));
    default:
        return sign(GetDateTime(ACol, ARow1), GetDateTime(ACol, ARow2));
    }
}

// ---- sorting ----

void TCsvFile::applyOrder(const std::vector<int>& order) {
    // order[i] is the old index of the record that goes to place i: {2, 0, 1} puts the old third
    // record first. It must name each record exactly once, as the records are moved out of their
    // old places.
    if (m_typed) {
        for (TFieldState& fs : m_fields) {
            std::vector<CsvValue> v;
            v.reserve(order.size());
            for (int i : order)
                v.push_back(std::move(fs.Values[static_cast<size_t>(i)]));
            fs.Values = std::move(v);
        }
    } else {
        std::vector<std::string> v;
        v.reserve(order.size());
        for (int i : order)
            v.push_back(std::move(m_lines[static_cast<size_t>(i)]));
        m_lines = std::move(v);
    }
}

namespace {

bool patternByte(char c) {
    return c == '/' || c == ':' || c == ' ' || c == '-' || c == '.';
}

// Whether every needed text is of one fixed pattern: the same length, ASCII digits where they
// differ and the same one of a few signs elsewhere (running numbers, start times). Such texts
// differ first at a digit, and digits collate in their order with the signs where they stand
// alike, so their collation is their byte order.
bool onePattern(const std::vector<char>& needed, const std::function<std::string_view(int)>& text) {
    std::string_view first;
    bool any = false;
    for (size_t r = 0; r < needed.size(); ++r) {
        // Records not marked are ignored. With none marked the answer is true, as there is nothing
        // to compare.
        if (!needed[r]) continue;
        const std::string_view t = text(static_cast<int>(r));
        if (!any) {
            // Only the first text is screened for its bytes. Later ones must match it in length
            // and in every sign, so they are covered: "10:05" and "09:30" pass together, "9:30"
            // fails on its length.
            for (char c : t)
                if (!(c >= '0' && c <= '9') && !patternByte(c)) return false;
            first = t;
            any = true;
            continue;
        }
        if (t.size() != first.size()) return false;
        for (size_t i = 0; i < t.size(); ++i) {
            const bool digits = t[i] >= '0' && t[i] <= '9' && first[i] >= '0' && first[i] <= '9';
            if (!digits && t[i] != first[i]) return false;
        }
    }
    return true;
}

} // namespace

void TCsvFile::refineByText(csvSort::KeyedRanks& ranks, const std::vector<char>& needed,
                            const std::function<std::string_view(int)>& text, bool descending) {
    // Orders the tied records by one text column in the cheapest way that gives the collation
    // order: by bytes for one pattern, by byte rank if the collator agrees with it, else by
    // collation keys.
    if (onePattern(needed, text)) {
        ranks.refine([&](int a, int b) { return compareBytes(text(a), text(b)); }, descending);
        return;
    }
    // A text that recurs (a station, a start time) is looked at once. The texts stay where the
    // caller holds them for the whole refinement.
    const size_t n = needed.size();
    // Maps a record to the number of its distinct text. Unmarked records keep -1, which is no
    // valid index, so the comparison below relies on refine comparing marked records only.
    std::vector<int> keyOf(n, -1);
    std::vector<std::string_view> distinct;
    std::unordered_map<std::string_view, int> seen;
    for (size_t r = 0; r < n; ++r) {
        if (!needed[r]) continue;
        // The next free number is offered and is used only if the text is new. The map and the
        // list hold views into the caller's texts, not copies.
        auto [it, added] = seen.try_emplace(text(static_cast<int>(r)), static_cast<int>(distinct.size()));
        if (added) distinct.push_back(it->first);
        keyOf[r] = it->second;
    }
    std::vector<QString> texts;
    texts.reserve(distinct.size());
    for (std::string_view t : distinct)
        texts.push_back(sjisToQString(t));
    // The rank of every distinct text in the collation order, its ties broken by the bytes.
    // Texts of one pattern (running numbers, start times) usually collate in byte order: when
    // the collation puts none of them after the next in byte order, that order is the
    // collation's. Otherwise every text gets its collation key.
    std::vector<int> byBytes(distinct.size());
    std::iota(byBytes.begin(), byBytes.end(), 0);
    std::sort(byBytes.begin(), byBytes.end(), [&](int a, int b) {
        return distinct[static_cast<size_t>(a)] < distinct[static_cast<size_t>(b)];
    });
    bool inByteOrder = true;
    // Comparing neighbours is enough: if none comes after its successor, the whole list is in
    // order. Equal neighbours pass, because such ties go by the bytes anyway. This takes one
    // comparison per text instead of a key for each.
    for (size_t i = 1; i < byBytes.size() && inByteOrder; ++i)
        inByteOrder = collator().compare(texts[static_cast<size_t>(byBytes[i - 1])],
                                         texts[static_cast<size_t>(byBytes[i])]) <= 0;
    std::vector<int> rankOf(distinct.size());
    std::vector<QCollatorSortKey> keys;
    if (inByteOrder) {
        for (size_t i = 0; i < byBytes.size(); ++i)
            rankOf[static_cast<size_t>(byBytes[i])] = static_cast<int>(i);
    } else {
        keys.reserve(texts.size());
        for (const QString& t : texts)
            keys.push_back(collator().sortKey(t));
    }
    ranks.refine(
        [&](int a, int b) {
            const int ka = keyOf[static_cast<size_t>(a)], kb = keyOf[static_cast<size_t>(b)];
            // Must come first, since the rank branch below answers only -1 or 1 and records with
            // the same text have to stay tied for the next key.
            if (ka == kb) return 0;
            if (inByteOrder)
                return rankOf[static_cast<size_t>(ka)] < rankOf[static_cast<size_t>(kb)] ? -1 : 1;
            const int c = keys[static_cast<size_t>(ka)].compare(keys[static_cast<size_t>(kb)]);
            if (c == 0)
                return compareBytes(distinct[static_cast<size_t>(ka)], distinct[static_cast<size_t>(kb)]);
            return (c > 0) - (c < 0);
        },
        descending);
}

std::vector<int> TCsvFile::TextSortOrder(int count, const std::function<const std::string&(int, int)>& text,
                                         const std::vector<int>& keys) {
    // A key is the column number counted from 1, and a minus sign means descending: -3 sorts by
    // the third column downwards. Zero is no valid key.
    csvSort::KeyedRanks ranks(count);
    for (int key : keys) {
        const int col = std::abs(key) - 1;
        // The texts are held as views while the key is worked on, so text must return references
        // to strings that stay in place, not to a buffer it reuses.
        refineByText(
            ranks, ranks.recordsInTies(), [&](int r) { return std::string_view(text(col, r)); }, key < 0);
    }
    return csvSort::selectionOrder(ranks.ranks());
}

void TCsvFile::Sort(const std::vector<int>& keys) {
    // All keys are checked before any record is read, so a bad one raises with the table
    // unchanged, even if there is nothing to sort. A key of 0 leads to column -1 and raises too.
    for (int key : keys)
        checkField(std::abs(key) - 1);
    const int n = RecordCount();
    if (n < 2 || keys.empty()) return;

    FlagGuard g(m_skipRangeCheck, true);
    // Each record's key values are read once. A key is read only for the records that tie on every
    // key before it: the same records whose key the record-by-record comparison would read, so a
    // value that cannot be converted fails the sort exactly when that comparison would fail.
    csvSort::KeyedRanks ranks(n);
    for (int key : keys) {
        const int col = std::abs(key) - 1;
        const std::vector<char> needed = ranks.recordsInTies();
        const TDatType type = m_fields[static_cast<size_t>(col)].DatType;
        if (type == dtChar) {
            // Owns the texts that the views passed to refineByText point to. Its size is fixed
            // before the loop, so the strings do not move.
            std::vector<std::string> held(static_cast<size_t>(n));
            for (int r = 0; r < n; ++r)
                if (needed[static_cast<size_t>(r)]) held[static_cast<size_t>(r)] = GetText(col, r);
            refineByText(
                ranks, needed, [&](int r) { return std::string_view(held[static_cast<size_t>(r)]); },
                key < 0);
            continue;
        }
        // One number type serves all remaining column types: long double holds every 32-bit
        // integer and every double exactly, so no two different values fall together.
        std::vector<long double> values(static_cast<size_t>(n), 0);
        for (int r = 0; r < n; ++r) {
            if (!needed[static_cast<size_t>(r)]) continue;
            long double& v = values[static_cast<size_t>(r)];
            switch (type) {
            case dtBool:
                v = GetBool(col, r) ? 1 : 0;
                break;
            case dtLongInt:
            case dtNumber:
                v = GetInteger(col, r);
                break;
            case dtFloat:
                v = GetFloat(col, r);
                break;
            default:
                v = GetDateTime(col, r);
                break;
            }
        }
        ranks.refine(
            [&](int a, int b) {
                const long double x = values[static_cast<size_t>(a)], y = values[static_cast<size_t>(b)];
                return (x > y) - (x < y);
            },
            key < 0);
    }
    // The records are moved only after all keys have been read and ranked, so a value that fails
    // to convert leaves their order untouched.
    applyOrder(csvSort::selectionOrder(ranks.ranks()));
}

// ---- fields ----

std::string TCsvFile::DefaultFieldName(int ACol) const {
    // The name is the type's name and the column counted from 1: a Number column at index 2 is
    // "Number3". An index outside the table counts as Char.
    const TDatType t =
        ACol >= 0 && ACol < FieldCount() ? m_fields[static_cast<size_t>(ACol)].DatType : dtChar;
    return DatTypeName(t) + std::to_string(ACol + 1);
}

TFieldState TCsvFile::AnalyzeText(const std::string& t) const {
    TFieldState d;
    const std::string s = CsvTrim(t);
    long long size = static_cast<long long>(s.size());
    d.DatType = dtChar;
    if (s.empty()) {
        d.Size = 0;
        return d;
    }
    const std::string_view first = firstChar(s);
    // The last character takes two bytes when the byte before the end is a lead byte, so that a
    // two-byte closing quote can be compared whole.
    const std::string_view last = (s.size() > 2 && isLeadByte(s[s.size() - 2]))
                                      ? std::string_view(s).substr(s.size() - 2)
                                      : std::string_view(s).substr(s.size() - 1);
    // A quoted text is Char whatever it holds, and its size leaves out the quotes: "12" in double
    // quotes has four bytes and gets the size 2.
    if (charIn(m_delimiter, first)) {
        size -= static_cast<long long>(first.size());
        if (charIn(m_delimiter, last)) size -= static_cast<long long>(last.size());
        d.Size = clampU16(size);
        return d;
    }
    d.Size = clampU16(size);
    long double v = 0;
    // Text such as "007" stays Char, since turning it into a number would lose the zeros. A plain
    // "0" has the value 0 and passes.
    if (isValidNumber(s, &v) && !(s[0] == '0' && v != 0)) {
        if (v == std::floor(v)) {
            // Whole numbers that fit 16 bits are Number, larger ones LongInt: 300 is Number, 40000
            // is LongInt.
            d.DatType = (v >= -32768 && v <= 32767) ? dtNumber : dtLongInt;
        } else {
            d.DatType = dtFloat;
            // Counts the decimals without trailing zeros: "1.250" shortens to "1.25" and gives 2.
            const std::string sh = shortestText(v);
            const size_t dot = sh.find('.');
            d.Decimals = clampU8(dot == std::string::npos ? 0 : static_cast<long long>(sh.size() - dot - 1));
        }
        return d;
    }
    if (s.size() == 1 && (s[0] == 'F' || s[0] == 'T' || s[0] == 'f' || s[0] == 't'))
        d.DatType = dtBool;
    else if (IsTimeStamp(s, m_dateSeparat))
        d.DatType = dtTimeStamp;
    else if (IsDateOrTime(s, DateKind::Date, m_dateSeparat))
        d.DatType = dtDate;
    else if (IsDateOrTime(s, DateKind::Time, m_dateSeparat))
        d.DatType = dtTime;
    return d;
}

int TCsvFile::AnalyzeFields(int lastRecord) {
    // Fixed columns have no separators to find them by, so those already known are kept.
    if (m_flags.has(coFixed)) return FieldCount();
    const int count = std::min(RecordCount(), static_cast<int>(m_lines.size()));
    if (count == 0) {
        ClearFields();
        return 0;
    }
    // lastRecord is an index. Values below 1 or past the end mean all lines, which is what the
    // load methods ask for with 0.
    if (lastRecord < 1 || lastRecord >= count) lastRecord = count - 1;
    std::vector<std::string> list;
    // Only coDelimi is passed, so quotes and blanks remain in the texts. AnalyzeText needs the
    // quotes to recognise a quoted number as Char.
    const TCSVFlags splitFlags{coDelimi};
    for (int r = 0; r <= lastRecord; ++r) {
        const std::string& line = m_lines[static_cast<size_t>(r)];
        if (line.empty())
            list.clear(); // SplitLine leaves the list alone then; otherwise it reuses its strings
        else
            SplitLine(line, m_separator, m_delimiter, splitFlags, list, m_delStr);
        long long pos = 0;
        for (size_t k = 0; k < list.size(); ++k) {
            const std::string& t = list[k];
            TFieldState d = AnalyzeText(t);
            // An empty field still gets a width of 1, so a column always takes some room in the
            // layout.
            if (d.Size == 0) d.Size = 1;
            if (k >= m_fields.size()) {
                d.Position = clampU16(pos);
                pos += d.Size;
                // A column found in typed mode starts with a cell for each record, to match the
                // length of the others.
                if (m_typed) d.Values.resize(static_cast<size_t>(RecordCount()));
                m_fields.push_back(std::move(d));
                continue;
            }
            TFieldState& f = m_fields[k];
            if (!t.empty()) {
                // A column other than Float falls to the type that stands earlier in TDatType:
                // Number followed by a LongInt becomes LongInt, and any text makes it Char. Since
                // nothing stands before Char, a column that starts out empty stays Char.
                if (f.DatType > d.DatType && f.DatType != dtFloat) {
                    f.DatType = d.DatType;
                    f.Size = d.Size;
                    f.Decimals = d.Decimals;
                } else {
                    f.Size = std::max(f.Size, d.Size);
                    f.Decimals = f.DatType == dtFloat ? std::max(f.Decimals, d.Decimals) : 0;
                }
            }
            // The start only moves to the right, as wider fields before it push it on.
            if (pos > f.Position) f.Position = clampU16(pos);
            pos += f.Size;
        }
    }
    if (m_names.size() < m_fields.size()) {
        const bool yyyy = m_flags.has(coYYYYDate), h24 = m_flags.has(co24Time);
        for (TFieldState& f : m_fields) {
            // Dates get the width FormatDateValue writes, not the one found in the data: 10 for
            // 2024.01.05 or 8 for 24.01.05, and 8 for 10:20:30 or 11 with AM or PM. A TimeStamp
            // adds both and one blank, as in 10 + 1 + 8 = 19.
            if (f.DatType == dtDate) f.Size = yyyy ? 10 : 8;
            if (f.DatType == dtTime) f.Size = h24 ? 8 : 11;
            if (f.DatType == dtTimeStamp) f.Size = yyyy ? (h24 ? 19 : 22) : (h24 ? 17 : 20);
        }
        // Names are given after all lines are read because they contain the type, which may still
        // change until then. Names already present are kept.
        for (size_t k = m_names.size(); k < m_fields.size(); ++k)
            m_names.push_back(DefaultFieldName(static_cast<int>(k)));
    }
    return FieldCount();
}

// ---- schema files ----

QString TCsvFile::schemaPath() const {
    const qsizetype slash = m_fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = m_fileName.lastIndexOf(QLatin1Char('.'));
    // A dot counts only after the last slash: "/d/x.csv" gives "/d/x.SCH", but "/a.b/x" gives
    // "/a.b/x.SCH". If both are missing they are -1 and the name is used whole.
    const QString stem = dot > slash ? m_fileName.left(dot) : m_fileName;
    return stem + QStringLiteral(".SCH");
}

namespace {
std::string sectionOf(const QString& fileName) {
    // Leaves the bare name without folder and last extension, so "/d/x.csv" gives the section "x".
    // Without a slash the search gives -1 and the cut starts at 0.
    QString base = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) base = base.left(dot);
    return qStringToSjis(base);
}

int schemaInteger(const std::string& item) {
    std::string s = TCsvFile::CsvTrim(item);
    std::string_view v = s;
    bool neg = false;
    if (!v.empty() && (v[0] == '-' || v[0] == '+')) neg = v[0] == '-', v.remove_prefix(1);
    // Nine digits at most always fit an int, so the conversion below cannot overflow. Empty text
    // and a lone sign have no digits and raise.
    if (!isUnsignedDigits(v) || v.size() > 9) raiseConvert(s, "は有効な整数値ではありません");
    int r = 0;
    std::from_chars(v.data(), v.data() + v.size(), r);
    return neg ? -r : r;
}
} // namespace

int TCsvFile::LoadSchema() {
    if (m_fileName.isEmpty()) return 0;
    ClearFields();
    csvIni::IniFile ini;
    // A schema file that cannot be loaded is no error; the 0 makes LoadFromFile infer the columns.
    if (!ini.load(schemaPath())) return 0;
    return schemaFrom(ini, sectionOf(m_fileName));
}

int TCsvFile::schemaFrom(const csvIni::IniFile& ini, const std::string& section) {
    auto value = [&](const std::string& key, std::string& out) {
        if (!ini.value(section, key, out)) return false;
        // Longer values are cut to 254 bytes before they are split or compared.
        if (out.size() > 254) out.resize(254);
        return true;
    };
    std::string v;
    // Without a file type nothing has been changed yet, so the caller can go on to inference with
    // its own settings.
    if (!value("Filetype", v) || v.empty()) return 0;
    const bool fixed = upperAscii(v) == "FIXED";
    m_flags = m_flags.set(coFixed, fixed);
    if (!fixed) {
        if (value("Delimiter", v) && !v.empty())
            m_delimiter = std::string(firstChar(v)) + m_delimiter.substr(firstChar(m_delimiter).size());
        // The characters to strip follow the quotes, even when the schema names none, so that
        // coDelStr removes the quotes now in force.
        m_delStr = m_delimiter;
        if (value("Separator", v) && !v.empty())
            m_separator = std::string(firstChar(v)) + m_separator.substr(firstChar(m_separator).size());
    }
    std::vector<TFieldState> fields;
    std::vector<std::string> names;
    std::vector<std::string> items;
    for (int k = 1; k <= 255; ++k) {
        // The keys run Field1, Field2 and so on, and the first one missing ends the list, so a gap
        // hides all columns after it.
        if (!value("Field" + std::to_string(k), v)) break;
        items.clear();
        SplitLine(v, ",", "\"", TCSVFlags{coDelimi}, items, "\"");
        // An entry holds name, type, size, decimals and position. Missing items become "", which
        // is accepted for the name and the type but makes schemaInteger raise for the size and the
        // position.
        items.resize(std::max<size_t>(items.size(), 5));
        names.push_back(items[0]);
        TFieldState f;
        const std::string typeName = upperAscii(items[1]);
        // Upper and lower case do not matter. A word that is no type name leaves DatType at its
        // default.
        for (int t = dtChar; t <= dtTimeStamp; ++t)
            if (upperAscii(DatTypeName(static_cast<TDatType>(t))) == typeName)
                f.DatType = static_cast<TDatType>(t);
        f.Size = clampU16(schemaInteger(items[2]));
        if (f.DatType == dtFloat) f.Decimals = clampU8(schemaInteger(items[3]));
        f.Position = clampU16(schemaInteger(items[4]));
        fields.push_back(std::move(f));
    }
    // The members are replaced only when every entry has been read, so a bad number leaves no
    // half-filled column list.
    m_fields = std::move(fields);
    m_names = std::move(names);
    return static_cast<int>(m_names.size());
}

int TCsvFile::SaveSchema() {
    if (m_fields.empty() || m_fileName.isEmpty()) return 0;
    const std::string section = sectionOf(m_fileName);
    std::vector<std::pair<std::string, std::string>> keys;
    keys.emplace_back("CharSet", "ascii");
    const bool fixed = m_flags.has(coFixed);
    keys.emplace_back("Filetype", fixed ? "Fixed" : "Delimited");
    if (!fixed) {
        keys.emplace_back("Delimiter", std::string(firstChar(m_delimiter)));
        keys.emplace_back("Separator", std::string(firstChar(m_separator)));
    }
    long long pos = 0;
    for (size_t k = 0; k < m_fields.size(); ++k) {
        TFieldState& f = m_fields[k];
        // The positions are worked out again as the sum of the sizes before, and the columns
        // themselves are changed: sizes 5, 3 and 4 start at 0, 5 and 8.
        f.Position = clampU16(pos);
        pos += f.Size;
        if (k >= m_names.size()) m_names.push_back(DefaultFieldName(static_cast<int>(k)));
        if (m_names[k].empty()) m_names[k] = DefaultFieldName(static_cast<int>(k));
        char numbers[64];
        // Numbers are written with at least two digits: size 5, no decimals and position 12 give
        // ",05,00,12".
        std::snprintf(numbers, sizeof numbers, ",%.2d,%.2d,%.2d", static_cast<int>(f.Size),
                      static_cast<int>(f.Decimals), static_cast<int>(f.Position));
        keys.emplace_back("Field" + std::to_string(k + 1),
                          m_names[k] + "," + DatTypeName(f.DatType) + numbers);
    }
    csvIni::IniFile ini;
    // Brings in what the schema file holds already before one section is replaced. The result is
    // not tested, so a file that does not exist yet is no obstacle.
    ini.load(schemaPath());
    ini.replaceSection(section, keys);
    if (!ini.save(schemaPath())) raiseFile("ファイル %1 を作成できません", schemaPath());
    return static_cast<int>(m_names.size());
}

// ---- typed mode ----

CsvValue TCsvFile::convertTyped(int ACol, const std::string& text) const {
    switch (m_fields[static_cast<size_t>(ACol)].DatType) {
    case dtChar:
        return text;
    case dtBool:
        return !text.empty() && (text[0] == 'T' || text[0] == 't');
    case dtLongInt:
        return integerOf(text);
    case dtNumber: {
        const std::int32_t v = integerOf(text);
        // A value outside 16 bits raises; the cast below would otherwise silently change it.
        // integerOf has only made sure of 32 bits.
        if (v < -32768 || v > 32767) raiseRange(QString::asprintf(kNumberRangeMsg, v));
        return static_cast<std::int16_t>(v);
    }
    case dtFloat:
        return floatOf(text);
    default:
        // Date, Time and TimeStamp all end up as a double; the type only decides which forms of
        // text are accepted.
        return ParseDateValue(text, m_fields[static_cast<size_t>(ACol)].DatType);
    }
}

std::string TCsvFile::formatTyped(int ACol, const CsvValue& v) const {
    const TFieldState& fs = m_fields[static_cast<size_t>(ACol)];
    // A cell without a value reads as empty text, not as 0 or F.
    if (std::holds_alternative<std::monostate>(v)) return {};
    if (auto p = std::get_if<std::string>(&v)) return *p;
    if (auto p = std::get_if<bool>(&v)) return *p ? "T" : "F";
    if (auto p = std::get_if<std::int32_t>(&v)) return std::to_string(*p);
    if (auto p = std::get_if<std::int16_t>(&v)) return std::to_string(*p);
    if (auto p = std::get_if<long double>(&v)) {
        if (m_flags.has(coJustNum)) return shortestText(*p);
        char buf[128];
        // Writes the column's number of decimals, so 1.5 with two decimals reads "1.50". With
        // coJustNum the shortest form is used instead.
        std::snprintf(buf, sizeof buf, "%0.*Lf", static_cast<int>(fs.Decimals), *p);
        return buf;
    }
    // By now a double is expected; get would throw for any other kind.
    return FormatDateValue(std::get<double>(v), fs.DatType);
}

void TCsvFile::toTypedMode() {
    const int n = static_cast<int>(m_lines.size());
    // The cells are collected aside. If one fails to convert, m_fields and m_typed are still as
    // before and the table remains in string mode.
    std::vector<std::vector<CsvValue>> values(m_fields.size());
    std::vector<std::string> texts;
    for (int r = 0; r < n; ++r) {
        // Reads from m_lines, since m_typed is still false, and calls the OnGetText handler if
        // there is one. It delivers one text per column, so texts[k] exists for short lines too.
        readRecord(r, true, texts);
        for (size_t k = 0; k < m_fields.size(); ++k)
            values[k].push_back(convertTyped(static_cast<int>(k), texts[k]));
    }
    for (size_t k = 0; k < m_fields.size(); ++k)
        m_fields[k].Values = std::move(values[k]);
    // Set last, when all columns are filled. A table without columns stays in string mode, where
    // RecordCount counts the lines.
    m_typed = !m_fields.empty();
}

// ---- dates ----

int TCsvFile::currentYear() const {
    SystemClock system;
    // The local system clock stands in only if no clock was given, and the reference is not kept
    // beyond this call.
    Clock& c = m_clock ? *m_clock : static_cast<Clock&>(system);
    return dt::decode(c.now()).year;
}

double TCsvFile::ParseDateValue(const std::string& t, TDatType type) const {
    std::string text = t;
    // Empty text becomes year 0, 1 January. One digit gets the current century, so with 2025 as
    // the current year the result is 1 January 2000.
    if (text.empty()) text = std::string("0") + m_dateSeparat + "1" + m_dateSeparat + "1";
    const int year = currentYear();
    Scanner sc{text};
    double date = 0, time = 0;
    // The texts differ only if the empty one was replaced above; the substitute is a date and has
    // to be read as one even in a Time column.
    if (type == dtDate || text != t) {
        // The comma skips blanks before the test for the end, so trailing blanks are accepted and
        // any other remainder raises.
        if (!scanDate(sc, m_dateSeparat, year, date) || (sc.blanks(), !sc.atEnd()))
            raiseConvert(t, "は有効な日付ではありません");
        return date;
    }
    if (type == dtTime) {
        if (!scanTime(sc, time) || (sc.blanks(), !sc.atEnd())) raiseConvert(t, "は有効な時刻ではありません");
        return time;
    }
    if (scanDate(sc, m_dateSeparat, year, date)) {
        // A TimeStamp may be a date alone, a date with a time, or a time alone, tried in that
        // order.
        sc.blanks();
        if (sc.atEnd()) return date;
        if (scanTime(sc, time) && (sc.blanks(), sc.atEnd())) return date + time;
    }
    // The first scanner has already moved on, so the attempt as a time alone starts afresh from
    // the beginning.
    Scanner only{text};
    if (scanTime(only, time) && (only.blanks(), only.atEnd())) return time;
    raiseConvert(t, "は有効な日付および時刻ではありません");
}

std::string TCsvFile::FormatDateValue(double value, TDatType type) const {
    const dt::Parts p = dt::decode(value);
    char buf[64];
    std::string date, time;
    if (m_flags.has(coYYYYDate))
        std::snprintf(buf, sizeof buf, "%04d%c%02d%c%02d", p.year, m_dateSeparat, p.month, m_dateSeparat,
                      p.day);
    else
        std::snprintf(buf, sizeof buf, "%02d%c%02d%c%02d", p.year % 100, m_dateSeparat, p.month,
                      m_dateSeparat, p.day);
    date = buf;
    if (m_flags.has(co24Time)) {
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.hour, p.minute, p.second);
    } else {
        // Hours 0 and 12 are both shown as 12: 0 gives 12 AM, 12 gives 12 PM and 13 gives 01 PM.
        // scanTime reverses this.
        const int h12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d %s", h12, p.minute, p.second,
                      p.hour < 12 ? "AM" : "PM");
    }
    time = buf;
    if (type == dtDate) return date;
    if (type == dtTime) return time;
    // A TimeStamp at exact midnight shows only its date, which ParseDateValue reads back as the
    // same day at midnight.
    const bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0 && p.msec == 0;
    return midnight ? date : date + " " + time;
}

// ---- line syntax and blanks ----

std::string TCsvFile::ExtractField(std::string_view line, std::string_view separator, std::string_view quote,
                                   TCSVFlags flags, int index, std::string_view delStr) {
    if (index < 0) return {};
    std::string result;
    int k = 0;
    forEachRawField(line, separator, quote, flags.has(coDelimi), [&](std::string_view raw) {
        // Counts the fields passed over and stops the walk at the wanted one. If the line ends
        // before it, the result stays "".
        if (k++ != index) return true;
        result = finishField(raw, flags, delStr);
        return false;
    });
    return result;
}

void TCsvFile::SplitLine(std::string_view line, std::string_view separator, std::string_view quote,
                         TCSVFlags flags, std::vector<std::string>& list, std::string_view delStr) {
    // Leaves the list as it was, so callers that reuse one must clear it themselves for an empty
    // line.
    if (line.empty()) return;
    // The list's strings are reused, so a table read line after line allocates almost nothing.
    size_t k = 0;
    forEachRawField(line, separator, quote, flags.has(coDelimi), [&](std::string_view raw) {
        if (k == list.size()) list.emplace_back();
        finishFieldInto(raw, flags, delStr, list[k++]);
        return true;
    });
    // Drops the strings left over from a longer line before; without it they would look like
    // fields of this one.
    list.resize(k);
}

std::string TCsvFile::CsvTrimLeft(std::string_view s) {
    return std::string(trimLeftView(s));
}

std::string TCsvFile::CsvTrimRight(std::string_view s) {
    return std::string(trimRightView(s));
}

// Returns a view into s, without a copy, so s must outlive the result.
std::string_view TCsvFile::CsvTrimLeftView(std::string_view s) {
    return trimLeftView(s);
}

std::string_view TCsvFile::CsvTrimRightView(std::string_view s) {
    return trimRightView(s);
}

std::string TCsvFile::CsvTrim(std::string_view s) {
    return std::string(trimLeftView(trimRightView(s)));
}

std::string TCsvFile::NumberText(std::string_view t, int n) {
    // Gives the number with n decimals by cutting or filling, without rounding: "12.987" with 2
    // gives "12.98", "1.5" with 3 gives "1.500", "7" with 2 gives "7.00".
    std::string s = CsvTrim(t);
    const size_t dot = s.find('.');
    if (dot != std::string::npos) {
        if (n <= 0) {
            s.resize(dot);
        } else {
            s.resize(dot + 1 + static_cast<size_t>(n), '0');
        }
    } else if (n > 0) {
        s += '.';
        s.append(static_cast<size_t>(n), '0');
    }
    return s.empty() ? "0" : s;
}

bool TCsvFile::isValidNumber(std::string_view s, long double* value) {
    // Checks the form by hand first, because from_chars would also accept words such as "inf" and
    // "nan".
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t mantStart = i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, while "", "+" and "."
    // do not.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t ed = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++ed;
        if (ed == 0) return false;
    }
    if (i != s.size()) return false;
    // from_chars takes no "+" sign and reads the C locale's form whatever the process locale is.
    std::string body(s.substr(mantStart));
    long double v = 0;
    auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    // A number too large for the type is refused as well, not turned into infinity.
    if (ec != std::errc() || p != body.data() + body.size() || !std::isfinite(v)) return false;
    if (s[0] == '-') v = -v;
    // Written only on success. Callers interested in the form alone leave value null.
    if (value) *value = v;
    return true;
}

std::string TCsvFile::shortestText(long double v) {
    if (v == 0) return "0";
    char buf[64];
    // One digit before the point and 14 after it make 15 significant digits, and the exponent
    // tells where the point belongs.
    std::snprintf(buf, sizeof buf, "%.14Le", v);
    std::string s = buf;
    const bool neg = s[0] == '-';
    if (neg) s.erase(0, 1);
    const size_t e = s.find('e');
    const int exp = std::atoi(s.c_str() + e + 1);
    // Joins the digits around the point: 1234.5 prints as 1.23450000000000e+03, which leaves the
    // digits 12345 and the exponent 3.
    std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out;
    // Very small and very large values keep an exponent: 0.00001 is still written out, 0.000001
    // becomes "1E-6" and 10 to the 15th becomes "1E15".
    if (exp < -5 || exp >= 15) {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "E" + std::to_string(exp);
    } else if (exp < 0) {
        // For 0.05 the exponent is -2, so one zero follows the point before the digit 5.
        out = "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
    } else {
        const size_t intLen = static_cast<size_t>(exp) + 1;
        if (digits.size() <= intLen) {
            // Puts back zeros stripped above that belong to the whole part: 100 has the digit 1
            // and a whole part of three places.
            out = digits + std::string(intLen - digits.size(), '0');
        } else {
            out = digits.substr(0, intLen) + "." + digits.substr(intLen);
        }
    }
    return neg ? "-" + out : out;
}

bool TCsvFile::IsDateOrTime(std::string_view s, DateKind kind, char dateSeparator) {
    const char c = kind == DateKind::Date ? dateSeparator : ':';
    // Tests the form only: three numbers with two separators. A time needs its seconds here,
    // though scanTime can do without, and whether a day or an hour exists is decided only when the
    // value is parsed.
    const size_t p1 = s.find(c);
    if (p1 == std::string_view::npos || !isValidNumber(s.substr(0, p1))) return false;
    const size_t p2 = s.find(c, p1 + 1);
    if (p2 == std::string_view::npos || !isValidNumber(s.substr(p1 + 1, p2 - p1 - 1))) return false;
    const std::string_view rest = s.substr(p2 + 1);
    const size_t blank = rest.find(' ');
    if (!isValidNumber(rest.substr(0, blank))) return false;
    if (blank == std::string_view::npos) return true;
    // What follows the first blank must be AM or PM in either case, nothing else.
    const std::string ampm = upperAscii(rest.substr(blank + 1));
    return ampm == "AM" || ampm == "PM";
}

bool TCsvFile::IsTimeStamp(std::string_view s, char dateSeparator) {
    // Splits at the first blank only, so the one before AM or PM stays with the time and is
    // handled by IsDateOrTime.
    const size_t blank = s.find(' ');
    if (blank == std::string_view::npos) return false;
    return IsDateOrTime(s.substr(0, blank), DateKind::Date, dateSeparator) &&
           IsDateOrTime(s.substr(blank + 1), DateKind::Time, dateSeparator);
}

void appendCsvFieldText(std::string& out, std::string_view text) {
    // One walk finds what the field needs: quotes around it, its own quotes dropped, a lone lead
    // byte at its end dropped; a plain text is then appended whole.
    size_t end = text.size();
    bool quote = false, dropQuotes = false;
    for (size_t i = 0; i < text.size();) {
        if (isLeadByte(text[i])) {
            if (i + 1 >= text.size()) {
                // Left in place, a lone lead byte would pair with the quote or comma written after
                // it and hide that character from the reader.
                end = i;
                break;
            }
            i += 2;
            continue;
        }
        // The field's own quotes are dropped, not doubled, and the field is still put in quotes:
        // a"b,c is written as "ab,c".
        if (text[i] == '"') quote = dropQuotes = true;
        if (text[i] == ',') quote = true;
        ++i;
    }
    if (quote) out += '"';
    if (!dropQuotes) {
        out.append(text.data(), end);
    } else {
        for (size_t i = 0; i < end;) {
            if (isLeadByte(text[i])) {
                // Pairs are copied whole. The first walk set end before any lead byte without a
                // partner, so two bytes are there to copy.
                out.append(text.data() + i, 2);
                i += 2;
                continue;
            }
            if (text[i] != '"') out += text[i];
            ++i;
        }
    }
    if (quote) out += '"';
}

std::string csvFieldText(std::string_view text) {
    std::string out;
    // The result is at most the text and two quotes, so this room is enough without growing.
    out.reserve(text.size() + 2);
    appendCsvFieldText(out, text);
    return out;
}
