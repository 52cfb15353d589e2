/*
 * Checks the fixed tables of areas, time bands and captions, and the rules that turn an area, a
 * date and a band into file paths and page addresses. An area index gives a code that becomes a
 * folder name, and a band index gives the two-digit hour in a page's file name. The table tests
 * pin order and spelling and go back from code or text to the index; the path tests join the
 * parts. The tests share no state, and dates travel as encoded doubles.
 */
#include "data/Areas.h"

#include "platform/DateTime.h"
#include "platform/SjisText.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

using namespace areas;

namespace {
// Seconds and milliseconds are zero, and without an hour the result is midnight of that day.
double at(int y, int mo, int d, int h = 0, int mi = 0) {
    return dt::encode(dt::Parts{y, mo, d, h, mi, 0, 0});
}
} // namespace

TEST(Areas, TableHoldsTheFortySevenAreasInOrder) {
    ASSERT_EQ(areaNames().size(), kAreaCount);
    EXPECT_EQ(areaCode(0), "hokk");
    EXPECT_EQ(areaName(0), QString::fromUtf8("北海道"));
    EXPECT_EQ(areaCode(46), "nawa");
    EXPECT_EQ(areaName(46), QString::fromUtf8("沖縄"));
    EXPECT_EQ(areaCode(kDefaultArea), "tokyo");
    EXPECT_EQ(areaNameSjis(12), sjisFromUtf8("東京"));
    EXPECT_EQ(areaNames().at(14), QString::fromUtf8("神奈川"));

    // The irregular spellings are path components of the site and must stay as they are.
    const struct {
        int index;
        const char* code;
    } irregular[] = {{3, "miya"},      {4, "fuku"},      {19, "sizu"},     {25, "siga"}, {30, "hyougo"},
                     {32, "hirosima"}, {36, "tokusima"}, {43, "kagosima"}, {46, "nawa"}, {38, "kouchi"}};
    for (const auto& c : irregular)
        EXPECT_EQ(areaCode(c.index), QLatin1String(c.code)) << c.index;

    // The set shows that no code occurs twice. A duplicate would also break the way back, since
    // one code can lead to only one index.
    std::set<QString> codes;
    for (int i = 0; i < kAreaCount; ++i) {
        codes.insert(areaCode(i));
        EXPECT_EQ(areaIndexOfCode(areaCode(i)), i);
        EXPECT_EQ(sjisToQString(areaNameSjis(i)), areaName(i));
    }
    EXPECT_EQ(codes.size(), size_t(kAreaCount));
    // The search is case-sensitive and answers an unknown code with -1 instead of throwing.
    EXPECT_EQ(areaIndexOfCode("Tokyo"), -1);
    EXPECT_EQ(areaIndexOfCode(""), -1);
}

TEST(Areas, IndexOutsideATableThrowsInsteadOfFormingAPath) {
    // 47 is the first index past the table. -1 is what a failed areaIndexOfCode returns, so an
    // unchecked result ends in an exception here and not in a wrong path.
    for (int bad : {-1, 47, 48, 1000}) {
        EXPECT_THROW(areaCode(bad), std::out_of_range);
        EXPECT_THROW(dayFile("/d/", bad, at(2000, 4, 15)), std::out_of_range);
    }
    EXPECT_THROW(bandText(9), std::out_of_range);
    EXPECT_THROW(pageFile("/d/", 12, at(2000, 4, 15), -1), std::out_of_range);
    EXPECT_THROW(searchFieldCaption(2), std::out_of_range);
    EXPECT_THROW(gridColumnCaption(6), std::out_of_range);
}

TEST(Areas, BandsAndCaptions) {
    const char* expected[] = {"01", "04", "07", "10", "13", "16", "19", "21", "23"};
    for (int i = 0; i < kBandCount; ++i) {
        EXPECT_EQ(bandText(i), QLatin1String(expected[i]));
        EXPECT_EQ(bandTextSjis(i), expected[i]);
        EXPECT_EQ(bandIndexOfText(bandText(i)), i);
    }
    // Both digits are needed: "01" is band 0, "1" is none.
    EXPECT_EQ(bandIndexOfText("1"), -1);
    EXPECT_EQ(bandHour(8), 23);
    EXPECT_EQ(lateNightThresholdHour(), 7);

    EXPECT_EQ(searchFieldCaption(0), QString::fromUtf8("番組名"));
    EXPECT_EQ(searchFieldCaptionSjis(1), sjisFromUtf8("出演者・内容"));
    const char* columns[] = {"開始時間", "テレビ局", "番組名", "状態", "内容・出演者", "終了時間"};
    for (int i = 0; i < kGridColumnCount; ++i) {
        EXPECT_EQ(gridColumnCaption(i), QString::fromUtf8(columns[i]));
        EXPECT_EQ(gridColumnCaptionSjis(i), sjisFromUtf8(columns[i]));
    }
}

// A band runs from its own hour to just before the next one: 6:59 is still in band 1, 7:00 opens
// band 2. The hour before 1:00 belongs to band 0 as well, so each time of day has a band.
TEST(Areas, BandLookup) {
    const struct {
        int h, m, band;
    } cases[] = {{0, 0, 0},  {0, 30, 0},  {1, 0, 0},  {3, 59, 0},  {4, 0, 1},  {6, 59, 1},
                 {7, 0, 2},  {12, 59, 3}, {13, 0, 4}, {18, 59, 5}, {19, 0, 6}, {20, 59, 6},
                 {21, 0, 7}, {22, 59, 7}, {23, 0, 8}, {23, 59, 8}};
    for (const auto& c : cases) {
        EXPECT_EQ(bandIndexOf(at(2000, 4, 15, c.h, c.m)), c.band) << c.h << ":" << c.m;
        EXPECT_EQ(bandIndexOfHour(c.h), c.band);
    }
    // Seconds just below the next hour stay in their hour.
    EXPECT_EQ(bandIndexOf(at(2000, 4, 15, 3, 59) + 59.0 / 86400), 0);
}

TEST(Areas, PathRules) {
    const QString f = "/home/u/.local/share/plumora/";
    const double apr15 = at(2000, 4, 15, 21, 30); // the time of day does not enter the names
    EXPECT_EQ(areaFolder(f, 12), f + "tokyo/");
    EXPECT_EQ(dayFile(f, 12, apr15), f + "tokyo/0415.csv");
    EXPECT_EQ(pageFolder(f, 12), f + "tokyo/table/");
    // Band 2 starts at 07, so 15 April gives "0415" + "07" + "tb.htm". The page address below ends
    // in the same part behind another base.
    EXPECT_EQ(pageFile(f, 12, apr15, 2), f + "tokyo/table/041507tb.htm");
    EXPECT_EQ(pageAddress("http://127.0.0.1:8642/", 12, apr15, 2),
              "http://127.0.0.1:8642/tokyo/table/041507tb.htm");
    EXPECT_EQ(pageAddress("http://example.jp/tv/", 46, at(2001, 1, 2), 8),
              "http://example.jp/tv/nawa/table/010223tb.htm");

    // 29 February: no year in the names.
    const double feb29 = at(2004, 2, 29);
    EXPECT_EQ(dayFile(f, 0, feb29), f + "hokk/0229.csv");
    const char* bands[] = {"01", "04", "07", "10", "13", "16", "19", "21", "23"};
    for (int b = 0; b < kBandCount; ++b)
        EXPECT_EQ(pageFile(f, 0, feb29, b), f + "hokk/table/0229" + bands[b] + "tb.htm");

    // The same month and day of another year gives the same names.
    EXPECT_EQ(dayFile(f, 12, at(1999, 4, 15)), dayFile(f, 12, apr15));
    // Plain concatenation: the data folder is taken as it is.
    EXPECT_EQ(dayFile("", 12, apr15), "tokyo/0415.csv");
    EXPECT_EQ(pageFile(QString::fromUtf8("/データ/"), 12, apr15, 0),
              QString::fromUtf8("/データ/tokyo/table/041501tb.htm"));
}
