// The main window's marking with conditions that carry rules: the title colour
// and "only periodic programmes" follow the rule, plain lists keep the plain test.
#include "platform/DateTime.h"
#include "platform/SjisText.h"
#include "search/PeriodicList.h"
#include "search/PeriodicRuleFile.h"
#include "tests/support/TestPaths.h"
#include "view/Listing.h"
#include "view/Timetable.h"

#include <gtest/gtest.h>
#include <map>

namespace {

// The year and month are fixed at May 2026, so tests give only day, hour and minute.
double at(int d, int h, int m = 0) {
    return dt::encode(dt::Parts{2026, 5, d, h, m, 0, 0});
}

// Keeps only what is written to column 0, which is the title because fill() in the fixture asks
// for that one column. Its 20 rows leave ample room for the five programmes, so none is cut off
// for lack of space.
struct Grid : listing::FillTarget {
    int rowCount() const override { return 20; }
    int currentRow() const override { return 0; }
    bool closing() const override { return false; }
    void setCell(int col, int row, const QString& text) override {
        if (col == 0) titles[row] = text;
    }
    void setCellColor(int col, int row, unsigned color) override {
        if (col == 0) colors[row] = color;
    }
    void selectProgramme(const TPlumorale&) override {}
    void pump() override {}
    std::map<int, QString> titles;
    std::map<int, unsigned> colors;
};

// Each test starts with two conditions saved without rules. The tests then save rules beside them
// and compare what gets marked.
class ListingRules : public testing::Test {
protected:
    void SetUp() override {
        list = freshDir() + QStringLiteral("plumora.ini");
        conditions = {sjisFromUtf8("00ドラマ"), sjisFromUtf8("00ニュース")};
        ASSERT_TRUE(SavePeriodicList(list, conditions, {}));
    }
    // Titles of the rows listed, and which of them got the periodic colour.
    std::pair<QStringList, QStringList> fill(bool onlyPeriodic, int area = 12) {
        // The list is read from disk on every call, so rules saved between two calls take effect
        // in the second.
        PeriodicEntries c, k;
        LoadPeriodicList(list, c, k);
        listing::FillOptions o;
        // 05:00 lies before the first programme at 21:00, so no row has ended or begun and the
        // colours depend on the conditions alone.
        o.reference = at(11, 5);
        o.isDefaultTV = onlyPeriodic;
        o.columns = {listing::Column::Title};
        o.conditions = c;
        o.matchers = listing::periodicMatchers(list, c);
        o.area = area;
        // Arbitrary but distinct values: a title stored with 2 was given the periodic colour.
        o.fontColor = 1;
        o.fontColor2 = 2;
        Grid g;
        const int end = listing::fill(rows, o, g);
        QStringList listed, marked;
        // Rows are filled from 1, and end is the first row after the last one written.
        for (int r = 1; r < end; ++r) {
            listed << g.titles[r];
            if (g.colors[r] == 2) marked << g.titles[r];
        }
        return {listed, marked};
    }
    QString list;
    PeriodicEntries conditions;
    // Three titles contain ドラマ but differ in station or in the word 再放送, so each part of a rule
    // has a row to reject. 映画 matches no condition.
    const std::vector<TPlumorale> rows{
        {"TBS", at(11, 21), at(11, 22), sjisFromUtf8("ドラマ「海」"), ""},
        {"TBS", at(11, 22), at(11, 22, 30), sjisFromUtf8("ドラマ再放送"), ""},
        {"NHK", at(11, 22, 30), at(11, 23), sjisFromUtf8("ドラマ「山」"), ""},
        {"NHK", at(11, 23), at(11, 23, 30), sjisFromUtf8("ニュース"), ""},
        {"NHK", at(11, 23, 30), at(12, 0), sjisFromUtf8("映画"), ""},
    };
};

TEST_F(ListingRules, PlainListsKeepThePlainTest) {
    // With no rules saved there are no matchers, and null makes the fill use the plain title test.
    EXPECT_EQ(listing::periodicMatchers(list, conditions), nullptr);
    const auto [listed, marked] = fill(false);
    EXPECT_EQ(listed.size(), 5);
    EXPECT_EQ(marked, (QStringList{"ドラマ「海」", "ドラマ再放送", "ドラマ「山」", "ニュース"}));
}

TEST_F(ListingRules, TheColourAndTheFilterFollowTheRules) {
    // Of the three ドラマ rows, ドラマ再放送 falls to the excluded word and ドラマ「山」 to its station NHK,
    // which leaves ドラマ「海」.
    PeriodicRule drama;
    drama.none = {QStringLiteral("再放送")};
    drama.stations = {QStringLiteral("TBS")};
    PeriodicRule news;
    // A rule that is switched off silences its condition: ニュース still matches by title but is no
    // longer marked.
    news.on = false;
    // Rules are matched to conditions by position, drama first and news second.
    ASSERT_TRUE(SaveConditionRules(list, conditions, {drama, news}));
    {
        const auto [listed, marked] = fill(false);
        EXPECT_EQ(listed.size(), 5);
        EXPECT_EQ(marked, QStringList{"ドラマ「海」"});
    }
    {
        const auto [listed, marked] = fill(true);
        EXPECT_EQ(listed, QStringList{"ドラマ「海」"}) << "only the periodic programmes";
    }
    // A rule for other areas marks nothing in this one.
    drama.areas = {27};
    ASSERT_TRUE(SaveConditionRules(list, conditions, {drama, news}));
    // fill() uses area 12 unless told otherwise, so the rule for area 27 rejects every row here
    // and marks its one title again on the next line.
    EXPECT_TRUE(fill(false).second.isEmpty());
    EXPECT_EQ(fill(false, 27).second, QStringList{"ドラマ「海」"});
}

TEST_F(ListingRules, TheTimetableColoursByTheRulesToo) {
    PeriodicRule drama;
    drama.none = {QStringLiteral("再放送")};
    // The window is in minutes after midnight, 1260 to 1320. The programme at 21:00 is inside it,
    // while the one starting exactly at 22:00 is not, so the end is exclusive.
    drama.windowFrom = 21 * 60;
    drama.windowTo = 22 * 60;
    // The second condition has no rule and keeps the plain test, so ニュース at 23:00 is marked
    // although it lies outside the drama window.
    ASSERT_TRUE(SaveConditionRules(list, conditions, {drama, std::nullopt}));
    auto line = [](const char* start, const char* end, const char* title) {
        return std::vector<std::string>{"TBS", start, end, sjisFromUtf8(title), "", "000000"};
    };
    PeriodicEntries c, k;
    LoadPeriodicList(list, c, k);
    timetable::Options o;
    o.conditions = c;
    o.matchers = listing::periodicMatchers(list, c);
    o.area = 12;
    timetable::Day day;
    day.build({line("2026/05/11 21:00", "2026/05/11 21:30", "ドラマ「海」"),
               line("2026/05/11 21:30", "2026/05/11 22:00", "ドラマ再放送"),
               line("2026/05/11 22:00", "2026/05/11 23:00", "ドラマ「山」"),
               line("2026/05/11 23:00", "2026/05/11 23:30", "ニュース")},
              {}, {}, at(11, 0), o);
    // All four lines belong to TBS, so there is one station. The test must stop here if not,
    // because its first entry is read next.
    ASSERT_EQ(day.stations().size(), 1u);
    std::vector<bool> periodic;
    for (const auto& b : day.stations()[0].blocks)
        periodic.push_back(b.periodic);
    EXPECT_EQ(periodic, (std::vector<bool>{true, false, false, true}));
}

} // namespace
