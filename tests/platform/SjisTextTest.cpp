#include "platform/SjisText.h"

#include <gtest/gtest.h>

TEST(SjisText, UsesTheWindowsCodePage) {
    // 0x8160 is the wave dash as Windows has it, 0x817C the full-width minus, 0x8740 the circled one.
    EXPECT_EQ(sjisToQString(std::string("\x81\x60\x81\x7c\x87\x40")),
              QString::fromUtf16(u"\uFF5E\uFF0D\u2460"));
    EXPECT_EQ(qStringToSjis(QString::fromUtf16(u"\uFF5E")), std::string("\x81\x60"));
    EXPECT_EQ(sjisFromUtf8("深夜"), std::string("\x90\x5b\x96\xe9"));
}
