#include "download/XmltvText.h"

#include "data/qNString.h"
#include "platform/SjisText.h"

#include <QList>
#include <QStringEncoder>
#include <array>
#include <cstring>
#include <memory>

namespace xmltvText {

namespace {

// Control characters and line separators: a run of them is one blank in a listing text.
bool becomesBlank(char16_t u) {
    return u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029;
}

bool isGuideSymbol(char32_t c) {
    // The enclosed alphanumeric supplement (🅊 HV, 🅍 SS ...) and the enclosed ideographic
    // supplement (🈐 手 ... 🉑), where the broadcast symbols of ARIB STD-B24 sit.
    return c >= 0x1F100 && c <= 0x1F2FF;
}

// The site's own image markers, where a symbol's one character is not the marker's text.
struct Fixed {
    char32_t c;
    const char16_t* text;
};
constexpr Fixed kMarkers[] = {
    {0x1F210, u"[手話]"}, // 🈐 手: the site's sign-language image
    {0x1F211, u"[文字]"}, // 🈑 字: the site's teletext-subtitle image
};

QString fromUcs4(char32_t c) {
    return QString::fromUcs4(&c, 1);
}

// The CP932 bytes of every character of the basic plane that the shared converter encodes by
// itself, taken from one pass of the converter over all of them, each after a line feed (it maps
// one character at a time, so the bytes of a text are those of its characters). kNone: the
// converter has no code for it, and the text goes the shared converter's way with its
// stand-ins; kEmpty: the converter leaves it out (a soft hyphen, a variation selector).
constexpr quint16 kNone = 0xFFFF;
constexpr quint16 kEmpty = 0xFFFE;
using Cp932Table = std::array<quint16, 0x10000>;

std::unique_ptr<Cp932Table> buildTable() {
    auto table = std::make_unique<Cp932Table>();
    table->fill(kNone);
    // The line feeds keep the characters apart: no other character of the table (control
    // characters never reach it) gives that byte, and it is no part of a two-byte code.
    QString all;
    all.reserve(0x20000);
    for (char32_t c = 0x20; c < 0x10000; ++c)
        if (c < 0xD800 || c > 0xDFFF) {
            all += QChar(u'\n');
            all += QChar(static_cast<char16_t>(c));
        }
    QStringEncoder encoder("windows-31j", QStringConverter::Flag::Stateless);
    const QByteArray b = encoder.encode(all);
    qsizetype at = 0;
    for (qsizetype k = 1; k < all.size(); k += 2) {
        const QChar ch = all[k];
        if (at >= b.size() || b[at] != '\n') return nullptr;
        ++at;
        if (at == b.size() || b[at] == '\n') {
            (*table)[ch.unicode()] = kEmpty;
            continue;
        }
        const auto lead = static_cast<unsigned char>(b[at]);
        if (!isLeadByte(lead)) {
            (*table)[ch.unicode()] = lead;
            ++at;
            continue;
        }
        if (at + 1 >= b.size()) return nullptr;
        const auto trail = static_cast<unsigned char>(b[at + 1]);
        // 0xFC 0xFC is the converter's mark for a character it has no code for.
        if (!(lead == 0xFC && trail == 0xFC))
            (*table)[ch.unicode()] = static_cast<quint16>(lead << 8 | trail);
        at += 2;
    }
    // Bytes left over: the converter did not map one character at a time; the table is not used.
    if (at != b.size()) return nullptr;
    return table;
}

const Cp932Table* cp932Table() {
    static const std::unique_ptr<Cp932Table> table = buildTable();
    return table.get();
}

struct Marker {
    bool known = false;
    bool byTable = false;
    std::string bytes;
};

// A guide symbol's marker as the table's bytes, worked out once per symbol (a normalisation and
// a converter's look); byTable false when a character of it has no code there.
const Marker& markerOf(char32_t c, const Cp932Table& table) {
    thread_local std::array<Marker, 0x200> markers;
    Marker& m = markers[c - 0x1F100];
    if (!m.known) {
        m.known = true;
        m.byTable = true;
        for (const QChar q : symbolMarker(c)) {
            const quint16 code = table[q.unicode()];
            if (code == kNone) m.byTable = false;
            if (code == kNone || code == kEmpty) continue;
            if (code > 0xFF) m.bytes += static_cast<char>(code >> 8);
            m.bytes += static_cast<char>(code & 0xFF);
        }
    }
    return m;
}

// The table's bytes of a text, written into out, which holds room enough for every character of
// the basic plane; line breaks and control characters fold into one blank, and a guide symbol's
// marker makes room for itself. A put is false when a character needs more than the table (a
// symbol it cannot write, one outside the basic plane, one without a code).
class TableSjisOut {
public:
    TableSjisOut(const Cp932Table& table, std::string& out, size_t room) : m_table(table), m_out(out) {
        out.resize(room);
        m_w = out.data();
    }
    bool put(char16_t u) {
        if (becomesBlank(u)) {
            if (!m_blank) *m_w++ = ' ';
            m_blank = true;
            return true;
        }
        m_blank = false;
        const quint16 code = m_table[u];
        if (code == kNone) return false;
        if (code == kEmpty) return true;
        if (code > 0xFF) *m_w++ = static_cast<char>(code >> 8);
        *m_w++ = static_cast<char>(code & 0xFF);
        return true;
    }
    // A character of the upper planes: only a guide symbol whose marker the table can write.
    bool putUpper(char32_t c) {
        if (!isGuideSymbol(c)) return false;
        const Marker& m = markerOf(c, m_table);
        if (!m.byTable) return false;
        m_blank = false;
        const size_t at = static_cast<size_t>(m_w - m_out.data());
        m_out.resize(m_out.size() + m.bytes.size());
        m_w = m_out.data() + at;
        std::memcpy(m_w, m.bytes.data(), m.bytes.size());
        m_w += m.bytes.size();
        return true;
    }
    void finish() { m_out.resize(static_cast<size_t>(m_w - m_out.data())); }

private:
    const Cp932Table& m_table;
    std::string& m_out;
    char* m_w = nullptr;
    bool m_blank = false;
};

// tableSjis over checked UTF-8, one character at a time as the UTF-16 text would have them.
bool tableSjisUtf8(std::string_view text, std::string& out) {
    const Cp932Table* table = cp932Table();
    if (!table) return false;
    // No character gives more bytes than its UTF-8 has.
    TableSjisOut sjis(*table, out, text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const e = p + text.size();
    while (p < e) {
        const unsigned char b = *p;
        char32_t c;
        if (b < 0x80) {
            c = b;
            ++p;
        } else if (b < 0xE0) {
            if (e - p < 2) return false;
            c = (char32_t(b & 0x1F) << 6) | char32_t(p[1] & 0x3F);
            p += 2;
        } else if (b < 0xF0) {
            if (e - p < 3) return false;
            c = (char32_t(b & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | char32_t(p[2] & 0x3F);
            p += 3;
        } else {
            if (e - p < 4) return false;
            c = (char32_t(b & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
                char32_t(p[3] & 0x3F);
            p += 4;
        }
        if (c >= 0x10000) {
            if (!sjis.putUpper(c)) return false;
            continue;
        }
        const auto u = static_cast<char16_t>(c);
        // Lone surrogates never come from checked UTF-8; the UTF-16 way judges anything odd.
        if (u >= 0xD800 && u <= 0xDFFF) return false;
        if (!sjis.put(u)) return false;
    }
    sjis.finish();
    return true;
}

// The text with its line breaks and control characters as blanks, by the table; false when a
// character needs more (a symbol, one outside the basic plane, one without a code).
bool tableSjis(const QString& text, std::string& out) {
    const Cp932Table* table = cp932Table();
    if (!table) return false;
    // Every character gives at most two bytes.
    TableSjisOut sjis(*table, out, static_cast<size_t>(text.size()) * 2);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = text[i];
        if (ch.isHighSurrogate()) {
            // A guide symbol's marker, by the table too; any other character of the upper planes
            // needs its stand-in.
            if (i + 1 >= n || !text[i + 1].isLowSurrogate()) return false;
            if (!sjis.putUpper(QChar::surrogateToUcs4(ch, text[i + 1]))) return false;
            ++i;
            continue;
        }
        if (!sjis.put(ch.unicode())) return false;
    }
    sjis.finish();
    return true;
}

} // namespace

QString symbolMarker(char32_t c) {
    if (!isGuideSymbol(c)) return {};
    for (const Fixed& m : kMarkers)
        if (m.c == c) return QString::fromUtf16(m.text);
    QString inner = fromUcs4(c).normalized(QString::NormalizationForm_KD);
    if (inner == fromUcs4(c) || inner.isEmpty() || !sjisEncodable(inner))
        return QLatin1Char('[') + QChar(kSjisUnknownStandIn) + QLatin1Char(']');
    // Squared Latin letters decompose with their own brackets or parentheses: keep the letters.
    inner.remove(QLatin1Char('(')).remove(QLatin1Char(')')).remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    return QLatin1Char('[') + inner + QLatin1Char(']');
}

bool hasConversionTable() {
    return cp932Table() != nullptr;
}

std::string toListingSjis(const QString& text) {
    if (std::string bytes; tableSjis(text, bytes)) return TrimBlanks(bytes);
    QString body;
    body.reserve(text.size());
    bool blank = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = text[i];
        const char16_t u = ch.unicode();
        if (becomesBlank(u)) {
            // A line break inside a description is one blank, as the site's reflowed texts have it.
            if (!blank) body += QLatin1Char(' ');
            blank = true;
            continue;
        }
        blank = false;
        if (ch.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            const char32_t c = QChar::surrogateToUcs4(ch, text[i + 1]);
            if (const QString m = symbolMarker(c); !m.isEmpty()) {
                body += m;
            } else {
                body += ch;
                body += text[i + 1];
            }
            ++i;
            continue;
        }
        body += ch;
    }
    // The shared converter gives every character CP932 cannot hold its stand-in.
    return TrimBlanks(qStringToSjis(body));
}

std::string utf8ToListingSjis(std::string_view utf8) {
    if (std::string bytes; tableSjisUtf8(utf8, bytes)) return TrimBlanks(bytes);
    // The UTF-16 way, with a leading U+FEFF kept as the text's own character.
    if (utf8.substr(0, 3) == "\xEF\xBB\xBF")
        return toListingSjis(QChar(0xFEFF) +
                             QString::fromUtf8(utf8.data() + 3, static_cast<qsizetype>(utf8.size() - 3)));
    return toListingSjis(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

} // namespace xmltvText
