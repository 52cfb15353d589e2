// The JIS line conversion: the escape cases as a table, then every JIS X 0208
// code against the reference converters nkf and iconv run as processes.
#include "data/qNString.h"
#include "platform/SjisText.h"

#include <QProcess>
#include <QStringEncoder>
#include <gtest/gtest.h>

namespace {

const std::string kEsc = "\x1b";
const std::string kToJis = kEsc + "$B";
const std::string kToAscii = kEsc + "(B";

std::string S(std::string_view utf8) {
    return sjisFromUtf8(utf8);
}
std::string code(std::uint16_t c) {
    return {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
}

// ISO-2022-JP bytes of a UTF-8 text, from Qt's encoder, independent of the code under test.
std::string jis(std::string_view utf8) {
    QStringEncoder encoder("ISO-2022-JP");
    const QByteArray b = encoder.encode(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// Runs a reference converter with `input` on its standard input.
std::string runTool(const QString& program, const QStringList& args, const std::string& input) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        ADD_FAILURE() << program.toStdString() << " does not start";
        return {};
    }
    p.write(input.data(), static_cast<qint64>(input.size()));
    p.closeWriteChannel();
    p.waitForFinished(60000);
    const QByteArray out = p.readAllStandardOutput();
    return std::string(out.constData(), static_cast<size_t>(out.size()));
}

std::vector<std::string> splitLf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

TEST(JisLineToSjis, EscapeCases) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"two-byte run then ASCII", kToJis + "$\"" + kToAscii + "x", S("あx")},
        {"no escape at all", "<TD>abc</TD>", "<TD>abc</TD>"},
        {"empty", "", ""},
        {"Qt's encoding of mixed text", jis("NHK総合 ニュース7"), S("NHK総合 ニュース7")},
        {"run left open at the end", kToJis + "$\"$$", S("あい")},
        {"odd run padded with 0x40", kToJis + "$" + kToAscii, code(JisToSjis(0x2440))},
        // A repeated ESC $ B inside a run does not leak raw JIS bytes.
        {"repeated ESC $ B", kToJis + "$\"" + kToJis + "$$" + kToAscii, S("あい")},
        {"repeated ESC ( B", "a" + kToAscii + "b" + kToAscii, "ab"},
        {"1978 set and JIS Roman", kEsc + "$@" + "4A" + kEsc + "(J" + "x", S("漢x")},
        {"JIS X 0201 katakana", kEsc + "(I" + "6^" + kToAscii + "!", S("ｶﾞ!")},
        {"1990 announcer", kEsc + "&@" + kToJis + "4A" + kToAscii, S("漢")},
        // Unknown sequences: the ESC stays an ordinary byte and the scan goes on.
        {"unknown escape, single-byte", "a" + kEsc + "(Db", "a" + kEsc + "(Db"},
        {"unknown escape inside a run", kToJis + "$\"" + kEsc + "$\"" + kToAscii,
         S("あ") + kEsc + code(JisToSjis(0x2422))},
        {"ESC as the last byte", "ab" + kEsc, "ab" + kEsc},
        {"ESC with one byte after it", "ab" + kEsc + "$", "ab" + kEsc + "$"},
        {"run ending in a lone ESC", kToJis + "$\"" + kEsc, S("あ") + kEsc},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JisLineToSjis(c.in), c.out) << c.name;
}

// Which cells of each row of JIS X 0208 hold a character (1-based row and cell).
bool isJisX0208(int row, int cell) {
    auto in = [cell](std::initializer_list<std::pair<int, int>> spans) {
        for (auto [a, b] : spans)
            if (cell >= a && cell <= b) return true;
        return false;
    };
    switch (row) {
    case 1:
        return true;
    case 2:
        return in({{1, 14}, {26, 33}, {42, 48}, {60, 74}, {82, 89}, {94, 94}});
    case 3:
        return in({{16, 25}, {33, 58}, {65, 90}});
    case 4:
        return cell <= 83;
    case 5:
        return cell <= 86;
    case 6:
        return in({{1, 24}, {33, 56}});
    case 7:
        return in({{1, 33}, {49, 81}});
    case 8:
        return cell <= 32;
    case 47:
        return cell <= 51;
    case 84:
        return cell <= 6;
    default:
        return (row >= 16 && row <= 46) || (row >= 48 && row <= 83);
    }
}

std::uint16_t jisOf(int row, int cell) {
    return static_cast<std::uint16_t>((row + 0x20) << 8 | (cell + 0x20));
}

// One line per code, each a complete ESC $ B ... ESC ( B run.
std::string linePerCode(const std::vector<std::uint16_t>& codes) {
    std::string text;
    for (std::uint16_t c : codes)
        text += kToJis + code(c) + kToAscii + "\n";
    return text;
}

std::vector<std::uint16_t> allCodes(bool onlyCharacters) {
    std::vector<std::uint16_t> codes;
    for (int row = 1; row <= 94; ++row)
        for (int cell = 1; cell <= 94; ++cell)
            if (!onlyCharacters || isJisX0208(row, cell)) codes.push_back(jisOf(row, cell));
    return codes;
}

// nkf writes the NEC-selected IBM extensions (JIS rows 0x79-0x7C, which JIS X 0208
// leaves empty; Shift-JIS 0xED40-0xEEFC) as the IBM extension codes 0xFA40-0xFC4B:
// the same characters under other codes. That is the only difference.
TEST(JisPeers, JisToSjisOfAllCodesAgreesWithNkf) {
    const auto codes = allCodes(false);
    ASSERT_EQ(codes.size(), 94u * 94u);
    const auto nkf = splitLf(runTool(QStringLiteral("nkf"), {QStringLiteral("-s")}, linePerCode(codes)));
    ASSERT_EQ(nkf.size(), codes.size());
    int differences = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
        const std::string ours = code(JisToSjis(codes[i]));
        EXPECT_EQ(JisLineToSjis(kToJis + code(codes[i]) + kToAscii), ours);
        if (nkf[i] == ours) continue;
        ++differences;
        const int row = codes[i] >> 8;
        EXPECT_TRUE(row >= 0x79 && row <= 0x7C) << std::hex << codes[i];
        const QString ch = sjisToQString(ours);
        EXPECT_EQ(ch, sjisToQString(nkf[i])) << std::hex << codes[i];
        EXPECT_NE(ch, QString(QChar::ReplacementCharacter));
    }
    EXPECT_EQ(differences, 374);
}

TEST(JisPeers, SjisToJisOfAllCodesAgreesWithNkf) {
    const auto codes = allCodes(false);
    std::string sjis;
    for (std::uint16_t c : codes)
        sjis += code(JisToSjis(c)) + "\n";
    const auto nkf =
        splitLf(runTool(QStringLiteral("nkf"), {QStringLiteral("-S"), QStringLiteral("-j")}, sjis));
    ASSERT_EQ(nkf.size(), codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        const std::uint16_t back = SjisToJis(JisToSjis(codes[i]));
        ASSERT_EQ(kToJis + code(back) + kToAscii, nkf[i]) << std::hex << codes[i];
    }
}

// A page-like file with every JIS X 0208 character, row by row between ASCII text,
// converted line by line: the same bytes as nkf -s.
TEST(JisPeers, EveryCharacterLineByLineAgreesWithNkf) {
    const auto codes = allCodes(true);
    ASSERT_EQ(codes.size(), 6879u);
    std::string file;
    int lastRow = -1;
    for (std::uint16_t c : codes) {
        if ((c >> 8) != lastRow) {
            if (lastRow >= 0) file += kToAscii + "</td>\n";
            lastRow = c >> 8;
            file += "<td>row " + std::to_string(lastRow - 0x20) + " " + kToJis;
        }
        file += code(c);
    }
    file += kToAscii + "</td>\n";
    std::string ours;
    for (const auto& line : splitLf(file))
        ours += JisLineToSjis(line) + "\n";
    EXPECT_TRUE(ours == runTool(QStringLiteral("nkf"), {QStringLiteral("-s")}, file));
}

// iconv defines exactly the JIS X 0208 characters (the test's own table) and gives
// the same Shift-JIS bytes for each.
TEST(JisPeers, EveryCharacterAgreesWithIconv) {
    const auto codes = allCodes(false);
    const auto iconv =
        splitLf(runTool(QStringLiteral("iconv"),
                        {QStringLiteral("-c"), QStringLiteral("-f"), QStringLiteral("ISO-2022-JP"),
                         QStringLiteral("-t"), QStringLiteral("SHIFT_JIS")},
                        linePerCode(codes)));
    ASSERT_EQ(iconv.size(), codes.size());
    int defined = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
        const int row = (codes[i] >> 8) - 0x20, cell = (codes[i] & 0xFF) - 0x20;
        EXPECT_EQ(!iconv[i].empty(), isJisX0208(row, cell)) << row << "-" << cell;
        if (iconv[i].empty()) continue;
        ++defined;
        EXPECT_EQ(JisLineToSjis(kToJis + code(codes[i]) + kToAscii), iconv[i]) << row << "-" << cell;
    }
    EXPECT_EQ(defined, 6879);
}

} // namespace
