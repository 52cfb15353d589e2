/*
 * Reads an XMLTV document from a QIODevice and hands out its channels and programmes one by one,
 * by one of two routes. The fast route scans UTF-8 bytes in its own buffer. If the prolog holds
 * something it does not take, it gives back the bytes read so far and QXmlStreamReader starts
 * again from the first of them. That handover is possible only up to the root's start tag, because
 * the buffer drops read bytes afterwards. Each call of next() fills the reader's m_channel or
 * m_programme afresh, and a failure stays for later calls. Where a text is given in several
 * languages, a rank prefers the Japanese one.
 */
#include "download/XmltvReader.h"

#include <QIODevice>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Looks for kana (3040 to 30FF), CJK ideographs (4E00 to 9FFF) and halfwidth katakana (FF66 to
// FF9F), so a Chinese text counts as well. The ranges all lie below the surrogates or above them,
// which is why single UTF-16 units can be tested. holdsJapaneseScriptUtf8 repeats these ranges; if
// they differed, the two routes would pick different texts.
bool holdsJapaneseScript(const QString& s) {
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if ((u >= 0x3040 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xFF66 && u <= 0xFF9F))
            return true;
    }
    return false;
}

// The bytes a fast reader took before it handed the document over, then the rest of the device.
class HeadedDevice : public QIODevice {
public:
    // Opened here so that the parser can read at once. The rest device is not owned and has to
    // outlive this one.
    HeadedDevice(QByteArray head, QIODevice* rest) : m_head(std::move(head)), m_rest(rest) {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 max) override {
        if (max <= 0) return 0;
        // A read never crosses from the head into the rest: it returns what the head still has,
        // and the next read goes to the device. With a head of 10 bytes and max 4 the reads give
        // 4, 4 and 2 bytes, then the device's own.
        if (m_at < m_head.size()) {
            const qint64 n = std::min<qint64>(max, m_head.size() - m_at);
            std::memcpy(data, m_head.constData() + m_at, static_cast<size_t>(n));
            m_at += n;
            return n;
        }
        const qint64 n = m_rest->read(data, max);
        // Nothing more from the rest, be it 0 or an error, is passed on as -1, which QIODevice
        // understands as the end of the data; a 0 would only mean that none is there yet.
        return n > 0 ? n : -1;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_head;
    qint64 m_at = 0;
    QIODevice* m_rest;
};

// ASCII name characters without the colon: the parser reads element and attribute names as
// prefix and local name.
bool isNameStart(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isNameChar(char32_t c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Where the full parser ends an attribute's name; it checks the rest of an attribute name no
// further (an element's name it does).
constexpr std::array<bool, 256> kEndsAttributeName = [] {
    // Filled at compile time, so that judging a byte of a name is one lookup. The loop stops at
    // the literal's terminator, so 0 is not in the table; bytes from 0x80 are not either, which
    // lets UTF-8 characters continue a name.
    std::array<bool, 256> t{};
    for (const char* p = "\t\n\r !\"#%&'()*+,/:;<=>?[]^|"; *p; ++p)
        t[static_cast<unsigned char>(*p)] = true;
    return t;
}();

bool endsAttributeName(unsigned char b) {
    return kEndsAttributeName[b];
}

// The first characters the full parser takes for an attribute name.
bool startsAttributeName(unsigned char b) {
    // The test for 0 is needed because strchr finds the literal's own terminator when asked for 0,
    // and would so report a match.
    return b >= 0x80 || isNameStart(b) || (b != 0 && std::strchr("$@\\^`{}~\x7F", b) != nullptr);
}

// A name with characters beyond ASCII as the full parser judges it (its tables of name characters
// are not the current ones): rare in a guide, so it is simply asked.
bool fullParserTakesName(const std::string& part) {
    // The part is made the only element of a tiny document. It counts as a name only if it comes
    // back unchanged: a parser that stopped at one of its characters would raise an error or
    // report another name.
    QXmlStreamReader r(QByteArray("<") + QByteArray::fromStdString(part) + "/>");
    r.setNamespaceProcessing(false);
    while (!r.atEnd() && r.readNext() != QXmlStreamReader::StartElement) {
    }
    return !r.hasError() && r.tokenType() == QXmlStreamReader::StartElement &&
           r.name() == QString::fromUtf8(part);
}

// The characters XML 1.0 allows: no control characters but tab, line feed and carriage return, no
// surrogates, and neither U+FFFE nor U+FFFF. plainRun makes the same tests inline, so a change
// here belongs there too.
bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Takes an int so that the -1 which peek() gives at the end can be passed; it is no space, and so
// loops over blanks end there.
bool isSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The callers pass only code points already checked, so surrogates are not looked for here. For
// example U+3042 takes the three-byte branch: 0xE0 | 3, 0x80 | 1 and 0x80 | 2 give E3 81 82.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-8 as it stands: QString::fromUtf8 would drop a U+FEFF at the start.
QString fromUtf8(const std::string& bytes) {
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") != 0)
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return QChar(0xFEFF) + QString::fromUtf8(bytes.data() + 3, static_cast<qsizetype>(bytes.size() - 3));
}

// The text of one element as UTF-8, kept up to kMaxText UTF-16 units (the cut made on the
// converted text, so that it falls where the full parser's does).
struct TextSink {
    std::string bytes;
    // Counted as the text would be in a QString, two for a character beyond U+FFFF. The count is
    // tested before adding, so it can pass kMaxText by the length of the last addition; nothing is
    // added after that.
    qsizetype units = 0;
    // Checked characters as they stand in the document, units UTF-16 units long. A run that
    // passes the cut is kept whole: text() makes the cut (the buffer bounds the excess).
    void addRun(const char* run, size_t n, qsizetype runUnits) {
        if (units >= XmltvReader::kMaxText || n == 0) return;
        bytes.append(run, n);
        units += runUnits;
    }
    void add(char32_t c) {
        if (units >= XmltvReader::kMaxText) return;
        appendUtf8(bytes, c);
        units += c >= 0x10000 ? 2 : 1;
    }
    void clear() {
        bytes.clear();
        units = 0;
    }
    // left() counts UTF-16 units, so a surrogate pair lying across the limit keeps its first half
    // only. walkElement cuts in the same unit, which keeps the two routes' texts equal.
    QString text() const { return fromUtf8(bytes).left(XmltvReader::kMaxText); }
};

} // namespace

// A character of the ranges holdsJapaneseScript looks for, in checked UTF-8.
bool holdsJapaneseScriptUtf8(const std::string& s) {
    // The ranges looked for all take three bytes in UTF-8, so only lead bytes E0 to EF are decoded
    // and the others stepped over by their length. This works only on well-formed input, since a
    // stray continuation byte would throw the steps out.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* const e = p + s.size();
    while (p < e) {
        const unsigned char b = *p;
        if (b < 0x80) {
            ++p;
        } else if (b < 0xE0) {
            p += 2;
        } else if (b < 0xF0) {
            if (e - p < 3) return false;
            const char32_t u =
                (char32_t(b & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | char32_t(p[2] & 0x3F);
            if ((u >= 0x3040 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xFF66 && u <= 0xFF9F))
                return true;
            p += 3;
        } else {
            p += 4;
        }
    }
    return false;
}

// XmltvLanguagePick over the reader's own texts: each offer kept as its UTF-8 where it may be
// (asked for, and not cut), else as the QString the pick would have kept.
struct Utf8Pick {
    // Below the rank of any offer, so that the first one is taken even with rank 0. With no offer
    // at all, isUtf8 stays false and text stays null.
    int rank = -1;
    bool isUtf8 = false;
    std::string bytes;
    QString text;
    void offer(const std::string* lang, const TextSink& sink, bool asUtf8) {
        // A count of exactly kMaxText still counts as whole: had more followed, the sink would
        // have dropped it, and the bytes then hold just what the cut would leave. A higher count
        // means that bytes holds too much and must go through text().
        const bool whole = asUtf8 && sink.units <= XmltvReader::kMaxText;
        // The short way below folds the case of ASCII letters only. A language tag with other
        // characters is left to XmltvLanguagePick, whose comparison folds case by Unicode's rules.
        bool ascii = true;
        if (lang)
            for (const char c : *lang)
                if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
        if (!whole || !ascii) {
            // The pick's own rules, on the text as the QString route has it.
            XmltvLanguagePick one;
            const QString t = sink.text();
            one.offer(lang ? fromUtf8(*lang) : QString(), t);
            // The helper pick is new for each offer, so this is the rank of the present text
            // alone, to be compared with the best one so far.
            const int r = one.rank();
            if (r > rank) {
                rank = r;
                // The rank came from the QString rules, but the text may still be kept as UTF-8 if
                // it was asked for and is not cut; only the language tag was unusual.
                if (whole) {
                    isUtf8 = true;
                    bytes = sink.bytes;
                } else {
                    // bytes may still hold an earlier offer here. isUtf8 tells which of the two
                    // members counts, so a reader has to look at it first.
                    isUtf8 = false;
                    text = t;
                }
            }
            return;
        }
        int r = 0;
        const std::string empty;
        // A missing lang and an empty one become the same, so both give a text in Japanese script
        // rank 2, as the null or empty QString does in XmltvLanguagePick.
        const std::string& l = lang ? *lang : empty;
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        // Takes "ja" alone or followed by a hyphen, in either case: "JA" and "ja-JP" match, while
        // "jav" does not, as its third character is no hyphen.
        const bool ja =
            l.size() >= 2 && lower(l[0]) == 'j' && lower(l[1]) == 'a' && (l.size() == 2 || l[2] == '-');
        if (ja)
            r = 3;
        else if (holdsJapaneseScriptUtf8(sink.bytes))
            r = l.empty() ? 2 : 1;
        // Only a higher rank replaces, so the first of equals stays. Offers of "News" with en (0),
        // a kana text without lang (2) and any text with ja (3) replace each other in turn; a
        // second ja text after them is ignored.
        if (r > rank) {
            rank = r;
            isUtf8 = true;
            bytes = sink.bytes;
        }
    }
};

// A pull reader of UTF-8 XMLTV documents straight over the bytes, with the full parser's results
// and refusals. Whatever it does not know in the prolog (before the root element) is handed over
// to the full parser, which then reads the document from its first byte.
class XmltvPull {
public:
    XmltvPull(XmltvReader& owner, QIODevice* device) : m_owner(owner), m_device(device) {}
    // The next item; nothing when the document goes to the full parser.
    std::optional<XmltvReader::Item> next();
    // Gives everything from the buffer's start, not from the read position, so that the parser
    // sees the document from its first byte. This holds only while m_keep is set. The bytes are
    // copied, since the buffer goes away with this object.
    QByteArray takeHead() { return QByteArray(m_buf.data(), static_cast<qsizetype>(m_end)); }

private:
    enum class Tok { Start, End, Eof, Bad };
    static constexpr size_t kChunk = 64 * 1024;
    static constexpr size_t kMaxHead = 1024 * 1024; // a prolog longer than this goes to the full parser

    // ---- bytes ----
    bool avail(size_t n) {
        // Makes sure that n bytes from m_pos on are in the buffer, and returns false when the
        // document ends before that; what is left then remains readable. The buffer may be moved
        // or reallocated here, so pointers into it must be taken again after a call that can end
        // up here, such as peek() or get().
        while (m_end - m_pos < n) {
            if (m_eof) return false;
            // Once the prolog is done, the unread tail is moved to the front before each read, so
            // the buffer stays near one chunk in size instead of growing with the document.
            if (!m_keep && m_pos > 0) {
                std::memmove(m_buf.data(), m_buf.data() + m_pos, m_end - m_pos);
                m_end -= m_pos;
                m_pos = 0;
            }
            if (m_buf.size() < m_end + kChunk) m_buf.resize(m_end + kChunk);
            const qint64 got = m_device->read(m_buf.data() + m_end, static_cast<qint64>(kChunk));
            // An error of the device counts as its end, like 0 bytes. m_eof then stays set, so the
            // device is not read again, and a cut document is refused by whatever was still
            // waiting for its bytes.
            if (got <= 0) {
                m_eof = true;
                return false;
            }
            m_end += static_cast<size_t>(got);
        }
        return true;
    }
    // The byte comes back as 0 to 255 and the end as -1. Without the cast, a byte from 0x80 could
    // come out negative and be taken for the end.
    int peek() { return m_pos < m_end || avail(1) ? static_cast<unsigned char>(m_buf[m_pos]) : -1; }
    int get() {
        const int c = peek();
        if (c >= 0) {
            ++m_pos;
            // Lines are counted by their line feed, so "\r\n" counts once. Code that moves m_pos
            // itself has to keep this count: plainRun adds its own lines, and the quick loops of
            // name() and quoted() stop before a line feed.
            if (c == '\n') ++m_line;
        }
        return c;
    }
    bool ahead(const char* lit) {
        const size_t n = std::strlen(lit);
        // Only looks and takes nothing. It is also false when fewer bytes are left than the
        // literal has, so a caller that must tell a cut from other markup has to check for the end
        // itself.
        return avail(n) && std::memcmp(m_buf.data() + m_pos, lit, n) == 0;
    }
    void skip(size_t n) {
        for (size_t i = 0; i < n; ++i)
            get();
    }
    void skipSpace() {
        while (isSpace(peek()))
            get();
    }
    // One character (first byte already taken) decoded and checked; false on a broken or
    // forbidden one (m_why says which).
    bool character(int first, char32_t& c);
    bool bad(const char* why) {
        // The first reason stays, so an inner step's exact one is not overwritten by the general
        // one of its caller. The result is always false, which lets a refusal be written as a
        // single return.
        if (m_why.isEmpty()) m_why = QString::fromLatin1(why);
        return false;
    }

    // ---- markup ----
    // An NCName, or with qualified a prefix, a colon and a local name.
    bool name(std::string& out, bool qualified = false);
    // An attribute's name as the full parser reads it.
    bool attributeName(std::string& out);
    // The namespaces of a start tag declared and its prefixes bound.
    bool bindNamespaces();
    const std::string* namespaceOf(const std::string& prefix) const;
    bool quoted(std::string& out, bool isAttribute);
    bool reference(std::string* attr, TextSink* text);
    bool comment();
    bool pi();
    bool startTag();
    bool endTag();
    bool prolog(); // false: hand over
    bool doctype();
    // The next start or end tag of the content, its text (with CDATA and references) into text.
    Tok token(TextSink* text);
    bool plainRun(TextSink* text);
    Tok read(TextSink* text);
    XmltvReader::Item fail();
    bool walk(TextSink* text);
    const std::string* attribute(const char* n) const;
    QString attributeText(const char* n, qsizetype max) const;
    bool readChannel();
    bool readProgramme();

    XmltvReader& m_owner;
    QIODevice* m_device;
    std::string m_buf;
    // The unread bytes lie from m_pos to m_end. The size of m_buf is only the room it has, so it
    // must not be taken for the amount of data.
    size_t m_pos = 0, m_end = 0;
    bool m_eof = false;
    bool m_keep = true; // every byte kept until the prolog is read
    int m_line = 1;
    QString m_why;
    bool m_started = false;
    bool m_rootClosed = false;
    bool m_hadDoctype = false;
    int m_depth = 0;
    // The open elements' names (the first m_open of them), kept to reuse their space.
    std::vector<std::string> m_stack;
    size_t m_open = 0;
    bool m_pendingEnd = false; // an empty element's end, given with the next token
    std::string m_name;        // the qualified name of the last tag
    // A view into m_name, set by bindNamespaces and usable only until the next tag's name is read
    // into the same string. It is therefore compared straight after Tok::Start, before walk().
    std::string_view m_local;  // its local name (in m_name)
    std::vector<std::pair<std::string, std::string>> m_ns; // prefix → namespace, the innermost last
    std::vector<size_t> m_nsMarks;                         // m_ns's size before each open element
    std::vector<const std::string*> m_attrNs;
    bool m_externalDtd = false; // a DOCTYPE with an external subset, not standalone
    bool m_standalone = false;
    bool m_cutAtEnd = false; // the document ends inside a character
    // The slots are reused from tag to tag to save allocations. Only the first m_attrCount belong
    // to the last start tag; those behind them hold leftovers.
    std::vector<std::pair<std::string, std::string>> m_attrs;
    size_t m_attrCount = 0;
    TextSink m_text;
};

// The longest run of plain text at the read position within the buffer: characters that are
// neither markup nor a line end to normalise, checked as character() checks them.
bool XmltvPull::plainRun(TextSink* text) {
    // Nothing in here refills the buffer, so these pointers stay good to the end. A character cut
    // by the buffer's end stops the run and is left to character(), which fetches the missing
    // bytes.
    const unsigned char* const base = reinterpret_cast<const unsigned char*>(m_buf.data());
    const unsigned char* p = base + m_pos;
    const unsigned char* const end = base + m_end;
    const unsigned char* const start = p;
    qsizetype units = 0;
    int lines = 0;
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            if (b >= 0x20) {
                // ']' and '>' stop the run because token() has to count brackets to find a
                // forbidden "]]>". A carriage return stops it further down, as it must become a
                // line feed.
                if (b == '<' || b == '&' || b == ']' || b == '>') break;
            } else if (b == '\n') {
                ++lines;
            } else if (b != '\t') {
                break;
            }
            ++p;
            ++units;
            continue;
        }
        // Multi-byte characters: only whole, well-formed and allowed ones; the rest go the slow way.
        if (b >= 0xC2 && b <= 0xDF) {
            if (end - p < 2 || (p[1] & 0xC0) != 0x80) break;
            p += 2;
            ++units;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) break;
            const char32_t c =
                (char32_t(b & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | char32_t(p[2] & 0x3F);
            // Refuses overlong forms, surrogates, U+FFFE and U+FFFF after decoding. The run only
            // stops there; character() meets the same bytes next and gives the reason.
            if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFE) break;
            p += 3;
            ++units;
        } else if (b >= 0xF0 && b <= 0xF4) {
            if (end - p < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) break;
            const char32_t c = (char32_t(b & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
                               (char32_t(p[2] & 0x3F) << 6) | char32_t(p[3] & 0x3F);
            if (c < 0x10000 || c > 0x10FFFF) break;
            p += 4;
            units += 2;
        } else {
            break;
        }
    }
    // With nothing taken the caller must handle the next byte itself. Returning true here would
    // make it reset its bracket count without any text in between.
    if (p == start) return false;
    // Without a sink the text is checked all the same, so an error inside a skipped element still
    // refuses the document.
    if (text) text->addRun(reinterpret_cast<const char*>(start), static_cast<size_t>(p - start), units);
    m_pos += static_cast<size_t>(p - start);
    m_line += lines;
    return true;
}

bool XmltvPull::character(int first, char32_t& c) {
    if (first < 0x80) {
        c = static_cast<char32_t>(first);
    } else {
        int more = 0;
        // The range allowed for the second byte. Some lead bytes narrow it: E0 and F0 from below
        // against overlong forms, ED from above against surrogates, F4 from above against values
        // past 10FFFF. ED A0 80, which would be U+D800, fails since A0 is above 9F.
        int lo = 0x80, hi = 0xBF;
        if (first >= 0xC2 && first <= 0xDF) {
            more = 1;
            c = first & 0x1F;
        } else if (first >= 0xE0 && first <= 0xEF) {
            more = 2;
            c = first & 0x0F;
            if (first == 0xE0) lo = 0xA0;
            if (first == 0xED) hi = 0x9F;
        } else if (first >= 0xF0 && first <= 0xF4) {
            more = 3;
            c = first & 0x07;
            if (first == 0xF0) lo = 0x90;
            if (first == 0xF4) hi = 0x8F;
        } else {
            return bad("encountered incorrectly encoded content");
        }
        for (int i = 0; i < more; ++i) {
            const int b = peek();
            if (b < 0) {
                // A character cut by the end: the full parser's decoder drops it unseen.
                m_cutAtEnd = true;
                return bad("the document ends early");
            }
            if (b < lo || b > hi) return bad("encountered incorrectly encoded content");
            get();
            c = (c << 6) | static_cast<char32_t>(b & 0x3F);
            // The narrowed range holds for the second byte only; the bytes after it may be
            // anything from 80 to BF.
            lo = 0x80;
            hi = 0xBF;
        }
    }
    if (!isXmlChar(c)) return bad("invalid XML character");
    return true;
}

bool XmltvPull::name(std::string& out, bool qualified) {
    out.clear();
    int b = peek();
    if (b < 0) return bad("the document ends early");
    bool firstChar = true;
    bool colon = false;
    // The common case, a name of ASCII letters wholly in the buffer, in one step.
    {
        // Taken only if the byte that ends the name is in the buffer too and is plain ASCII. A
        // name that reaches the buffer's end, or holds digits, a colon or other characters, starts
        // over in the loop below, as nothing has been consumed yet.
        const char* p = m_buf.data() + m_pos;
        const char* const e = m_buf.data() + m_end;
        const char* const s0 = p;
        while (p < e && ((*p >= 'a' && *p <= 'z') || *p == '-' || (*p >= 'A' && *p <= 'Z')))
            ++p;
        if (p > s0 && p < e && isNameStart(static_cast<unsigned char>(*s0)) &&
            !isNameChar(static_cast<unsigned char>(*p)) && *p != ':' &&
            static_cast<unsigned char>(*p) < 0x80) {
            out.assign(s0, static_cast<size_t>(p - s0));
            m_pos += static_cast<size_t>(p - s0);
            return true;
        }
    }
    bool beyondAscii = false;
    for (;;) {
        b = peek();
        if (b < 0) return bad("the document ends early");
        // After the colon the rule for a first character applies again, so "a:1" is refused with
        // firstChar still set. A second colon, or one without qualified, is not a name character
        // and simply ends the name.
        if (b == ':' && qualified && !colon && !firstChar) {
            out += static_cast<char>(get());
            colon = true;
            firstChar = true;
            continue;
        }
        if (b < 0x80) {
            if (!(firstChar ? isNameStart(static_cast<char32_t>(b)) : isNameChar(static_cast<char32_t>(b))))
                break;
            out += static_cast<char>(get());
        } else {
            char32_t c = 0;
            if (!character(get(), c)) return false;
            appendUtf8(out, c);
            beyondAscii = true;
        }
        firstChar = false;
    }
    if (out.empty() || firstChar) return bad("a name was expected");
    if (beyondAscii) {
        // Prefix and local name are judged apart, since the colon between them belongs to neither.
        // Without a colon the first call gets the whole name.
        const size_t at = out.find(':');
        if (!fullParserTakesName(out.substr(0, at)) ||
            (at != std::string::npos && !fullParserTakesName(out.substr(at + 1))))
            return bad("an invalid name");
    }
    return true;
}

bool XmltvPull::attributeName(std::string& out) {
    out.clear();
    const int first = peek();
    if (first < 0) return bad("the document ends early");
    if (!startsAttributeName(static_cast<unsigned char>(first))) return bad("a name was expected");
    // '^' may start a name though it ends one.
    if (first == '^') out += static_cast<char>(get());
    bool colon = false;
    size_t localFrom = 0;
    for (;;) {
        const int b = peek();
        if (b < 0) return bad("the document ends early");
        // Only the first colon separates a prefix. A second one is among the bytes that end a
        // name, so the start tag then misses its '=' and is refused.
        if (b == ':' && !colon && !out.empty()) {
            out += static_cast<char>(get());
            colon = true;
            localFrom = out.size();
            continue;
        }
        if (endsAttributeName(static_cast<unsigned char>(b))) break;
        if (b < 0x80) {
            out += static_cast<char>(get());
            continue;
        }
        // Any character, even one a document may not hold elsewhere, as long as it is UTF-8.
        const char* p = m_buf.data() + m_pos;
        const size_t more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        if (!avail(more + 1)) return bad("the document ends early");
        // avail() may have moved the buffer, so the pointer is taken again. It stays good through
        // character(), as all the bytes of this character are now present and nothing needs
        // fetching.
        p = m_buf.data() + m_pos;
        get();
        char32_t c = 0;
        if (!character(b, c) && m_why != QLatin1String("invalid XML character")) return false;
        // bad() keeps the first reason it gets, so the one for a character accepted here has to
        // go, or it would be reported for a later, unrelated error.
        m_why.clear();
        out.append(p, more + 1);
    }
    if (colon && out.size() == localFrom) return bad("a name was expected");
    return true;
}

// "&...;" after the '&': the predefined entities and character references, into attr or text.
bool XmltvPull::reference(std::string* attr, TextSink* text) {
    char32_t c = 0;
    if (peek() == '#') {
        get();
        const bool hex = peek() == 'x';
        if (hex) get();
        quint64 v = 0;
        int digits = 0;
        for (;;) {
            const int b = peek();
            int d = -1;
            if (b >= '0' && b <= '9')
                d = b - '0';
            else if (hex && b >= 'a' && b <= 'f')
                d = b - 'a' + 10;
            else if (hex && b >= 'A' && b <= 'F')
                d = b - 'A' + 10;
            if (d < 0) break;
            get();
            // The value is held at 0x7FFFFFFF, so that a long row of digits cannot wrap around to
            // an allowed character; isXmlChar refuses the cap itself. For example "&#x41;" gives
            // 4, then 4 * 16 + 1 = 65, the letter A.
            v = std::min<quint64>(v * (hex ? 16 : 10) + static_cast<quint64>(d), 0x7FFFFFFF);
            ++digits;
        }
        if (peek() < 0) return bad("the document ends early");
        if (digits == 0 || get() != ';') return bad("invalid character reference");
        c = static_cast<char32_t>(v);
        if (!isXmlChar(c)) return bad("invalid character reference");
    } else {
        std::string n;
        if (!name(n)) return false;
        if (peek() < 0) return bad("the document ends early");
        if (get() != ';') return bad("an entity reference ends without ';'");
        if (n == "lt")
            c = '<';
        else if (n == "gt")
            c = '>';
        else if (n == "amp")
            c = '&';
        else if (n == "apos")
            c = '\'';
        else if (n == "quot")
            c = '"';
        else if (attr && m_externalDtd) {
            // The external subset might declare it: the full parser keeps such a reference as it stands.
            *attr += '&';
            *attr += n;
            *attr += ';';
            return true;
        } else {
            // The name is cut to 64 units in the message, as the document may give one of any
            // length.
            m_why = QStringLiteral("undeclared entity &%1;").arg(QString::fromUtf8(n).left(64));
            return false;
        }
    }
    // A character from a reference goes in as it is, so "&#10;" in an attribute stays a line feed
    // while a plain line end there becomes a blank. In skipped text both targets are null and the
    // reference is only checked.
    if (attr) appendUtf8(*attr, c);
    if (text) text->add(c);
    return true;
}

// A quoted value after its '=': in an attribute, line ends and tabs become blanks.
bool XmltvPull::quoted(std::string& out, bool isAttribute) {
    out.clear();
    const int q = get();
    if (q != '"' && q != '\'') return bad(q < 0 ? "the document ends early" : "a quoted value was expected");
    for (;;) {
        {
            // Copies a stretch of plain ASCII in one go. It stops at the closing quote, at markup,
            // control or multi-byte characters and at the buffer's end; the get() below then takes
            // that byte or refills the buffer.
            const char* p = m_buf.data() + m_pos;
            const char* const e = m_buf.data() + m_end;
            const char* const s0 = p;
            while (p < e && *p != q && static_cast<unsigned char>(*p) >= 0x20 &&
                   static_cast<unsigned char>(*p) < 0x80 && *p != '<' && *p != '&')
                ++p;
            out.append(s0, static_cast<size_t>(p - s0));
            m_pos += static_cast<size_t>(p - s0);
        }
        const int b = get();
        if (b < 0) return bad("the document ends early");
        if (b == q) return true;
        if (isAttribute) {
            if (b == '<') return bad("'<' in an attribute value");
            if (b == '&') {
                if (!reference(&out, nullptr)) return false;
                continue;
            }
            if (b == '\r') {
                // "\r\n" counts as one line end, so a value written as a, "\r\n", b becomes "a b"
                // with a single blank.
                if (peek() == '\n') get();
                out += ' ';
                continue;
            }
            if (b == '\n' || b == '\t') {
                out += ' ';
                continue;
            }
        }
        if (b < 0x80) {
            if (b < 0x20 && !isSpace(b)) return bad("invalid XML character");
            out += static_cast<char>(b);
        } else {
            char32_t c = 0;
            if (!character(b, c)) return false;
            appendUtf8(out, c);
        }
    }
}

// "<!--" taken.
bool XmltvPull::comment() {
    for (;;) {
        const int b = get();
        if (b < 0) return bad("the document ends early");
        // Two hyphens may only be the start of the closing "-->". A comment ending in "--->" is
        // thus refused, as a third hyphen stands where the '>' must be.
        if (b == '-' && peek() == '-') {
            get();
            if (peek() < 0) return bad("the document ends early");
            if (get() != '>') return bad("'--' inside a comment");
            return true;
        }
        char32_t c = 0;
        if (!character(b, c)) return false;
    }
}

// "<?" taken.
bool XmltvPull::pi() {
    std::string target;
    if (!name(target)) return false;
    // Setting bit 0x20 makes the letters lower case, so "XML" and "Xml" are refused as targets
    // too. prolog() takes a real declaration itself before it gets here.
    if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
        (target[2] | 0x20) == 'l')
        return bad("an XML declaration not at the start of the document");
    const int b = peek();
    if (b < 0) return bad("the document ends early");
    if (b == '?') {
        get();
        if (peek() < 0) return bad("the document ends early");
        if (get() != '>') return bad("a malformed processing instruction");
        return true;
    }
    if (!isSpace(b)) return bad("a malformed processing instruction");
    for (;;) {
        const int c0 = get();
        if (c0 < 0) return bad("the document ends early");
        if (c0 == '?' && peek() == '>') {
            get();
            return true;
        }
        char32_t c = 0;
        if (!character(c0, c)) return false;
    }
}

// "<" taken, the name next.
bool XmltvPull::startTag() {
    if (!name(m_name, true)) return false;
    m_attrCount = 0;
    for (;;) {
        // Remembered before the blanks are skipped, because attributes need one between them:
        // a="1"b="2" is refused, whereas '>' or '/' may follow a value directly.
        const bool spaced = isSpace(peek());
        skipSpace();
        const int b = peek();
        if (b < 0) return bad("the document ends early");
        if (b == '>') {
            get();
            m_pendingEnd = false;
            return true;
        }
        if (b == '/') {
            get();
            if (peek() < 0) return bad("the document ends early");
            if (get() != '>') return bad("'/' not followed by '>'");
            // "<a/>" gives a start now and its end at the next token(), so callers see the same
            // pair as for "<a></a>".
            m_pendingEnd = true;
            return true;
        }
        if (!spaced) return bad("expected a blank, '>' or '/>' in a start tag");
        if (m_attrCount == m_attrs.size()) m_attrs.emplace_back();
        auto& [an, av] = m_attrs[m_attrCount];
        if (!attributeName(an)) return false;
        skipSpace();
        if (peek() < 0) return bad("the document ends early");
        if (get() != '=') return bad("an attribute without '='");
        skipSpace();
        if (!quoted(av, true)) return false;
        // Raised only once name and value are both complete, so a slot that was being filled when
        // an error came never counts as an attribute.
        ++m_attrCount;
    }
}

namespace {

constexpr const char* kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr const char* kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

std::string_view prefixOf(const std::string& qname) {
    const size_t colon = qname.find(':');
    return colon == std::string::npos ? std::string_view() : std::string_view(qname).substr(0, colon);
}

} // namespace

const std::string* XmltvPull::namespaceOf(const std::string& prefix) const {
    static const std::string xml(kXmlNamespace);
    if (prefix == "xml") return &xml;
    // Searched from the back, so that an inner declaration of a prefix hides an outer one.
    for (size_t i = m_ns.size(); i-- > 0;)
        if (m_ns[i].first == prefix) return &m_ns[i].second;
    return nullptr;
}

bool XmltvPull::bindNamespaces() {
    // The mark is set before the tag's own declarations are added, so that cutting m_ns back to it
    // at the element's end removes exactly those.
    m_nsMarks.push_back(m_ns.size());
    size_t kept = 0;
    for (size_t i = 0; i < m_attrCount; ++i) {
        const auto& [an, av] = m_attrs[i];
        if (an == "xmlns") {
            if (av == kXmlNamespace || av == kXmlnsNamespace) return bad("an invalid namespace declaration");
            // A default namespace is checked but not kept: names without a prefix are compared as
            // they stand and never looked up in m_ns.
            continue;
        }
        if (an.compare(0, 6, "xmlns:") == 0) {
            const std::string p = an.substr(6);
            // A prefix may not be bound to nothing, and "xml" goes only with its own namespace and
            // that namespace only with "xml". So xmlns:a="" is refused, and so is any prefix but
            // "xml" given the XML namespace.
            if (p == "xmlns" || av.empty() || av == kXmlnsNamespace || (p == "xml") != (av == kXmlNamespace))
                return bad("an invalid namespace declaration");
            m_ns.emplace_back(p, av);
            continue;
        }
        // The declarations leave the list: what is left are the element's attributes.
        if (kept != i) std::swap(m_attrs[kept], m_attrs[i]);
        ++kept;
    }
    m_attrCount = kept;
    // Prefixes are looked up only after all declarations of the tag are in m_ns, since an
    // attribute may use a prefix that the same tag declares further on. It also keeps the pointers
    // in m_attrNs good, as m_ns no longer grows during the second loop.
    const std::string_view ep = prefixOf(m_name);
    if (!ep.empty() && !namespaceOf(std::string(ep))) return bad("an undeclared namespace prefix");
    m_attrNs.resize(m_attrCount);
    for (size_t i = 0; i < m_attrCount; ++i) {
        const std::string_view ap = prefixOf(m_attrs[i].first);
        m_attrNs[i] = nullptr;
        if (!ap.empty() && !(m_attrNs[i] = namespaceOf(std::string(ap))))
            return bad("an undeclared namespace prefix");
        for (size_t j = 0; j < i; ++j) {
            if (m_attrs[j].first == m_attrs[i].first) return bad("an attribute given twice");
            // Two prefixes may stand for one namespace: with a and b both bound to "u", a:x and
            // b:x are the same attribute given twice. Both substrings keep their colon, so the
            // comparison is even.
            if (m_attrNs[i] && m_attrNs[j] && *m_attrNs[i] == *m_attrNs[j] &&
                m_attrs[i].first.substr(ap.size()) ==
                    m_attrs[j].first.substr(prefixOf(m_attrs[j].first).size()))
                return bad("an attribute given twice");
        }
    }
    const size_t colon = m_name.find(':');
    m_local =
        colon == std::string::npos ? std::string_view(m_name) : std::string_view(m_name).substr(colon + 1);
    return true;
}

// "</" taken.
bool XmltvPull::endTag() {
    if (!name(m_name, true)) return false;
    skipSpace();
    if (peek() < 0) return bad("the document ends early");
    if (get() != '>') return bad("a malformed end tag");
    // The end tag must repeat the qualified name as the start tag wrote it; another prefix for the
    // same namespace does not match. The caller lowers m_open afterwards.
    if (m_open == 0 || m_stack[m_open - 1] != m_name) return bad("opening and ending tag mismatch");
    m_ns.resize(m_nsMarks.back());
    m_nsMarks.pop_back();
    return true;
}

XmltvPull::Tok XmltvPull::token(TextSink* text) {
    // No bytes are read for the end of an empty element, but it has to do what endTag() and its
    // caller do together: close the element and drop its namespaces.
    if (m_pendingEnd) {
        m_pendingEnd = false;
        --m_open;
        m_ns.resize(m_nsMarks.back());
        m_nsMarks.pop_back();
        return Tok::End;
    }
    int brackets = 0; // ']' just before, for the "]]>" that text may not hold
    for (;;) {
        // plainRun is not used after the root's end, as only blanks, comments and the like may
        // stand there and each character has to be looked at.
        if (!m_rootClosed && plainRun(text)) brackets = 0;
        const int b = peek();
        if (b < 0) {
            if (m_rootClosed) return Tok::Eof;
            bad("the document ends early");
            return Tok::Bad;
        }
        if (b == '<') {
            get();
            const int n = peek();
            if (n == '/') {
                get();
                if (m_rootClosed) return bad("extra content at the end of the document"), Tok::Bad;
                if (!endTag()) return Tok::Bad;
                --m_open;
                return Tok::End;
            }
            if (n == '!') {
                // The '!' was only peeked at, so the literals start with it and the counts skipped
                // include it.
                if (ahead("!DOCTYPE")) {
                    skip(8);
                    if (!doctype())
                        return bad("a DOCTYPE inside the document that is not understood"), Tok::Bad;
                    brackets = 0;
                    continue;
                }
                if (ahead("!--")) {
                    skip(3);
                    if (!comment()) return Tok::Bad;
                    brackets = 0;
                    continue;
                }
                if (ahead("![CDATA[")) {
                    if (m_rootClosed) return bad("extra content at the end of the document"), Tok::Bad;
                    skip(8);
                    for (;;) {
                        // Inside CDATA only "]]>" has a meaning; '<' and '&' are ordinary text.
                        // Line ends still become line feeds, and each character is still checked.
                        if (ahead("]]>")) {
                            skip(3);
                            break;
                        }
                        const int c0 = get();
                        if (c0 < 0) return bad("the document ends early"), Tok::Bad;
                        char32_t c = 0;
                        if (c0 == '\r') {
                            if (peek() == '\n') get();
                            c = '\n';
                        } else if (!character(c0, c)) {
                            return Tok::Bad;
                        }
                        if (text) text->add(c);
                    }
                    brackets = 0;
                    continue;
                }
                // With fewer than nine bytes left, the markup may just be cut short, so the early
                // end is reported instead of unknown markup.
                if (peek() < 0 || !avail(9)) return bad("the document ends early"), Tok::Bad;
                return bad("unexpected markup"), Tok::Bad;
            }
            if (n == '?') {
                get();
                if (!pi()) return Tok::Bad;
                brackets = 0;
                continue;
            }
            if (n < 0) return bad("the document ends early"), Tok::Bad;
            if (m_rootClosed) return bad("extra content at the end of the document"), Tok::Bad;
            if (!startTag() || !bindNamespaces()) return Tok::Bad;
            if (m_open == m_stack.size()) m_stack.emplace_back();
            // A copy, since m_name is overwritten by the next tag while the end tag has to be
            // compared with this one.
            m_stack[m_open++] = m_name;
            return Tok::Start;
        }
        get();
        if (b == '&') {
            if (m_rootClosed) return bad("extra content at the end of the document"), Tok::Bad;
            if (!reference(nullptr, text)) return Tok::Bad;
            brackets = 0;
            continue;
        }
        char32_t c = 0;
        if (b == '\r') {
            if (peek() == '\n') get();
            c = '\n';
        } else if (b < 0x80 && b >= 0x20) {
            c = static_cast<char32_t>(b);
        } else if (!character(b, c)) {
            // Behind the root's end a character cut by the document's end counts as the end, so
            // such a tail does not refuse a complete document. Inside the root it remains an
            // error.
            return m_rootClosed && m_cutAtEnd ? Tok::Eof : Tok::Bad;
        }
        if (m_rootClosed && !isSpace(static_cast<int>(c)))
            return bad("extra content at the end of the document"), Tok::Bad;
        if (c == '>' && brackets >= 2) return bad("']]>' in the text"), Tok::Bad;
        // Counts a row of ']' without a break. In "a]]]>" it reaches 3 before the '>', which is
        // refused like "]]>"; any other character sets it back to 0.
        brackets = c == ']' ? brackets + 1 : 0;
        if (text) text->add(c);
    }
}

XmltvPull::Tok XmltvPull::read(TextSink* text) {
    const Tok t = token(text);
    // Depth is counted here for all callers, and the start tag past the limit is refused before
    // they see it. The full route's read() keeps the same limit.
    if (t == Tok::Start && ++m_depth > XmltvReader::kMaxDepth) {
        m_why = QStringLiteral("elements nested deeper than %1 levels").arg(XmltvReader::kMaxDepth);
        return Tok::Bad;
    }
    if (t == Tok::End) {
        --m_depth;
        // token() has already lowered m_open, so 0 means that the root itself was just closed.
        if (m_open == 0) m_rootClosed = true;
    }
    return t;
}

namespace {

// A DOCTYPE's literal of the common kind; the full parser takes any other.
bool plainLiteral(const std::string& s) {
    for (const char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        // Control characters are refused first, so strchr never gets a 0, for which it would find
        // the literal's terminator.
        if (b < 0x20 || b >= 0x7F || std::strchr("<>&%", b)) return false;
    }
    return true;
}

} // namespace

// A DOCTYPE of the common kind after its "<!DOCTYPE": a name and an external subset's address,
// no internal subset. The full parser takes one inside the content too, and skips it.
bool XmltvPull::doctype() {
    // False here means different things to the callers: prolog() hands the document over to the
    // full parser, while token(), inside the content, can only refuse it.
    if (!isSpace(peek())) return false;
    skipSpace();
    std::string n, id;
    if (!name(n)) return false;
    const bool spaced = isSpace(peek());
    skipSpace();
    if (spaced && ahead("SYSTEM")) {
        skip(6);
        if (!isSpace(peek())) return false;
        skipSpace();
        if (!quoted(id, false) || !plainLiteral(id)) return false;
        // Set unless the XML declaration said standalone="yes". It makes reference() keep an
        // unknown entity in an attribute as written, for example "&nbsp;"; in text such an entity
        // is still refused.
        m_externalDtd = !m_standalone;
    } else if (spaced && ahead("PUBLIC")) {
        skip(6);
        if (!isSpace(peek())) return false;
        skipSpace();
        if (!quoted(id, false) || !plainLiteral(id)) return false;
        for (const char ch : id)
            if (!(std::isalnum(static_cast<unsigned char>(ch)) ||
                  std::strchr(" \r\n-'()+,./:=?;!*#@$_%", ch)))
                return false;
        if (!isSpace(peek())) return false;
        skipSpace();
        if (!quoted(id, false) || !plainLiteral(id)) return false;
        m_externalDtd = !m_standalone;
    }
    skipSpace();
    // An internal subset begins with '[' at this place, so a DOCTYPE that has one ends up with the
    // full parser, where next() looks at its declarations.
    if (get() != '>') return false;
    return true;
}

bool XmltvPull::prolog() {
    // The byte order mark is passed over but stays in the buffer, so it is still there if the
    // document is handed over.
    if (ahead("\xEF\xBB\xBF")) skip(3);
    // The blank after it matters: "<?xml-stylesheet" begins alike but is a processing instruction
    // for the loop below.
    if (ahead("<?xml") && avail(6) && isSpace(static_cast<unsigned char>(m_buf[m_pos + 5]))) {
        skip(5);
        std::string key, value;
        bool sawVersion = false, sawEncoding = false, sawStandalone = false;
        for (;;) {
            const bool spaced = isSpace(peek());
            skipSpace();
            if (ahead("?>")) {
                skip(2);
                break;
            }
            if (!spaced || !name(key)) return false;
            skipSpace();
            if (get() != '=') return false;
            skipSpace();
            if (!quoted(value, false)) return false;
            // The flags enforce the order version, encoding, standalone, with the last two
            // optional. A repeated or misplaced one falls through to the last branch and leaves
            // the judgement to the full parser.
            if (key == "version" && !sawVersion && !sawEncoding && !sawStandalone) {
                if (value != "1.0") return false;
                sawVersion = true;
            } else if (key == "encoding" && sawVersion && !sawEncoding && !sawStandalone) {
                // Only UTF-8 is scanned here, in any case of its letters. Another encoding needs
                // the full parser's decoder. Without a declaration the bytes are taken as UTF-8;
                // UTF-16 matches none of the literals below and is handed over that way.
                if (QByteArray(value.c_str()).toLower() != "utf-8") return false;
                sawEncoding = true;
            } else if (key == "standalone" && sawVersion && !sawStandalone) {
                if (value != "yes" && value != "no") return false;
                sawStandalone = true;
                m_standalone = value == "yes";
            } else {
                return false;
            }
        }
        if (!sawVersion) return false;
    }
    for (;;) {
        // Bounds what is held in memory for a possible handover, as nothing is dropped from the
        // buffer during the prolog.
        if (m_end > kMaxHead) return false;
        skipSpace();
        if (ahead("<!--")) {
            skip(4);
            if (!comment()) return false;
        } else if (ahead("<?")) {
            skip(2);
            if (!pi()) return false;
        } else if (ahead("<!DOCTYPE") && !m_hadDoctype) {
            skip(9);
            if (!doctype()) return false;
            m_hadDoctype = true;
        } else if (ahead("<tv") && avail(4) &&
                   (isSpace(static_cast<unsigned char>(m_buf[m_pos + 3])) || m_buf[m_pos + 3] == '>' ||
                    m_buf[m_pos + 3] == '/')) {
            get();
            if (!startTag() || !bindNamespaces()) return false;
            // The root is entered by hand, as its tag did not come through token() and read().
            // From here on the stack, the depth and the namespace marks agree, and next() meets
            // the root's children.
            m_stack.assign(1, m_name);
            m_open = 1;
            m_depth = 1;
            // The point of no return: read bytes may now be dropped, so the full parser can no
            // longer be asked and errors are reported by this reader itself.
            m_keep = false;
            m_why.clear();
            return true;
        } else {
            return false;
        }
    }
}

XmltvReader::Item XmltvPull::fail() {
    m_owner.m_failed = true;
    m_owner.m_error =
        QStringLiteral("line %1: %2").arg(m_line).arg(m_why.isEmpty() ? QStringLiteral("malformed") : m_why);
    return XmltvReader::Item::Error;
}

const std::string* XmltvPull::attribute(const char* n) const {
    // Compares the name as written, prefix included, so "x:lang" is not found as "lang". The
    // pointer leads into a slot that later start tags reuse.
    for (size_t i = 0; i < m_attrCount; ++i)
        if (m_attrs[i].first == n) return &m_attrs[i].second;
    return nullptr;
}

QString XmltvPull::attributeText(const char* n, qsizetype max) const {
    const std::string* v = attribute(n);
    // An absent attribute gives a null QString. A negative max means no limit, since left() then
    // returns the whole string.
    return v ? fromUtf8(*v).left(max) : QString();
}

bool XmltvPull::walk(TextSink* text) {
    // The element's start tag has been read already, hence 1. The text of nested elements goes
    // into the same sink: a desc holding "a", an inner element with "c" and then "d" gives "acd".
    // The loop does not recurse, so deep nesting costs no call stack.
    int depth = 1;
    while (depth > 0) {
        switch (read(text)) {
        case Tok::Start:
            ++depth;
            break;
        case Tok::End:
            --depth;
            break;
        case Tok::Eof:
            return bad("the document ends early");
        case Tok::Bad:
            return false;
        }
    }
    return true;
}

bool XmltvPull::readChannel() {
    XmltvChannel& ch = m_owner.m_channel;
    ch = {};
    // Taken before anything else is read, because the start tags of the children overwrite the
    // attributes.
    ch.id = attributeText("id", XmltvReader::kMaxText);
    XmltvLanguagePick pick;
    for (;;) {
        const Tok t = read(nullptr);
        // Each child is read to its own end below, so an end met here is that of the channel.
        if (t == Tok::End) break;
        if (t == Tok::Eof) return bad("the document ends early");
        if (t == Tok::Bad) return false;
        if (m_local == "display-name") {
            const QString lang = attributeText("lang", -1);
            m_text.clear();
            if (!walk(&m_text)) return false;
            pick.offer(lang, m_text.text());
        } else if (!walk(nullptr)) {
            return false;
        }
    }
    ch.name = pick.text();
    return true;
}

bool XmltvPull::readProgramme() {
    XmltvProgramme& p = m_owner.m_programme;
    p = {};
    const bool utf8 = m_owner.m_utf8Texts;
    if (utf8) {
        // Tells the user of the programme to take channel, start and stop from the UTF-8 members.
        // These are handed on uncut, unlike the QString ones. seqNo, moreSeqNos and lines are
        // QStrings in both modes.
        p.timesUtf8 = true;
        if (const std::string* v = attribute("channel")) p.channelUtf8 = *v;
        if (const std::string* v = attribute("start")) p.startUtf8 = *v;
        if (const std::string* v = attribute("stop")) p.stopUtf8 = *v;
    } else {
        p.channel = attributeText("channel", XmltvReader::kMaxText);
        p.start = attributeText("start", 64);
        p.stop = attributeText("stop", 64);
    }
    Utf8Pick picks[3];
    for (;;) {
        const Tok t = read(nullptr);
        if (t == Tok::End) break;
        if (t == Tok::Eof) return bad("the document ends early");
        if (t == Tok::Bad) return false;
        Utf8Pick* pick = m_local == "title"       ? &picks[XmltvProgramme::kTitle]
                         : m_local == "sub-title" ? &picks[XmltvProgramme::kSubTitle]
                         : m_local == "desc"      ? &picks[XmltvProgramme::kDesc]
                                                  : nullptr;
        const std::string* system = m_local == "episode-num" ? attribute("system") : nullptr;
        if (pick) {
            const std::string* lang = attribute("lang");
            m_text.clear();
            if (!walk(&m_text)) return false;
            pick->offer(lang, m_text, utf8);
        } else if (system && *system == XmltvReader::kSeqNoSystem) {
            m_text.clear();
            if (!walk(&m_text)) return false;
            // The first tag that is not empty becomes seqNo and up to eight later ones are kept
            // beside it. Further ones are read, as the position has to move past them, but
            // dropped.
            if (p.seqNo.isEmpty())
                p.seqNo = m_text.text();
            else if (p.moreSeqNos.size() < 8)
                p.moreSeqNos << m_text.text();
        } else if (system && *system == XmltvReader::kLineSystem) {
            m_text.clear();
            if (!walk(&m_text)) return false;
            if (p.lines.size() < 8) p.lines << m_text.text();
        } else if (!walk(nullptr)) {
            return false;
        }
    }
    // Has to stand in the order of kTitle, kSubTitle and kDesc, as the same index serves picks,
    // utf8 and these pointers.
    QString* texts[3] = {&p.title, &p.subTitle, &p.desc};
    for (int k = 0; k < 3; ++k) {
        // Exactly one form of each text is filled. In UTF-8 mode a text that had to be cut still
        // arrives as a QString, so isUtf8 must be asked for each text separately.
        if (picks[k].isUtf8) {
            p.utf8[k] = std::move(picks[k].bytes);
            p.isUtf8[k] = true;
        } else {
            *texts[k] = std::move(picks[k].text);
        }
    }
    return true;
}

std::optional<XmltvReader::Item> XmltvPull::next() {
    if (!m_started) {
        m_started = true;
        // An empty result can come only from this first call, before any item was given, so a
        // handover never repeats or loses one.
        if (!prolog()) return std::nullopt;
    }
    for (;;) {
        const Tok t = read(nullptr);
        if (t == Tok::Bad) return fail();
        if (t == Tok::Eof) return XmltvReader::Item::End;
        // Children of the root are consumed whole below, so no other end can turn up here. The
        // loop goes on to check what follows the root until the document ends.
        if (t == Tok::End) continue; // the root's end
        if (m_local == "channel") {
            if (!readChannel()) return fail();
            return XmltvReader::Item::Channel;
        }
        if (m_local == "programme") {
            if (!readProgramme()) return fail();
            return XmltvReader::Item::Programme;
        }
        if (!walk(nullptr)) return fail();
    }
}

void XmltvLanguagePick::offer(const QString& lang, const QString& text) {
    // Rank 3 is a text marked as Japanese, 2 an unmarked one in Japanese script, 1 such a text
    // marked as another language, and 0 the rest. Utf8Pick::offer repeats these rules on bytes and
    // has to change with them.
    int rank = 0;
    if (lang.compare(QLatin1String("ja"), Qt::CaseInsensitive) == 0 ||
        lang.startsWith(QLatin1String("ja-"), Qt::CaseInsensitive))
        rank = 3;
    else if (holdsJapaneseScript(text))
        rank = lang.isEmpty() ? 2 : 1;
    if (rank > m_rank) {
        m_rank = rank;
        m_text = text;
    }
}

void XmltvLanguagePick::clear() {
    m_text.clear();
    // Back below the lowest rank, so that the next offer is taken whatever it is.
    m_rank = -1;
}

XmltvReader::XmltvReader(QIODevice* device, Route route) : m_device(device) {
    m_xml.setNamespaceProcessing(false);
    // On the fast route m_xml gets no device yet; toStream gives it one if the prolog asks for the
    // full parser.
    if (route == Route::Fast)
        m_pull = std::make_unique<XmltvPull>(*this, device);
    else
        m_xml.setDevice(device);
}

// Defined here, where XmltvPull is a complete type, as deleting it through its unique_ptr
// requires.
XmltvReader::~XmltvReader() = default;

void XmltvReader::toStream(QByteArray head) {
    // m_xml only borrows the device, so the member has to keep it alive for as long as the parser
    // reads.
    m_headed = std::make_unique<HeadedDevice>(std::move(head), m_device);
    m_xml.setDevice(m_headed.get());
}

XmltvReader::Item XmltvReader::fail(const QString& why) {
    m_failed = true;
    m_error = QStringLiteral("line %1: %2").arg(m_xml.lineNumber()).arg(why);
    return Item::Error;
}

QXmlStreamReader::TokenType XmltvReader::read() {
    const QXmlStreamReader::TokenType t = m_xml.readNext();
    if (t == QXmlStreamReader::StartElement && ++m_depth > kMaxDepth) {
        // The raised error makes atEnd() true, so the loops of all callers stop and next() reports
        // this text.
        m_xml.raiseError(QStringLiteral("elements nested deeper than %1 levels").arg(kMaxDepth));
        return QXmlStreamReader::Invalid;
    }
    if (t == QXmlStreamReader::EndElement) --m_depth;
    return t;
}

XmltvReader::Item XmltvReader::next() {
    // After a failure the position in the document means nothing any more, so later calls repeat
    // the error without reading.
    if (m_failed) return Item::Error;
    if (m_pull) {
        const std::optional<Item> item = m_pull->next();
        if (item) return *item;
        // The prolog asks for the full parser: it reads the document from its first byte.
        QByteArray head = m_pull->takeHead();
        m_pull.reset();
        toStream(std::move(head));
    }
    while (!m_xml.atEnd()) {
        const QXmlStreamReader::TokenType t = read();
        switch (t) {
        case QXmlStreamReader::DTD:
            // A DOCTYPE as such is accepted, but not one that declares entities or notations, so
            // no text of a guide can come from a declared entity.
            if (!m_xml.entityDeclarations().isEmpty() || !m_xml.notationDeclarations().isEmpty())
                return fail(QStringLiteral("entity declarations are not accepted"));
            break;
        case QXmlStreamReader::EntityReference:
            return fail(QStringLiteral("undeclared entity &%1;").arg(m_xml.name()));
        case QXmlStreamReader::StartElement:
            // The first element has to be the root, tv. Later starts seen here are its children,
            // since each of them is read to its end before the loop goes on.
            if (!m_inTv) {
                if (m_xml.name() != QLatin1String("tv")) return fail(QStringLiteral("not an XMLTV document"));
                m_inTv = true;
                break;
            }
            if (m_xml.name() == QLatin1String("channel")) {
                if (!readChannel()) return fail(m_xml.errorString());
                return Item::Channel;
            }
            if (m_xml.name() == QLatin1String("programme")) {
                if (!readProgramme()) return fail(m_xml.errorString());
                return Item::Programme;
            }
            if (!skipElement()) return fail(m_xml.errorString());
            break;
        case QXmlStreamReader::Invalid:
            break;
        default:
            break;
        }
    }
    if (m_xml.hasError()) {
        // Tells an empty document from one cut short by whether the parser got past any character.
        // The empty one comes here on the fast route too, as its prolog() finds no root and hands
        // over.
        if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            return fail(m_xml.characterOffset() == 0 ? QStringLiteral("the document is empty")
                                                     : QStringLiteral("the document ends early"));
        return fail(m_xml.errorString());
    }
    if (!m_inTv) return fail(QStringLiteral("not an XMLTV document"));
    return Item::End;
}

bool XmltvReader::skipElement() {
    return walkElement(nullptr);
}

bool XmltvReader::readText(QString& out) {
    out.clear();
    return walkElement(&out);
}

bool XmltvReader::walkElement(QString* text) {
    int depth = 1;
    while (depth > 0 && !m_xml.atEnd()) {
        switch (read()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
            // The parser may give one text in several pieces, so each is cut to the room still
            // left. With 10 units below the limit and a piece of 25, the first 10 are added and
            // later pieces ignored.
            if (text && text->size() < kMaxText) *text += m_xml.text().left(kMaxText - text->size());
            break;
        case QXmlStreamReader::EntityReference:
            // Raised as a parser error rather than only returned, because the callers take their
            // message from errorString().
            m_xml.raiseError(QStringLiteral("undeclared entity &%1;").arg(m_xml.name()));
            return false;
        default:
            break;
        }
    }
    return !m_xml.hasError();
}

bool XmltvReader::readChannel() {
    m_channel = {};
    m_channel.id = m_xml.attributes().value(QLatin1String("id")).left(kMaxText).toString();
    XmltvLanguagePick name;
    while (!m_xml.atEnd()) {
        const QXmlStreamReader::TokenType t = read();
        if (t == QXmlStreamReader::EndElement) break;
        if (t == QXmlStreamReader::EntityReference) {
            m_xml.raiseError(QStringLiteral("undeclared entity &%1;").arg(m_xml.name()));
            return false;
        }
        // Blanks, comments and loose text between the child elements are passed over.
        if (t != QXmlStreamReader::StartElement) continue;
        if (m_xml.name() == QLatin1String("display-name")) {
            const QString lang = m_xml.attributes().value(QLatin1String("lang")).toString();
            QString text;
            if (!readText(text)) return false;
            name.offer(lang, text);
        } else if (!skipElement()) {
            return false;
        }
    }
    m_channel.name = name.text();
    return !m_xml.hasError();
}

bool XmltvReader::readProgramme() {
    m_programme = {};
    // The attributes are taken before the first child is read, as the parser then moves on to that
    // child's own.
    const QXmlStreamAttributes a = m_xml.attributes();
    m_programme.channel = a.value(QLatin1String("channel")).left(kMaxText).toString();
    m_programme.start = a.value(QLatin1String("start")).left(64).toString();
    m_programme.stop = a.value(QLatin1String("stop")).left(64).toString();
    XmltvLanguagePick title, subTitle, desc;
    while (!m_xml.atEnd()) {
        const QXmlStreamReader::TokenType t = read();
        if (t == QXmlStreamReader::EndElement) break;
        if (t == QXmlStreamReader::EntityReference) {
            m_xml.raiseError(QStringLiteral("undeclared entity &%1;").arg(m_xml.name()));
            return false;
        }
        if (t != QXmlStreamReader::StartElement) continue;
        // A view of the parser's current name, good only until the next token. All comparisons
        // with it are therefore made before readText() or skipElement() moves on.
        const QStringView n = m_xml.name();
        XmltvLanguagePick* pick = n == QLatin1String("title")       ? &title
                                  : n == QLatin1String("sub-title") ? &subTitle
                                  : n == QLatin1String("desc")      ? &desc
                                                                    : nullptr;
        if (pick) {
            const QString lang = m_xml.attributes().value(QLatin1String("lang")).toString();
            QString text;
            if (!readText(text)) return false;
            pick->offer(lang, text);
        } else if (n == QLatin1String("episode-num") &&
                   m_xml.attributes().value(QLatin1String("system")) == QLatin1String(kSeqNoSystem)) {
            QString tag;
            if (!readText(tag)) return false;
            if (m_programme.seqNo.isEmpty())
                m_programme.seqNo = tag;
            else if (m_programme.moreSeqNos.size() < 8)
                m_programme.moreSeqNos << tag;
        } else if (n == QLatin1String("episode-num") &&
                   m_xml.attributes().value(QLatin1String("system")) == QLatin1String(kLineSystem)) {
            QString text;
            if (!readText(text)) return false;
            if (m_programme.lines.size() < 8) m_programme.lines << text;
        } else if (!skipElement()) {
            return false;
        }
    }
    // Set only after the programme's end was reached, because a later element of higher rank may
    // still replace an earlier text.
    m_programme.title = title.text();
    m_programme.subTitle = subTitle.text();
    m_programme.desc = desc.text();
    return !m_xml.hasError();
}
