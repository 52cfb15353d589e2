// The search without its window: the match rule, the progress figure, and
// one day file read line by line as the CSV engine reads it against the
// quick path that looks only at lines holding the keyword's bytes.
#include "SearchTestHelpers.h"

#include "data/CsvFile.h"
#include "data/DayFile.h"
#include "search/ListingSearch.h"

#include <gtest/gtest.h>

namespace {

// Checks the match rule and the file scan, the latter against a second reading of the same bytes.
// engineHits loads a day file into TCsvFile and puts each record through SearchMatches;
// scanDayFile reports its hits through the found callback; titles turns both lists into strings
// that can be compared. Japanese texts are typed as UTF-8 and pass through sj, because the rule
// depends on where characters begin in Shift JIS bytes.
std::string sj(const char* utf8) {
    return sjisFromUtf8(utf8);
}

TEST(ListingSearch, MatchRule) {
    // A keyword that is empty or made of blanks matches nothing, even a detail that is itself a
    // blank.
    struct Case {
        const char* keyword;
        // With 0 a hit in the detail alone does not count; with 1 it does.
        int field;
        const char* title;
        const char* detail;
        bool match;
    } cases[] = {
        {"ニュース", 0, "NHKニュース", "", true},
        {"ABC", 0, "天気", "ABC出演", false},
        {"ABC", 1, "天気", "ABC出演", true},
        {"", 1, "天気", "", false},
        {"　 ", 1, "天気", " ", false},
        {" 天気　", 0, "お天気", "", true},
        {"abc", 0, "ABC", "", true},    // the test keyword is normalised again
        {"ｱﾆﾒ", 0, "アニメ", "", true}, // half-width katakana as full-width
        {"A", 0, "ア", "", false},      // 0x83 0x41: never a match on a second byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        EXPECT_EQ(SearchMatches(SearchTestKeyword(sj(c.keyword)), c.field, sj(c.title), sj(c.detail)),
                  c.match);
    }
}

TEST(ListingSearch, NeverOnTheSecondByteOfAFullWidthBlank) {
    // The full-width blank is 0x81 0x40, and 0x40 alone is @. The second text matches because its
    // @ follows as a character of its own.
    EXPECT_FALSE(SearchMatches("@", 0, "\x81\x40x", ""));
    EXPECT_TRUE(SearchMatches("@", 0, "\x81\x40@", ""));
}

TEST(ListingSearch, Progress) {
    // The figures agree with 100 * (index + 1) / (count + 1) rounded down: 100 / 2 = 50, 100 / 15
    // = 6 and 1400 / 15 = 93, so the last file still stays below 100.
    EXPECT_EQ(SearchProgress(0, 1), 50);
    EXPECT_EQ(SearchProgress(0, 14), 6);
    EXPECT_EQ(SearchProgress(13, 14), 93);
}

// Every line through the engine, as the window's CSV engine reads a day file.
std::vector<SearchHit> engineHits(const QString& path, const std::string& keyword, int field) {
    TCsvFile csv;
    dayFile::setUpEngine(csv, dayFile::Reader::Listing);
    csv.LoadFromFile(path);
    std::vector<SearchHit> hits;
    for (int r = 0; r < csv.RecordCount(); ++r) {
        std::vector<std::string> f;
        // Pads a file of fewer than five columns with empty strings, so that f[3], the title, and
        // f[4], the detail, exist for the rule.
        for (int k = 0; k < 5; ++k)
            f.push_back(k < csv.FieldCount() ? csv.GetText(k, r) : std::string());
        if (SearchMatches(keyword, field, f[3], f[4]))
            hits.push_back(SearchHit{f[0], f[1], f[2], f[3], f[4]});
    }
    return hits;
}

std::vector<std::string> titles(const std::vector<SearchHit>& hits) {
    std::vector<std::string> t;
    for (const SearchHit& h : hits)
        t.push_back(h.title + "|" + h.detail + "|" + h.station);
    return t;
}

TEST(ListingSearch, OneFileReadsAsTheEngineReadsIt) {
    TestProfile profile(at(2026, 4, 15, 20));
    struct Case {
        const char* name;
        const char* bytes;
        const char* keyword;
        int field;
    } cases[] = {
        {"quoted day file",
         "\"A局\",\"2026/04/15 20:00\",\"2026/04/15 21:00\",\"ニュースABC\",\"詳細\",\"000001\"\r\n"
         "\"B局\",\"2026/04/15 20:00\",\"2026/04/15 21:00\",\"天気\",\"ABCの話\",\"000002\"\r\n",
         "ABC", 1},
        {"a quote inside a title joins what it splits",
         "\"A局\",\"2026/04/15 20:00\",\"2026/04/15 21:00\",\"AB\"C特集\",\"\",\"000001\"\r\n", "ABC", 0},
        {"a quote inside the file's last bytes",
         "\"A局\",\"2026/04/15 20:00\",\"2026/04/15 21:00\",\"x\",\"\",\"1\"\r\n\"B局\",\"2026/04/15 "
         "20:00\",\"\",\"AB\"C\"",
         "ABC", 0},
        {"a quoted comma and a keyword with a comma",
         "\"A局\",\"2026/04/15 20:00\",\"2026/04/15 21:00\",\"X,Y\",\"\",\"1\"\r\n", "X,Y", 0},
        {"bare CR, bare LF and an end-of-file mark",
         "A局,2026/04/15 20:00,2026/04/15 21:00,ABC,,1\rB局,2026/04/15 20:30,2026/04/15 21:00,ABC,,2\n"
         "C局,2026/04/15 21:00,2026/04/15 21:30,ABC\x1A",
         "ABC", 0},
        {"short lines and blanks around fields",
         "A局,2026/04/15 20:00\r\n B局 , 2026/04/15 20:00 , , ABC ,\r\n\r\n", "ABC", 0},
        {"a keyword only on a second byte", "A局,2026/04/15 20:00,2026/04/15 21:00,ア,,1\r\n", "A", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = profile.writeRaw(12, at(2026, 4, 15), sj(c.bytes));
        ListingSearch search;
        std::vector<SearchHit> hits;
        search.found = [&](const SearchHit& h) { hits.push_back(h); };
        const std::string keyword = SearchTestKeyword(sj(c.keyword));
        // True means the file was read, not that something was found: the last case has no hit and
        // still expects it.
        EXPECT_TRUE(search.scanDayFile(path, keyword, c.field));
        const std::vector<SearchHit> engine = engineHits(path, keyword, c.field);
        EXPECT_EQ(titles(hits), titles(engine));
        // Two empty lists would also compare equal, so this makes sure that the engine finds
        // something in each case but the last, where A is 0x41, the second byte of the katakana
        // 0x83 0x41.
        EXPECT_EQ(engine.empty(), std::string_view(c.name) == "a keyword only on a second byte");
    }
}

TEST(ListingSearch, MissingOrUnreadableFileFindsNothing) {
    TestProfile profile(at(2026, 4, 15, 20));
    ListingSearch search;
    EXPECT_FALSE(search.scanDayFile(profile.dataPath + QStringLiteral("none.csv"), "ABC", 0));
    SearchRequest r;
    r.dataPath = profile.dataPath;
    r.areas[12] = true;
    r.firstDay = at(2026, 4, 15);
    r.lastDay = at(2026, 4, 14);
    int progress = 0;
    search.progress = [&](int) { ++progress; };
    // A span that holds no day is not a failure: run returns true without one call to progress.
    EXPECT_TRUE(search.run(r));
    EXPECT_EQ(progress, 0) << "an end day before the start day reads nothing";
}

} // namespace
