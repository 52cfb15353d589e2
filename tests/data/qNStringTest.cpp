// The Shift-JIS text routines: blank trim, trail-byte test, the uniform-case
// normalisation and the width conversions, as tables of cases; the kana
// folding is checked against Unicode NFKC.
#include "data/qNString.h"
#include "platform/SjisText.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>

namespace {

std::string S(std::string_view utf8) {
    return sjisFromUtf8(utf8);
}
std::string code(std::uint16_t c) {
    return {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
}
std::string byte(int b) {
    return std::string(1, static_cast<char>(b));
}

// Shows Shift-JIS bytes readably in failure messages.
std::string shown(const std::string& sjis) {
    std::string hex;
    for (unsigned char c : sjis) {
        char buf[4];
        snprintf(buf, sizeof buf, "%02X ", c);
        hex += buf;
    }
    return sjisToQString(sjis).toStdString() + " [" + hex + "]";
}

struct Case {
    std::string in;
    std::string out;
};

void expectCases(std::string (*f)(std::string_view), const std::vector<Case>& cases) {
    for (const auto& c : cases)
        EXPECT_EQ(shown(f(c.in)), shown(c.out)) << "input " << shown(c.in);
}

TEST(TrimBlanks, RemovesOnlyBothBlanksAtBothEnds) {
    expectCases(TrimBlanks, {
                                {"", ""},
                                {S("  　 　"), ""},
                                {S(" 　番組　 "), S("番組")},
                                {S("a　b"), S("a　b")},
                                {"\tab \t", "\tab \t"},
                                // ａ then @: the final 0x81 0x40 is ａ's second byte and an @, not a blank.
                                {S("ａ@"), S("ａ@")},
                                {S("ａ@ "), S("ａ@")},
                                // 表 ends in 0x5C, ソ in 0x5C: no confusion with anything trimmed.
                                {S("表 "), S("表")},
                                {S("　　ソ"), S("ソ")},
                            });
}

TEST(IsTrailByte, CountsLeadBytesBackwards) {
    const std::string s = S("aあいａ@");
    // a(1) あ(2,3) い(4,5) ａ(6,7) @(8)
    const bool expected[] = {false, false, true, false, true, false, true, false};
    for (int i = 1; i <= static_cast<int>(s.size()); ++i)
        EXPECT_EQ(IsTrailByte(s, i), expected[i - 1]) << i;
    // A run of lead-range bytes alternates whatever the bytes are.
    const std::string run = "\x81\x81\x81\x81x";
    EXPECT_FALSE(IsTrailByte(run, 3));
    EXPECT_TRUE(IsTrailByte(run, 4));
    EXPECT_FALSE(IsTrailByte(run, 5));
}

TEST(IsTrailByte, PositionOutsideTheTextFailsWithIllegalIndex) {
    for (auto [s, i] :
         std::vector<std::pair<std::string, int>>{{"abc", 0}, {"abc", 4}, {"abc", -1}, {"", 1}}) {
        try {
            IsTrailByte(s, i);
            ADD_FAILURE() << "no error for position " << i;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "Illegal Index");
        }
    }
}

TEST(ToUniCase, Cases) {
    expectCases(ToUniCase, {
                               {S("ｶﾞｲﾄﾞ"), S("ガイド")},
                               {S("ｱﾞ"), S("ア")},
                               {S("ﾊﾟﾝ"), S("パン")},
                               {S("ｳﾞｨｰﾅｽ"), S("ヴィーナス")},
                               {S("ｶﾟ"), S("カ")},
                               {S("ａｂｃ１２３"), "ABC123"},
                               {S("＜ＴＶ＞"), "<TV>"},
                               {S("ﾞ"), byte(0xDE)},
                               {S("ｶﾞﾞ"), S("ガ") + byte(0xDE)},
                               {S("ガﾞ"), S("ガ") + byte(0xDE)},
                               {S("News 7　（再）"), "NEWS 7 (" + S("再") + ")"},
                               {S("ひらがな漢字カタカナ～"), S("ひらがな漢字カタカナ～")},
                               {S("｡｢｣､･"), S("。「」、・")},
                               // A lead byte cut off at the end stays by itself.
                               {"ab\x88", "AB\x88"},
                               {byte(0x80) + byte(0xA0) + byte(0xFD), byte(0x80) + byte(0xA0) + byte(0xFD)},
                           });
}

TEST(ToUniCase, TwoByteTableFoldsToTheGivenBytes) {
    const std::pair<std::uint16_t, char> table[] = {
        {0x8140, ' '}, {0x8143, ','},  {0x8144, '.'}, {0x8146, ':'},  {0x8147, ';'},  {0x8148, '?'},
        {0x8149, '!'}, {0x814F, '^'},  {0x815E, '/'}, {0x8162, '|'},  {0x8165, '\''}, {0x8166, '\''},
        {0x8167, '"'}, {0x8168, '"'},  {0x8169, '('}, {0x816A, ')'},  {0x816D, '['},  {0x816E, ']'},
        {0x816F, '{'}, {0x8170, '}'},  {0x817B, '+'}, {0x817C, '-'},  {0x8181, '='},  {0x8183, '<'},
        {0x8184, '>'}, {0x818C, '\''}, {0x818D, '"'}, {0x818F, '\\'}, {0x8190, '$'},  {0x8193, '%'},
        {0x8194, '#'}, {0x8195, '&'},  {0x8196, '*'}, {0x8197, '@'},  {0x81AC, '='}};
    for (auto [c, r] : table)
        EXPECT_EQ(ToUniCase(code(c)), std::string(1, r)) << std::hex << c;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ToUniCase(code(0x824F + i)), std::string(1, '0' + i));
    for (int i = 0; i < 26; ++i) {
        EXPECT_EQ(ToUniCase(code(0x8260 + i)), std::string(1, 'A' + i));
        EXPECT_EQ(ToUniCase(code(0x8281 + i)), std::string(1, 'A' + i));
        EXPECT_EQ(ToUniCase(std::string(1, 'a' + i)), std::string(1, 'A' + i));
    }
    // Everything else with these leads is left alone (a sample around the folded ones).
    for (std::uint16_t c :
         {0x8141, 0x8142, 0x8145, 0x815B, 0x8160, 0x816B, 0x818E, 0x8259, 0x825F, 0x827A, 0x829B})
        EXPECT_EQ(ToUniCase(code(c)), code(c)) << std::hex << c;
}

TEST(ToUniCase, IsIdempotent) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += byte(b);
        all += byte(0xDE);
        all += byte(b);
        all += byte(0xDF);
    }
    all += S("ａｂｃ１２３ｶﾞｲﾄﾞﾊﾟﾝ");
    const std::string once = ToUniCase(all);
    EXPECT_EQ(ToUniCase(once), once);
}

// The kana folding is the NFKC compatibility mapping wherever Shift-JIS has the
// result; the differences are the intended ones listed here.
TEST(ToUniCase, HalfWidthKanaFoldingEqualsNfkc) {
    auto nfkc = [](const std::string& sjis) {
        return sjisToQString(sjis).normalized(QString::NormalizationForm_KC);
    };
    for (int b = 0xA1; b <= 0xDD; ++b)
        EXPECT_EQ(sjisToQString(ToUniCase(byte(b))), nfkc(byte(b))) << std::hex << b;
    // Intended: a lone sound mark stays the half-width byte (NFKC makes it a combining mark,
    // which Shift-JIS cannot hold).
    for (int mark : {0xDE, 0xDF}) {
        EXPECT_EQ(ToUniCase(byte(mark)), byte(mark));
        EXPECT_EQ(nfkc(byte(mark)).size(), 1);
        EXPECT_TRUE(nfkc(byte(mark)).at(0).category() == QChar::Mark_NonSpacing);
    }
    QStringList composedOutsideSjis;
    int joined = 0;
    for (int b = 0xA1; b <= 0xDD; ++b) {
        for (int mark : {0xDE, 0xDF}) {
            const std::string pair = byte(b) + byte(mark);
            const QString ours = sjisToQString(ToUniCase(pair));
            const QString ref = nfkc(pair);
            if (ours == ref) {
                ++joined;
                continue;
            }
            // Intended: where NFKC keeps letter and combining mark apart, the mark is dropped ...
            const QChar combining(mark == 0xDE ? 0x3099 : 0x309A);
            if (ref.size() == 2 && ref.at(1) == combining) {
                EXPECT_EQ(ours, ref.left(1)) << std::hex << b;
                continue;
            }
            // ... and where NFKC joins them into a letter Shift-JIS lacks, the plain letter stays.
            EXPECT_EQ(ref.size(), 1);
            EXPECT_NE(sjisToQString(qStringToSjis(ref)), ref) << "Shift-JIS has " << ref.toStdString();
            EXPECT_EQ(ours.normalized(QString::NormalizationForm_D),
                      ref.normalized(QString::NormalizationForm_D).left(1));
            composedOutsideSjis << sjisToQString(pair);
        }
    }
    // ｳﾞ, ｶﾞ..ﾄﾞ (15), ﾊﾞ..ﾎﾞ, ﾊﾟ..ﾎﾟ (5 each) are joined exactly as NFKC joins them.
    EXPECT_EQ(joined, 26);
    EXPECT_EQ(composedOutsideSjis, QStringList({QStringLiteral("ｦﾞ"), QStringLiteral("ﾜﾞ")}));
}

TEST(ToZenkaku, Cases) {
    expectCases(ToZenkaku,
                {
                    {S("ｳﾞ"), S("ウ゛")},
                    {"abc", S("ａｂｃ")},
                    {"Z09", S("Ｚ０９")},
                    {S("ｶﾞｷﾞﾄﾞﾊﾞﾎﾟ"), S("ガギドバポ")},
                    // No semi-voiced form for the ｶ to ﾄ rows: the mark stays, as its full-width sign.
                    {S("ｶﾟﾄﾟ"), S("カ゜ト゜")},
                    {S("ｱﾞﾝﾟ"), S("ア゛ン゜")},
                    {S("ｰｦｧ"), S("ーヲァ")},
                    {S("｢｣"), S("｢｣")},
                    {S("ﾞﾟ"), S("ﾞﾟ")},
                    {S("漢字ひらがな"), S("漢字ひらがな")},
                    {"\t\r\n" + byte(0x7F) + byte(0x80) + byte(0xA0) + byte(0xFD) + byte(0xFF),
                     "\t\r\n" + byte(0x7F) + byte(0x80) + byte(0xA0) + byte(0xFD) + byte(0xFF)},
                    {"x\x88", S("ｘ") + "\x88"},
                });
}

// The half-width list and the full-width list, pair by pair, with the codes written out.
const std::pair<int, std::uint16_t> kWidthList[] = {
    {'!', 0x8149},  {'"', 0x8168},  {'#', 0x8194},  {'$', 0x8190}, {'%', 0x8193}, {'&', 0x8195},
    {'\'', 0x8166}, {'(', 0x8169},  {')', 0x816A},  {'=', 0x8181}, {'`', 0x8165}, {'|', 0x8162},
    {'-', 0x817C},  {'^', 0x814F},  {'\\', 0x818F}, {'~', 0x8150}, {'{', 0x816F}, {'@', 0x8197},
    {'[', 0x8175},  {'+', 0x817B},  {'*', 0x8196},  {'}', 0x8170}, {';', 0x8147}, {':', 0x8146},
    {']', 0x8176},  {'<', 0x8183},  {'>', 0x8184},  {'?', 0x8148}, {'_', 0x8151}, {0xA4, 0x8141},
    {0xA1, 0x8142}, {0xB0, 0x815B}, {0xA5, 0x8145}, {',', 0x8143}, {'.', 0x8144}, {'/', 0x815E},
    {' ', 0x8140}};

TEST(WidthList, ConvertsBothWays) {
    static_assert(std::size(kWidthList) == 37);
    for (auto [half, full] : kWidthList) {
        EXPECT_EQ(ToZenkaku(byte(half)), code(full)) << half;
        EXPECT_EQ(ToHankaku(code(full)), byte(half)) << std::hex << full;
    }
}

TEST(ToHankaku, Cases) {
    expectCases(ToHankaku, {
                               {S("カタカナ漢字"), S("ｶﾀｶﾅ")},
                               {S("ヲ"), S("ｵ")},
                               {S("「ａ」"), "[a]"},
                               {S("がぱガパ"), S("ｶﾞﾊﾟｶﾞﾊﾟ")},
                               {S("ぁっゃァッャ"), S("ｧｯｬｧｯｬ")},
                               {S("ゎヮゐヰゑヱをヲヴヵヶ"), S("ﾜﾜｲｲｴｴｵｵｳﾞｶｹ")},
                               {S("ＡＢ１ｚ"), "AB1z"},
                               {S("ー、。・　"), S("ｰ､｡･ ")},
                               {S("ＴＶ①～ω"), "TV"},
                               {S("abc ｶﾅ"), S("abc ｶﾅ")},
                               {"x\x88", "x\x88"},
                           });
}

// Every katakana and hiragana letter goes to the half-width letter that NFKC maps
// back to it, apart from the listed foldings.
TEST(ToHankaku, KanaAreTheNfkcInverse) {
    const QString folded = QStringLiteral("ヮヰヱヲヵヶゎゐゑを");
    for (std::uint16_t row : {0x2400, 0x2500}) {
        for (int cell = 0x21; cell <= (row == 0x2400 ? 0x73 : 0x76); ++cell) {
            const std::string k = code(JisToSjis(static_cast<std::uint16_t>(row + cell)));
            const QString letter = sjisToQString(k);
            const QString katakana =
                row == 0x2500 ? letter
                              : sjisToQString(code(JisToSjis(static_cast<std::uint16_t>(0x2500 + cell))));
            const QString back = sjisToQString(ToHankaku(k)).normalized(QString::NormalizationForm_KC);
            if (folded.contains(letter)) {
                EXPECT_NE(back, katakana) << letter.toStdString();
            } else {
                EXPECT_EQ(back, katakana) << letter.toStdString();
            }
        }
    }
}

TEST(JisCode, KnownCodes) {
    EXPECT_EQ(JisToSjis(0x2422), 0x82A0); // あ
    EXPECT_EQ(SjisToJis(0x8ABF), 0x3441); // 漢
    EXPECT_EQ(JisToSjis(0x2121), 0x8140);
    EXPECT_EQ(JisToSjis(0x7E7E), 0xEFFC);
    EXPECT_EQ(JisToSjis(0x5F21), 0xE040);
    EXPECT_EQ(JisToSjis(0x5E7E), 0x9FFC);
}

TEST(JisCode, RoundTripsAllCodes) {
    for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
        for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
            const auto jis = static_cast<std::uint16_t>(j1 << 8 | j2);
            const std::uint16_t sjis = JisToSjis(jis);
            ASSERT_TRUE(isLeadByte(static_cast<unsigned char>(sjis >> 8))) << std::hex << jis;
            const int trail = sjis & 0xFF;
            ASSERT_TRUE(trail >= 0x40 && trail <= 0xFC && trail != 0x7F) << std::hex << jis;
            ASSERT_EQ(SjisToJis(sjis), jis);
        }
    }
}

TEST(JisTextToSjis, PairsBytesAndPadsAnOddOne) {
    EXPECT_EQ(JisTextToSjis(""), "");
    EXPECT_EQ(JisTextToSjis("$\"4A"), S("あ漢"));
    EXPECT_EQ(JisTextToSjis("$\"$"), S("あ") + code(JisToSjis(0x2440)));
}

struct PosCase {
    const char* s;
    const char* t;
    int p;
    int expected;
};

TEST(PosFrom, Table) {
    const PosCase cases[] = {
        {"ABCABC", "C", 1, 3},       {"ABCABC", "C", 4, 6},   {"ABCABC", "C", 3, 3},   {"ABCABC", "C", 7, 0},
        {"ABCABC", "C", 0, 0},       {"ABCABC", "C", -2, -2}, {"ABCABC", "", 1, 0},    {"ABCABC", "BC", 2, 2},
        {"ABCABC", "ABCABCA", 1, 0}, {"", "A", 1, 0},         {"ABCABC", "CAB", 1, 3}, {"ABC", "X", 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PosFrom(c.s, c.t, c.p), c.expected) << c.s << " / " << c.t << " / " << c.p;
}

TEST(PosFrom, NeverMatchesOnTheSecondByteOfADoubleByteCharacter) {
    // ア is 0x83 0x41 and ソ is 0x83 0x5C: their second bytes are "A" and "\".
    const std::string s = sjisFromUtf8("アソA\\");
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(PosFrom(s, "A", 1), 5);
    EXPECT_EQ(PosFrom(s, "\\", 1), 6);
    EXPECT_EQ(PosFrom(s, "A", 2), 5); // starting inside ア does not make its second byte a match
    EXPECT_EQ(PosFrom(s, sjisFromUtf8("ソ"), 1), 3);
    EXPECT_EQ(PosFrom(s, sjisFromUtf8("ソ"), 4), 0);
}

// Random bytes of every kind, cut into the units the normalisation reads one at a time (a
// two-byte character, a half-width letter with the mark after it, one byte): the whole text
// normalised in one go equals its units normalised apart, appended after text already there.
TEST(ToUniCase, WholeTextEqualsItsUnitsOnRandomBytes) {
    std::mt19937 rng(2603);
    const unsigned char kinds[] = {'a',  'z',  'A',  '0',  ' ',  0x81, 0x82, 0x40, 0x4F, 0x60, 0x81, 0x9F,
                                   0xE0, 0xFC, 0xB3, 0xB6, 0xCA, 0xDE, 0xDF, 0xA1, 0xDD, 0x80, 0xFF};
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int n = static_cast<int>(rng() % 12); n > 0; --n)
            text += static_cast<char>(rng() % 3 ? kinds[rng() % std::size(kinds)] : rng() % 256);
        std::string units;
        for (size_t i = 0; i < text.size();) {
            const auto b = static_cast<unsigned char>(text[i]);
            size_t len = 1;
            if (isLeadByte(text[i]))
                len = i + 1 < text.size() ? 2 : 1;
            else if (b >= 0xA1 && b <= 0xDD && i + 1 < text.size() &&
                     (static_cast<unsigned char>(text[i + 1]) == 0xDE ||
                      static_cast<unsigned char>(text[i + 1]) == 0xDF))
                len = 2;
            units += ToUniCase(std::string_view(text).substr(i, len));
            i += len;
        }
        std::string out = "x";
        appendToUniCase(out, text);
        ASSERT_EQ(out, "x" + units) << testing::PrintToString(text);
        ASSERT_EQ(ToUniCase(text), units);
    }
}

// The pairs of a JIS text are each the code arithmetic of their two bytes, whatever the bytes.
TEST(JisTextToSjis, EveryPairIsTheCodeArithmeticOnRandomBytes) {
    std::mt19937 rng(2605);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int n = static_cast<int>(rng() % 9); n > 0; --n)
            text += static_cast<char>(rng() % 256);
        std::string expected;
        for (size_t i = 0; i < text.size(); i += 2) {
            const auto hi = static_cast<unsigned char>(text[i]);
            const auto lo = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0x40;
            const std::uint16_t code = JisToSjis(static_cast<std::uint16_t>((hi << 8) | lo));
            expected += static_cast<char>(code >> 8);
            expected += static_cast<char>(code & 0xFF);
        }
        ASSERT_EQ(JisTextToSjis(text), expected) << testing::PrintToString(text);
    }
}

} // namespace
