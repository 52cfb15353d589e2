#include "platform/SjisText.h"

#include <gtest/gtest.h>

namespace {

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b)
        s += static_cast<char>(c);
    return s;
}

} // namespace

TEST(SjisText, UsesTheWindowsCodePage) {
    // 0x8160 is the wave dash as Windows has it, 0x817C the full-width minus, 0x8740 the circled one.
    EXPECT_EQ(sjisToQString(std::string("\x81\x60\x81\x7c\x87\x40")),
              QString::fromUtf16(u"\uFF5E\uFF0D\u2460"));
    EXPECT_EQ(qStringToSjis(QString::fromUtf16(u"\uFF5E")), std::string("\x81\x60"));
    EXPECT_EQ(sjisFromUtf8("深夜"), std::string("\x90\x5b\x96\xe9"));
}

// Regression: the JIS forms an input method types were written as the broken pair FC FC.
TEST(SjisText, InputMethodFormsLandOnTheBytesOfCp932sOwnSigns) {
    struct Case {
        char16_t typed;
        int lead, trail;
    } cases[] = {
        {u'\u301C', 0x81, 0x60}, // 〜 wave dash
        {u'\u2212', 0x81, 0x7C}, // − minus sign
        {u'\u2016', 0x81, 0x61}, // ‖ double vertical line
        {u'\u2014', 0x81, 0x5C}, // — em dash
        {u'\u00A2', 0x81, 0x91}, // ¢
        {u'\u00A3', 0x81, 0x92}, // £
        {u'\u00AC', 0x81, 0xCA}, // ¬
    };
    for (const Case& c : cases) {
        const std::string b = bytes({c.lead, c.trail});
        EXPECT_EQ(qStringToSjis(QString(QChar(c.typed))), b) << std::hex << int(c.typed);
        // The bytes are CP932's own sign, which encodes back to themselves.
        const QString cp932 = sjisToQString(b);
        EXPECT_NE(cp932, QString(QChar(c.typed)));
        EXPECT_EQ(qStringToSjis(cp932), b) << std::hex << int(c.typed);
    }
    EXPECT_EQ(qStringToSjis(QStringLiteral("ドラマ〜春")), sjisFromUtf8("ドラマ～春"));
}

// Regression: an emoji on the programme card was saved as FC FC without a word.
TEST(SjisText, CharactersWithoutACodeGetOneReadableStandInAndCp932RowsRoundTrip) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"番組😀Ⅻ", "番組□XII"},     // CP932 has neither; Ⅻ reads as its decomposition
        {"Ⅹ㍉①㈱∵≒ⅰ", "Ⅹ㍉①㈱∵≒ⅰ"}, // NEC and IBM rows round-trip
        {"Café", "Cafe"},           // the accent dropped, the letter kept
        {"♥™", "♪TM"},
        {"a\xF0\x9F\x98\x80\xF0\x9F\x98\x80z", "a□□z"}, // one stand-in per character
    };
    for (const Case& c : cases) {
        const std::string out = qStringToSjis(QString::fromUtf8(c.in));
        EXPECT_EQ(sjisToQString(out), QString::fromUtf8(c.out)) << c.in;
        EXPECT_EQ(out.find("\xFC\xFC"), std::string::npos) << c.in;
    }
    // NEC row 13 ends its numerals at Ⅹ (87 5D); 87 5F is ㍉.
    EXPECT_EQ(qStringToSjis(QStringLiteral("Ⅹ㍉")), bytes({0x87, 0x5D, 0x87, 0x5F}));
    EXPECT_EQ(sjisStandIn(U'\U0001F600'), QString(QChar(kSjisUnknownStandIn)));
    EXPECT_EQ(qStringToSjis(QString(QChar(kSjisUnknownStandIn))), bytes({0x81, 0xA0}));
    // A lone surrogate is no character either.
    EXPECT_EQ(sjisToQString(qStringToSjis(QString(QChar(0xD83D)) + QLatin1Char('x'))), QStringLiteral("□x"));
    EXPECT_TRUE(sjisEncodable(QStringLiteral("ＮＨＫ①")));
    EXPECT_FALSE(sjisEncodable(QStringLiteral("〜")));
}
