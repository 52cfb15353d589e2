// The day span of a download run, its progress figures and label texts.
#include "download/DownloadSpan.h"

#include "platform/DateTime.h"
#include "tests/support/Dates.h"

#include <gtest/gtest.h>

namespace {} // namespace

TEST(DownloadSpan, RunsFromTheSaturdayBeforeTodayOverTheWeeks) {
    struct Case {
        double now;
        int weeks;
        double first, last;
        int days;
    };
    const Case cases[] = {
        // Wednesday 2026-12-16 at 23:00: from Saturday the 12th to Saturday the 26th.
        {date(2026, 12, 16) + 23.0 / 24, 2, date(2026, 12, 12), date(2026, 12, 26), 15},
        // A Saturday starts a full week back.
        {date(2026, 12, 19), 2, date(2026, 12, 12), date(2026, 12, 26), 15},
        // A Sunday: the day before.
        {date(2026, 12, 20) + 0.5, 1, date(2026, 12, 19), date(2026, 12, 26), 8},
        // Across a year's end and a leap day.
        {date(2028, 2, 29), 3, date(2028, 2, 26), date(2028, 3, 18), 22},
        {date(2027, 1, 1), 0, date(2026, 12, 26), date(2026, 12, 26), 1},
    };
    for (const Case& c : cases) {
        const DaySpan s = downloadDaySpan(c.now, c.weeks);
        EXPECT_EQ(s.first, c.first) << dt::formatYmdHn(c.now);
        EXPECT_EQ(s.last, c.last) << dt::formatYmdHn(c.now);
        EXPECT_EQ(s.days(), c.days) << dt::formatYmdHn(c.now);
        EXPECT_EQ(dt::dayOfWeek(s.first), 7);
    }
    EXPECT_EQ(downloadDaySpan(date(2026, 12, 16), -1).days(), 0);
}

TEST(DownloadSpan, ProgressIsTheTruncatedShareOfDaysAndBands) {
    const DaySpan s{date(2026, 12, 12), date(2026, 12, 26)}; // 15 days: divisor 16
    struct Case {
        int dayOffset, band, percent;
    };
    const Case cases[] = {
        {0, 0, 6},    // 1/16 = 6.25
        {0, 8, 12},   // 2/16 = 12.5
        {0, 4, 9},    // 1.5/16 = 9.375
        {7, 3, 52},   // 8.375/16 = 52.34
        {14, 0, 93},  // 15/16 = 93.75
        {14, 8, 100}, // 16/16
        {3, 2, 26},   // 4.25/16 = 26.5625
    };
    for (const Case& c : cases)
        EXPECT_EQ(downloadProgress(s, s.first + c.dayOffset, c.band), c.percent)
            << c.dayOffset << "/" << c.band;
    // 0.1 steps that a double product would land just below a whole number.
    const DaySpan three{date(2026, 12, 12), date(2026, 12, 19)}; // divisor 9
    EXPECT_EQ(downloadProgress(three, three.first + 8, 0), 100);
}

TEST(DownloadSpan, LabelsNameTheAreaAndTheDay) {
    const double d = date(2027, 4, 15);
    EXPECT_EQ(downloadDayLabel(12, d, DownloadStage::Fetch),
              QStringLiteral("東京  04月15日をダウンロード中..."));
    EXPECT_EQ(downloadDayLabel(0, date(2027, 1, 3), DownloadStage::Read),
              QStringLiteral("北海道  01月03日を読み込み中"));
    EXPECT_EQ(downloadDayLabel(46, date(2027, 12, 31), DownloadStage::Analyse),
              QStringLiteral("沖縄  12月31日を解析中"));
}
