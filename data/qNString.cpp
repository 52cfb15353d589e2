/*
 * Converts Shift-JIS byte strings between full-width, half-width and an upper-case folded form,
 * decodes JIS lines with escape sequences into Shift-JIS, and trims and searches without splitting
 * two-byte characters. The width and case routines walk the text a character at a time and look up
 * a shared set of tables, which the first call builds and later calls just read. The line decoder
 * cuts its input at escape sequences and sends the stretch before each one through the converter
 * of the mode then in force. Code arithmetic between JIS and Shift-JIS links the two halves: the
 * width routines use it to reach digits, letters and kana by row and cell.
 */
#include "data/qNString.h"

#include "data/JisCode.h"
#include "platform/SjisText.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using Byte = unsigned char;

constexpr Byte kEsc = 0x1B;
constexpr Byte kVoiced = 0xDE;     // ﾞ
constexpr Byte kSemiVoiced = 0xDF; // ﾟ

// Plain char may be signed, so a byte such as 0xB1 would compare as negative and make a bad table
// index without this cast.
Byte byteAt(std::string_view s, size_t i) {
    return static_cast<Byte>(s[i]);
}

void appendCode(std::string& out, std::uint16_t code) {
    out.push_back(static_cast<char>(code >> 8));
    out.push_back(static_cast<char>(code & 0xFF));
}

// Reads two bytes unchecked, so the string must hold at least one whole two-byte character.
std::uint16_t codeOf(const std::string& sjisChar) {
    return static_cast<std::uint16_t>((static_cast<Byte>(sjisChar[0]) << 8) | static_cast<Byte>(sjisChar[1]));
}

// The Shift-JIS codes of a UTF-8 literal of two-byte characters, one per character.
std::vector<std::uint16_t> codesOf(std::string_view utf8) {
    // A single-byte character in the literal would shift the pairing of the bytes after it, so the
    // tables' literals must keep to two-byte characters here.
    const std::string s = sjisFromUtf8(utf8);
    std::vector<std::uint16_t> codes;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        codes.push_back(codeOf(s.substr(i, 2)));
    return codes;
}

Byte singleOf(std::string_view utf8) {
    return static_cast<Byte>(sjisFromUtf8(utf8)[0]);
}

// Everything the width and case routines look up, built once from readable literals.
struct Tables {
    // Half-width katakana and signs 0xA1..0xDD to their full-width characters.
    std::array<std::uint16_t, 256> kanaFull{};
    // Voiced (ﾞ) and semi-voiced (ﾟ) forms of a half-width letter, 0 where Shift-JIS has none.
    std::array<std::uint16_t, 256> kanaVoiced{};
    std::array<std::uint16_t, 256> kanaSemiVoiced{};
    // Two-byte characters with lead 0x81 or 0x82 that ToUniCase folds to one byte (0: unchanged).
    std::array<std::array<Byte, 256>, 2> uniFold{};
    // The half-width list and its full-width partners, both ways.
    std::array<std::uint16_t, 256> halfToFull{};
    // The first index is the lead byte minus 0x81, the second the trail byte. A zero means no
    // partner, so the arrays rely on being zero-filled.
    std::array<std::array<Byte, 256>, 2> fullToHalf{};
    // Half-width forms (one or two bytes) of the kana cells 0x21..0x76 of JIS rows 0x24/0x25.
    std::array<std::string, 0x77> kanaHalf{};
};

// The literals are in Shift-JIS byte order, because position alone decides the slot: ア is the 17th
// character, index 16, and lands at 0xA1 + 16 = 0xB1, the byte of ｱ. Inserting or dropping one
// character would shift the letters after it.
void buildKana(Tables& t) {
    const auto full = codesOf("。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテト"
                              "ナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン");
    for (size_t i = 0; i < full.size(); ++i)
        t.kanaFull[0xA1 + i] = full[i];

    // The fifteen letters ｶ to ﾄ are consecutive bytes, 0xB6 to 0xC4, so one base and an offset
    // reach them.
    const auto voicedKa = codesOf("ガギグゲゴザジズゼゾダヂヅデド");
    for (size_t i = 0; i < voicedKa.size(); ++i)
        t.kanaVoiced[singleOf("ｶ") + i] = voicedKa[i];
    const auto voicedHa = codesOf("バビブベボ");
    const auto semiHa = codesOf("パピプペポ");
    // One index drives both lists, so they must stay equally long.
    for (size_t i = 0; i < voicedHa.size(); ++i) {
        t.kanaVoiced[singleOf("ﾊ") + i] = voicedHa[i];
        t.kanaSemiVoiced[singleOf("ﾊ") + i] = semiHa[i];
    }
    // Only ToUniCase joins ｳﾞ; ToZenkaku writes ウ゛ (see there).
    t.kanaVoiced[singleOf("ｳ")] = codesOf("ヴ")[0];

    // Katakana row cells 0x21..0x76 in order; hiragana share the cells 0x21..0x73.
    static constexpr const char* kHalf[] = {
        "ｧ", "ｱ", "ｨ", "ｲ", "ｩ", "ｳ", "ｪ", "ｴ", "ｫ", "ｵ", "ｶ", "ｶﾞ", "ｷ", "ｷﾞ", "ｸ", "ｸﾞ", "ｹ", "ｹﾞ", "ｺ",
        "ｺﾞ", "ｻ", "ｻﾞ", "ｼ", "ｼﾞ", "ｽ", "ｽﾞ", "ｾ", "ｾﾞ", "ｿ", "ｿﾞ", "ﾀ", "ﾀﾞ", "ﾁ", "ﾁﾞ", "ｯ", "ﾂ", "ﾂﾞ",
        "ﾃ", "ﾃﾞ", "ﾄ", "ﾄﾞ", "ﾅ", "ﾆ", "ﾇ", "ﾈ", "ﾉ", "ﾊ", "ﾊﾞ", "ﾊﾟ", "ﾋ", "ﾋﾞ", "ﾋﾟ", "ﾌ", "ﾌﾞ", "ﾌﾟ", "ﾍ",
        "ﾍﾞ", "ﾍﾟ", "ﾎ", "ﾎﾞ", "ﾎﾟ", "ﾏ", "ﾐ", "ﾑ", "ﾒ", "ﾓ", "ｬ", "ﾔ", "ｭ", "ﾕ", "ｮ", "ﾖ", "ﾗ", "ﾘ", "ﾙ",
        "ﾚ", "ﾛ",
        // ヮ ワ ヰ ヱ ヲ ン ヴ ヵ ヶ: the old and small letters fold to their nearest plain sound.
        "ﾜ", "ﾜ", "ｲ", "ｴ", "ｵ", "ﾝ", "ｳﾞ", "ｶ", "ｹ"};
    static_assert(std::size(kHalf) == 0x76 - 0x21 + 1);
    // The index is the JIS cell: entry 11, ｶﾞ, goes to 0x21 + 11 = 0x2C, the cell of ガ.
    for (size_t i = 0; i < std::size(kHalf); ++i)
        t.kanaHalf[0x21 + i] = sjisFromUtf8(kHalf[i]);
}

void buildSigns(Tables& t) {
    // The half-width list and the full-width list, paired by position.
    static constexpr std::pair<const char*, const char*> kList[] = {
        {"!", "！"},  {"\"", "”"}, {"#", "＃"}, {"$", "＄"}, {"%", "％"}, {"&", "＆"}, {"'", "’"},
        {"(", "（"},  {")", "）"}, {"=", "＝"}, {"`", "‘"},  {"|", "｜"}, {"-", "－"}, {"^", "＾"},
        {"\\", "￥"}, {"~", "￣"}, {"{", "｛"}, {"@", "＠"}, {"[", "「"}, {"+", "＋"}, {"*", "＊"},
        {"}", "｝"},  {";", "；"}, {":", "："}, {"]", "」"}, {"<", "＜"}, {">", "＞"}, {"?", "？"},
        {"_", "＿"},  {"､", "、"}, {"｡", "。"}, {"ｰ", "ー"}, {"･", "・"}, {",", "，"}, {".", "．"},
        {"/", "／"},  {" ", "　"}};
    static_assert(std::size(kList) == 37);
    // A full-width partner must have lead byte 0x81 or 0x82, since the two rows of fullToHalf
    // cover no others.
    for (const auto& [half, full] : kList) {
        const Byte h = singleOf(half);
        const std::uint16_t f = codesOf(full)[0];
        t.halfToFull[h] = f;
        t.fullToHalf[(f >> 8) - 0x81][f & 0xFF] = h;
    }

    static constexpr std::pair<const char*, const char*> kFold[] = {
        {"　", " "}, {"，", ","}, {"．", "."}, {"：", ":"}, {"；", ";"}, {"？", "?"}, {"！", "!"},
        {"＾", "^"}, {"／", "/"}, {"｜", "|"}, {"‘", "'"},  {"’", "'"},  {"“", "\""}, {"”", "\""},
        {"（", "("}, {"）", ")"}, {"［", "["}, {"］", "]"}, {"｛", "{"}, {"｝", "}"}, {"＋", "+"},
        {"－", "-"}, {"＝", "="}, {"＜", "<"}, {"＞", ">"}, {"′", "'"},  {"″", "\""}, {"￥", "\\"},
        {"＄", "$"}, {"％", "%"}, {"＃", "#"}, {"＆", "&"}, {"＊", "*"}, {"＠", "@"}, {"〓", "="}};
    // Several signs may share one result, as ‘, ’ and ′ all become an apostrophe, so this table
    // has no reverse.
    for (const auto& [full, half] : kFold) {
        const std::uint16_t f = codesOf(full)[0];
        t.uniFold[(f >> 8) - 0x81][f & 0xFF] = static_cast<Byte>(half[0]);
    }
    const auto digit0 = codesOf("０")[0], upperA = codesOf("Ａ")[0], lowerA = codesOf("ａ")[0];
    for (int i = 0; i < 10; ++i)
        t.uniFold[1][(digit0 & 0xFF) + i] = static_cast<Byte>('0' + i);
    // Capital and small full-width letters both fold to the ASCII capital, in step with the
    // upper-casing of plain ASCII letters in appendToUniCase.
    for (int i = 0; i < 26; ++i) {
        t.uniFold[1][(upperA & 0xFF) + i] = static_cast<Byte>('A' + i);
        t.uniFold[1][(lowerA & 0xFF) + i] = static_cast<Byte>('A' + i);
    }
}

const Tables& tables() {
    // A function-local static is initialised once, even when threads race for the first call, and
    // is constant afterwards.
    static const Tables t = [] {
        Tables built;
        buildKana(built);
        buildSigns(built);
        return built;
    }();
    return t;
}

// The sound marks 0xDE and 0xDF lie outside this range: they are handled with the letter before
// them, and a mark without one is copied as it stands.
bool isHalfKanaOrSign(Byte b) {
    return b >= 0xA1 && b <= 0xDD;
}
bool isAsciiAlnum(Byte b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

} // namespace

std::string TrimBlanks(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        if (byteAt(s, begin) == 0x20) {
            ++begin;
        } else if (begin + 1 < s.size() && byteAt(s, begin) == 0x81 && byteAt(s, begin + 1) == 0x40) {
            begin += 2;
        } else {
            break;
        }
    }
    // The front loop has stepped over whole characters, so rest begins on a character boundary,
    // which IsTrailByte needs to count correctly.
    std::string_view rest = s.substr(begin);
    while (!rest.empty()) {
        const size_t last = rest.size() - 1;
        // The last two bytes alone don't prove a full-width blank. In 0x83 0x81 0x40 they look
        // like one, but 0x81 ends メ and 0x40 is a plain @, so nothing is cut. A true answer also
        // guarantees a byte before the last one.
        if (IsTrailByte(rest, static_cast<int>(rest.size()))) {
            if (byteAt(rest, last - 1) != 0x81 || byteAt(rest, last) != 0x40) break;
            rest.remove_suffix(2);
        } else {
            if (byteAt(rest, last) != 0x20) break;
            rest.remove_suffix(1);
        }
    }
    return std::string(rest);
}

// The index is 1-based, and one outside 1 to s.size() throws. A byte that can lead may also be a
// trail byte, so the run of such bytes right before position i decides: an odd count leaves an
// open lead. In 0x83 0x81 0x40, position 2 has one before it and is a trail byte; position 3 has
// two and is not.
bool IsTrailByte(std::string_view s, int i) {
    if (i < 1 || static_cast<size_t>(i) > s.size()) throw std::out_of_range("Illegal Index");
    size_t leads = 0;
    for (size_t k = static_cast<size_t>(i) - 1; k > 0 && isLeadByte(s[k - 1]); --k)
        ++leads;
    return leads % 2 == 1;
}

std::string ToUniCase(std::string_view s) {
    std::string out;
    appendToUniCase(out, s);
    return out;
}

// Letters, digits and many signs become single bytes while half-width kana become two-byte
// characters. What out already holds is kept. The view s must not point into out, because the
// resize may move its storage.
void appendToUniCase(std::string& out, std::string_view s) {
    const Tables& t = tables();
    // No byte becomes more than two: written through a pointer, the string cut to size at the end.
    const size_t at = out.size();
    out.resize(at + 2 * s.size());
    char* o = out.data() + at;
    const size_t n = s.size();
    for (size_t i = 0; i < n; ++i) {
        const Byte b = byteAt(s, i);
        if (b < 0x80) {
            *o++ = static_cast<char>(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
        } else if (isLeadByte(b)) {
            // A lead byte cut off at the end has no trail to look up and is kept as it is.
            if (i + 1 >= n) {
                *o++ = static_cast<char>(b);
                break;
            }
            const Byte trail = byteAt(s, i + 1);
            const Byte folded = (b == 0x81 || b == 0x82) ? t.uniFold[b - 0x81][trail] : 0;
            if (folded != 0) {
                *o++ = static_cast<char>(folded);
            } else {
                *o++ = static_cast<char>(b);
                *o++ = static_cast<char>(trail);
            }
            ++i;
        } else if (isHalfKanaOrSign(b)) {
            const Byte next = i + 1 < n ? byteAt(s, i + 1) : 0;
            std::uint16_t code = t.kanaFull[b];
            // ｳﾞ (0xB3 0xDE) gives the single character ヴ, 0x8394, while ｱﾞ gives a plain ア. The
            // mark is consumed in both cases.
            if (next == kVoiced || next == kSemiVoiced) {
                // A mark that cannot join its letter is dropped, not kept beside it.
                const std::uint16_t joined = next == kVoiced ? t.kanaVoiced[b] : t.kanaSemiVoiced[b];
                if (joined != 0) code = joined;
                ++i;
            }
            *o++ = static_cast<char>(code >> 8);
            *o++ = static_cast<char>(code & 0xFF);
        } else {
            *o++ = static_cast<char>(b);
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
}

std::string ToZenkaku(std::string_view s) {
    const Tables& t = tables();
    const Byte ka = 0xB6, to = 0xC4, ha = 0xCA, ho = 0xCE, wo = 0xA6, n = 0xDD, choon = 0xB0;
    std::string out;
    out.reserve(s.size() * 2);
    for (size_t i = 0; i < s.size(); ++i) {
        const Byte b = byteAt(s, i);
        if (isLeadByte(b)) {
            out.push_back(static_cast<char>(b));
            if (i + 1 < s.size()) out.push_back(s[++i]);
        } else if (t.halfToFull[b] != 0) {
            appendCode(out, t.halfToFull[b]);
        } else if (isAsciiAlnum(b)) {
            // JIS row 0x23 keeps digits and letters at their ASCII codes, so A (0x41) becomes
            // 0x2341 and then 0x8260.
            appendCode(out, JisToSjis(static_cast<std::uint16_t>(0x2300 + b)));
        } else if (b >= wo && b <= n && b != choon) {
            const Byte next = i + 1 < s.size() ? byteAt(s, i + 1) : 0;
            // Voiced forms join in both ranges, semi-voiced ones just from ﾊ to ﾎ. Since ｳ is in
            // neither, ｳﾞ comes out as 0x8345 0x814A here although the table holds ヴ for it.
            const bool kaToTo = b >= ka && b <= to, haToHo = b >= ha && b <= ho;
            if (next == kVoiced && (kaToTo || haToHo)) {
                appendCode(out, t.kanaVoiced[b]);
                ++i;
            } else if (next == kSemiVoiced && haToHo) {
                appendCode(out, t.kanaSemiVoiced[b]);
                ++i;
            } else {
                appendCode(out, t.kanaFull[b]);
                if (next == kVoiced || next == kSemiVoiced) {
                    // No joined form (ｳﾞ, ｶﾟ, ｱﾞ ...): keep the sign as the separate full-width mark.
                    appendCode(out, next == kVoiced ? 0x814A : 0x814B);
                    ++i;
                }
            }
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    return out;
}

// Single bytes pass through. A two-byte character that matches none of the three branches at the
// end of the loop adds nothing to the result. No character grows, so the reserved size is enough.
std::string ToHankaku(std::string_view s) {
    const Tables& t = tables();
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const Byte b = byteAt(s, i);
        if (!isLeadByte(b)) {
            out.push_back(static_cast<char>(b));
            continue;
        }
        if (i + 1 >= s.size()) {
            // A lead byte cut off at the end is not a character; keep it as it is.
            out.push_back(static_cast<char>(b));
            break;
        }
        const Byte trail = byteAt(s, ++i);
        const std::uint16_t j = SjisToJis(static_cast<std::uint16_t>((b << 8) | trail));
        const int row = j >> 8, cell = j & 0xFF;
        // Arbitrary trail bytes can yield cells outside a JIS row, and the table's slots below
        // 0x21 are empty strings.
        const bool validCell = cell >= 0x21 && cell <= 0x7E;
        // ガ, 0x834B, becomes JIS 0x252C, and slot 0x2C holds the two bytes of ｶﾞ. Hiragana stop at
        // cell 0x73, so the last three slots serve the katakana row alone.
        if (validCell && (row == 0x24 || row == 0x25) && cell < static_cast<int>(t.kanaHalf.size()) &&
            (row == 0x25 || cell <= 0x73)) {
            out += t.kanaHalf[cell];
        } else if ((b == 0x81 || b == 0x82) && t.fullToHalf[b - 0x81][trail] != 0) {
            out.push_back(static_cast<char>(t.fullToHalf[b - 0x81][trail]));
        } else if (validCell && row == 0x23) {
            out.push_back(static_cast<char>(cell));
        }
    }
    return out;
}

// Two JIS rows share one lead byte: the odd row takes the trail bytes up to 0x9E, the even row
// those from 0x9F. For 0x2422 the lead is 0x12 + 0x70 = 0x82 and the trail 0x22 + 0x7E = 0xA0,
// giving 0x82A0. The split at 0x5E makes the lead jump from 0x9F to 0xE0, over the half-width
// kana, and the one at 0x5F skips trail 0x7F. Input isn't range-checked.
std::uint16_t JisToSjis(std::uint16_t jis) {
    const int j1 = jis >> 8, j2 = jis & 0xFF;
    const int s1 = (j1 + 1) / 2 + (j1 <= 0x5E ? 0x70 : 0xB0);
    int s2;
    if (j1 % 2 == 1)
        s2 = j2 + (j2 <= 0x5F ? 0x1F : 0x20);
    else
        s2 = j2 + 0x7E;
    return static_cast<std::uint16_t>(((s1 & 0xFF) << 8) | (s2 & 0xFF));
}

// The inverse of JisToSjis for valid codes: 0x82A0 gives row pair 0x24 and, as 0xA0 is at least
// 0x9F, the even row with cell 0x22, so 0x2422.
std::uint16_t SjisToJis(std::uint16_t sjis) {
    const int s1 = sjis >> 8, s2 = sjis & 0xFF;
    const int rowPair = 2 * (s1 - (s1 <= 0x9F ? 0x70 : 0xB0));
    int j1, j2;
    if (s2 >= 0x9F) {
        j1 = rowPair;
        j2 = s2 - 0x7E;
    } else {
        j1 = rowPair - 1;
        j2 = s2 - (s2 <= 0x7E ? 0x1F : 0x20);
    }
    return static_cast<std::uint16_t>(((j1 & 0xFF) << 8) | (j2 & 0xFF));
}

namespace {

// The same arithmetic as JisToSjis on separate bytes; a change to one must be made in the other.
std::uint16_t jisToSjisCode(unsigned j1, unsigned j2) {
    const unsigned s1 = (j1 + 1) / 2 + (j1 <= 0x5E ? 0x70 : 0xB0);
    const unsigned s2 = j1 % 2 == 1 ? j2 + (j2 <= 0x5F ? 0x1F : 0x20) : j2 + 0x7E;
    return static_cast<std::uint16_t>(((s1 & 0xFF) << 8) | (s2 & 0xFF));
}

void appendJisText(std::string& out, std::string_view t) {
    const size_t at = out.size();
    // An odd length is rounded up, leaving room for the filler that completes the last pair.
    out.resize(at + t.size() + (t.size() & 1));
    char* o = out.data() + at;
    for (size_t i = 0; i < t.size(); i += 2) {
        const Byte hi = byteAt(t, i);
        // A lone last byte is paired with 0x40: 0x24 on its own becomes 0x82BE. Bytes outside the
        // JIS range go through the same sums and can come out as CR or LF, which is why
        // JisBytesToSjis looks for line ends again after converting.
        const Byte lo = i + 1 < t.size() ? byteAt(t, i + 1) : 0x40;
        const std::uint16_t code = jisToSjisCode(hi, lo);
        *o++ = static_cast<char>(code >> 8);
        *o++ = static_cast<char>(code & 0xFF);
    }
}

// JIS X 0201 katakana (ESC ( I) are the Shift-JIS half-width bytes without the top bit.
void appendKatakanaText(std::string& out, std::string_view t) {
    for (char c : t) {
        const Byte b = static_cast<Byte>(c);
        // For example 0x31 becomes 0xB1, ｱ; blanks and control bytes are below the range and stay
        // unchanged.
        out.push_back(static_cast<char>(b >= 0x21 && b <= 0x5F ? b + 0x80 : b));
    }
}

enum class JisMode { Single, Double, Katakana };

void appendRun(std::string& out, std::string_view run, JisMode mode) {
    switch (mode) {
    case JisMode::Single:
        out.append(run);
        break;
    case JisMode::Double:
        appendJisText(out, run);
        break;
    case JisMode::Katakana:
        appendKatakanaText(out, run);
        break;
    }
}

// The mode an escape sequence (the two bytes after ESC) switches to; false when unknown.
bool escapeMode(std::string_view seq, JisMode current, JisMode& mode) {
    if (seq == "$B" || seq == "$@") {
        mode = JisMode::Double;
    } else if (seq == "(B" || seq == "(J") {
        mode = JisMode::Single;
    } else if (seq == "(I") {
        mode = JisMode::Katakana;
    } else if (seq == "&@") {
        // The announcer of the 1990 revision that precedes its ESC $ B: no switch of its own.
        mode = current;
    } else {
        // The mode argument is left untouched here, and the caller keeps its own mode.
        return false;
    }
    return true;
}

} // namespace

// Takes the whole text as two-byte codes and looks for no escape sequences; the extra byte
// reserved is for the filler of an odd length.
std::string JisTextToSjis(std::string_view t) {
    std::string out;
    out.reserve(t.size() + 1);
    appendJisText(out, t);
    return out;
}

std::string JisLineToSjis(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    appendJisLineToSjis(out, line);
    return out;
}

// Each line starts in single-byte mode, whatever mode the previous one ended in. For ESC $ B 0x24
// 0x22 ESC ( B, the first run is empty, the second is converted in double mode to 0x82A0, and the
// rest is empty.
void appendJisLineToSjis(std::string& out, std::string_view line) {
    JisMode mode = JisMode::Single;
    size_t p = 0;
    // A sequence takes three bytes. The subtraction can't wrap: p moves by three just when both
    // bytes after ESC were there, otherwise by one past a byte that was found.
    while (line.size() - p >= 3) {
        const size_t esc = line.find(static_cast<char>(kEsc), p);
        if (esc == std::string_view::npos) break;
        // The run goes out before the switch, in the mode it was written in. An odd byte at its
        // end gets the filler and isn't joined to bytes after the sequence.
        appendRun(out, line.substr(p, esc - p), mode);
        JisMode next = mode;
        if (escapeMode(line.substr(esc + 1, 2), mode, next)) {
            mode = next;
            p = esc + 3;
        } else {
            // Unknown sequence: the ESC stays as an ordinary byte and the scan goes on after it.
            out.push_back(static_cast<char>(kEsc));
            p = esc + 1;
        }
    }
    appendRun(out, line.substr(p), mode);
}

// Positions are 1-based and count bytes. The result is 0 when t is empty or not found, and p
// itself when p is below 1. If p falls on a trail byte, the search effectively begins at the next
// character.
int PosFrom(std::string_view s, std::string_view t, int p) {
    if (p < 1) return p;
    if (t.empty()) return 0;
    const size_t from = static_cast<size_t>(p) - 1;
    // Without the length test the subtraction below would wrap to a huge value.
    if (from >= s.size() || t.size() > s.size()) return 0;
    const size_t last = s.size() - t.size();
    // Walk character by character from the start of s, so that a match can
    // never begin on the second byte of a double-byte character.
    size_t i = 0;
    while (i <= last) {
        if (i >= from && s[i] == t[0] && std::memcmp(s.data() + i, t.data(), t.size()) == 0)
            return static_cast<int>(i) + 1;
        // In ソ followed by a backslash (0x83 0x5C 0x5C), the step of two passes the first 0x5C, so
        // a search for the backslash gives 3, not 2.
        i += (isLeadByte(s[i]) && i + 1 < s.size()) ? 2 : 1;
    }
    return 0;
}
