// The day file's own unit: a line read into the programme record, one written
// and read back through the engine with the readers' flags.
#include "data/DayFile.h"

#include "platform/DateTime.h"
#include "tests/data/CsvTestUtil.h"

#include <gtest/gtest.h>

using namespace csvtest;

TEST(DayFile, ReadRecordTakesTheFieldsAndForgivesTheEnd) {
    TPlumorale p;
    // The third field, the end time, is empty here, and the record is still accepted.
    ASSERT_TRUE(dayFile::readRecord({"NHK", "2026/04/15 20:00", "", "T", "D", "000001"}, p));
    EXPECT_EQ(p.EndTime, p.StartTime) << "an end that does not parse counts as the start";
    EXPECT_EQ(dayFile::timeText(p.StartTime), "2026/04/15 20:00");
    EXPECT_EQ(p.Station, "NHK");
    EXPECT_EQ(p.Title, "T");
    EXPECT_EQ(p.Detail, "D");
    // p still holds T from the first call, so the empty title expected below also shows that a
    // missing field overwrites the old value.
    ASSERT_TRUE(dayFile::readRecord({"NHK", "2026/04/15 20:00", "2026/04/15 20:45"}, p));
    EXPECT_EQ(dayFile::timeText(p.EndTime), "2026/04/15 20:45");
    EXPECT_EQ(p.Title, "") << "missing fields read as empty";
    // A start time that does not parse rejects the record, even with a valid end beside it. The
    // start is required, the end is not.
    EXPECT_FALSE(dayFile::readRecord({"NHK", "2026/04/15 2000", "2026/04/15 21:00", "T"}, p));
    EXPECT_FALSE(dayFile::readRecord({"NHK"}, p));
    double t = 0;
    EXPECT_FALSE(dayFile::parseTime("2026-04-15 20:00", t)) << "day files separate the date with /";
    EXPECT_FALSE(dayFile::parseTime("2026/04/15 24:00", t));
}

TEST(DayFile, AWrittenLineReadsBackAsTheSameProgramme) {
    TPlumorale p;
    ASSERT_TRUE(dayFile::parseTime("2026/04/15 20:00", p.StartTime));
    p.Station = sj("ＮＨＫ総合");
    p.Title = sj("ニュース, 天気");
    p.Detail = "say \"hi\"";
    std::string text;
    dayFile::appendLine(text, p, 7);
    // The title keeps its comma because it is written in quotes. The detail loses its inner quotes
    // already on writing, and the number 7 is padded to six digits.
    EXPECT_EQ(text, sj("ＮＨＫ総合,2026/04/15 20:00,,\"ニュース, 天気\",\"say hi\",000007\r\n"))
        << "no end yet: an empty field";
    ASSERT_TRUE(dayFile::parseTime("2026/04/15 20:45", p.EndTime));
    // appendLine adds to text, so the file now has two lines: record 0 without an end and record 1
    // ending at 20:45.
    dayFile::appendLine(text, p, 8);

    // Each reader has its own engine flags, and the same two lines must read alike under all of
    // them.
    for (dayFile::Reader reader :
         {dayFile::Reader::Listing, dayFile::Reader::Analysis, dayFile::Reader::Sort}) {
        TCsvFile e;
        dayFile::setUpEngine(e, reader);
        e.LoadFromFile(fileWith(text));
        ASSERT_EQ(e.RecordCount(), 2);
        ASSERT_EQ(e.FieldCount(), dayFile::kColumnCount);
        TPlumorale back;
        ASSERT_TRUE(dayFile::readRecord(e.GetRecord(1), back));
        EXPECT_EQ(back.Station, p.Station);
        EXPECT_EQ(back.Title, p.Title);
        EXPECT_EQ(back.Detail, "say hi") << "the engine drops every double quote";
        EXPECT_EQ(back.StartTime, p.StartTime);
        EXPECT_EQ(back.EndTime, p.EndTime);
        // GetText takes the column first and then the record, counted from 0, so this is the
        // second line written.
        EXPECT_EQ(e.GetText(dayFile::SeqNo, 1), "000008");
        // The engine gives the missing end as an empty text; putting the start in its place is the
        // work of readRecord.
        EXPECT_EQ(e.GetText(dayFile::EndTime, 0), "");
    }
}
