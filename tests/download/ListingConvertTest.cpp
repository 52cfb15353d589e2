// The listing conversion: station names, hour labels, the date rule across
// midnight, leading times, the lines written, and the day-file finishing
// (repeats, end times, sorts).
#include "download/ListingConvert.h"
#include "data/DayFile.h"
#include "tests/download/FileRoute.h"

#include "data/CsvFile.h"
#include "platform/DateTime.h"
#include "platform/SjisText.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestPaths.h"

#include <QFile>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace {

// Literals in this source are UTF-8, while the conversion works on Shift_JIS bytes. Input and
// expected text holding Japanese therefore goes through here, and tests compare bytes, not decoded
// characters.
std::string S(std::string_view utf8) {
    return sjisFromUtf8(utf8);
}

// A date that cannot be encoded is reported as a test failure but does not stop the test: the
// caller then goes on with whatever t holds, 0 unless the encoder changed it.
double day(int y, int m, int d) {
    double t = 0;
    EXPECT_TRUE(dt::tryEncodeDate(y, m, d, t));
    return t;
}

// Computed when first used: the date unit's epoch is itself set up at start-up.
double april15() {
    static const double d = day(2000, 4, 15);
    return d;
}

using Rows = std::vector<std::vector<const char*>>;

// Grid cells as the conversion sees them: the given rows plus the two final
// rows that the conversion never reads.
PageCells cells(const Rows& rows) {
    // Rows may differ in length. The column count is taken from the longest one, and shorter rows
    // are stored as they are, without padding.
    PageCells p;
    for (const auto& r : rows) {
        std::vector<std::string> row;
        for (const char* c : r)
            row.push_back(S(c));
        p.columns = std::max(p.columns, static_cast<int>(row.size()));
        p.cells.push_back(std::move(row));
    }
    // The two rows added here are empty and are counted in rows: a header and two programme rows
    // give rows = 5, of which the conversion reads three. Without them the last programme rows of
    // each case would be the ones skipped.
    p.cells.resize(p.cells.size() + 2);
    p.rows = static_cast<int>(p.cells.size());
    return p;
}

// The last line gets its CR LF too, as the conversion ends each line it writes. An empty list
// gives an empty string, not an empty line.
std::string lines(std::initializer_list<const char*> ls) {
    std::string out;
    for (const char* l : ls)
        out += S(l) + "\r\n";
    return out;
}

// ---- station names, hour labels, ends in parentheses ----

TEST(ListingConvert, StationNameRule) {
    // The prefix is measured in Shift_JIS bytes, not in characters. １ｃｈ and ＢＳ１ are three two-byte
    // characters, and 12ｃｈ is two one-byte digits and two two-byte letters, so each takes six
    // bytes and goes. １２ｃｈ takes eight and stays. ＢＳ1 takes only five, so a blind cut at six would
    // split the first character of ニュース.
    const struct {
        const char* header;
        const char* name;
    } cases[] = {
        {"１ｃｈＮＨＫ総合", "ＮＨＫ総合"},
        {"　１ｃｈＮＨＫ総合　", "ＮＨＫ総合"},
        {"１２ｃｈテレビ東京", "１２ｃｈテレビ東京"}, // two-character number keeps its prefix
        {"12ｃｈテレビ東京", "テレビ東京"},
        {"ＢＳ１ＮＨＫ", "ＮＨＫ"},
        {"ＢＳ1ニュース", "ニュース"}, // never half a character left behind
        {"ＮＨＫ教育", "ＮＨＫ教育"},
        {"", ""},
        {"ＢＳ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stationName(S(c.header)), S(c.name)) << c.header;
}

TEST(ListingConvert, hourOfLabel) {
    // The hour is the number standing before 時, with a leading 深夜 passed over. A label without a
    // number gives 0. No range is checked here: 25時 gives 25, and it is the building of the date
    // that later refuses it.
    const struct {
        const char* label;
        int hour;
    } cases[] = {
        {"23時", 23}, {"5時", 5}, {"深夜0時", 0}, {"深夜1時", 1}, {"深夜12時", 12},
        {"時", 0},    {"朝", 0},  {"x時", 0},     {"深夜時", 0},  {"25時", 25},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hourOfLabel(S(c.label)), c.hour) << c.label;
}

TEST(ListingConvert, endFromDetail) {
    // The time counts only when its closing parenthesis is the very last character of the detail,
    // so one blank after it gives no end. The result is a full date: against 15 April, 23:45 stays
    // on that day while 0:30 and 1:05 move to the 16th. An impossible time gives an empty string,
    // not a clamped one.
    const struct {
        const char* detail;
        const char* end;
    } cases[] = {
        {"出演(0:30)", "2000/04/16 00:30"},
        {"(23:45)", "2000/04/15 23:45"},
        {"長い説明の文章です(1:05)", "2000/04/16 01:05"},
        {"(12:3x)", "2000/04/16 12:00"}, // parts that are not numbers count as 0
        {"出演(0:30) ", ""},
        {"(24:10)", ""}, // cannot be a time
        {"(1:75)", ""},
        {"山田太郎(歌手)", ""}, // no time in the parentheses
        {"(1:00)かなり長い説明)", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(endFromDetail(S(c.detail), april15()), c.end) << c.detail;
}

TEST(ListingConvert, DateRule) {
    // Only the first and the last page move a date. On band 8 hours below 7 belong to the next
    // day, so 6:59 is the 16th and 7:00 is the 15th again. On band 0 hours from 8 up belong to the
    // day before, so 8:00 is the 14th and 7:00 is the 15th. The pairs on each side of these limits
    // pin the comparisons; bands 2 and 5 leave the date alone.
    const struct {
        int band, hour, minute;
        const char* expected; // nullptr: cannot be a time
    } cases[] = {
        {8, 23, 30, "2000/04/15 23:30"},
        {8, 0, 10, "2000/04/16 00:10"},
        {8, 6, 59, "2000/04/16 06:59"},
        {8, 7, 0, "2000/04/15 07:00"},
        {0, 23, 0, "2000/04/14 23:00"},
        {0, 8, 0, "2000/04/14 08:00"},
        {0, 7, 0, "2000/04/15 07:00"},
        {0, 1, 0, "2000/04/15 01:00"},
        {2, 5, 0, "2000/04/15 05:00"},
        {5, 0, 0, "2000/04/15 00:00"},
        {2, 24, 0, nullptr},
        {2, 5, 60, nullptr},
        {2, -1, 0, nullptr},
        {2, 5, -1, nullptr},
    };
    for (const auto& c : cases) {
        double t = 0;
        const bool ok = listingDateTime(c.band, april15(), c.hour, c.minute, t);
        EXPECT_EQ(ok, c.expected != nullptr) << c.band << " " << c.hour << ":" << c.minute;
        // Both conditions are needed: t is only meaningful after success, and a case that wrongly
        // succeeds has a null expected string, which must not be compared with a std::string.
        if (ok && c.expected) {
            EXPECT_EQ(dt::formatYmdHn(t), c.expected);
        }
    }
}

// ---- page conversion ----

struct PageCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters and
    // digits, as GoogleTest requires.
    const char* name;
    int band;
    // Column 0 holds the hour label and each programme column has its minute column just before
    // it: 1 and 2, 3 and 4, 5 and 6. After three stations one column is skipped, so the fourth
    // station has its minutes in 8 and its programmes in 9. The station name stands in the header
    // above the programme column. An empty hour label keeps the hour of the row above.
    Rows rows; // row 0 is the header
    // Copying a case copies only a view of these strings, not the strings. That works because
    // kPageCases is a namespace-scope constant, which keeps the arrays behind the lists alive for
    // the whole run.
    std::initializer_list<const char*> expected;
};

// clang-format off
const PageCase kPageCases[] = {
    {"LastPageRunsPastMidnight", 8,
     {{"", "", "１ｃｈＮＨＫ"}, {"23時", "30", "夜"}, {"深夜0時", "10", "深夜番組"}},
     {"ＮＨＫ,2000/04/15 23:30,,夜,,000000", "ＮＨＫ,2000/04/16 00:10,,深夜番組,,000001"}},
    {"FirstPageShowsTheEveningBefore", 0,
     {{"", "", "ＮＨＫ"}, {"23時", "00", "前夜"}, {"1時", "00", "朝"}, {"", "30", "朝2"}},
     {"ＮＨＫ,2000/04/14 23:00,,前夜,,000000", "ＮＨＫ,2000/04/15 01:00,,朝,,000001",
      "ＮＨＫ,2000/04/15 01:30,,朝2,,000002"}},
    {"MiddlePagesNeverShift", 2,
     {{"", "", "ＮＨＫ"}, {"5時", "00", "早朝"}},
     {"ＮＨＫ,2000/04/15 05:00,,早朝,,000000"}},
    {"LeadingTimeWinsOverMinuteCell", 2,
     {{"", "", "ＮＨＫ"}, {"7時", "15", "5:30ニュース;出演"}},
     {"ＮＨＫ,2000/04/15 05:30,,ニュース,出演,000000"}},
    {"LeadingTimeFollowedByBlank", 3,
     {{"", "", "ＮＨＫ"}, {"11時", "", "12:00 ニュース"}},
     {"ＮＨＫ,2000/04/15 12:00,, ニュース,,000000"}},
    {"LeadingTimeUsesTheDateRule", 8,
     {{"", "", "ＮＨＫ"}, {"23時", "50", "0:15深夜"}},
     {"ＮＨＫ,2000/04/16 00:15,,深夜,,000000"}},
    {"ShortMinuteNeverSplitsACharacter", 2,
     {{"", "", "ＮＨＫ"}, {"5時", "", "5:3ニュース"}},
     {"ＮＨＫ,2000/04/15 05:00,,ニュース,,000000"}},
    {"NoMinuteAndNoLeadingTimeStartsAtMidnight", 4,
     {{"", "", "ＮＨＫ"}, {"13時", "", "昼"}},
     {"ＮＨＫ,2000/04/15 00:00,,昼,,000000"}},
    {"EmptyLabelKeepsTheHour", 4,
     {{"", "", "ＮＨＫ"}, {"13時", "00", "A"}, {"", "45", "B"}},
     {"ＮＨＫ,2000/04/15 13:00,,A,,000000", "ＮＨＫ,2000/04/15 13:45,,B,,000001"}},
    {"MinuteNotANumberIsZero", 4,
     {{"", "", "ＮＨＫ"}, {"13時", "分", "A"}},
     {"ＮＨＫ,2000/04/15 13:00,,A,,000000"}},
    {"HourPastTwentyThreeLosesOnlyThatCell", 6,
     {{"", "", "ＮＨＫ", "", "ＴＢＳ"}, {"25時", "00", "消える", "", "時刻あり"}, {"20時", "00", "残る", "10", "次"}},
     {"ＴＢＳ,2000/04/15 00:00,,時刻あり,,000000", "ＮＨＫ,2000/04/15 20:00,,残る,,000001",
      "ＴＢＳ,2000/04/15 20:10,,次,,000002"}},
    {"BadMinuteLosesOnlyThatCell", 6,
     {{"", "", "ＮＨＫ"}, {"19時", "75", "消える"}, {"", "", "6:70消える"}, {"", "75", "19:30残る"}},
     {"ＮＨＫ,2000/04/15 19:30,,残る,,000000"}},
    {"TitlesAndDetailsAreNormalised", 4,
     {{"", "", "ＮＨＫ"}, {"13時", "00", "ﾆｭｰｽ ａｂｃ１２３;ｶﾞｲﾄﾞ＜ＴＶ＞"}},
     {"ＮＨＫ,2000/04/15 13:00,,ニュース ABC123,ガイド<TV>,000000"}},
    {"CommaAndQuoteAreQuoted", 4,
     {{"", "", "ＮＨＫ"}, {"13時", "00", "Ａ，Ｂ;“引用”と,"}},
     {"ＮＨＫ,2000/04/15 13:00,,\"A,B\",\"引用と,\",000000"}},
    {"SecondSemicolonStaysInDetail", 4,
     {{"", "", "ＮＨＫ"}, {"13時", "00", "T;D1;D2"}},
     {"ＮＨＫ,2000/04/15 13:00,,T,D1;D2,000000"}},
    {"EveryThirdStationSkipsAColumn", 4,
     {{"", "", "１ｃｈＡ", "", "３ｃｈＢ", "", "ＢＳ１Ｃ", "", "", "１２ｃｈＤ"},
      {"13時", "00", "a", "10", "b", "20", "c", "x", "30", "d"}},
     {"Ａ,2000/04/15 13:00,,A,,000000", "Ｂ,2000/04/15 13:10,,B,,000001",
      "Ｃ,2000/04/15 13:20,,C,,000002", "１２ｃｈＤ,2000/04/15 13:30,,D,,000003"}},
    {"EmptyProgrammeCellsWriteNothing", 4,
     {{"", "", "ＮＨＫ", "", "ＴＢＳ"}, {"13時", "00", "", "00", "b"}},
     {"ＴＢＳ,2000/04/15 13:00,,B,,000000"}},
};
// clang-format on

class PageCases : public testing::TestWithParam<PageCase> {};

TEST_P(PageCases, LinesAsExpected) {
    const PageCase& c = GetParam();
    int n = 0;
    // The start comes from a time at the front of the title if there is one, otherwise from the
    // label's hour and the minute cell. In the case with 7時, minute 15 and "5:30ニュース" the start is
    // 05:30 and the time is cut from the title. With neither a minute nor a leading time the start
    // is 00:00, whatever the label says.
    const std::string out = convertPageCells(cells(c.rows), c.band, april15(), n);
    EXPECT_EQ(out, lines(c.expected));
    // The counter must advance by the lines written, not by the cells looked at. Cells that are
    // empty or have an impossible time take no number, so the sequence has no gaps.
    EXPECT_EQ(n, static_cast<int>(c.expected.size()));
}

// The lambda turns each case's name into the test suffix, so a failure names the rule that broke
// instead of an index.
INSTANTIATE_TEST_SUITE_P(ListingConvert, PageCases, testing::ValuesIn(kPageCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ListingConvert, LoneLeadByteAtFieldEndIsDropped) {
    PageCells p = cells({{"", "", "ＮＨＫ"}, {"13時", "00", "x"}});
    // The bytes are set directly because a lone lead byte cannot come out of a conversion from
    // valid UTF-8. Left in place, 0x90 would pair with the comma written after the detail, and a
    // reader would see one field fewer.
    p.cells[1][2] = "T;D\x90";
    int n = 0;
    EXPECT_EQ(convertPageCells(p, 4, april15(), n), lines({"ＮＨＫ,2000/04/15 13:00,,T,D,000000"}));
}

// The cells as the CSV engine reads a grid file's field back: the whole cell text,
// blanks included, without its quotes and a lone lead byte at its end, then trimmed.
std::string cellAsEngineReads(const std::string& text) {
    // An independent model of the reading, kept simple so that it can serve as the reference for
    // pageCellsFromGrid. It must walk by character: a byte that looks like a quote or a blank may
    // be the second half of a two-byte character.
    std::string kept;
    for (size_t i = 0; i < text.size();) {
        if (isLeadByte(text[i])) {
            // A lead byte with nothing after it ends the text and is dropped, not copied.
            if (i + 1 >= text.size()) break;
            kept.append(text, i, 2);
            i += 2;
            continue;
        }
        // Quotes go wherever they stand, not only at the ends, but only when met as a character of
        // their own. The pair branch above copies a second byte without looking at it.
        if (text[i] != '"') kept += text[i];
        ++i;
    }
    // Trimming comes after the quotes are removed, so blanks that stood just inside a quote at
    // either end are trimmed as well.
    return TCsvFile::CsvTrimRight(TCsvFile::CsvTrimLeft(kept));
}

TEST(ListingConvert, CellsOfRandomGridsReadAsTheEngineReadsTheirText) {
    // Lead bytes, full-width blanks, quotes and blanks at the ends, with and without the
    // counted blanks of covered cells after them.
    const char* pieces[] = {"\x81", "\x40", "\x81\x40", " ", "\"", "a", "\x88\x9f", "\x90", "\t", ";"};
    // The fixed seed gives the same grids on each run, so the round and cell printed by a failure
    // can be reproduced. Pieces are joined at random, which also forms characters across their
    // borders: 0x81 followed by 0x40 is a full-width blank, while 0x40 alone is an at sign.
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        ListingGrid g;
        for (int x = 0; x < 4; ++x) {
            std::string text;
            for (int k = static_cast<int>(rng() % 6); k > 0; --k)
                text += pieces[rng() % std::size(pieces)];
            g.appendText(x, 0, text);
            // Zero to two blanks go in as a count rather than as text. The cell has to read the
            // same as if they had been written out at its end.
            g.appendBlanks(x, 0, rng() % 3);
            // A cell that received neither text nor blanks would not be occupied. One blank makes
            // it so, and all four cells of the row take part in each round.
            if (!g.occupied(x, 0)) g.appendBlanks(x, 0, 1);
        }
        const PageCells p = pageCellsFromGrid(g);
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(p.at(x, 0), cellAsEngineReads(g.cell(x, 0))) << "round " << round << " cell " << x;
    }
}

TEST(ListingConvert, LastTwoRowsAreNotRead) {
    PageCells p = cells({{"", "", "ＮＨＫ"}, {"5時", "00", "A"}});
    // The two closing rows get the content of real programme rows here, so a loop that ran one row
    // too far would write a line for B or C. Empty rows could not show that.
    p.cells[2] = {S("6時"), "00", "B"};
    p.cells[3] = {S("7時"), "00", "C"};
    // The counter goes in at 5 to show that numbering continues from the caller's value: the one
    // line gets 000005 and the caller gets back 6, the next free number.
    int n = 5;
    EXPECT_EQ(convertPageCells(p, 2, april15(), n), lines({"ＮＨＫ,2000/04/15 05:00,,A,,000005"}));
    EXPECT_EQ(n, 6);
}

TEST(ListingConvert, TooSmallGridsGiveNothing) {
    int n = 0;
    // Three ways of being too small: no cells at all, a header with no programme row between it
    // and the two closing rows, and rows that end before the first programme column. None may read
    // outside the cells or touch the counter.
    EXPECT_EQ(convertPageCells(PageCells{}, 2, april15(), n), "");
    EXPECT_EQ(convertPageCells(cells({{"", "", "ＮＨＫ"}}), 2, april15(), n), "");
    EXPECT_EQ(convertPageCells(cells({{"", ""}, {"5時", "00"}}), 2, april15(), n), "");
    EXPECT_EQ(n, 0);
}

// A file that cannot be opened and an empty file both give an empty result, so a test that must
// tell them apart has to check for existence.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// The assertion leaves only this helper. The calling test goes on, and then fails on the content
// it reads back.
void writeBytes(const QString& path, std::string_view bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string convertedPage(std::initializer_list<const char*> ls) {
    std::string out;
    for (const char* l : ls)
        out += S(l) + "\r\n";
    return out;
}

// clang-format off
const std::string kPage = convertedPage({
    "<TABLE border=1>",
    "<TR>", "<TH COLSPAN=2>", "</TH>", "<TH>", "１ｃｈＮＨＫ", "</TH>", "<TH>", "</TH>", "<TH>", "４ｃｈ日本テレビ", "</TH>", "</TR>",
    "<TR>", "<TD ROWSPAN=2>", "<B>", "23時", "</B>", "</TD>", "<TD>", "00", "</TD>",
    "<TD ROWSPAN=2>", "<B>", "ニュース，天気", "</B>", "<IMG SRC=\"/i/sai.gif\">", "出演“山田”", "</TD>",
    "<TD>", "00", "</TD>", "<TD>", "<B>", "映画", "</B>", "監督(23:50)", "</TD>", "</TR>",
    "<TR>", "<TD>", "30", "</TD>", "<TD>", "50", "</TD>", "<TD>", "<B>", "通販", "</B>", "</TD>", "</TR>",
    "<TR>", "<TD>", "<B>", "深夜0時", "</B>", "</TD>", "<TD>", "10", "</TD>", "<TD>", "<B>", "0:05深夜便", "</B>", "</TD>",
    "<TD>", "</TD>", "<TD>", "</TD>", "</TR>",
    "<TR>", "<TH COLSPAN=2>", "</TH>", "<TH>", "１ｃｈＮＨＫ", "</TH>", "<TH>", "</TH>", "<TH>", "４ｃｈ日本テレビ", "</TH>", "</TR>",
    "</TABLE>"});
// clang-format on

// The grid file read with the CSV engine and the grid handed over in memory give the same day-file bytes.
TEST(ListingConvert, GridFileRouteAndMemoryRouteAgree) {
    const QString dir = freshDir();
    FakeClock clock(36631.5);
    const ListingGrid grid = readTableText(kPage);
    // The file is written from the same grid that the memory route gets, so a difference between
    // the results can only come from writing the cells out and reading them back.
    writeBytes(dir + QStringLiteral("grid.tmp"), gridFileText(grid));
    // Both day files must exist before the call, since the conversion adds to an existing file and
    // refuses a missing one.
    writeBytes(dir + QStringLiteral("a.csv"), "");
    writeBytes(dir + QStringLiteral("b.csv"), "");
    int na = 3, nb = 3;
    ASSERT_TRUE(ConvertGridFile(dir + QStringLiteral("grid.tmp"), dir + QStringLiteral("a.csv"), 8, april15(),
                                na, clock));
    ASSERT_TRUE(ConvertGridToDayFile(grid, dir + QStringLiteral("b.csv"), 8, april15(), nb, clock));
    EXPECT_EQ(na, nb);
    const QByteArray a = readBytes(dir + QStringLiteral("a.csv"));
    EXPECT_EQ(a, readBytes(dir + QStringLiteral("b.csv")));
    // Traced from the page: the 30 beside the first programme's row span gives no line, because
    // the covered programme cell holds only blanks. 0:05 in the title wins over the minute cell 10
    // and, on band 8, falls on the 16th. The repeated header is one of the two rows not read.
    // Numbers start at 3, the value passed in.
    EXPECT_EQ(a.toStdString(), lines({"ＮＨＫ,2000/04/15 23:00,,\"ニュース,天気[再]\",\"出演山田\",000003",
                                      "日本テレビ,2000/04/15 23:00,,映画,監督(23:50),000004",
                                      "日本テレビ,2000/04/15 23:50,,通販,,000005",
                                      "ＮＨＫ,2000/04/16 00:05,,深夜便,,000006"}));
}

TEST(ListingConvert, MissingDayFileTakesNothing) {
    const QString dir = freshDir();
    FakeClock clock(36631.5);
    int n = 7;
    EXPECT_FALSE(
        ConvertGridToDayFile(readTableText(kPage), dir + QStringLiteral("none.csv"), 8, april15(), n, clock));
    // The grid file does not exist here either. The result is false because of the day file, as a
    // missing grid file alone gives true in the next test.
    EXPECT_FALSE(ConvertGridFile(dir + QStringLiteral("grid.tmp"), dir + QStringLiteral("none.csv"), 8,
                                 april15(), n, clock));
    EXPECT_EQ(n, 7);
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("none.csv")));
}

TEST(ListingConvert, MissingGridFileAddsNoProgrammes) {
    const QString dir = freshDir();
    FakeClock clock(36631.5);
    writeBytes(dir + QStringLiteral("a.csv"), "x\r\n");
    int n = 2;
    // Success here means the day file was available, not that programmes were found. The existing
    // content stays byte for byte, even though it is no valid programme line.
    EXPECT_TRUE(ConvertGridFile(dir + QStringLiteral("none.tmp"), dir + QStringLiteral("a.csv"), 2, april15(),
                                n, clock));
    EXPECT_EQ(n, 2);
    EXPECT_EQ(readBytes(dir + QStringLiteral("a.csv")), QByteArray("x\r\n"));
}

// ---- day-file finishing ----

struct DayLine {
    // In the order of the fields in a line. The conversion leaves end empty, and the analysis
    // fills it.
    std::string station, start, end, title, detail, seq;
};

std::vector<DayLine> readDay(const QString& path) {
    TCsvFile csv;
    dayFile::setUpEngine(csv, dayFile::Reader::Sort);
    csv.LoadFromFile(path);
    std::vector<DayLine> out;
    // Six fields or none: a comma that escaped its quotes would widen the table and show up here.
    // An empty file has no records and is accepted.
    EXPECT_TRUE(csv.RecordCount() == 0 || csv.FieldCount() == 6);
    for (int r = 0; r < csv.RecordCount(); ++r) {
        const auto& f = csv.GetRecord(r);
        EXPECT_EQ(f.size(), 6u) << "line " << r;
        DayLine l;
        // The size check above only records a failure, so this guard keeps a short record from
        // being read past its end. An empty entry still goes in, which keeps positions equal to
        // line numbers.
        if (f.size() >= 6) l = {f[0], f[1], f[2], f[3], f[4], f[5]};
        out.push_back(l);
    }
    return out;
}

std::string fileText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// The routes a finishing step is checked on: the download's, on the day in memory
// (first sorted by Station, SeqNo, which the lines here already are, so that the
// steps work on its records), and the file steps it is measured against.
enum class Route { Memory, Files };
const Route kRoutes[] = {Route::Memory, Route::Files};
const char* routeName(Route r) {
    return r == Route::Memory ? "in memory" : "file steps";
}

template <typename Step> void inMemory(const QString& path, Step step) {
    DayAnalysis a(fileText(path));
    // The finishing steps rely on this order, in which programmes of one station stand together in
    // sequence. If the sort fails, the helper returns before writing and the file keeps its old
    // content.
    ASSERT_TRUE(a.sort(dayFile::kFirstSortKey1, dayFile::kFirstSortKey2));
    step(a);
    // The result goes back to the same path, so the tests check both routes through the same
    // reader.
    writeBytes(path, a.text());
}

// The file step works directly on the path, and the memory step is wrapped to look the same from
// outside.
void removeDuplicates(Route route, const QString& path) {
    if (route == Route::Files)
        RemoveDuplicates(path);
    else
        inMemory(path, [](DayAnalysis& a) { a.removeDuplicates(); });
}

// No next-day data is handed over in memory: with the null argument the expected ends still depend
// on the file at next, just as on the file route.
void fillEndTimes(Route route, const QString& path, const QString& next, double listingDay) {
    if (route == Route::Files)
        FillEndTimes(path, next, listingDay);
    else
        inMemory(path, [&](DayAnalysis& a) { a.fillEndTimes(nullptr, next, listingDay); });
}

// The memory route does not go through inMemory, because analyseDayText takes raw text and does
// its own sorting. That makes it a test of the whole chain.
void analyse(Route route, const QString& path, const QString& next, double listingDay) {
    if (route == Route::Files)
        AnalyseDayFile(path, next, listingDay);
    else
        writeBytes(path, analyseDayText(fileText(path), nullptr, next, listingDay));
}

TEST(ListingConvert, RepeatRightAfterItsTwinIsRemoved) {
    for (Route route : kRoutes) {
        SCOPED_TRACE(routeName(route));
        const QString path = freshDir() + QStringLiteral("0415.csv");
        writeBytes(path, lines({"A,2000/04/15 05:00,,X,,000000", "A,2000/04/15 06:00,,Y,d1,000001",
                                "A,2000/04/15 06:00,,Y,d2,000002", "A,2000/04/15 06:00,,Y,d3,000003",
                                "A,2000/04/15 07:00,,Z,,000004", "B,2000/04/15 07:00,,Z,,000005",
                                "B,2000/04/15 08:00,,Z,,000006", "B,2000/04/15 07:00,,Z,,000007"}));
        removeDuplicates(route, path);
        const auto day = readDay(path);
        std::vector<std::string> seqs;
        for (const auto& l : day)
            seqs.push_back(l.seq);
        // A line is a repeat when station, start and title equal those of the line before; the
        // detail does not count. 000002 and 000003 go although their details differ, and the first
        // of the three stays. 000005 stays because its station differs from that of 000004. 000007
        // equals 000005, but 000006 stands between them, so it stays too.
        EXPECT_EQ(seqs,
                  (std::vector<std::string>{"000000", "000001", "000004", "000005", "000006", "000007"}));
    }
}

TEST(ListingConvert, EndTimes) {
    for (Route route : kRoutes) {
        SCOPED_TRACE(routeName(route));
        const QString dir = freshDir();
        const QString path = dir + QStringLiteral("0415.csv");
        const QString next = dir + QStringLiteral("0416.csv");
        // Each station covers one source of an end time, taken in this order: the start of the
        // station's next programme, the time in parentheses, the station's first later programme
        // in the next day's file, and finally its own start. B's first programme shows the
        // priority: it ends at 08:00, when the next one starts, not at the 1:00 in its detail.
        const std::string today = lines({
            "A,2000/04/15 05:00,,X,,000000",
            "A,2000/04/15 23:00,,W,出演(0:30),000001",
            "B,2000/04/15 07:00,,P,(1:00),000002",
            "B,2000/04/15 08:00,,Q,説明(23:45),000003",
            "C,2000/04/15 23:30,,R,,000004",
            "E,2000/04/15 10:00,,S,,000005",
        });
        writeBytes(path, today);
        // C's entry at 23:00 is earlier than the programme that needs an end, 23:30, and has to be
        // passed over. The entry at 01:30 is the one used. E has no entry and ends at its own
        // start, 10:00.
        writeBytes(next, lines({"C,2000/04/15 23:00,,early,,000000", "D,2000/04/16 01:00,,d,,000001",
                                "C,2000/04/16 01:30,,later,,000002", "C,2000/04/16 02:00,,last,,000003"}));
        fillEndTimes(route, path, next, april15());
        // Reads the file again on each call, so it shows the result of the latest step.
        auto ends = [&] {
            std::vector<std::string> e;
            for (const auto& l : readDay(path))
                e.push_back(l.end);
            return e;
        };
        EXPECT_EQ(ends(),
                  (std::vector<std::string>{"2000/04/15 23:00", "2000/04/16 00:30", "2000/04/15 08:00",
                                            "2000/04/15 23:45", "2000/04/16 01:30", "2000/04/15 10:00"}));

        // Without the next day's file the station's last programme ends at its own start.
        writeBytes(path, today);
        QFile::remove(next);
        fillEndTimes(route, path, next, april15());
        EXPECT_EQ(ends()[4], "2000/04/15 23:30");

        // An unreadable next-day file counts as absent.
        writeBytes(path, today);
        QFile::remove(next);
        // A directory at the file's path exists but cannot be opened for reading, which gives an
        // unreadable file on any account and platform.
        QDir().mkpath(next);
        fillEndTimes(route, path, next, april15());
        EXPECT_EQ(ends()[4], "2000/04/15 23:30");
        QDir().rmdir(next);
    }
}

TEST(ListingConvert, AnalysisRemovesPageBoundaryRepeatAndSortsByTime) {
    for (Route route : kRoutes) {
        SCOPED_TRACE(routeName(route));
        const QString dir = freshDir();
        const QString path = dir + QStringLiteral("0415.csv");
        // Page 07 ends and page 10 starts with the same programme.
        int n = 0;
        std::string text = convertPageCells(cells({{"", "", "１ｃｈＮＨＫ", "", "ＴＢＳ"},
                                                   {"7時", "00", "朝", "00", "朝ドラ"},
                                                   {"9時", "30", "続く番組", "", ""}}),
                                            2, april15(), n);
        // The same counter runs on through the second page, so its lines are numbered after those
        // of the first. Sorting by station and sequence then puts the two 9:30 programmes of ＮＨＫ
        // side by side, where the repeat can be found.
        text += convertPageCells(cells({{"", "", "１ｃｈＮＨＫ", "", "ＴＢＳ"},
                                        {"10時", "", "9:30続く番組;内容", "00", "昼;(11:00)"}}),
                                 3, april15(), n);
        writeBytes(path, text);
        analyse(route, path, dir + QStringLiteral("0416.csv"), april15());
        const auto day = readDay(path);
        ASSERT_EQ(day.size(), 4u);
        EXPECT_EQ(day[0].start, "2000/04/15 07:00");
        EXPECT_EQ(day[0].station, S("ＮＨＫ"));
        EXPECT_EQ(day[0].end, "2000/04/15 09:30");
        EXPECT_EQ(day[1].start, "2000/04/15 07:00");
        EXPECT_EQ(day[1].station, S("ＴＢＳ"));
        EXPECT_EQ(day[1].end, "2000/04/15 10:00");
        EXPECT_EQ(day[2].title, S("続く番組"));
        // The second page's copy had the detail 内容. The empty detail proves that the copy from the
        // first page is the one kept.
        EXPECT_EQ(day[2].detail, "");
        EXPECT_EQ(day[2].end, "2000/04/15 09:30"); // its own start: the last of its station, no end given
        EXPECT_EQ(day[3].start, "2000/04/15 10:00");
        EXPECT_EQ(day[3].end, "2000/04/16 11:00");
    }
}

TEST(ListingConvert, CommaAndQuoteKeepSixFieldsThroughTheAnalysis) {
    for (Route route : kRoutes) {
        SCOPED_TRACE(routeName(route));
        const QString dir = freshDir();
        const QString path = dir + QStringLiteral("0415.csv");
        int n = 0;
        // The station name keeps its full-width comma, as names are not normalised. In the title
        // the full-width comma becomes a plain one, which would split the field if it were not
        // quoted.
        writeBytes(path, convertPageCells(cells({{"", "", "ＮＨＫ，２"},
                                                 {"13時", "00", "Ａ，Ｂ;”引用”,詳細"},
                                                 {"14時", "00", "次"}}),
                                          4, april15(), n));
        // Read once before the analysis, so that a failure shows whether the conversion or the
        // rewriting of the file lost a field.
        const auto raw = readDay(path);
        ASSERT_EQ(raw.size(), 2u);
        EXPECT_EQ(raw[0].station, S("ＮＨＫ，２"));
        EXPECT_EQ(raw[0].title, "A,B");
        EXPECT_EQ(raw[0].detail, S("引用,詳細"));
        analyse(route, path, dir + QStringLiteral("0416.csv"), april15());
        const auto done = readDay(path);
        ASSERT_EQ(done.size(), 2u);
        EXPECT_EQ(done[0].title, "A,B");
        EXPECT_EQ(done[0].detail, S("引用,詳細"));
        EXPECT_EQ(done[0].end, "2000/04/15 14:00");
        EXPECT_EQ(done[1].seq, "000001");
    }
}

TEST(ListingConvert, SortRunsOnAWorkerThread) {
    const QString path = freshDir() + QStringLiteral("0415.csv");
    writeBytes(path, lines({"B,2000/04/15 05:00,,x,,000000", "A,2000/04/15 06:00,,y,,000001",
                            "A,2000/04/15 05:00,,z,,000002"}));
    DayAnalysis a(fileText(path));
    bool ok = false;
    std::thread worker([&] { ok = a.sort(dayFile::kFinalSortKey1, dayFile::kFinalSortKey2); });
    // The join has to come before ok and the records are read: it ends the worker's use of both
    // and makes its writes visible to this thread.
    worker.join();
    EXPECT_TRUE(ok);
    writeBytes(path, a.text());
    const auto day = readDay(path);
    ASSERT_EQ(day.size(), 3u);
    // The final order is by start and then by station: both 05:00 programmes come first, A before
    // B although A was written last, and the sequence number has no say between them.
    EXPECT_EQ(day[0].seq, "000002");
    EXPECT_EQ(day[1].seq, "000000");
    EXPECT_EQ(day[2].seq, "000001");
}

TEST(ListingConvert, SortOfMissingFileFailsQuietly) {
    // A missing file is an ordinary false result. An exception escaping from the sort would fail
    // this test as well.
    EXPECT_FALSE(SortDayFile(freshDir() + QStringLiteral("none.csv"), 1, 6));
}

} // namespace
