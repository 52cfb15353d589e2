// The listing logic without the window: reference time, listing day, merge,
// filter, status rule, periodic marks and the time columns.
#include "view/Listing.h"

#include "data/qNString.h"
#include "platform/DateTime.h"
#include "platform/SjisText.h"

#include <gtest/gtest.h>
#include <random>

using namespace listing;

namespace {

// The last part is fixed at 0, so a test that needs a fraction of a second adds dt::encodeTime(0,
// 0, 0, 400) to the result.
double at(int y, int mo, int d, int h, int mi, int s = 0) {
    return dt::encode(dt::Parts{y, mo, d, h, mi, s, 0});
}

// Station, title and detail are held as Shift_JIS bytes, so the UTF-8 literals are converted here.
// Title and detail may be left out because the merge tests turn on the station and the start
// alone.
TPlumorale row(const char* station, double s, double e, const char* title = "", const char* detail = "") {
    return TPlumorale{sjisFromUtf8(station), s, e, sjisFromUtf8(title), sjisFromUtf8(detail)};
}

} // namespace

// Item 0 takes the clock. Item n from 1 on gives the picker's date at n - 1 hours, running past
// midnight: item 26 is 15 April plus 25 hours, 16 April 01:00. The listing day changes at 02:00,
// so that time still belongs to 15 April, while item 27 at 02:00 already belongs to 16 April.
TEST(ListingTime, ReferenceTimeAndListingDay) {
    // The picker carries a time of day so that a reference time which failed to drop it would
    // show: item 1 must give 00:00, not 09:12.
    const double picker = at(2026, 4, 15, 9, 12);
    const double now = at(2026, 4, 16, 1, 30);
    struct Case {
        int item;
        double reference;
        double day;
    } cases[] = {
        {0, now, at(2026, 4, 15, 0, 0)},                     // 01:30 belongs to the day before
        {1, at(2026, 4, 15, 0, 0), at(2026, 4, 14, 0, 0)},   // 0時
        {2, at(2026, 4, 15, 1, 0), at(2026, 4, 14, 0, 0)},   // 1時
        {3, at(2026, 4, 15, 2, 0), at(2026, 4, 15, 0, 0)},   // 2時
        {24, at(2026, 4, 15, 23, 0), at(2026, 4, 15, 0, 0)}, // 23時
        {25, at(2026, 4, 16, 0, 0), at(2026, 4, 15, 0, 0)},  // 24時
        {26, at(2026, 4, 16, 1, 0), at(2026, 4, 15, 0, 0)},  // 25時
        {27, at(2026, 4, 16, 2, 0), at(2026, 4, 16, 0, 0)},  // 26時
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const double t = referenceTime(c.item, now, picker);
        // The times are compared as text to the minute, which keeps the last bits of a double out
        // of the result.
        EXPECT_EQ(dt::formatYmdHn(t), dt::formatYmdHn(c.reference));
        EXPECT_EQ(dt::formatYmdHn(listingDay(t)), dt::formatYmdHn(c.day));
    }
    // The two sides of the boundary: exactly 02:00 opens the new listing day, one second earlier
    // still counts to the old one.
    EXPECT_EQ(dt::formatYmdHn(listingDay(at(2026, 4, 16, 2, 0))), "2026/04/16 00:00");
    EXPECT_EQ(dt::formatYmdHn(listingDay(at(2026, 4, 16, 1, 59, 59))), "2026/04/15 00:00");
}

// One of the five next-day lines is dropped, so 3 + 4 = 7 lines remain. The merge appends in the
// order of the next day and doesn't sort: the 00:00 line ends up at index 3, behind the day's own
// 00:30 lines.
TEST(ListingMerge, DropsOnlyRepeatsOfTheListingDay) {
    const double a = at(2026, 4, 16, 0, 30), b = at(2026, 4, 16, 1, 0), c = at(2026, 4, 16, 5, 0);
    std::vector<TPlumorale> day{row("NHK", at(2026, 4, 15, 23, 0), a), row("NHK", a, b), row("TBS", a, b)};
    const std::vector<TPlumorale> next{
        row("NHK", at(2026, 4, 16, 0, 0), a), // earlier than the last line, not a repeat: appended
        row("　NHK ", a, b),                  // same start and station after the trim: dropped
        row("ABC", a, b),                     // same start, other station: appended
        row("NHK", c, c),                     // later than the last line: appended
        row("NHK", c, c),                     // repeats a line appended by this merge: kept
    };
    mergeNextDay(day, next);
    // An ASSERT, because the checks below index up to 6.
    ASSERT_EQ(day.size(), 7u);
    EXPECT_EQ(day[3].StartTime, at(2026, 4, 16, 0, 0));
    EXPECT_EQ(day[4].Station, "ABC");
    EXPECT_EQ(day[5].StartTime, c);
    EXPECT_EQ(day[6].StartTime, c);
}

// The merge as a look back over the day from its end for every next-day line.
std::vector<TPlumorale> mergedByLookingBack(std::vector<TPlumorale> day,
                                            const std::vector<TPlumorale>& next) {
    // The size is taken before anything is appended, so lines pushed by this loop are never
    // compared and repeats within the next day stay.
    const size_t n = day.size();
    const long long last = n > 0 ? dt::wholeMinutes(day[n - 1].StartTime) : 0;
    for (const TPlumorale& line : next) {
        const long long s = dt::wholeMinutes(line.StartTime);
        bool duplicate = false;
        // A line starting after the day's last line is appended without a look back. On an
        // unordered day this keeps a repeat: with starts 00:50 and 00:10, a next-day line at 00:50
        // is later than 00:10 and goes in. The decrement stands last in the condition, so the body
        // sees the indexes n - 1 down to 0.
        for (size_t i = n; n > 0 && s <= last && i-- > 0;) {
            const long long si = dt::wholeMinutes(day[i].StartTime);
            // The look back ends at the first earlier start, even if the day is unordered. With
            // starts 00:20, 00:10, 00:30 and a line at 00:20, it passes 00:30, stops at 00:10 and
            // never reaches the repeat.
            if (si < s) break;
            if (si == s && TrimBlanks(day[i].Station) == TrimBlanks(line.Station)) {
                duplicate = true;
                break;
            }
        }
        // The line is appended as it came. The trim serves the comparison only, so blanks around
        // the station name stay.
        if (!duplicate) day.push_back(line);
    }
    return day;
}

// Pins the merge's answer on long days, out-of-order ones too, where a quadratic look back
// made start-up cost grow with every line of the file.
TEST(ListingMerge, LongAndUnorderedDaysMergeAsTheLookBackOverTheDayDoes) {
    // A fixed seed gives the same days on each run, so a failing round number can be reproduced.
    std::mt19937 rng(20260416);
    const double base = at(2026, 4, 16, 0, 0);
    // The first two names are equal only after the trim, so they repeat each other.
    const char* stations[] = {"NHK", " NHK", "TBS ", "ABC", "CX"};
    for (int round = 0; round < 40; ++round) {
        const bool ordered = round % 2 == 0;
        std::vector<TPlumorale> day, next;
        // A day here has 1 to 300 lines, never none; the empty day has its own test. The next day
        // below may be empty.
        for (int i = 0, n = 1 + static_cast<int>(rng() % 300); i < n; ++i) {
            const int minute = ordered ? i / 3 : static_cast<int>(rng() % 120);
            day.push_back(row(stations[rng() % 5], base + minute / 1440.0, base + (minute + 5) / 1440.0));
        }
        for (int i = 0, n = static_cast<int>(rng() % 300); i < n; ++i) {
            // Minutes up to 139 go past the latest possible start of the day, so lines beyond its
            // end occur as well.
            const int minute = static_cast<int>(rng() % 140);
            next.push_back(row(stations[rng() % 5], base + minute / 1440.0, base + (minute + 5) / 1440.0));
        }
        // The expected result must be computed first, because mergeNextDay changes day in place.
        const std::vector<TPlumorale> expected = mergedByLookingBack(day, next);
        mergeNextDay(day, next);
        ASSERT_EQ(day.size(), expected.size()) << "round " << round;
        for (size_t i = 0; i < day.size(); ++i) {
            EXPECT_EQ(day[i].Station, expected[i].Station) << "round " << round << " line " << i;
            EXPECT_EQ(day[i].StartTime, expected[i].StartTime) << "round " << round << " line " << i;
        }
    }
}

// With no line of its own the day has nothing to be repeated, so even two equal next-day lines
// both go in.
TEST(ListingMerge, EmptyListingDayTakesEveryNextDayLine) {
    std::vector<TPlumorale> day;
    const double s = at(2026, 4, 16, 5, 0);
    mergeNextDay(day, {row("NHK", s, s), row("NHK", s, s)});
    EXPECT_EQ(day.size(), 2u);
}

TEST(ListingMerge, StepCanStop) {
    std::vector<TPlumorale> day;
    const double s = at(2026, 4, 16, 5, 0);
    int steps = 0;
    // The step's second call returns false and ends the merge. The line it was called for stays,
    // so two of the three lines are there.
    mergeNextDay(day, {row("A", s, s), row("B", s, s), row("C", s, s)}, [&] { return ++steps < 2; });
    EXPECT_EQ(day.size(), 2u);
}

// Minutes are cut, not rounded, from the exact difference. From 20:15:40 to 21:00 is 44 min 20 s,
// shown as 44; taking the reference as 20:15 would give 45. A start 20 seconds ahead is still
// coming, with 0 minutes. Hours are not split off: 23 h 15 min since the end is 1395.
TEST(ListingStatus, TextsAtAReferenceTime) {
    const double t = at(2026, 4, 15, 20, 15, 40);
    struct Case {
        double s, e;
        StatusKind kind;
        const char* text;
    } cases[] = {
        {at(2026, 4, 15, 20, 0), at(2026, 4, 15, 20, 54), StatusKind::Running, "開始15分"},
        {at(2026, 4, 15, 21, 0), at(2026, 4, 15, 21, 54), StatusKind::Coming, "あと44分"},
        {at(2026, 4, 15, 19, 0), at(2026, 4, 15, 20, 0), StatusKind::Ended, "終了15分"},
        {at(2026, 4, 15, 20, 16), at(2026, 4, 15, 21, 0), StatusKind::Coming, "あと0分"},
        {at(2026, 4, 14, 20, 0), at(2026, 4, 14, 21, 0), StatusKind::Ended, "終了1395分"},
    };
    for (const Case& c : cases) {
        const Status s = statusAt(c.s, c.e, t);
        EXPECT_EQ(s.kind, c.kind) << c.text;
        EXPECT_EQ(statusText(s), QString::fromUtf8(c.text));
    }
    // Regression: the reference time was rounded down to the second before the
    // minutes were truncated, so just after the minute's refresh a coming programme
    // showed a minute too many, and "あと0分" never appeared.
    const double justAfter = at(2026, 4, 15, 20, 16) + dt::encodeTime(0, 0, 0, 400);
    // From 20:16:00.4 to 20:30 is 13 min 59.6 s, which is cut to 13.
    EXPECT_EQ(statusText(statusAt(at(2026, 4, 15, 20, 30), at(2026, 4, 15, 21, 0), justAfter)),
              QStringLiteral("あと13分"));
    EXPECT_EQ(statusText(statusAt(at(2026, 4, 15, 20, 17), at(2026, 4, 15, 21, 0), justAfter)),
              QStringLiteral("あと0分"));
    EXPECT_EQ(statusText(statusAt(at(2026, 4, 15, 20, 0), at(2026, 4, 15, 21, 0), justAfter)),
              QStringLiteral("開始16分"));
    // A whole number of minutes that a double product would put just below the minute.
    EXPECT_EQ(statusText(statusAt(at(2026, 4, 15, 21, 0), at(2026, 4, 15, 23, 0), at(2026, 4, 15, 21, 54))),
              QStringLiteral("開始54分"));
}

// The flags are over, then end. Over lets started programmes through until they end. End lets
// everything through, also when over is off, as the third case shows.
TEST(ListingFilter, OverTimeAndEndTime) {
    const double t = at(2026, 4, 15, 20, 15);
    const double ended[] = {at(2026, 4, 15, 19, 0), at(2026, 4, 15, 20, 0)};
    const double running[] = {at(2026, 4, 15, 20, 0), at(2026, 4, 15, 20, 54)};
    const double coming[] = {at(2026, 4, 15, 21, 0), at(2026, 4, 15, 21, 54)};
    struct Case {
        bool over, end;
        bool ended, running, coming;
    } cases[] = {
        {true, false, false, true, true},
        {false, false, false, false, true},
        {false, true, true, true, true},
        {true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.over << c.end);
        EXPECT_EQ(passesTimeFilter(ended[0], ended[1], t, c.over, c.end), c.ended);
        EXPECT_EQ(passesTimeFilter(running[0], running[1], t, c.over, c.end), c.running);
        EXPECT_EQ(passesTimeFilter(coming[0], coming[1], t, c.over, c.end), c.coming);
    }
    // An empty end counts as the start: it leaves the grid at its start time.
    const double s = at(2026, 4, 15, 20, 15);
    // Start, end and reference are equal: the programme has started and its end is not later than
    // the reference, so it counts as ended although over is on.
    EXPECT_FALSE(passesTimeFilter(s, s, s, true, false));
}

TEST(ListingColumns, StartAndEndTimeTexts) {
    // The hour last written is carried from row to row through this variable, so the calls below
    // depend on their order. -1 matches no hour and makes the first row write its hour in full.
    int last = -1;
    EXPECT_EQ(startTimeText(at(2026, 4, 15, 20, 0), last), QStringLiteral("20時00分"));
    // The hour is still 20, so blanks stand in its place.
    EXPECT_EQ(startTimeText(at(2026, 4, 15, 20, 30), last), QStringLiteral("  　30分"));
    EXPECT_EQ(startTimeText(at(2026, 4, 15, 21, 0), last), QStringLiteral("21時00分"));
    EXPECT_EQ(startTimeText(at(2026, 4, 16, 0, 5), last), QStringLiteral("00時05分"));
    EXPECT_EQ(endTimeText(at(2026, 4, 15, 21, 5)), QStringLiteral("21時05分"));
    EXPECT_EQ(columnOf(QStringLiteral("番組名")), Column::Title);
    // The whole caption has to match; its first two characters alone name no column.
    EXPECT_EQ(columnOf(QStringLiteral("番組")), Column::None);
    // Captions are counted from 0, so the sixth one has index 5.
    EXPECT_EQ(captionIndex(QStringLiteral("終了時間")), 5);
}

// A condition is a two-character code followed by a keyword. Code 00 looks in the title only, 01
// in title and detail, which is why 01ABC matches although ABC stands in the title alone. A code
// without a keyword matches nothing, and neither does 99 or a text shorter than a code.
TEST(ListingPeriodic, CodesAndKeywords) {
    const std::string title = sjisFromUtf8("ニュースABC");
    const std::string detail = sjisFromUtf8("出演XYZ");
    struct Case {
        const char* condition;
        bool match;
    } cases[] = {
        {"00ABC", true}, {"00XYZ", false}, {"01XYZ", true},   {"01ABC", true}, {"00", false},
        {"01", false},   {"99XYZ", false}, {"ｘ1XYZ", false}, {"0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isPeriodic({sjisFromUtf8(c.condition)}, title, detail), c.match) << c.condition;
    EXPECT_FALSE(isPeriodic({}, title, detail));
    int steps = 0;
    // The step runs once for each condition looked at, the matching one included. 00ABC is the
    // third, so 00S is not reached.
    EXPECT_TRUE(isPeriodic({"00Q", "00R", "00ABC", "00S"}, title, detail, [&] { ++steps; }));
    EXPECT_EQ(steps, 3) << "stops at the first match";
}
