/*
 * Checks date and time values held as doubles, whole days since 30 December 1899 plus a fraction
 * for the time of day, as they are encoded, cut into minutes, parsed and formatted.
 */
#include "platform/DateTime.h"

#include <gtest/gtest.h>

TEST(DateTime, EncodesTheEpochAndKnownDays) {
    double d = -1;
    ASSERT_TRUE(dt::tryEncodeDate(1899, 12, 30, d));
    EXPECT_EQ(d, 0.0);
    ASSERT_TRUE(dt::tryEncodeDate(2000, 1, 1, d));
    EXPECT_EQ(d, 36526.0);
    EXPECT_FALSE(dt::tryEncodeDate(2026, 2, 29, d));
    EXPECT_TRUE(dt::tryEncodeDate(2028, 2, 29, d));
}

TEST(DateTime, MinutesNeverFallJustShort) {
    double day = 0;
    dt::tryEncodeDate(2026, 12, 20, day);
    // 21:54 is 1314/1440 = 0.9125 of a day, which binary cannot hold exactly; plain truncation
    // could give 1313 minutes and a difference of 53.
    double a = day + dt::encodeTime(21, 0), b = day + dt::encodeTime(21, 54);
    EXPECT_EQ(dt::wholeMinutes(b) - dt::wholeMinutes(a), 54);
    EXPECT_EQ(dt::formatYmdHn(b), "2026/12/20 21:54");
}

TEST(DateTime, FormatsAndParsesTheDayFilePattern) {
    double t = 0;
    ASSERT_TRUE(dt::parseYmdHn("2000/04/15 05:30", t));
    EXPECT_EQ(dt::formatYmdHn(t), "2000/04/15 05:30");
    EXPECT_EQ(dt::formatMmdd(t), "0415");
    // Days count from Sunday = 1.
    EXPECT_EQ(dt::dayOfWeek(t), 7); // a Saturday
    // The pattern is strict: two-digit hours, slashes, existing dates, hours below 24 and nothing
    // after the minutes.
    for (const char* bad : {"", "2000/04/15 5:30", "2000-04-15 05:30", "2000/02/30 05:30", "2000/04/15 24:00",
                            "2000/04/15 05:30x"})
        EXPECT_FALSE(dt::parseYmdHn(bad, t)) << bad;
}

TEST(DateTime, JapaneseForms) {
    double t = 0;
    dt::tryEncodeDate(2000, 12, 5, t);
    EXPECT_EQ(dt::longDateJa(t), QStringLiteral("2000年12月5日"));
    EXPECT_EQ(dt::shortDateJa(t), QStringLiteral("2000/12/05"));
    EXPECT_EQ(dt::weekdayShortJa(t), QStringLiteral("火"));
    EXPECT_EQ(dt::longTimeJa(t + dt::encodeTime(21, 0)), QStringLiteral("21:00:00"));
}

// Evaluated during static initialisation: the epoch must already be valid then.
static const std::string kStaticFormatted = dt::formatYmdHn(36526.5);

TEST(DateTime, UsableDuringStaticInitialisation) {
    // The fraction .5 is noon.
    EXPECT_EQ(kStaticFormatted, "2000/01/01 12:00");
}
