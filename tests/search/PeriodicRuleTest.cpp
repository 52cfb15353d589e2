// Conditions with rules: the side file, how rules find their condition lines
// again after the list was edited elsewhere, and the matcher's own edges.
#include "platform/SjisText.h"
#include "search/PeriodicList.h"
#include "search/PeriodicRuleFile.h"
#include "tests/search/ScanTestHelpers.h"
#include "tests/support/TestPaths.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Checks rules attached to periodic conditions, from storage to use. Stored rules are turned into
// text and parsed back, anchored to their condition lines and attached again to a changed list,
// then tried on single programmes by the matchers, and finally run through a whole scan that must
// report a rule it cannot use. The rule built here sets nearly every part and is shared by the
// storage and matcher tests, so changing one of its values shifts the expected results of both.
PeriodicRule dramaRule() {
    PeriodicRule r;
    r.all = {QStringLiteral("ドラマ")};
    // One group of alternatives, of which a single word is enough. The spellings are full-width
    // and lower-case on purpose: the titles below say NHK and TBS, so the match works only on
    // normalised text.
    r.any = {{QStringLiteral("ＮＨＫ"), QStringLiteral("tbs")}};
    r.none = {QStringLiteral("再放送")};
    r.stations = {QStringLiteral("NHK総合"), QStringLiteral("TBS")};
    r.areas = {12, 27};
    // Bits 1 to 5 are set, so Monday is bit 1 and bit 0 is not part of the working week.
    r.weekdays = 0x3E; // Monday to Friday
    // Minutes of the day: 1260 to 120. The start is greater than the end, so the window runs over
    // midnight, and a programme at 01:00 (60) counts for the evening before.
    r.windowFrom = 21 * 60;
    r.windowTo = 2 * 60;
    // The lower limit itself passes: 30 minutes are accepted below and 29 are not.
    r.minLength = 30;
    r.maxLength = 120;
    return r;
}

TEST(PeriodicRuleFile, WritesAndReadsBackEveryPart) {
    PeriodicRule regex;
    regex.on = false;
    regex.regex = QStringLiteral("^ニュース\\d+$");
    // The second rule is the second of two identical lines: its occurrence, 1, counts from 0,
    // while the 2 is the number of such lines. The regex has a backslash, which must come back
    // from the text unchanged.
    const std::vector<StoredRule> rules{{QStringLiteral("00ドラマ"), 0, 1, dramaRule()},
                                        {QStringLiteral("01ニュース"), 1, 2, regex}};
    const std::string text = PeriodicRulesText(rules);
    // The first 16 characters are the signature with its format number and the line feed.
    EXPECT_EQ(text.substr(0, 16), "Plumora Rules 1\n");
    std::vector<StoredRule> back;
    ASSERT_TRUE(ParsePeriodicRules(text, back));
    EXPECT_EQ(back, rules);
}

TEST(PeriodicRuleFile, RefusesForeignAndLaterFilesAndDropsCutOffRules) {
    std::vector<StoredRule> rules{{QStringLiteral("00X"), 0, 1, {}}};
    EXPECT_FALSE(ParsePeriodicRules("Plumora Rules 2\nrule 00A\nend\n", rules));
    EXPECT_FALSE(ParsePeriodicRules("Plumora Data File\r\n00A\r\n", rules));
    // A refused text returns false and leaves the caller's vector alone, so the 00X rule is still
    // there.
    EXPECT_EQ(rules.size(), 1u) << "kept as it was";
    // CRLF line ends are accepted as well. The rule for 00C has no end line and is dropped, yet
    // the parse succeeds and keeps the complete rule before it. The earlier content of the vector
    // is replaced.
    ASSERT_TRUE(ParsePeriodicRules("Plumora Rules 1\r\nrule 00A\r\noccurrence 0 of 1\r\nall B\r\nend\r\n"
                                   "rule 00C\r\nall D\r\n",
                                   rules));
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].anchor, QStringLiteral("00A"));
    EXPECT_EQ(rules[0].rule.all, std::vector<QString>{QStringLiteral("B")});
    // An occurrence that cannot be is never attached.
    ASSERT_TRUE(ParsePeriodicRules("Plumora Rules 1\nrule 00A\noccurrence 3 of 2\nall B\nend\n", rules));
    // The parse returns true with nothing in the vector, so success does not mean that there is a
    // rule at index 0.
    EXPECT_TRUE(rules.empty());
}

// Regression guard: a rule must never move to another condition when the list is edited elsewhere.
TEST(PeriodicRuleFile, ARuleStaysWithItsLineOrIsLeftUnattached) {
    // The two ドラマ lines are identical, so the text of a line cannot say which of them owns the
    // rule. The occurrence and the number of twins are stored for that.
    const PeriodicEntries saved{sj("00ドラマ"), sj("00ニュース"), sj("00ドラマ")};
    ConditionRules rules(3);
    rules[2] = dramaRule();
    const std::vector<StoredRule> stored = AnchorRules(saved, rules);
    // Lines without a rule are not stored, so three lines give one stored rule.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].occurrence, 1);
    EXPECT_EQ(stored[0].count, 2);

    struct Edit {
        const char* what;
        PeriodicEntries list;
        int attachedAt; // -1: nowhere
    };
    // A rule is attached again only if the list still has as many identical lines as when it was
    // saved. After the reordering the second ドラマ is at index 2, after the added line at 3.
    // Deleting the twin and deleting the line itself leave the same list, so the two cannot be
    // told apart and neither keeps the rule; a third twin makes the count 3 instead of 2.
    const std::vector<Edit> edits{
        {"unchanged", saved, 2},
        {"reordered", {sj("00ニュース"), sj("00ドラマ"), sj("00ドラマ")}, 2},
        {"a line added before", {sj("01天気"), sj("00ドラマ"), sj("00ニュース"), sj("00ドラマ")}, 3},
        {"its twin deleted", {sj("00ドラマ"), sj("00ニュース")}, -1},
        {"itself deleted", {sj("00ドラマ"), sj("00ニュース")}, -1},
        {"edited", {sj("00ドラマ"), sj("00ニュース"), sj("00時代劇")}, -1},
        {"moved to the other field", {sj("00ドラマ"), sj("00ニュース"), sj("01ドラマ")}, -1},
        {"a third twin added", {sj("00ドラマ"), sj("00ニュース"), sj("00ドラマ"), sj("00ドラマ")}, -1},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        const ConditionRules got = AttachRules(e.list, stored);
        // One slot per line of the new list, whether or not a rule was found for it. With
        // attachedAt at -1 no index is equal, so the loop then demands that all slots be empty.
        ASSERT_EQ(got.size(), e.list.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].has_value(), static_cast<int>(i) == e.attachedAt) << i;
    }
}

TEST(PeriodicRuleFile, TheListFileKeepsOnlyItsPlainLines) {
    const QString dir = freshDir();
    const QString list = dir + QStringLiteral("plumora.ini");
    const PeriodicEntries conditions{sj("00ドラマ"), sj("01abc")};
    const PeriodicEntries keywords{sj("99プロ野球")};
    ASSERT_TRUE(SavePeriodicList(list, conditions, keywords));
    // Rules go with conditions by index; an empty slot marks a condition that has none.
    ConditionRules rules{dramaRule(), std::nullopt};
    ASSERT_TRUE(SaveConditionRules(list, conditions, rules));
    EXPECT_EQ(PeriodicRulesPath(list), dir + QStringLiteral("plumora.rules"));
    EXPECT_TRUE(QFile::exists(dir + QStringLiteral("plumora.rules")));

    PeriodicEntries c, k;
    ASSERT_TRUE(LoadPeriodicList(list, c, k));
    // Saving normalises 01abc to 01ABC, so the loaded entries, not the ones passed in, are what
    // the rules are looked up with afterwards.
    EXPECT_EQ(c, (PeriodicEntries{sj("00ドラマ"), sj("01ABC")}));
    EXPECT_EQ(k, keywords);
    const ConditionRules back = LoadConditionRules(list, c);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], dramaRule());
    EXPECT_FALSE(back[1].has_value());

    // No rule left: the side file goes, and none is made where there was none.
    ASSERT_TRUE(SaveConditionRules(list, c, ConditionRules(2)));
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("plumora.rules")));
}

// A programme in plain UTF-8 literals, with times written as in the day files; accepts() converts
// the texts to Shift-JIS.
struct Programme {
    const char* station;
    const char* start;
    const char* end;
    const char* title;
    const char* detail;
    int area;
};

bool accepts(const PeriodicRule& rule, int field, const Programme& p) {
    const std::string station = sj(p.station), title = sj(p.title), detail = sj(p.detail);
    // Field 0 matches the words against the title only, field 1 against title and detail together.
    return RuleMatcher(rule, field).accepts(RuleRow{p.area, station, p.start, p.end, title, detail});
}

TEST(RuleMatcher, FiltersByStationAreaWeekdayWindowAndLength) {
    const PeriodicRule r = dramaRule();
    // 2026/05/11 is a Monday, 2026/05/09 a Saturday.
    const Programme ok{"TBS", "2026/05/11 22:00", "2026/05/11 22:54", "ドラマ「海」NHK", "", 12};
    EXPECT_TRUE(accepts(r, 0, ok));
    struct Case {
        const char* what;
        Programme p;
        bool want;
    };
    // Each case differs from the accepted programme in the point it names. For the window, 21:00
    // (1260) is inside and 02:00 (120) is outside. For the length, 22:00 to 22:29 is 29 minutes
    // and 22:00 to 00:01 is 121, just beyond the limits of 30 and 120. An empty end time leaves no
    // length to compare, and the programme is refused.
    const std::vector<Case> cases{
        {"after midnight belongs to Monday evening",
         {"TBS", "2026/05/12 01:00", "2026/05/12 01:30", "ドラマTBS", "", 12},
         true},
        {"Saturday evening", {"TBS", "2026/05/09 22:00", "2026/05/09 23:00", "ドラマTBS", "", 12}, false},
        {"after midnight into Saturday is Friday evening",
         {"TBS", "2026/05/09 01:00", "2026/05/09 02:00", "ドラマTBS", "", 12},
         true},
        {"after midnight into Monday is Sunday evening",
         {"TBS", "2026/05/11 01:00", "2026/05/11 02:00", "ドラマTBS", "", 12},
         false},
        {"window end is open", {"TBS", "2026/05/12 02:00", "2026/05/12 03:00", "ドラマTBS", "", 12}, false},
        {"window start is closed",
         {"TBS", "2026/05/11 21:00", "2026/05/11 22:00", "ドラマTBS", "", 12},
         true},
        {"too short", {"TBS", "2026/05/11 22:00", "2026/05/11 22:29", "ドラマTBS", "", 12}, false},
        {"too long", {"TBS", "2026/05/11 22:00", "2026/05/12 00:01", "ドラマTBS", "", 12}, false},
        {"unreadable end", {"TBS", "2026/05/11 22:00", "", "ドラマTBS", "", 12}, false},
        {"other station", {"テレビ東京", "2026/05/11 22:00", "2026/05/11 23:00", "ドラマTBS", "", 12}, false},
        {"other area", {"TBS", "2026/05/11 22:00", "2026/05/11 23:00", "ドラマTBS", "", 13}, false},
        {"a NOT word", {"TBS", "2026/05/11 22:00", "2026/05/11 23:00", "ドラマTBS再放送", "", 12}, false},
        {"no word of the OR group", {"TBS", "2026/05/11 22:00", "2026/05/11 23:00", "ドラマ", "", 12}, false},
        {"the detail is not read for the title field",
         {"TBS", "2026/05/11 22:00", "2026/05/11 23:00", "ドラマ", "TBS", 12},
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(accepts(r, 0, c.p), c.want) << c.what;
    // The same texts as in the last case above, now accepted: for field 1 the TBS in the detail
    // satisfies the group of alternatives.
    EXPECT_TRUE(accepts(r, 1, {"TBS", "2026/05/11 22:00", "2026/05/11 23:00", "ドラマ", "TBS", 12}));
    EXPECT_FALSE(accepts(r, 1, {"TBS", "2026/05/11 22:00", "2026/05/11 23:00", "ドラマ", "再放送", 12}));
}

TEST(RuleMatcher, ARegexIsCheckedAndMatchedOnTheNormalisedText) {
    PeriodicRule r;
    r.regex = QStringLiteral("^abc\\d");
    // The times are empty and still do not matter, because this rule sets no window and no length
    // limit. The lower-case pattern meets ABC1, and its ^ keeps out XABC1.
    EXPECT_TRUE(accepts(r, 0, {"X", "", "", "ABC1", "", 0}));
    EXPECT_FALSE(accepts(r, 0, {"X", "", "", "XABC1", "", 0}));
    // Listing text spelled in full width still meets the pattern.
    EXPECT_TRUE(accepts(r, 0, {"X", "", "", "ａｂｃ１", "", 0}));
    r.regex = QStringLiteral("abc(");
    QString error;
    EXPECT_FALSE(CheckRuleRegex(r.regex, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("正規表現が正しくありません"))) << error.toStdString();
    // Building a matcher from a bad pattern does not fail outright. It comes out switched off with
    // an error text, so a caller must look at error() to tell it from a rule the user turned off.
    const RuleMatcher broken(r, 0);
    EXPECT_FALSE(broken.on());
    EXPECT_FALSE(broken.error().isEmpty());
}

TEST(ConditionMatcher, APlainLineWithoutRuleMatchesAsBeforeAndAnOffRuleMatchesNothing) {
    const std::string title = sj("ニュース7"), detail = sj("天気");
    const RuleRow row{12, "NHK", "2026/05/11 19:00", "2026/05/11 19:30", title, detail};
    EXPECT_TRUE(ConditionMatcher(sj("00ニュース"), nullptr).matches(row));
    // 天気 stands only in the detail, which code 00 does not read and code 01 does.
    EXPECT_FALSE(ConditionMatcher(sj("00天気"), nullptr).matches(row));
    EXPECT_TRUE(ConditionMatcher(sj("01天気"), nullptr).matches(row));
    EXPECT_FALSE(ConditionMatcher(sj("00"), nullptr).matches(row)) << "an empty keyword never occurs";
    PeriodicRule off;
    off.on = false;
    // The keyword does occur in the title; the rule that is off silences the whole condition and
    // does not fall back to the plain match.
    EXPECT_FALSE(ConditionMatcher(sj("00ニュース"), &off).matches(row));
    // A rule with no part set counts as no rule, so the condition matches by its keyword alone.
    const PeriodicRule plain;
    const ConditionMatcher same(sj("00ニュース"), &plain);
    EXPECT_FALSE(same.hasRule());
    EXPECT_TRUE(same.matches(row));
}

// Regression: a rule whose regex does not compile was switched off without a word, and the
// unattended scan counted nothing failed.
TEST(RuleScan, ARegexThatDoesNotCompileIsAFailureNamingTheRuleAndTheReason) {
    // The clock stands at 15:00, before both programmes of that day.
    TestProfile profile(at(2026, 5, 10, 15));
    profile.editSettings([](TTVGuide& g) {
        g.TVArea.fill(false);
        g.TVArea[kTokyo] = true;
        g.SearchDays = 0;
    });
    writePeriodicList(profile.ctx, {"00ニュース", "00ドラマ"});
    const PeriodicEntries conditions{sj("00ニュース"), sj("00ドラマ")};
    writeDay(profile, kTokyo, at(2026, 5, 10),
             {prog("Ａテレビ", at(2026, 5, 10, 19), at(2026, 5, 10, 20), "ニュース7"),
              prog("Ｂテレビ", at(2026, 5, 10, 21), at(2026, 5, 10, 22), "ドラマ")});
    // The good regex leaves both conditions working, so two programmes are saved. A bad one takes
    // out its own condition and counts as one problem. When the user had switched that rule off,
    // its condition still finds nothing, but this is no failure.
    const struct Case {
        const char* name;
        const char* regex;
        bool on;
        size_t saved;
        int problems;
    } cases[] = {
        {"a good regex", "^ニュース[0-9]", true, 2, 0},
        {"a bad one", "ニュース(", true, 1, 1},
        {"a bad one the user switched off", "ニュース(", false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeriodicRule r;
        r.regex = QString::fromUtf8(c.regex);
        r.on = c.on;
        // Written anew in every round, replacing the previous rule. The second condition never has
        // one and so shows that a bad rule does not disturb its neighbours.
        ASSERT_TRUE(SaveConditionRules(profile.ctx.periodicListPath, conditions, {r, std::nullopt}));
        RecordingScanView view;
        RecordingSaver saver;
        PeriodicScan scan(
            ScanSettings::from(profile.stored(), profile.clock.now(), false, profile.ctx.periodicListPath),
            view, saver);
        const ScanOutcome& o = scan.run();
        EXPECT_EQ(saver.saved.size(), c.saved) << "the other condition finds what it always found";
        EXPECT_EQ(o.failures(), c.problems);
        // An assertion rather than an expectation, because ruleProblems[0] is read below and would
        // not exist if the count were wrong.
        ASSERT_EQ(static_cast<int>(o.ruleProblems.size()), c.problems);
        if (c.problems == 0) {
            // QString::arg fills both %1 places with the one value: 2 gives "2 found, 2 saved, 0
            // failed".
            EXPECT_EQ(o.counts(), QStringLiteral("%1 found, %1 saved, 0 failed").arg(c.saved));
            EXPECT_EQ(o.note(), QString());
            continue;
        }
        EXPECT_EQ(o.ruleProblems[0].condition, QStringLiteral("00ニュース"));
        EXPECT_TRUE(o.ruleProblems[0].reason.startsWith(QStringLiteral("正規表現が正しくありません")))
            << o.ruleProblems[0].reason.toStdString();
        // An unusable rule is listed apart from failed programmes, so the text says 0 failed
        // although failures() returns 1.
        EXPECT_EQ(o.counts(), QStringLiteral("1 found, 1 saved, 0 failed, 1 rule unusable"));
        EXPECT_EQ(o.note(), QStringLiteral("rule of 「00ニュース」 unusable: ") + o.ruleProblems[0].reason);
    }
}

} // namespace
