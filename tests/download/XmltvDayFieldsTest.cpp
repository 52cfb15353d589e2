// A day handed to the analysis as its field texts leaves the very bytes of the
// same day written out as day-file lines and read back, whatever the texts hold
// and in whatever order the programmes come.
#include "data/Areas.h"
#include "data/DayFile.h"
#include "download/ListingConvert.h"
#include "platform/DateTime.h"
#include "platform/SjisText.h"

#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

struct Line {
    std::string station;
    double start = 0;
    double end = 0; // 0: none
    std::string title;
    std::string detail;
    int seqNo = 0;
};

std::vector<std::string> fieldsOf(const Line& l) {
    char seq[16];
    std::snprintf(seq, sizeof seq, "%6.6d", l.seqNo);
    return {l.station,
            dayFile::timeText(l.start),
            l.end != 0 ? dayFile::timeText(l.end) : std::string(),
            l.title,
            l.detail,
            seq};
}

std::string finished(DayAnalysis& day) {
    if (!day.sort(dayFile::kFirstSortKey1, dayFile::kFirstSortKey2)) return "(first sort failed)";
    day.removeDuplicates();
    if (!day.sort(dayFile::kFinalSortKey1, dayFile::kFinalSortKey2)) return "(final sort failed)";
    return day.text();
}

// The day through its written lines: the way every day went before.
std::string throughLines(const std::vector<Line>& lines) {
    std::string raw;
    TPlumorale p;
    for (const Line& l : lines) {
        p.Station = l.station;
        p.StartTime = l.start;
        p.EndTime = l.end;
        p.Title = l.title;
        p.Detail = l.detail;
        dayFile::appendLine(raw, p, l.seqNo);
    }
    DayAnalysis day(std::move(raw));
    return finished(day);
}

// The day through its fields, or nothing when they are refused.
std::optional<std::string> throughFields(const std::vector<Line>& lines) {
    std::vector<std::vector<std::string>> rows;
    for (const Line& l : lines)
        rows.push_back(fieldsOf(l));
    std::optional<DayAnalysis> day = DayAnalysis::fromFields(std::move(rows));
    if (!day) return std::nullopt;
    return finished(*day);
}

double at(int day, int hour, int minute) {
    double d = 0;
    dt::tryEncodeDate(2027, 1, day, d);
    return d + (hour * 60 + minute) / 1440.0;
}

const std::string kStations[] = {sjisFromUtf8("ＮＨＫ総合"),
                                 sjisFromUtf8("日本テレビ"),
                                 "TBS",
                                 "tvk",
                                 sjisFromUtf8("テレビ東京"),
                                 "BS11",
                                 "abc",
                                 "ABC"};
// Texts the writing or the reading treats specially, mixed among ordinary ones.
const std::string kTexts[] = {
    sjisFromUtf8("ニュース"),
    sjisFromUtf8("映画「夜」[字][再]"),
    "",
    "Quiz, Show",
    "The \"Best\" of",
    "\"",
    ",",
    " leading blank",
    "trailing blank ",
    sjisFromUtf8("　全角の空白"),
    sjisFromUtf8("全角の空白　"),
    sjisFromUtf8("能"), // its second byte is a backslash
    std::string("lone lead \x82"),
    "123",
    "1.5",
    "000",
    "2027/01/01 05:00",
    "T",
    "tab\there",
    sjisFromUtf8("ドラマ（終）(2027/01/02 01:30)"),
};

struct Case {
    const char* what;
    std::vector<Line> lines;
    bool taken; // the fields way applies (else its refusal is the point)
};

TEST(XmltvDayFields, SameBytesAsTheWrittenLines) {
    const std::string title = sjisFromUtf8("番組");
    const std::string s1 = kStations[0], s2 = kStations[1];
    const std::vector<Case> cases = {
        {"plain, out of order",
         {{s2, at(1, 6, 0), at(1, 7, 0), title, "d", 0}, {s1, at(1, 5, 0), 0, title, "", 1}},
         true},
        {"a quote and a separator",
         {{s1, at(1, 5, 0), 0, "a \"b\", c", "x,y", 0}, {s2, at(1, 5, 0), 0, "\"\"", "\"", 1}},
         true},
        {"a lone lead byte at the end", {{s1, at(1, 5, 0), 0, std::string("ab\x82"), "d", 1}}, true},
        {"a repeat removed",
         {{s1, at(1, 5, 0), 0, title, "a", 0}, {s1, at(1, 5, 0), 0, title, "b", 1}},
         true},
        {"equal starts and equal running numbers",
         {{s1, at(1, 5, 0), 0, "x", "", 3},
          {s2, at(1, 5, 0), 0, "y", "", 3},
          {s1, at(1, 5, 0), 0, "z", "", 3}},
         true},
        {"the first running number zero",
         {{s1, at(1, 5, 0), 0, "x", "", 0}, {s1, at(1, 6, 0), 0, "y", "", 1}},
         true},
        {"a title column of numbers",
         {{s1, at(1, 5, 0), 0, "123", "", 1}, {s1, at(1, 6, 0), 0, "45", "", 2}},
         false},
        {"a decimal number first",
         {{s1, at(1, 5, 0), 0, "1.5", "", 1}, {s1, at(1, 6, 0), 0, "news", "", 2}},
         false},
        {"a blank at the end", {{s1, at(1, 5, 0), 0, "news ", "", 1}}, false},
        {"a full-width blank at the start", {{s1, at(1, 5, 0), 0, sjisFromUtf8("　news"), "", 1}}, false},
        {"a line break", {{s1, at(1, 5, 0), 0, "a\r\nb", "", 1}}, false},
        {"a tab", {{s1, at(1, 5, 0), 0, "a\tb", "", 1}}, false},
        {"a column of T and F", {{s1, at(1, 5, 0), 0, "T", "", 1}, {s1, at(1, 6, 0), 0, "F", "", 2}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::string> fields = throughFields(c.lines);
        EXPECT_EQ(fields.has_value(), c.taken);
        if (fields) {
            EXPECT_EQ(*fields, throughLines(c.lines));
        }
    }
}

// Random days: unordered programmes, equal starts, overlaps, programmes across midnight and
// across the listing day's border at 01:00, with and without ends, texts of every kind.
TEST(XmltvDayFields, RandomDaysMatchTheWrittenLines) {
    std::mt19937 rng(20270102);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    int taken = 0;
    const int rounds = 400;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        const bool tricky = pick(3) == 0;
        std::vector<Line> lines(static_cast<size_t>(1 + pick(60)));
        int seq = pick(2);
        for (Line& l : lines) {
            l.station = kStations[pick(std::size(kStations))];
            // 22:00 of the day before the listing day to 03:00 after it, on the quarter hour
            // so that starts often meet.
            l.start = at(1, 22, 0) + pick(29 * 4) / 96.0;
            l.end = pick(4) == 0 ? 0 : l.start + (1 + pick(12)) / 96.0;
            const int plain = pick(3);
            l.title = tricky ? kTexts[pick(std::size(kTexts))] : kTexts[plain];
            l.detail = tricky ? kTexts[pick(std::size(kTexts))] : kTexts[plain + 1];
            l.seqNo = pick(8) == 0 ? seq : seq++; // a running number may repeat (taken from a tag)
        }
        if (pick(4) == 0 && lines.size() > 1) lines.back() = lines.front(); // a repeat
        const std::optional<std::string> fields = throughFields(lines);
        if (!fields) continue;
        ++taken;
        ASSERT_EQ(*fields, throughLines(lines));
    }
    // The plain days (two in three) must not all fall back to the written lines.
    EXPECT_GT(taken, rounds / 2);
}

} // namespace
