// The day-file lines of a page's cells, written in place, against the way they
// were first written: one programme record per cell through dayFile::appendLine,
// its start a date-time formatted whole. Random cells and listing days.
#include "data/Areas.h"
#include "data/DayFile.h"
#include "data/ListingText.h"
#include "data/qNString.h"
#include "download/ListingConvert.h"
#include "platform/SjisText.h"

#include <gtest/gtest.h>
#include <random>

namespace {

using listingText::copyFrom;
using listingText::decimalOr;

// ---- the oracle: the conversion as first written ----

int minuteColumn(int k) {
    // Every third station is followed by a skipped column: k = 0, 1, 2 give columns 1, 3, 5, then
    // k = 3 gives 1 + 6 + 1 = 8.
    return 1 + 2 * k + k / 3;
}

// length is the number of bytes the caller strips from the front of the cell; it means nothing
// while present is false.
struct LeadingTime {
    bool present = false;
    int hour = 0, minute = 0;
    size_t length = 0;
};

// Positions are 1-based. For "1:05 x" the colon is at 2, so hour is 1, minute is 5 and length is 2
// + 2 = 4, leaving " x". A colon further in than the third byte is ordinary text, not a time.
LeadingTime leadingTime(std::string_view cell) {
    LeadingTime t;
    if (cell.empty() || cell[0] < '0' || cell[0] > '9') return t;
    const int colon = PosFrom(cell, ":", 2);
    if (colon != 2 && colon != 3) return t;
    t.present = true;
    t.hour = decimalOr(copyFrom(cell, 1, colon - 1), 0);
    t.minute = decimalOr(copyFrom(cell, colon + 1, 2), 0);
    const std::string_view after = cell.substr(static_cast<size_t>(colon));
    size_t take = 0;
    // Takes up to two bytes after the colon whether or not they are digits, but stops before a
    // lead byte so that a double-byte character is never cut in half. "7:5" ends after one byte.
    while (take < 2 && take < after.size() && !isLeadByte(after[take]))
        ++take;
    t.length = static_cast<size_t>(colon) + take;
    return t;
}

std::string oracleLines(const PageCells& cells, int band, double listingDay, int& seqNo) {
    const int c = cells.columns;
    std::vector<std::string> stations;
    // Station names stand in row 0, one column to the right of the minute column.
    for (int k = 0; minuteColumn(k) + 1 < c; ++k)
        stations.push_back(stationName(cells.at(minuteColumn(k) + 1, 0)));
    std::string out;
    // The hour carries over from row to row, because a row with an empty label belongs to the last
    // labelled hour above it.
    int hour = 0;
    // Row 0 is the header and the last two rows are not read, so a page of three rows yields no
    // lines.
    for (int y = 1; y <= cells.rows - 3; ++y) {
        if (const std::string& label = cells.at(0, y); !label.empty()) hour = hourOfLabel(label);
        for (int k = 0; minuteColumn(k) < c; ++k) {
            const int x = minuteColumn(k);
            // With an empty minute cell and no leading time the programme starts at listingDay
            // itself and counts as valid.
            double start = listingDay;
            bool valid = true;
            if (const std::string& minute = cells.at(x, y); !minute.empty())
                valid = listingDateTime(band, listingDay, hour, decimalOr(minute, 0), start);
            const std::string& programme = cells.at(x + 1, y);
            if (programme.empty()) continue;
            std::string_view rest(programme);
            // A time at the front of the programme text replaces both the start and the verdict of
            // the minute cell, so a programme with an unusable minute is still kept when its own
            // time is good.
            if (const LeadingTime lead = leadingTime(rest); lead.present) {
                valid = listingDateTime(band, listingDay, lead.hour, lead.minute, start);
                rest.remove_prefix(lead.length);
            }
            // A dropped programme leaves before seqNo is raised, so the numbers of the written
            // lines have no holes.
            if (!valid) continue;
            // The first semicolon parts title from detail and belongs to neither: for "a;b" semi
            // is 2, the title is the first byte and the detail starts at offset 2. Without one the
            // whole rest is the title.
            const int semi = PosFrom(rest, ";", 1);
            TPlumorale p;
            // The last minute column may have no column to its right, and then it has no entry in
            // stations.
            if (static_cast<size_t>(k) < stations.size()) p.Station = stations[static_cast<size_t>(k)];
            p.StartTime = start;
            p.Title = ToUniCase(semi ? rest.substr(0, static_cast<size_t>(semi) - 1) : rest);
            p.Detail = ToUniCase(semi ? rest.substr(static_cast<size_t>(semi)) : std::string_view());
            dayFile::appendLine(out, p, seqNo);
            ++seqNo;
        }
    }
    return out;
}

// ---- random pages ----

const std::vector<std::string>& pieces() {
    // The pieces aim at the parser's edges: times in and out of range, separators, quotes, a lone
    // lead byte, and full-width and half-width characters converted to Shift-JIS.
    static const std::vector<std::string> all = [] {
        std::vector<std::string> p = {"0",    "5", "59", "60", "-1", "23", "24",  ":",    "1:05",  "23:59",
                                      "0:00", ";", ",",  "\"", " ",  "a",  "x,y", "\x82", "25:10", "7:5"};
        for (const char* utf8 :
             {"深夜", "時", "ＮＨＫ", "ｃｈ", "ＢＳ", "ﾆｭｰｽ", "ｶﾞ", "　", "(23:30)", "（1:30）"})
            p.push_back(sjisFromUtf8(utf8));
        return p;
    }();
    return all;
}

std::string randomText(std::mt19937& rng, int most) {
    std::string t;
    for (int n = static_cast<int>(rng() % static_cast<unsigned>(most + 1)); n > 0; --n)
        t += pieces()[rng() % pieces().size()];
    return t;
}

PageCells randomCells(std::mt19937& rng) {
    PageCells p;
    // Three to ten rows, so pages with no programme rows come up too. Rows hold 0 to 11 cells and
    // are left ragged, while columns is the widest row.
    p.rows = 3 + static_cast<int>(rng() % 8);
    p.cells.resize(static_cast<size_t>(p.rows));
    for (int y = 0; y < p.rows; ++y) {
        const int n = static_cast<int>(rng() % 12);
        auto& row = p.cells[static_cast<size_t>(y)];
        for (int x = 0; x < n; ++x) {
            // Half of the label cells get an hour from 0 to 25, and half of the odd columns a
            // minute from -5 to 64, so both limits are overstepped. The remaining cells are random
            // text.
            if (y > 0 && x == 0 && rng() % 2)
                row.push_back(std::to_string(rng() % 26) + sjisFromUtf8(rng() % 3 ? "時" : "深夜1時"));
            else if (y > 0 && x % 2 == 1 && rng() % 2)
                row.push_back(std::to_string(static_cast<int>(rng() % 70) - 5));
            else
                row.push_back(randomText(rng, 3));
        }
        p.columns = std::max(p.columns, n);
    }
    return p;
}

TEST(ListingLines, SameLinesAsTheProgrammeRecords) {
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937 rng(2604);
    for (int round = 0; round < 6000; ++round) {
        const PageCells p = randomCells(rng);
        const int band = static_cast<int>(rng() % areas::kBandCount);
        // Whole days anywhere in the calendar's range, now and then one that is not whole.
        double listingDay = static_cast<double>(static_cast<int>(rng() % 80000) - 10000);
        if (rng() % 10 == 0) listingDay += 0.25;
        // Both conversions start from the same number, and the counters are compared afterwards as
        // well as the text.
        int seqOracle = static_cast<int>(rng() % 1000), seq = seqOracle;
        const std::string expected = oracleLines(p, band, listingDay, seqOracle);
        ASSERT_EQ(convertPageCells(p, band, listingDay, seq), expected) << "round " << round;
        ASSERT_EQ(seq, seqOracle);
    }
}

// Every hour and minute of days across the range: the start written from the day's date text and
// the time of day is the date-time formatted whole.
TEST(ListingLines, EveryStartAsTheDateTimeFormatsIt) {
    for (const double listingDay : {-700.0, 0.0, 1.0, 36525.0, 46391.0, 54000.0}) {
        for (int band : {0, 4, areas::kBandCount - 1}) {
            PageCells p;
            // 1440 minute rows plus the header and the two unread rows at the end; 23:59 lands on
            // row 1 + 23 * 60 + 59 = 1440, the last one read.
            p.rows = 24 * 60 + 3;
            p.cells.resize(static_cast<size_t>(p.rows));
            p.cells[0] = {"", "", "ST"};
            // The hour label stands at minute 0 alone, so the other 59 rows depend on the carried
            // hour.
            for (int h = 0; h < 24; ++h)
                for (int m = 0; m < 60; ++m)
                    p.cells[static_cast<size_t>(1 + h * 60 + m)] = {
                        m == 0 ? std::to_string(h) + sjisFromUtf8("時") : "", std::to_string(m), "T"};
            p.columns = 3;
            int a = 0, b = 0;
            ASSERT_EQ(convertPageCells(p, band, listingDay, a), oracleLines(p, band, listingDay, b))
                << "day " << listingDay << " band " << band;
        }
    }
}

} // namespace
