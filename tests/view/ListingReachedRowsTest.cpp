// The rows read for the first fill against the day file read whole by the CSV engine:
// over generated day files (sorted or not, repeated starts, programmes running across the
// reference time, quoted fields, unplaceable lines, the next day's merge) and many
// reference times and settings, the grid gets the same cells, colours and selection.
#include "view/Listing.h"

#include "data/DayFileLines.h"
#include "platform/DateTime.h"
#include "platform/SjisText.h"

#include <gtest/gtest.h>
#include <random>
#include <sstream>

using namespace listing;

namespace {

double at(int y, int mo, int d, int h, int mi) {
    return dt::encode(dt::Parts{y, mo, d, h, mi, 0, 0});
}

// Every write of the fill, in order.
struct Recorder : FillTarget {
    Recorder(int rowCount, int currentRow) : rows(rowCount), current(currentRow) {}
    int rowCount() const override { return rows; }
    int currentRow() const override { return current; }
    bool closing() const override { return false; }
    void setCell(int col, int row, const QString& text) override {
        log << "cell " << col << ',' << row << ' ' << text.toStdString() << '\n';
    }
    void setCellColor(int col, int row, unsigned color) override {
        log << "color " << col << ',' << row << ' ' << color << '\n';
    }
    void selectProgramme(const TPlumorale& row) override {
        log << "select " << row.Station << ' ' << row.StartTime << ' ' << row.Title << '\n';
    }
    void pump() override {}
    int rows, current;
    std::ostringstream log;
};

// The old reading: the engine loads the bytes, each record becomes a programme, the next
// day is merged.
std::vector<TPlumorale> engineRows(const std::string& bytes) {
    TCsvFile engine;
    dayFile::setUpEngine(engine, dayFile::Reader::Listing);
    engine.LoadFromText(bytes);
    std::vector<TPlumorale> rows;
    for (int i = 0; i < engine.RecordCount(); ++i) {
        TPlumorale row;
        if (dayFile::readRecord(engine.GetRecord(i), row)) rows.push_back(row);
    }
    return rows;
}

std::vector<TPlumorale> engineRows(const std::string& day, const std::string* next) {
    std::vector<TPlumorale> rows = engineRows(day);
    if (next) mergeNextDay(rows, engineRows(*next));
    return rows;
}

const char* const kStations[] = {"ＮＨＫ総合", "日本テレビ", " ＴＢＳ ", "B局", "テレビ東京"};

// A generated day file: mostly well-formed lines in start order (or shuffled), with
// repeated starts, long programmes, quoted fields, blank and unplaceable lines.
struct DayGen {
    std::mt19937& rng;
    double day;
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    std::string line(double s, double e, const std::string& station, int i) {
        std::string title = "番組" + std::to_string(i);
        switch (pick(12)) {
        case 0:
            title = "\"ドラマ,第" + std::to_string(i) + "話\""; // a comma inside quotes
            break;
        case 1:
            title = "ニュース" + std::to_string(i);
            break;
        case 2:
            title = "映画\"特\"集"; // a quote inside a field
            break;
        default:
            break;
        }
        std::string end = dt::formatYmdHn(e);
        if (pick(20) == 0) end.clear(); // no end: taken as the start
        std::string start = dt::formatYmdHn(s);
        if (pick(25) == 0) start = " " + start + " "; // trimmed by the engine
        std::string out = station + "," + start + "," + end + "," + title + ",詳細" + std::to_string(i);
        if (pick(10) != 0) out += ",000001";
        return sjisFromUtf8(out);
    }

    // lines of this listing day (05:00 to 29:00); shared, when given, holds lines that
    // are also written into the next day's file.
    std::string make(int lines, bool sorted, std::vector<std::string>* shared) {
        struct L {
            double s;
            std::string text;
        };
        std::vector<L> all;
        for (int i = 0; i < lines; ++i) {
            const double s = day + (5 * 60 + 5 * pick(24 * 12)) / 1440.0;
            const int length = pick(8) == 0 ? 5 * pick(120) : 5 * (1 + pick(12));
            const std::string station = kStations[pick(5)];
            all.push_back({s, line(s, s + length / 1440.0, station, i)});
            if (pick(6) == 0) all.push_back({s, line(s, s + 1 / 24.0, station, i)}); // same start and station
        }
        if (sorted)
            std::stable_sort(all.begin(), all.end(), [](const L& a, const L& b) { return a.s < b.s; });
        std::string bytes;
        for (const L& l : all) {
            bytes += l.text + "\r\n";
            if (shared && l.s >= day + 1 && pick(2) == 0) shared->push_back(l.text);
            if (pick(40) == 0) bytes += "\r\n";
            if (pick(60) == 0) bytes += "壊れた行,2026/99/99 99:99,,x\r\n";
        }
        if (pick(4) == 0) bytes += "\x1A";
        return bytes;
    }
};

} // namespace

TEST(ListingReachedRows, FillsTheGridAsTheWholeFileDoes) {
    std::mt19937 rng(26);
    const double day = at(2026, 4, 15, 0, 0);
    int compared = 0, shorter = 0, dayOnly = 0;
    for (int file = 0; file < 60; ++file) {
        DayGen gen{rng, day};
        const bool sorted = file % 3 != 0;
        std::vector<std::string> shared;
        const std::string dayBytes =
            file % 10 == 9 ? std::string() : gen.make(gen.pick(300), sorted, &shared);
        const bool hasNext = file % 4 != 0;
        DayGen nextGen{rng, day + 1};
        std::string nextBytes = nextGen.make(gen.pick(200), sorted, nullptr);
        for (const std::string& l : shared)
            nextBytes.insert(0, l + "\r\n"); // repeats of the day's last hours
        dayFile::Lines d, n;
        d.setBytes(dayBytes);
        n.setBytes(nextBytes);
        const std::vector<TPlumorale> whole = engineRows(dayBytes, hasNext ? &nextBytes : nullptr);
        const std::optional<std::string_view> next =
            hasNext ? std::optional<std::string_view>(n.bytes()) : std::nullopt;
        int askedForNext = 0;
        const NextDayBytes nextDay = [&] {
            ++askedForNext;
            return next;
        };

        // Every row the engine reads, as it reads it.
        const std::vector<TPlumorale> all = allRows(d.bytes(), next);
        ASSERT_EQ(all.size(), whole.size()) << "file " << file;
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(all[i].Station, whole[i].Station);
            EXPECT_EQ(all[i].StartTime, whole[i].StartTime);
            EXPECT_EQ(all[i].EndTime, whole[i].EndTime);
            EXPECT_EQ(all[i].Title, whole[i].Title);
            EXPECT_EQ(all[i].Detail, whole[i].Detail);
        }

        for (int round = 0; round < 12; ++round) {
            FillOptions o;
            o.reference = day + (4 * 60 + gen.pick(27 * 60)) / 1440.0 + gen.pick(60) / 86400.0;
            o.isOverTime = gen.pick(4) != 0;
            o.isEndTime = gen.pick(5) == 0;
            o.isDefaultTV = gen.pick(5) == 0;
            o.columns = {Column::StartTime, Column::Station, Column::Title, Column::Status, Column::EndTime};
            if (gen.pick(3) == 0) o.hidden = {sjisFromUtf8(kStations[gen.pick(5)])};
            o.conditions = {sjisFromUtf8("00ニュース"), sjisFromUtf8("01詳細1")};
            o.fontColor = 1, o.fontColor2 = 2, o.fontColor3 = 3, o.fontColor4 = 4;
            const int rowCount = 1 + gen.pick(40);
            const int current = 1 + gen.pick(rowCount);
            Recorder a(rowCount, current), b(rowCount, current);
            askedForNext = 0;
            const std::vector<TPlumorale> reached = reachedRows(d.bytes(), nextDay, o, rowCount);
            const int endA = fill(whole, o, a);
            const int endB = fill(reached, o, b);
            ASSERT_EQ(endA, endB) << "file " << file << " round " << round;
            ASSERT_EQ(a.log.str(), b.log.str()) << "file " << file << " round " << round;
            ++compared;
            if (reached.size() < whole.size()) ++shorter;
            if (askedForNext == 0) ++dayOnly;
        }
    }
    EXPECT_EQ(compared, 720);
    EXPECT_GT(shorter, 300) << "most fills stop before the end of the lines";
    EXPECT_GT(dayOnly, 200) << "the next day is read only when the listing day leaves rows";
}

TEST(ListingReachedRows, ReadsStopWhereTheyCan) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes +=
            "A," + dt::formatYmdHn(at(2026, 4, 15, 20, 0) + i / 1440.0) + ",2026/04/16 03:00,T,D,000001\r\n";
    dayFile::Lines d;
    d.setBytes(bytes);
    const NextDayBytes none = [] { return std::nullopt; };
    FillOptions o;
    o.reference = at(2026, 4, 15, 19, 0);
    EXPECT_EQ(reachedRows(d.bytes(), none, o, 30).size(), 29u);
    EXPECT_TRUE(reachedRows(d.bytes(), none, o, 1).empty());
    o.isDefaultTV = true; // only marked rows count: none is, so every line is reached
    EXPECT_EQ(reachedRows(d.bytes(), none, o, 30).size(), 1000u);

    // The whole read stops soon after it is asked to, and reads nothing of the next day then.
    int asked = 0;
    const std::vector<TPlumorale> stopped = allRows(d.bytes(), d.bytes(), [&] { return ++asked == 2; });
    EXPECT_EQ(stopped.size(), 512u);
}
