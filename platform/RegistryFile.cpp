/*
 * Reads .reg text into a tree of keys and writes such a tree back, and holds the tree's lookup
 * rules. Reading splits the bytes into decoded lines, may fall back to Shift-JIS when UTF-8 fails,
 * then walks the lines: a bracketed header picks the key, and the value lines after it go into
 * that key. Lines that cannot be kept do not stop the reading; they are counted in the result.
 * Writing sorts the keys and escapes texts in the form the reader undoes. Tree and keys each pair
 * a vector with a hash of positions, and the two must change together.
 */
#include "platform/RegistryFile.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <optional>

// ---- values and keys -------------------------------------------------------

RegValue RegValue::ofString(const QString& s) {
    RegValue v;
    v.kind = RegKind::String;
    v.text = s;
    return v;
}

RegValue RegValue::ofDword(quint32 d) {
    RegValue v;
    v.kind = RegKind::Dword;
    v.dword = d;
    return v;
}

RegValue RegValue::ofBinary(const QByteArray& b) {
    RegValue v;
    v.kind = RegKind::Binary;
    v.binary = b;
    return v;
}

// Compares only the member that kind selects. Texts are compared with regard to case, unlike
// names.
bool RegValue::operator==(const RegValue& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
    case RegKind::String:
        return text == o.text;
    case RegKind::Dword:
        return dword == o.dword;
    case RegKind::Binary:
        return binary == o.binary;
    }
    return false;
}

namespace {
bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

namespace {
// Both hashes are filled and searched through this folding. An entry inserted under any other form
// of its name would not be found again.
QString foldedName(const QString& name) {
    return name.toCaseFolded();
}
} // namespace

// The pointer leads into the values vector, so adding or removing a value may leave it dangling.
const RegEntry* RegKeyData::find(const QString& name) const {
    const auto it = m_index.constFind(foldedName(name));
    return it == m_index.cend() ? nullptr : &values[it.value()];
}

bool RegKeyData::set(const QString& name, const RegValue& value) {
    QString folded = foldedName(name);
    const auto it = m_index.constFind(folded);
    if (it != m_index.cend()) {
        // Only the value is replaced: the entry keeps its place and its first spelling, so setting
        // "WIDTH" over "Width" still writes "Width".
        values[it.value()].value = value;
        return true;
    }
    // The size before push_back is the position the new entry will get: with two values stored,
    // the third is indexed as 2. Swapping the two steps would make the index one too high.
    m_index.insert(std::move(folded), values.size());
    values.push_back({name, value});
    return false;
}

bool RegKeyData::remove(const QString& name) {
    const auto it = m_index.find(foldedName(name));
    if (it == m_index.end()) return false;
    // The position is copied out first because erasing the hash entry invalidates the iterator.
    const size_t at = it.value();
    m_index.erase(it);
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(at));
    // Entries behind the removed one have moved down by one. With positions 0, 1, 2 and 1 removed,
    // the index that said 2 must now say 1.
    for (size_t& i : m_index)
        if (i > at) --i;
    return true;
}

RegKeyData* RegTree::find(const QString& path) {
    const auto it = m_index.constFind(foldedName(path));
    return it == m_index.cend() ? nullptr : &m_keys[it.value()];
}

const RegKeyData* RegTree::find(const QString& path) const {
    const auto it = m_index.constFind(foldedName(path));
    return it == m_index.cend() ? nullptr : &m_keys[it.value()];
}

// Creates missing parents by recursion, so HKEY_CURRENT_USER\Software\X adds the root, then
// Software, then X. The returned reference leads into m_keys and may dangle once a later call adds
// a key.
RegKeyData& RegTree::ensure(const QString& path) {
    if (RegKeyData* k = find(path)) return *k;
    const qsizetype cut = path.lastIndexOf(QLatin1Char('\\'));
    // Parents must be in place before the next line takes m_keys.size(), otherwise the index would
    // point at a parent. A path without a backslash ends the recursion.
    if (cut > 0) ensure(path.left(cut));
    m_index.insert(foldedName(path), m_keys.size());
    m_keys.emplace_back(path);
    return m_keys.back();
}

void RegTree::reindex() {
    m_index.clear();
    for (size_t i = 0; i < m_keys.size(); ++i)
        m_index.insert(foldedName(m_keys[i].path), i);
}

bool RegTree::hasSubkeys(const QString& path) const {
    // The added backslash limits the match to whole components: A\B is then no parent of A\Bc.
    const QString prefix = path + QLatin1Char('\\');
    return std::any_of(m_keys.begin(), m_keys.end(),
                       [&](const RegKeyData& k) { return k.path.startsWith(prefix, Qt::CaseInsensitive); });
}

bool RegTree::remove(const QString& path) {
    // The key is looked up before its subkeys are checked, since hasSubkeys walks through the
    // whole tree. Refusing keys with subkeys keeps every remaining key's parent in the tree.
    const auto it = m_index.constFind(foldedName(path));
    if (it == m_index.cend() || hasSubkeys(path)) return false;
    m_keys.erase(m_keys.begin() + static_cast<std::ptrdiff_t>(it.value()));
    reindex(); // keys are removed one at a time, by hand
    return true;
}

// ---- paths -----------------------------------------------------------------

namespace regFile {
namespace {

const char* const kRoots[] = {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT", "HKEY_USERS",
                              "HKEY_CURRENT_CONFIG"};

// Paths go into the file's header lines unescaped, so a control character such as a line feed
// would tear a header apart.
bool usableComponent(const QString& c) {
    if (c.isEmpty()) return false;
    return std::none_of(c.begin(), c.end(),
                        [](QChar ch) { return ch.unicode() < 0x20 || ch.unicode() == 0x7F; });
}

// Empty components at either end are dropped, while one in the middle makes the whole path
// unusable and the result empty.
QString joinNormalized(QStringList parts) {
    while (!parts.isEmpty() && parts.front().isEmpty())
        parts.pop_front();
    while (!parts.isEmpty() && parts.back().isEmpty())
        parts.pop_back();
    if (parts.isEmpty()) return {};
    for (const QString& p : parts)
        if (!usableComponent(p)) return {};
    // Gives a known root its standard spelling, so hkey_current_user\X becomes
    // HKEY_CURRENT_USER\X. A first component that is not in the list is kept as written.
    for (const char* root : kRoots)
        if (sameName(parts.front(), QLatin1String(root))) parts.front() = QLatin1String(root);
    return parts.join(QLatin1Char('\\'));
}

} // namespace

QString userKeyPath(const QString& relative) {
    QStringList parts = relative.split(QLatin1Char('\\'));
    // Leading separators must go before the root is put in front. Afterwards they would be empty
    // components in the middle, and joinNormalized would refuse the path. Input of nothing but
    // separators means the root itself.
    while (!parts.isEmpty() && parts.front().isEmpty())
        parts.pop_front();
    if (parts.isEmpty()) return QStringLiteral("HKEY_CURRENT_USER");
    parts.prepend(QStringLiteral("HKEY_CURRENT_USER"));
    return joinNormalized(parts);
}

QString normalizeFullPath(const QString& full) {
    return joinNormalized(full.split(QLatin1Char('\\')));
}

// ---- reading ---------------------------------------------------------------

namespace {

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Reads a quoted text starting at s[i] == '"'; i ends after the closing quote.
bool readQuoted(const QString& s, qsizetype& i, QString& out) {
    out.clear();
    ++i;
    while (i < s.size()) {
        const QChar c = s[i];
        if (c == QLatin1Char('"')) {
            ++i;
            return true;
        }
        // A backslash that is the last character of the line has nothing to escape and is taken
        // literally.
        if (c == QLatin1Char('\\') && i + 1 < s.size()) {
            const QChar n = s[i + 1];
            if (n == QLatin1Char('\\') || n == QLatin1Char('"')) {
                out += n;
                i += 2;
                continue;
            }
            if (n == QLatin1Char('n') || n == QLatin1Char('r')) {
                out += QChar(n == QLatin1Char('n') ? '\n' : '\r');
                i += 2;
                continue;
            }
            // Undoes the \xNN form that quoted writes for control characters: \x1f gives 1 * 16 +
            // 15 = 31. Without two hex digits after the x, the backslash is an ordinary character.
            if (n == QLatin1Char('x') && i + 3 < s.size() && hexDigit(s[i + 2]) >= 0 &&
                hexDigit(s[i + 3]) >= 0) {
                out += QChar(char16_t(hexDigit(s[i + 2]) * 16 + hexDigit(s[i + 3])));
                i += 4;
                continue;
            }
            // A backslash a person typed into a path stays as it is.
        }
        out += c;
        ++i;
    }
    // The line ended before the closing quote. What was gathered in out is incomplete and must not
    // be used.
    return false;
}

void skipBlanks(const QString& s, qsizetype& i) {
    while (i < s.size() && (s[i] == QLatin1Char(' ') || s[i] == QLatin1Char('\t')))
        ++i;
}

bool readDword(QStringView v, quint32& out) {
    // Eight hex digits are exactly 32 bits, so the sum below cannot overflow. Fewer digits are
    // accepted: 1f reads as 31.
    if (v.isEmpty() || v.size() > 8) return false;
    quint32 r = 0;
    for (QChar c : v) {
        const int d = hexDigit(c);
        if (d < 0) return false;
        r = r * 16 + static_cast<quint32>(d);
    }
    out = r;
    return true;
}

bool readHex(QStringView v, QByteArray& out) {
    out.clear();
    QString compact;
    for (QChar c : v)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t')) compact += c;
    // An empty list is a valid value of no bytes, which is how valueText writes one. It has to
    // return here because split would yield one empty part, and that is refused below.
    if (compact.isEmpty()) return true;
    // One trailing comma is forgiven. A second one leaves an empty part and fails the value.
    if (compact.endsWith(QLatin1Char(','))) compact.chop(1);
    for (const QString& b : compact.split(QLatin1Char(','))) {
        if (b.isEmpty() || b.size() > 2) return false;
        int r = 0;
        for (QChar c : b) {
            const int d = hexDigit(c);
            if (d < 0) return false;
            r = r * 16 + d;
        }
        out.append(static_cast<char>(r));
    }
    return true;
}

bool parseValueLine(const QString& line, QString& name, RegValue& value) {
    qsizetype i = 0;
    // The sign @ stands for the key's unnamed value, held under the empty name; serialize turns
    // that name back into @.
    if (line.startsWith(QLatin1Char('@'))) {
        name.clear();
        i = 1;
    } else if (!line.startsWith(QLatin1Char('"')) || !readQuoted(line, i, name)) {
        return false;
    }
    skipBlanks(line, i);
    if (i >= line.size() || line[i] != QLatin1Char('=')) return false;
    ++i;
    skipBlanks(line, i);
    const QStringView rest = QStringView(line).mid(i);
    if (rest.startsWith(QLatin1Char('"'))) {
        QString text;
        if (!readQuoted(line, i, text)) return false;
        skipBlanks(line, i);
        // Apart from blanks, nothing may follow the closing quote; otherwise the whole line is
        // refused rather than cut short.
        if (i != line.size()) return false;
        value = RegValue::ofString(text);
        return true;
    }
    if (rest.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        quint32 d = 0;
        if (!readDword(rest.mid(6).trimmed(), d)) return false;
        value = RegValue::ofDword(d);
        return true;
    }
    // The colon is part of the match, so hex(2): does not pass as plain binary and ends in the
    // refusal below.
    if (rest.startsWith(QLatin1String("hex:"), Qt::CaseInsensitive)) {
        QByteArray b;
        if (!readHex(rest.mid(4), b)) return false;
        value = RegValue::ofBinary(b);
        return true;
    }
    return false; // deletions ("-") and kinds the store does not hold (hex(2): ...)
}

// A well-formed value line of a kind or action the store does not hold ("-", hex(2):, ...).
bool heldElsewhere(const QString& t) {
    // Matches lines such as "Name"=- or @=hex(7):61,00. The name part steps over escaped quotes,
    // so a quote inside the name does not end it early.
    static const QRegularExpression form(
        QStringLiteral("^(@|\"([^\"\\\\]|\\\\.)*\")\\s*=\\s*(-|hex\\([0-9a-fA-F]+\\):.*)$"));
    return form.match(t).hasMatch();
}

bool isHeaderLine(const QString& t) {
    return t == QLatin1String("REGEDIT4") || t == QLatin1String("Windows Registry Editor Version 5.00");
}

// A value whose hex bytes go on over the next lines (regedit wraps them with a final "\").
bool continuesOnNextLine(const QString& t) {
    if (!t.endsWith(QLatin1Char('\\'))) return false;
    const qsizetype eq = t.indexOf(QLatin1String("=hex"), 0, Qt::CaseInsensitive);
    // Text containing =" is taken for a string value, whose final backslash does not ask for
    // another line.
    return eq > 0 && !t.contains(QLatin1String("=\""));
}

// One line of the file as text; ok is false when its bytes are not valid in the file's encoding.
struct DecodedLine {
    QString text;
    bool ok = true;
};

// The encodings a settings file may come in: the program's own UTF-8 (with or without a
// byte-order mark), and the UTF-16 that the Windows registry editor exports (little-endian
// with a byte-order mark; a big-endian one or one without a mark is taken too).
enum class TextForm { Utf8, Utf16LE, Utf16BE };

TextForm formOf(const QByteArray& text, qsizetype& start) {
    // On return start is the first byte after the mark. A start of 0 tells parse that the file
    // carried none.
    start = 0;
    if (text.startsWith("\xEF\xBB\xBF")) {
        start = 3;
        return TextForm::Utf8;
    }
    if (text.startsWith("\xFF\xFE")) {
        start = 2;
        return TextForm::Utf16LE;
    }
    if (text.startsWith("\xFE\xFF")) {
        start = 2;
        return TextForm::Utf16BE;
    }
    // Without a mark: a text file whose first character is ASCII has a NUL beside it only in UTF-16.
    if (text.size() >= 2 && text[0] != '\0' && text[1] == '\0') return TextForm::Utf16LE;
    if (text.size() >= 2 && text[0] == '\0' && text[1] != '\0') return TextForm::Utf16BE;
    return TextForm::Utf8;
}

// Lines end with LF, CR LF or a CR alone (as older editors save them).
std::vector<DecodedLine> decodeLines(const QByteArray& text) {
    qsizetype start = 0;
    const TextForm form = formOf(text, start);
    const qsizetype width = form == TextForm::Utf8 ? 1 : 2;
    // Reads one code unit at byte offset i. In the two-byte forms i + 1 must also lie inside the
    // text, which holds for offsets below end.
    const auto unitAt = [&](qsizetype i) -> char16_t {
        const auto b = [&](qsizetype k) { return static_cast<unsigned char>(text[k]); };
        if (form == TextForm::Utf8) return b(i);
        return form == TextForm::Utf16LE ? char16_t(b(i) | (b(i + 1) << 8))
                                         : char16_t((b(i) << 8) | b(i + 1));
    };
    const QStringDecoder::Encoding encoding = form == TextForm::Utf8      ? QStringDecoder::Utf8
                                              : form == TextForm::Utf16LE ? QStringDecoder::Utf16LE
                                                                          : QStringDecoder::Utf16BE;
    const auto decode = [&](qsizetype from, qsizetype to) {
        // A fresh decoder for each line keeps damage local: a bad byte spoils its own line and not
        // the ones after it.
        QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
        DecodedLine line;
        line.text = decoder(QByteArrayView(text.constData() + from, to - from));
        line.ok = !decoder.hasError();
        return line;
    };
    std::vector<DecodedLine> lines;
    // A final odd byte of a UTF-16 file belongs to no character.
    const qsizetype end = text.size() - (text.size() - start) % width;
    qsizetype lineStart = start;
    qsizetype i = start;
    while (i < end) {
        // Line ends are sought in whole code units, not bytes, because in UTF-16 a byte 0x0A can
        // be half of another character, such as U+010A.
        const char16_t u = unitAt(i);
        if (u != '\n' && u != '\r') {
            i += width;
            continue;
        }
        lines.push_back(decode(lineStart, i));
        i += width;
        // CR LF counts as one line end; taken as two, it would add empty lines and shift the
        // reported line numbers.
        if (u == '\r' && i < end && unitAt(i) == '\n') i += width;
        lineStart = i;
    }
    // The rest after the last line end is a line too, possibly an empty one, so even an empty file
    // yields one line.
    lines.push_back(decode(lineStart, end));
    if (end < text.size()) lines.back().ok = false;
    return lines;
}

bool isAscii(const QString& s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// A REGEDIT4 file that a Japanese Windows or an editor set to Shift-JIS saved: no line
// beyond ASCII reads as UTF-8, and every line reads as CP932. Null when it is not one.
std::optional<std::vector<DecodedLine>> asShiftJis(const QByteArray& text,
                                                   const std::vector<DecodedLine>& utf8) {
    bool failed = false;
    for (const DecodedLine& l : utf8) {
        // A line beyond ASCII that is valid UTF-8 settles the matter: the file is UTF-8 with some
        // damaged lines, and those stay marked as unreadable.
        if (l.ok && !isAscii(l.text)) return std::nullopt;
        failed = failed || !l.ok;
    }
    // Every line decoded and all of them are ASCII, so there is nothing to guess.
    if (!failed) return std::nullopt;
    std::vector<DecodedLine> lines;
    qsizetype start = 0;
    // With <= a text that ends in a line end still gives a final empty line, as decodeLines does.
    while (start <= text.size()) {
        qsizetype end = start;
        // Searching bytes is enough here, since the second byte of a CP932 character is never CR
        // or LF.
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        QStringDecoder decoder("windows-31j", QStringDecoder::Flag::Stateless);
        // Qt may have been built without this codec; the UTF-8 reading then stands.
        if (!decoder.isValid()) return std::nullopt;
        DecodedLine line;
        line.text = decoder(QByteArrayView(text.constData() + start, end - start));
        if (decoder.hasError()) return std::nullopt;
        lines.push_back(std::move(line));
        start = end + 1;
        if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++start;
    }
    return lines;
}

} // namespace

ParseResult parse(const QByteArray& text) {
    ParseResult r;
    std::vector<DecodedLine> raw = decodeLines(text);
    qsizetype markLength = 0;
    // A byte-order mark or a UTF-16 form already tells the encoding, so only unmarked 8-bit text
    // is open to the Shift-JIS guess.
    const bool unmarked8Bit = formOf(text, markLength) == TextForm::Utf8 && markLength == 0;
    if (auto sjis = unmarked8Bit ? asShiftJis(text, raw) : std::nullopt) {
        raw = std::move(*sjis);
        r.shiftJis = true;
    }
    // Takes the zero-based index of the line and how many lines are lost. Calls come in file
    // order, so the first one fixes firstUnreadableLine.
    const auto unreadable = [&](size_t n, int count) {
        if (r.unreadableLines == 0) r.firstUnreadableLine = static_cast<int>(n) + 1;
        r.unreadableLines += count;
    };
    QString currentKey;            // empty: no usable key header seen (values there are dropped)
    RegKeyData* current = nullptr; // its values; stays valid until the next header adds keys
    bool beforeFirstKey = true;
    for (size_t n = 0; n < raw.size(); ++n) {
        if (!raw[n].ok) {
            ++r.droppedLines;
            unreadable(n, 1);
            continue;
        }
        QString t = raw[n].text.trimmed();
        if (t.isEmpty()) continue;
        if (beforeFirstKey && isHeaderLine(t)) continue;
        if (t.startsWith(QLatin1Char(';'))) {
            ++r.droppedLines; // a person's note: kept in the copy, not in the store
            continue;
        }
        // Joining moves n on, so the value's starting line is kept for the report.
        const size_t first = n;
        if (t.startsWith(QLatin1Char('['))) {
            beforeFirstKey = false;
            // Cleared before the header is judged, so that values under a refused or deleting
            // header are dropped instead of landing in the previous key.
            currentKey.clear();
            current = nullptr;
            if (t.endsWith(QLatin1Char(']')) && !t.startsWith(QLatin1String("[-")))
                currentKey = normalizeFullPath(t.mid(1, t.size() - 2));
            if (currentKey.isEmpty()) {
                ++r.droppedLines;
                if (!t.startsWith(QLatin1String("[-"))) unreadable(first, 1);
                continue;
            }
            // Fetched anew at each header because ensure may move the keys in memory. A header
            // that occurs twice leads to the same key, and its values are merged.
            current = &r.tree.ensure(currentKey);
            continue;
        }
        int joined = 1;
        bool decoded = true;
        // Joined before the value is judged, so a refused value takes its continuation lines with
        // it: one wrapped over three lines adds 3 to the counts.
        while (continuesOnNextLine(t) && n + 1 < raw.size()) {
            t.chop(1);
            ++n;
            ++joined;
            decoded = decoded && raw[n].ok;
            t += raw[n].text.trimmed();
        }
        QString name;
        RegValue value;
        // The test for an empty currentKey also guards the pointer: past this block current is not
        // null.
        if (currentKey.isEmpty() || !decoded || !parseValueLine(t, name, value)) {
            r.droppedLines += joined;
            // Values the store does not hold (deletions, other kinds) are read, only not kept.
            if (!decoded || !heldElsewhere(t)) unreadable(first, joined);
            continue;
        }
        if (current->set(name, value)) ++r.droppedLines; // a repeated name: the later line wins
    }
    return r;
}

// ---- writing ---------------------------------------------------------------

namespace {

QString quoted(const QString& s) {
    QString out;
    out.reserve(s.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : s) {
        const char16_t u = c.unicode();
        // Doubling the backslash keeps a typed backslash and n apart from a line feed: the first
        // is written as \\n, the second as \n.
        if (c == QLatin1Char('\\') || c == QLatin1Char('"')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (u == '\n') {
            out += QLatin1String("\\n");
        } else if (u == '\r') {
            out += QLatin1String("\\r");
        } else if (u < 0x20 || u == 0x7F) {
            // Two digits with a leading zero, as readQuoted expects: character 7 becomes \x07.
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString valueText(const RegValue& v) {
    switch (v.kind) {
    case RegKind::String:
        return quoted(v.text);
    case RegKind::Dword:
        // Padded to eight digits: 255 becomes dword:000000ff.
        return QStringLiteral("dword:%1").arg(v.dword, 8, 16, QLatin1Char('0'));
    case RegKind::Binary: {
        QStringList bytes;
        // The cast to unsigned char in the loop keeps bytes from 0x80 up from becoming negative
        // numbers where char is signed.
        for (char b : v.binary)
            bytes << QStringLiteral("%1").arg(static_cast<unsigned char>(b), 2, 16, QLatin1Char('0'));
        return QStringLiteral("hex:") + bytes.join(QLatin1Char(','));
    }
    }
    return {};
}

// Children right after their parent, siblings without regard to case.
QString sortKey(const QString& path) {
    QString k = path.toCaseFolded();
    // Character 1 sorts below whatever a usable component can contain. With the backslash itself,
    // "A B" would come between A and A\B, because a blank sorts before a backslash.
    k.replace(QLatin1Char('\\'), QChar(1));
    return k;
}

} // namespace

QByteArray serialize(const RegTree& tree) {
    // Pointers into the tree are sorted, so neither the keys nor their values are copied and the
    // tree keeps its own order.
    std::vector<const RegKeyData*> keys;
    for (const RegKeyData& k : tree.keys())
        keys.push_back(&k);
    std::stable_sort(keys.begin(), keys.end(), [](const RegKeyData* a, const RegKeyData* b) {
        return sortKey(a->path) < sortKey(b->path);
    });
    QString out = QStringLiteral("REGEDIT4\n");
    for (const RegKeyData* k : keys) {
        // A bare root is always there; it needs no section of its own.
        if (k->values.empty() && !k->path.contains(QLatin1Char('\\'))) continue;
        // A key without values below a root still gets its header, otherwise it would be gone at
        // the next reading.
        out += QLatin1String("\n[") + k->path + QLatin1String("]\n");
        for (const RegEntry& e : k->values)
            out += (e.name.isEmpty() ? QStringLiteral("@") : quoted(e.name)) + QLatin1Char('=') +
                   valueText(e.value) + QLatin1Char('\n');
    }
    return out.toUtf8();
}

} // namespace regFile
