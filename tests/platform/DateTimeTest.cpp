/*
 * Checks the date functions, which hold a moment as a double: whole days since 1899-12-30 plus the
 * fraction of the day gone by. The first tests take such values through encoding, formatting and
 * parsing. The JapanTime tests then compare them with Qt's instants while a MachineZone is in
 * scope, so that a result leaning on the machine's own zone would show. Most cases use fixed
 * dates; the clock test brackets its readings between two readings of the current time.
 */
#include "platform/DateTime.h"

#include "platform/Clock.h"
#include "tests/support/MachineZone.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

TEST(DateTime, EncodesTheEpochAndKnownDays) {
    // Starts away from 0, so the 0.0 expected for 1899-12-30 must have been written by the call.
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
    // 21:54 is 1314/1440 = 0.9125 of a day, which binary cannot hold exactly; added to day 46376
    // it may land just below the minute, and plain truncation would then give 53 instead of 54.
    double a = day + dt::encodeTime(21, 0), b = day + dt::encodeTime(21, 54);
    EXPECT_EQ(dt::wholeMinutes(b) - dt::wholeMinutes(a), 54);
    EXPECT_EQ(dt::formatYmdHn(b), "2026/12/20 21:54");
}

TEST(DateTime, FormatsAndParsesTheDayFilePattern) {
    double t = 0;
    ASSERT_TRUE(dt::parseYmdHn("2000/04/15 05:30", t));
    EXPECT_EQ(dt::formatYmdHn(t), "2000/04/15 05:30");
    EXPECT_EQ(dt::formatMmdd(t), "0415");
    EXPECT_EQ(dt::dayOfWeek(t), 7); // a Saturday
    // The pattern must match in full: fixed widths, slashes, a real calendar day, an hour below 24
    // and nothing after the minutes.
    for (const char* bad : {"", "2000/04/15 5:30", "2000-04-15 05:30", "2000/02/30 05:30", "2000/04/15 24:00",
                            "2000/04/15 05:30x"})
        EXPECT_FALSE(dt::parseYmdHn(bad, t)) << bad;
}

TEST(DateTime, JapaneseForms) {
    double t = 0;
    // The one-digit day tells the forms apart: the long one drops the leading zero, the short one
    // keeps it.
    dt::tryEncodeDate(2000, 12, 5, t);
    EXPECT_EQ(dt::longDateJa(t), QStringLiteral("2000年12月5日"));
    EXPECT_EQ(dt::shortDateJa(t), QStringLiteral("2000/12/05"));
    EXPECT_EQ(dt::weekdayShortJa(t), QStringLiteral("火"));
    EXPECT_EQ(dt::longTimeJa(t + dt::encodeTime(21, 0)), QStringLiteral("21:00:00"));
}

// Evaluated during static initialisation: the epoch must already be valid then.
static const std::string kStaticFormatted = dt::formatYmdHn(36526.5);

TEST(DateTime, UsableDuringStaticInitialisation) {
    EXPECT_EQ(kStaticFormatted, "2000/01/01 12:00");
}

namespace {
// Days since 1899-12-30 of a Unix time plus an offset, by plain arithmetic.
double daysAt(qint64 unixSeconds, int offsetSeconds) {
    // 25569 is the day number of 1970-01-01, where Unix time starts.
    return 25569.0 + static_cast<double>(unixSeconds + offsetSeconds) / 86400.0;
}
} // namespace

TEST(JapanTime, TheSystemClockReadsJapansTimeAndTheMachinesOwnSeparately) {
    for (const char* zone : kMachineZones) {
        const MachineZone machine(zone);
        SystemClock clock;
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const double japan = clock.now();
        const double own = clock.machineNow();
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        // 1e-6 of a day is about 0.09 s and absorbs rounding. The upper bound adds a whole second
        // because the bracketing readings drop their fractions.
        EXPECT_GE(japan, daysAt(before, 9 * 3600) - 1e-6) << zone;
        EXPECT_LE(japan, daysAt(after + 1, 9 * 3600)) << zone;
        // The offset is looked up for this very moment, so summer time in the zone is counted.
        const int ownOffset =
            QTimeZone(zone).offsetFromUtc(QDateTime::fromSecsSinceEpoch(before, QTimeZone::utc()));
        EXPECT_GE(own, daysAt(before, ownOffset) - 1e-6) << zone;
        EXPECT_LE(own, daysAt(after + 1, ownOffset)) << zone;
    }
}

TEST(JapanTime, InstantsAndJapansWallClockTimeConvertBothWaysUnderEveryZone) {
    struct Case {
        dt::Parts japan;
        QDateTime utc;
    } cases[] = {
        {{2027, 4, 15, 21, 0}, QDateTime(QDate(2027, 4, 15), QTime(12, 0), QTimeZone::utc())},
        {{2027, 1, 1, 0, 0}, QDateTime(QDate(2026, 12, 31), QTime(15, 0), QTimeZone::utc())},
        // Inside the hour New York skips and the one it repeats: nothing of Japan's is missing or doubled.
        {{2027, 3, 14, 2, 30}, QDateTime(QDate(2027, 3, 13), QTime(17, 30), QTimeZone::utc())},
        {{2027, 3, 14, 16, 30}, QDateTime(QDate(2027, 3, 14), QTime(7, 30), QTimeZone::utc())},
        {{2027, 11, 7, 1, 30}, QDateTime(QDate(2027, 11, 6), QTime(16, 30), QTimeZone::utc())},
        {{2027, 11, 7, 15, 30}, QDateTime(QDate(2027, 11, 7), QTime(6, 30), QTimeZone::utc())},
    };
    for (const char* zone : kMachineZones) {
        const MachineZone machine(zone);
        for (const Case& c : cases) {
            const double t = dt::encode(c.japan);
            const QDateTime instant = dt::toInstantJapan(t);
            EXPECT_EQ(instant.toSecsSinceEpoch(), c.utc.toSecsSinceEpoch())
                << dt::formatYmdHn(t) << " " << zone;
            // Compared as text to the minute, so a difference in the last bits of the doubles does
            // not matter.
            EXPECT_EQ(dt::formatYmdHn(dt::fromInstantJapan(c.utc)), dt::formatYmdHn(t)) << zone;
            // Given in the machine's own zone, the same instant reads the same in Japan.
            EXPECT_EQ(dt::formatYmdHn(dt::fromInstantJapan(c.utc.toLocalTime())), dt::formatYmdHn(t)) << zone;
            EXPECT_EQ(dt::japanOffsetSeconds(c.utc.toSecsSinceEpoch()), 9 * 3600) << zone;
        }
    }
    EXPECT_EQ(dt::japanZone().id(), QByteArray("Asia/Tokyo")) << "the system's zone database is there";
}

TEST(JapanTime, PickerDatesAreCalendarDatesWithoutAZone) {
    // Santiago skips midnight at its spring change: a date's midnight in the machine's zone
    // is then 01:00, which would move a listing day by an hour.
    const MachineZone machine("America/Santiago");
    const QDate skipped(2026, 9, 6);
    EXPECT_EQ(dt::formatYmdHn(dt::fromDate(skipped)), "2026/09/06 00:00");
    // 0.99 of a day is 23:45:36, which must still belong to the same date.
    EXPECT_EQ(dt::toDate(dt::fromDate(skipped) + 0.99), skipped);
}
