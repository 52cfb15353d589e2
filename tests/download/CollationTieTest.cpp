// Two stations whose names collate equal but differ ("ＴＢＳ" and "TBS") keep
// their own programmes together through the analysis of a day, so every end
// time is the next start of the same station.
#include "download/ListingConvert.h"
#include "platform/SjisText.h"

#include <gtest/gtest.h>

namespace {

// Regression: the analysis sort interleaved the two stations by their running
// numbers, and their end times then fell back to their own starts.
TEST(DayAnalysis, StationsThatCollateEqualKeepTheirEndTimes) {
    const std::string wide = sjisFromUtf8("ＴＢＳ"), narrow = "TBS";
    std::string raw;
    const char* const starts[] = {"20:00", "20:30", "21:00", "21:30", "22:00", "22:30"};
    for (int i = 0; i < 6; ++i)
        raw += (i % 2 ? narrow : wide) + ",2026/04/15 " + starts[i] + ",," + "P" + std::to_string(i) +
               ",,00000" + std::to_string(i) + "\r\n";
    DayAnalysis day(raw);
    ASSERT_TRUE(day.sort(1, 6));
    day.removeDuplicates();
    day.fillEndTimes(nullptr, QString(), 46127);
    ASSERT_TRUE(day.sort(2, 1));
    const std::string text = day.text();
    // The analysis writes every field quoted.
    for (const char* want : {"\"2026/04/15 20:00\",\"2026/04/15 21:00\",\"P0\"",
                             "\"2026/04/15 20:30\",\"2026/04/15 21:30\",\"P1\"",
                             "\"2026/04/15 21:00\",\"2026/04/15 22:00\",\"P2\"",
                             "\"2026/04/15 21:30\",\"2026/04/15 22:30\",\"P3\""})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << sjisToQString(text).toStdString();
}

} // namespace
