// The periodic scan as plain logic: the span of days, the day table with the
// previous day, matching, the once-only key, the listing-shift look-back, save
// failures and the cancel, all against day files in a private profile.
#include "ScanTestHelpers.h"

#include "data/CsvFile.h"
#include "data/DayFile.h"
#include "data/qNString.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace {

// Most tests here write day files and a condition list into a test profile, run PeriodicScan with
// a recording view and saver, and compare the recorded lines with the expected ones. A run takes
// its settings and the profile's clock at its start, so files, list and settings must be in place
// before it. The recorders live as long as the fixture and add up from run to run unless a test
// clears them. scanDaysFor, scanLabel and lookBackHits are tested without files, and one test
// compares the scan with a second, plainer implementation.
double day(int d) {
    return at(2026, 5, d);
}
double on(int d, int h, int mi = 0) {
    return at(2026, 5, d, h, mi);
}

// The clock stands at 15:00 on 10 May 2026 with Tokyo alone and SearchDays 0, so a plain run
// covers two days, 9 and 10 May. Tests that write files for day(9) rely on yesterday being part of
// the scan.
class Scan : public testing::Test {
protected:
    void SetUp() override {
        profile = std::make_unique<TestProfile>(on(10, 15, 0)); // a Sunday
        areasAndDays({kTokyo}, 0);
    }
    // Replaces the whole choice of areas, so a test must list each area it wants, Tokyo included.
    // The change goes into the stored settings and reaches the scan at the next run().
    void areasAndDays(std::initializer_list<int> list, int searchDays) {
        profile->editSettings([&](TTVGuide& g) {
            g.TVArea.fill(false);
            for (int a : list)
                g.TVArea[static_cast<size_t>(a)] = true;
            g.SearchDays = searchDays;
        });
    }
    // Builds a new scan for each call, so the programmes saved by one run do not count as already
    // seen in the next. The member is set before scan->run() starts, which lets a saver callback
    // reach the running scan to cancel it.
    ScanOutcome run(bool interactive = false) {
        scan = std::make_unique<PeriodicScan>(ScanSettings::from(profile->stored(), profile->clock.now(),
                                                                 interactive, profile->ctx.periodicListPath),
                                              view, saver);
        return scan->run();
    }
    std::unique_ptr<TestProfile> profile;
    RecordingScanView view;
    RecordingSaver saver;
    // Declared last and so destroyed first, while the view and the saver handed to it still exist.
    std::unique_ptr<PeriodicScan> scan;
};

TEST(ScanDays, YesterdayToTodayPlusSearchDays) {
    // Both ends belong to the span, so the count is SearchDays + 2: 14 gives 9 to 24 May, 16 days.
    // The late hour checks that the time of day does not move the days.
    const ScanDays d = scanDaysFor(on(10, 23, 59), 14);
    EXPECT_EQ(d.first, day(9));
    EXPECT_EQ(d.last, day(24));
    EXPECT_EQ(d.count(), 16);
    // The percentage is the day's place, counted from 1, over count + 1, with the fraction cut
    // off: 100 / 17 is 5.88 and gives 5, 1600 / 17 is 94.1 and gives 94. The last day therefore
    // stays below 100.
    EXPECT_EQ(scanProgress(d, day(9)), 5);   // 1 / 17
    EXPECT_EQ(scanProgress(d, day(24)), 94); // 16 / 17
    EXPECT_EQ(scanDaysFor(on(10, 0), 0).count(), 2);
    // -2 puts the last day at 8 May, one before the first, which makes the span empty.
    EXPECT_EQ(scanDaysFor(on(10, 0), -2).count(), 0);
    // Across the end of a month and a year.
    const ScanDays y = scanDaysFor(at(2027, 1, 1, 8, 0), 1);
    EXPECT_EQ(y.first, at(2026, 12, 31));
    EXPECT_EQ(y.last, at(2027, 1, 2));
}

TEST(ScanDays, LabelShowsAreaDayAndKeyword) {
    // Month and day have two digits each. The keyword goes in as the list stores it, in Shift-JIS,
    // and comes out as Unicode.
    EXPECT_EQ(scanLabel(kTokyo, day(9), sj("ニュース")),
              QStringLiteral("東京  05月09日「ニュース」を検索中..."));
    // Area 0 is a real area, not a sign for "none".
    EXPECT_EQ(scanLabel(0, at(2026, 12, 31), sj("ABC")),
              QStringLiteral("北海道  12月31日「ABC」を検索中..."));
}

// The look-back on a table built by hand: earlier rows, then the found programme last.
TEST(LookBack, SameStationWithinTenHoursInWholeMinutes) {
    struct Earlier {
        const char* station;
        const char* start;
        const char* title;
        const char* detail;
    };
    // The limit is 600 whole minutes, exclusive: 11:01 to 21:00 is 599 and hits, 11:00 is 600 and
    // does not. An entry is a two-digit code and the keyword; 99 compares the title, 98 the detail
    // as well. In the case with the unreadable start, B takes over C's 20:00, so the walk goes on
    // to A at 12:00, 540 minutes back, and hits.
    const struct Case {
        const char* name;
        std::vector<Earlier> rows;
        const char* entry;
        bool hit;
        // The cases across midnight set their own time; the others look back from 21:00.
        const char* foundAt = "2026/05/10 21:00";
    } cases[] = {
        {"18:00 on the same station", {{"A", "2026/05/10 18:00", "プロ野球中継", ""}}, "99プロ野球", true},
        {"10:30, ten and a half hours", {{"A", "2026/05/10 10:30", "プロ野球中継", ""}}, "99プロ野球", false},
        {"ten hours exactly", {{"A", "2026/05/10 11:00", "プロ野球中継", ""}}, "99プロ野球", false},
        {"nine hours 59 minutes", {{"A", "2026/05/10 11:01", "プロ野球中継", ""}}, "99プロ野球", true},
        {"another station", {{"B", "2026/05/10 18:00", "プロ野球中継", ""}}, "99プロ野球", false},
        {"across midnight",
         {{"A", "2026/05/09 19:00", "プロ野球中継", ""}, {"B", "2026/05/09 23:00", "映画", ""}},
         "99プロ野球",
         true,
         "2026/05/10 01:30"},
        {"across midnight, ten hours",
         {{"A", "2026/05/09 15:30", "プロ野球中継", ""}},
         "99プロ野球",
         false,
         "2026/05/10 01:30"},
        {"behind rows of other stations",
         {{"A", "2026/05/10 12:00", "プロ野球", ""},
          {"B", "2026/05/10 19:00", "プロ野球", ""},
          {"C", "2026/05/10 20:00", "映画", ""}},
         "99プロ野球",
         true},
        {"an unreadable start keeps the one before",
         {{"A", "2026/05/10 12:00", "プロ野球", ""},
          {"B", "??", "映画", ""},
          {"C", "2026/05/10 20:00", "映画", ""}},
         "99プロ野球",
         true},
        {"code 98 counts the detail",
         {{"A", "2026/05/10 18:00", "スポーツ中継", "プロ野球"}},
         "98プロ野球",
         true},
        {"code 99 does not", {{"A", "2026/05/10 18:00", "スポーツ中継", "プロ野球"}}, "99プロ野球", false},
        {"an empty keyword never hits", {{"A", "2026/05/10 18:00", "プロ野球中継", ""}}, "99", false},
        {"the keyword as stored, not normalised again",
         {{"A", "2026/05/10 18:00", "ABC", ""}},
         "99abc",
         false},
        {"nothing before", {}, "99プロ野球", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ScanRow> rows;
        for (const Earlier& e : c.rows) {
            // A case gives no end, so the start text fills that field too; the look-back goes by
            // starts.
            ScanRow row{sj(e.station), e.start, e.start, sj(e.title), sj(e.detail)};
            double s = 0;
            row.startReadable = readListingTime(row.start, s);
            // The flag has to tell the look-back that this 0 is no time. Taken as a time, it would
            // lie far more than ten hours back and end the walk at this row.
            row.startMinutes = row.startReadable ? dt::wholeMinutes(s) : 0;
            rows.push_back(row);
        }
        double foundAt = 0;
        ASSERT_TRUE(readListingTime(c.foundAt, foundAt));
        // The found programme is on station A, and its title holds none of the keywords, so a hit
        // can come only from an earlier row.
        rows.push_back({sj("A"), c.foundAt, c.foundAt, sj("ニュース"), "", dt::wholeMinutes(foundAt), true});
        const DayTable t = DayTable::fromRows(rows, 0);
        // The walk starts at the row above the given one. With no earlier rows the index is 0 and
        // there is nothing to walk.
        EXPECT_EQ(lookBackHits(t, t.size() - 1, sj(c.entry)), c.hit);
    }
}

TEST_F(Scan, SixteenDaysWithThePreviousDaysFilesForTheLookBack) {
    // The scan covers 9 to 24 May. The file of 8 May serves just as the previous day of the 9th,
    // and the files of 7, 25 and 26 May must leave no trace in the results.
    areasAndDays({kTokyo}, 14);
    writePeriodicList(profile->ctx, {"00ニュース"});
    // Every listing day from 7 to 26 May: a news at 01:30 at the head of the day's
    // file and a baseball game at 19:00, which the next day's news follows
    // 6 h 30 min later from the next day's file.
    for (int d = 7; d <= 26; ++d)
        writeDay(*profile, kTokyo, day(d),
                 {prog("Ａテレビ", on(d, 1, 30), on(d, 2), "ニュース"),
                  prog("Ａテレビ", on(d, 19), on(d, 21), "プロ野球中継")});
    const ScanOutcome o = run();
    std::vector<std::string> want;
    // Even the first scanned day carries the note: from 19:00 on the 8th to 01:30 on the 9th is
    // 390 minutes, within the 600.
    for (int d = 9; d <= 24; ++d)
        want.push_back("ニュース 注)プロ野球|Ａテレビ|" + hm(on(d, 1, 30)) + "|" + hm(on(d, 2)));
    EXPECT_EQ(saver.saved, want);
    EXPECT_EQ(o.end, ScanOutcome::End::Finished);
    EXPECT_EQ(o.days, 16);
    // Reading a file as the previous day does not count here: the file of 8 May is needed for the
    // first note, yet the total stays at one per scanned day.
    EXPECT_EQ(o.tablesRead, 16);
    EXPECT_EQ(o.found, 16);
    EXPECT_EQ(o.noted, 16);
    EXPECT_EQ(o.saved, 16);
    EXPECT_EQ(view.progress.front(), 5);
    // The progress goes back to 0 when the scan ends, so the 94 of the last day is not the last
    // value shown.
    EXPECT_EQ(view.progress.back(), 0);
    EXPECT_EQ(view.labels.front(), QStringLiteral("東京  05月09日「ニュース」を検索中..."));
    EXPECT_EQ(view.labels.back(), QStringLiteral("東京  05月24日「ニュース」を検索中..."));
}

TEST_F(Scan, EachProgrammeOnceInDayAreaConditionRowOrder) {
    areasAndDays({kTokyo, kOsaka}, 0);
    // Code 00 looks in the title, 01 in the title and the detail. The film with 出演 in its detail
    // is therefore not found by the third condition.
    writePeriodicList(profile->ctx, {"00ニュース", "01天気", "00出演"});
    const std::vector<Prog> tokyo{
        prog("Ａテレビ", on(9, 9), on(9, 10), "朝のニュース"),
        prog("Ｂテレビ", on(9, 10), on(9, 11), "天気予報"),
        prog("Ａテレビ", on(9, 20), on(9, 21), "ニュース７", "天気"),
        prog("Ｄテレビ", on(9, 22), on(9, 23), "映画", "出演：山田"),
    };
    writeDay(*profile, kTokyo, day(9), tokyo);
    // The first row has the station and start of Tokyo's ニュース７ and is dropped, since the once-only
    // key holds across areas. The other two rows stand in the opposite order to their conditions.
    writeDay(*profile, kOsaka, day(9),
             {prog("Ａテレビ", on(9, 20), on(9, 21), "ニュース７", "天気"),
              prog("Ｃテレビ", on(9, 21), on(9, 22), "ドラマ", "天気によって中止"),
              prog("Ｂテレビ", on(9, 20), on(9, 21), "ニュース")});
    // Station and title are those of the day before, but the start differs, so this is a new
    // programme.
    writeDay(*profile, kTokyo, day(10), {prog("Ａテレビ", on(10, 20), on(10, 21), "ニュース７")});
    const ScanOutcome o = run();
    // Conditions are gone through one after another, and the rows within each. So ニュース７ comes
    // before 天気予報, and Osaka's ニュース before its ドラマ, although both stand lower in their files.
    EXPECT_EQ(saver.saved, (std::vector<std::string>{
                               "朝のニュース|Ａテレビ|2026/05/09 09:00|2026/05/09 10:00",
                               "ニュース７|Ａテレビ|2026/05/09 20:00|2026/05/09 21:00",
                               "天気予報|Ｂテレビ|2026/05/09 10:00|2026/05/09 11:00",
                               "ニュース|Ｂテレビ|2026/05/09 20:00|2026/05/09 21:00",
                               "ドラマ|Ｃテレビ|2026/05/09 21:00|2026/05/09 22:00",
                               "ニュース７|Ａテレビ|2026/05/10 20:00|2026/05/10 21:00",
                           }));
    // Counted after the once-only check: the conditions match nine times in all, but ニュース７ of 9
    // May accounts for four of these, twice in each area.
    EXPECT_EQ(o.found, 6);
    // Osaka has no file for 10 May, and a missing file is not counted as read.
    EXPECT_EQ(o.tablesRead, 3);
}

TEST_F(Scan, AnEmptyOrMissingListReadsTheFilesAndSavesNothing) {
    writeDay(*profile, kTokyo, day(9), {prog("Ａテレビ", on(9, 20), on(9, 21), "ニュース")});
    writeDay(*profile, kTokyo, day(10), {prog("Ａテレビ", on(10, 20), on(10, 21), "ニュース")});
    // No list file exists yet. The day files are still read, which tablesRead shows.
    ScanOutcome o = run();
    EXPECT_FALSE(o.listRead);
    EXPECT_EQ(o.tablesRead, 2);
    // A list that exists but holds no conditions counts as read, unlike the missing one above.
    writePeriodicList(profile->ctx, {});
    o = run();
    EXPECT_TRUE(o.listRead);
    EXPECT_EQ(o.conditions, 0);
    EXPECT_EQ(o.tablesRead, 2);
    // The saver was not cleared in between, so this covers both runs.
    EXPECT_TRUE(saver.attempts.empty());
    EXPECT_EQ(o.end, ScanOutcome::End::Finished);
}

TEST_F(Scan, AMissingOrDamagedPreviousDayOnlyShortensTheLookBack) {
    writePeriodicList(profile->ctx, {"00ニュース"});
    const std::vector<Prog> own{prog("Ａテレビ", on(9, 5), on(9, 6), "ニュース"),
                                prog("Ａテレビ", on(9, 18), on(9, 21), "プロ野球中継"),
                                prog("Ａテレビ", on(9, 21), on(9, 22), "ニュース")};
    writeDay(*profile, kTokyo, day(9), own);
    // The news at 21:00 follows the game of 18:00 by 180 minutes and gets the note. The one at
    // 05:00 is the first row, with nothing before it unless the previous day supplies it.
    const std::vector<std::string> want{"ニュース|Ａテレビ|2026/05/09 05:00|2026/05/09 06:00",
                                        "ニュース 注)プロ野球|Ａテレビ|2026/05/09 21:00|2026/05/09 22:00"};
    run();
    EXPECT_EQ(saver.saved, want);

    // A previous day that cannot be read (here a folder in its place).
    QDir().mkpath(areas::dayFile(profile->dataPath, kTokyo, day(8)));
    // The saver adds up over runs, so it must be emptied before the same programmes are expected
    // again.
    saver.saved.clear();
    const ScanOutcome o = run();
    EXPECT_EQ(saver.saved, want);
    // A failed previous day is not a failure of the scanned day, whose own rows are complete.
    EXPECT_EQ(o.tablesFailed, 0);

    // With the previous day readable, the early news follows its baseball game.
    QDir().rmdir(areas::dayFile(profile->dataPath, kTokyo, day(8)));
    // From 19:30 to 05:00 is 570 minutes, just inside the limit of 600.
    writeDay(*profile, kTokyo, day(8), {prog("Ａテレビ", on(8, 19, 30), on(8, 23), "プロ野球")});
    saver.saved.clear();
    run();
    EXPECT_EQ(saver.saved.front(), "ニュース 注)プロ野球|Ａテレビ|2026/05/09 05:00|2026/05/09 06:00");
}

TEST_F(Scan, ADamagedDayFileEndsOnlyThatAreaAndDay) {
    areasAndDays({kTokyo, kOsaka}, 0);
    writePeriodicList(profile->ctx, {"00ニュース"});
    // A folder under the day file's name exists but cannot be read as a file, so this is a failure
    // and not a missing day.
    QDir().mkpath(areas::dayFile(profile->dataPath, kTokyo, day(9)));
    writeDay(*profile, kOsaka, day(9), {prog("Ａテレビ", on(9, 20), on(9, 21), "ニュース")});
    const ScanOutcome o = run();
    EXPECT_EQ(o.tablesFailed, 1);
    EXPECT_EQ(saver.saved.size(), 1u);
    EXPECT_EQ(o.end, ScanOutcome::End::Finished);
}

TEST_F(Scan, ARowWithoutAReadableStartIsSkippedOneWithoutAReadableEndEndsAtItsStart) {
    writePeriodicList(profile->ctx, {"00ニュース"});
    // Written as raw text because prog() takes times as numbers and cannot express 25:00 or a
    // dash. The first row has no valid start, the second no valid end.
    profile->writeRaw(kTokyo, day(9),
                      sj("Ａテレビ,2026/05/09 25:00,2026/05/09 26:00,ニュース,,000000\r\n"
                         "Ａテレビ,2026/05/09 20:00,--,ニュース,,000001\r\n"
                         "Ｂテレビ,2026/05/09 21:00,2026/05/09 22:00,ニュース,,000002\r\n"));
    const ScanOutcome o = run();
    EXPECT_EQ(saver.saved, (std::vector<std::string>{"ニュース|Ａテレビ|2026/05/09 20:00|2026/05/09 20:00",
                                                     "ニュース|Ｂテレビ|2026/05/09 21:00|2026/05/09 22:00"}));
    // A match is counted before its start is read, so the skipped row is included: 3 found are 1
    // skipped and 2 saved.
    EXPECT_EQ(o.found, 3);
    EXPECT_EQ(o.skipped, 1);
    EXPECT_EQ(o.saved, 2);
}

TEST_F(Scan, SaveFailuresAreIgnoredUnattendedAndAskedAboutInteractively) {
    writePeriodicList(profile->ctx, {"00ニュース"});
    writeDay(*profile, kTokyo, day(9),
             {prog("Ａテレビ", on(9, 20), on(9, 21), "ニュース"),
              prog("Ｂテレビ", on(9, 21), on(9, 22), "ニュース")});
    const struct Case {
        const char* name;
        bool interactive;
        // What the saver replies when asked: true is Retry, false is Cancel. The unattended case
        // supplies a reply too, to show that it is not used.
        std::vector<bool> answers;
        size_t asked, attempts, saved;
        int failed;
    } cases[] = {
        {"unattended: given up without a box", false, {true}, 0, 2, 1, 1},
        {"Retry saves the same programme again", true, {true}, 1, 3, 2, 0},
        {"Cancel gives it up and goes on", true, {false}, 1, 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs an empty recorder, as attempts and saved programmes would otherwise add
        // up over the cases.
        saver = RecordingSaver{};
        // The first attempt fails and later ones succeed, so a Retry is enough to save the
        // programme.
        saver.failures = 1;
        saver.answers = c.answers;
        const ScanOutcome o = run(c.interactive);
        EXPECT_EQ(static_cast<size_t>(saver.asked.size()), c.asked);
        if (!saver.asked.isEmpty()) {
            EXPECT_EQ(saver.asked.front(), QStringLiteral("予定表に保存できません"));
        }
        // Two programmes: the first fails once; with Retry it is attempted twice.
        EXPECT_EQ(saver.attempts.size(), c.attempts);
        EXPECT_EQ(saver.saved.size(), c.saved);
        EXPECT_EQ(o.failed, c.failed);
        // Whatever happened to the first programme, the scan must go on to the second.
        EXPECT_EQ(saver.saved.back(), "ニュース|Ｂテレビ|2026/05/09 21:00|2026/05/09 22:00");
        EXPECT_EQ(o.end, ScanOutcome::End::Finished);
    }
}

// Regression: a programme the user discarded in the confirmation window was counted as saved.
TEST_F(Scan, AProgrammeDiscardedInTheConfirmationWindowIsNeitherSavedNorFailed) {
    writePeriodicList(profile->ctx, {"00ニュース"});
    writeDay(*profile, kTokyo, day(9),
             {prog("Ａテレビ", on(9, 20), on(9, 21), "ニュース"),
              prog("Ｂテレビ", on(9, 21), on(9, 22), "ニュース")});
    // The first programme is discarded, the second saved.
    saver.discards = 1;
    const ScanOutcome o = run();
    // A discarded programme still counts as found: 2 found are 1 saved, 0 failed and 1 discarded.
    EXPECT_EQ(o.found, 2);
    EXPECT_EQ(o.saved, 1);
    EXPECT_EQ(o.failed, 0);
    EXPECT_EQ(o.discarded, 1);
    EXPECT_EQ(o.counts(),
              QStringLiteral("2 found, 1 saved, 0 failed, 1 discarded in the confirmation window"));
    EXPECT_EQ(o.end, ScanOutcome::End::Finished);
}

TEST_F(Scan, ACancelTakesEffectOnceTheCurrentConditionIsMatched) {
    // Two areas and three days, 9 to 11 May, leave plenty of work that a cancel must cut off.
    areasAndDays({kTokyo, kOsaka}, 1);
    writePeriodicList(profile->ctx, {"00ニュース", "00ドラマ"});
    writeDay(*profile, kTokyo, day(9),
             {prog("Ａテレビ", on(9, 7), on(9, 8), "ニュース"),
              prog("Ａテレビ", on(9, 18), on(9, 21), "プロ野球中継"),
              prog("Ｂテレビ", on(9, 20), on(9, 21), "ドラマ"),
              prog("Ａテレビ", on(9, 21), on(9, 22), "ニュース")});
    writeDay(*profile, kOsaka, day(9), {prog("Ｃテレビ", on(9, 20), on(9, 21), "ニュース")});
    writeDay(*profile, kTokyo, day(10), {prog("Ａテレビ", on(10, 20), on(10, 21), "ニュース")});
    // The callback looks up the scan when it is called, by which time run() has set the member. It
    // cancels during the first save, at 07:00.
    saver.onSave = [&](const TPlumorale&) { scan->cancel(); };
    const ScanOutcome o = run();
    // The rest of the rows are still matched against the current condition, and
    // the programme saved after the cancel keeps its note.
    EXPECT_EQ(saver.saved, (std::vector<std::string>{
                               "ニュース|Ａテレビ|2026/05/09 07:00|2026/05/09 08:00",
                               "ニュース 注)プロ野球|Ａテレビ|2026/05/09 21:00|2026/05/09 22:00",
                           }));
    EXPECT_EQ(o.end, ScanOutcome::End::Cancelled);
    // One label means that neither the second condition nor another area or day was begun.
    EXPECT_EQ(view.labels.size(), 1);
    EXPECT_EQ(view.progress.back(), 0);
}

TEST(ScanOutcomeSummary, OneLine) {
    ScanOutcome o;
    o.days = 16;
    o.found = 3;
    o.saved = 2;
    o.failed = 1;
    o.listRead = true;
    // With nothing discarded, the line does not mention discarding.
    EXPECT_EQ(o.summary(), QStringLiteral("periodic scan: 16 days, 3 found, 2 saved, 1 failed"));
    o.end = ScanOutcome::End::Cancelled;
    EXPECT_TRUE(o.summary().endsWith(QStringLiteral(", cancelled")));
}

} // namespace

namespace {

// What the scan must give for one area and day, worked out with the CSV engine reading
// both files whole and the look-back walked literally: the reference for the scan's own
// reading of the files, which splits a line only when its bytes may hold a keyword.
std::vector<std::string> referenceScan(const QString& previous, const QString& own,
                                       const std::vector<std::string>& conditions,
                                       const std::string& kwEntry) {
    // A missing file gives no rows, just as the scan treats a missing day.
    auto load = [](const QString& path) {
        std::vector<std::vector<std::string>> rows;
        if (!QFileInfo::exists(path)) return rows;
        TCsvFile csv;
        // The engine has to know the format before it loads the file.
        dayFile::setUpEngine(csv, dayFile::Reader::Listing);
        csv.LoadFromFile(path);
        for (int r = 0; r < csv.RecordCount(); ++r) {
            std::vector<std::string> f = csv.GetRecord(r);
            // Short lines get empty fields, so that indexes up to 4 are valid below.
            f.resize(5);
            rows.push_back(f);
        }
        return rows;
    };
    auto table = load(previous);
    // Own rows start here. The rows before it serve the look-back and are not matched themselves.
    const size_t firstOwn = table.size();
    for (auto& r : load(own))
        table.push_back(r);
    // Gives the fallback for an unreadable start, which lets such a row take over the time of the
    // row below it.
    auto start = [&](size_t r, double fallback) {
        double t = 0;
        return dt::parseYmdHn(table[r][1], t) ? t : fallback;
    };
    // Drops the two-digit code. The walk below compares titles alone, so the reference holds for a
    // keyword entry with code 99.
    const std::string kw = kwEntry.substr(2);
    std::set<std::string> seen;
    std::vector<std::string> out;
    for (const std::string& c : conditions) {
        // The condition's keyword is trimmed and normalised before matching, while the look-back
        // keyword above is used as stored.
        const std::string test = ToUniCase(TrimBlanks(c.substr(2)));
        for (size_t r = firstOwn; r < table.size(); ++r) {
            const auto& f = table[r];
            const bool match = !test.empty() && (PosFrom(f[3], test, 1) > 0 ||
                                                 (c.compare(0, 2, "01") == 0 && PosFrom(f[4], test, 1) > 0));
            // The order matters: only a matching row may enter its key, or a row passed over by
            // one condition would be lost to the next. A row whose start turns out unreadable has
            // used up its key all the same.
            if (!match || !seen.insert(TrimBlanks(f[0]) + TrimBlanks(f[1])).second) continue;
            double s = 0;
            if (!dt::parseYmdHn(f[1], s)) continue;
            bool hit = false;
            long long p = static_cast<long long>(r) - 1;
            // If the row directly above has an unreadable start, there is no later time to take
            // over; the 0 lies far outside the limit and the walk ends at once.
            double sp = p >= 0 ? start(static_cast<size_t>(p), 0) : 0;
            while (!hit && p >= 0 && dt::wholeMinutes(s) - dt::wholeMinutes(sp) < 600) {
                const auto& q = table[static_cast<size_t>(p)];
                hit = q[0] == f[0] && PosFrom(q[3], kw, 1) > 0;
                --p;
                // Moves on to the time of the next row up, keeping the current one if that row's
                // start is unreadable.
                if (p >= 0) sp = start(static_cast<size_t>(p), sp);
            }
            // The end is left out here, so the caller has to cut it from the saved lines before
            // comparing.
            out.push_back(u8(f[3] + (hit ? sj(" 注)") + kw : std::string())) + "|" + u8(f[0]) + "|" + f[1]);
        }
    }
    return out;
}

TEST_F(Scan, ReadsTheDayFilesAsTheCsvEngineDoes) {
    // Texts that the files' bytes do not hold in one piece (quotes inside a field),
    // unquoted and blank-padded fields, an empty line, CR-only line ends, an end-of-file
    // mark, a keyword with a comma, and keyword bytes that stand inside double-byte characters.
    const struct Case {
        const char* name;
        const char* previous;
        // In the unquoted case, ABC,DEF splits into a title and a detail: the bytes of the line
        // hold the keyword "ABC,DEF" but no field does, and the row is found through 01DEF.
        const char* own;
    } cases[] = {
        {"quoted", "\"Ａ\",\"2026/05/08 19:00\",\"2026/05/08 21:00\",\"プロ野球中継\",\"\",\"000001\"\r\n",
         "\"Ａ\",\"2026/05/09 01:30\",\"2026/05/09 02:00\",\"ニュース\",\"天気\",\"000001\"\r\n"
         "\"Ｂ\",\"2026/05/09 02:00\",\"2026/05/09 03:00\",\"ABC,DEF\",\"\",\"000002\"\r\n"},
        {"quotes inside a field",
         "\"Ａ\",\"2026/05/08 19:00\",\"2026/05/08 21:00\",\"プロ\"野球\"中継\",\"\",\"000001\"\r\n",
         "\"Ａ\",\"2026/05/09 01:30\",\"2026/05/09 02:00\",\"ニュ\"ース\",\"\",\"000001\"\r\n"
         "\"Ｂ\",\"2026/05/09 02:00\",\"2026/05/09 03:00\",\"ニュース\"\",\"\",\"000002\"\r\n"},
        {"unquoted, blanks, an empty line",
         "Ａ,2026/05/08 19:00,2026/05/08 21:00,　プロ野球中継 ,,000001\r\n\r\n",
         "Ａ , 2026/05/09 01:30 ,2026/05/09 02:00,  ニュース　,天気,000001\r\n\r\n"
         "Ｂ,2026/05/09 02:00,2026/05/09 03:00,ABC,DEF,000002\r\n"},
        {"CR line ends and an end-of-file mark",
         "Ａ,2026/05/08 19:00,2026/05/08 21:00,プロ野球中継,,000001\r",
         "Ａ,2026/05/09 01:30,2026/05/09 02:00,ニュース,,000001\rＢ,2026/05/09 03:00,2026/05/09 04:00,"
         "ニュース,,000002\x1A"},
        {"keyword bytes inside double-byte characters", "",
         // "ソ" is 0x83 0x5C, "ポ" 0x83 0x7C: the byte 0x5C (\) and 0x7C (|) stand inside them.
         "Ａ,2026/05/09 01:30,2026/05/09 02:00,ソポ,,000001\r\nＢ,2026/05/09 02:30,2026/05/09 "
         "03:00,A\\B|C,,000002\r\n"},
    };
    writePeriodicList(profile->ctx, {"00ニュース", "01天気", "00ABC,DEF", "01DEF", "00\\", "00|"});
    PeriodicEntries stored, keywords;
    // The reference works from the list as read back from the file, so it sees the same entries as
    // the scan.
    ASSERT_TRUE(LoadPeriodicList(profile->ctx.periodicListPath, stored, keywords));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString prev = profile->writeRaw(kTokyo, day(8), sj(c.previous));
        const QString own = profile->writeRaw(kTokyo, day(9), sj(c.own));
        // Each case overwrites the files of 8 and 9 May; the saved lines must be emptied along
        // with them.
        saver.saved.clear();
        run();
        std::vector<std::string> got;
        // Cuts off the end time. It searches from the right because a title may hold a | itself,
        // as A\B|C does.
        for (const std::string& s : saver.saved)
            got.push_back(s.substr(0, s.rfind('|')));
        EXPECT_EQ(got, referenceScan(prev, own, stored, keywords.front()));
        // Two empty lists would be equal too and prove nothing.
        EXPECT_FALSE(got.empty());
    }
}

} // namespace

namespace {

TEST_F(Scan, ADayFileWithASchemaFileIsReadAsTheSchemaSays) {
    writePeriodicList(profile->ctx, {"00ニュース"});
    // With commas as separators this line would be a single field and have no title to match.
    // Writing it first also means that the area's folder exists when the schema file is opened.
    profile->writeRaw(kTokyo, day(9), sj("Ａ;2026/05/09 20:00;2026/05/09 21:00;ニュース;;000001\r\n"));
    // The schema stands next to the day file and shares its base name, 0509, which is also the
    // section name inside.
    QFile schema(areas::areaFolder(profile->dataPath, kTokyo) + QStringLiteral("0509.SCH"));
    ASSERT_TRUE(schema.open(QIODevice::WriteOnly));
    // The last two numbers of a field are its decimals and its offset, and each offset is the sum
    // of the widths before it: 10, then 10 + 16 = 26, 26 + 16 = 42, 42 + 40 = 82, 82 + 40 = 122.
    schema.write("[0509]\r\nFiletype=Delimited\r\nSeparator=;\r\nField1=Station,Char,10,0,0\r\n"
                 "Field2=Start,Char,16,0,10\r\nField3=End,Char,16,0,26\r\nField4=Title,Char,40,0,42\r\n"
                 "Field5=Detail,Char,40,0,82\r\nField6=No,Char,6,0,122\r\n");
    // Closing writes out the buffered text; the scan opens the file by itself and must find it
    // complete.
    schema.close();
    run();
    EXPECT_EQ(saver.saved, std::vector<std::string>{"ニュース|Ａ|2026/05/09 20:00|2026/05/09 21:00"});
}

} // namespace
