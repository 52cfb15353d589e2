// The prefiltered reading of a day file against the engine reading it whole: the
// lines it gives for a keyword must hold every programme the engine's records
// hold the keyword in, read into the same fields.
#include "data/DayFileLines.h"

#include "data/qNString.h"
#include "tests/data/CsvTestUtil.h"

#include <gtest/gtest.h>

using namespace csvtest;

namespace {

// Puts station, start, title and detail into one string, so that records read in two ways can be
// compared as plain lists. The end time and the sequence number are not in it, so a difference
// there would not show.
std::string key(const std::vector<std::string>& f) {
    using dayFile::field;
    return field(f, dayFile::Station) + "|" + field(f, dayFile::StartTime) + "|" + field(f, dayFile::Title) +
           "|" + field(f, dayFile::Detail);
}

// PosFrom counts positions from 1, so a result above 0 means found. Both sides of the comparison
// use this same check, which leaves the choice of lines and the splitting as the only things that
// can differ.
bool holds(const std::vector<std::string>& f, const std::string& keyword) {
    return PosFrom(dayFile::field(f, dayFile::Title), keyword, 1) > 0 ||
           PosFrom(dayFile::field(f, dayFile::Detail), keyword, 1) > 0;
}

// The reference result: the engine parses all the bytes and each record is searched afterwards.
// records receives the count before that filter, so it can be compared with the number of lines in
// the file.
std::vector<std::string> engineMatches(const std::string& bytes, const std::string& keyword, int& records) {
    TCsvFile csv;
    dayFile::setUpEngine(csv, dayFile::Reader::Listing);
    csv.LoadFromText(bytes);
    records = csv.RecordCount();
    std::vector<std::string> out;
    for (int r = 0; r < csv.RecordCount(); ++r)
        if (holds(csv.GetRecord(r), keyword)) out.push_back(key(csv.GetRecord(r)));
    return out;
}

} // namespace

TEST(DayFileLines, PrefilteredLinesReadAsTheEngineReadsTheFile) {
    const struct Case {
        const char* name;
        const char* bytes;
        const char* keyword;
        // The answer expected from exactFor. It depends on the bytes as well as on the keyword:
        // ABC is exact in the first case, but not where the raw bytes read AB"C and only become
        // ABC once the quote is dropped.
        bool exact;
    } cases[] = {
        {"quoted",
         "\"A局\",\"2026/04/15 20:00\",\"\",\"ニュースABC\",\"詳細\",\"1\"\r\n"
         "\"B局\",\"2026/04/15 20:00\",\"\",\"天気\",\"ABCの話\",\"2\"\r\n",
         "ABC", true},
        {"a quote inside a title joins what it splits",
         "\"A局\",\"2026/04/15 20:00\",\"\",\"AB\"C特集\",\"\",\"1\"\r\n", "ABC", false},
        {"quotes inside the last bytes",
         "\"A\",\"2026/04/15 20:00\",\"\",\"x\",\"\",\"1\"\r\n\"B\",\"\",\"\",\"AB\"C\"", "ABC", false},
        {"a keyword with a comma", "\"A\",\"2026/04/15 20:00\",\"\",\"X,Y\",\"\",\"1\"\r\n", "X,Y", false},
        {"bare CR, bare LF and an end-of-file mark",
         "A,2026/04/15 20:00,,ABC,,1\rB,2026/04/15 20:30,,ABC,,2\nC,2026/04/15 21:00,,ABC\x1A", "ABC", true},
        {"an end-of-file mark before the last line end", "A,t,,ABC,,1\r\nB,t,,ABC\x1A\r\n", "ABC", true},
        {"an end-of-file mark alone on the last line", "A,t,,ABC,,1\r\n\x1A\r\n", "ABC", true},
        {"short lines, blanks around fields, empty lines", "A,t\r\n B , t , , ABC ,\r\n\r\n", "ABC", true},
        {"a keyword only on a second byte", "A,t,,ア,,1\r\n", "A", true},
        {"keyword bytes inside double-byte characters", "A,t,,ソポ,,1\r\nB,t,,A\\B|C,,2\r\n", "\\", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases on second bytes work only in Shift-JIS: there ア is 83 41, ending in the byte
        // of the letter A, and ソ is 83 5C, ending in the byte of the backslash.
        const std::string bytes = sj(c.bytes), keyword = sj(c.keyword);
        int records = 0;
        const std::vector<std::string> engine = engineMatches(bytes, keyword, records);
        dayFile::Lines file;
        file.setBytes(bytes);
        EXPECT_EQ(file.exactFor(keyword), c.exact);
        EXPECT_EQ(static_cast<int>(file.lines().size()), records) << "the engine's lines, one record each";
        std::vector<std::string> got, fields;
        // The prefilter may hand over lines without the keyword, so holds decides again on the
        // split fields. An extra line does no harm, while a skipped one leaves got shorter than
        // the engine's list. The vector is shared by all calls and is therefore cleared first.
        file.forEachLineThatMayHold(keyword, [&](std::string_view line) {
            fields.clear();
            dayFile::splitLine(line, fields);
            if (holds(fields, keyword)) got.push_back(key(fields));
            // lineField takes one field straight from the raw line and must agree with the full
            // split. Empty lines are left out of this check.
            if (!line.empty()) {
                EXPECT_EQ(dayFile::lineField(line, dayFile::StartTime),
                          dayFile::field(fields, dayFile::StartTime));
            }
        });
        // Comparing the lists also checks the file order and repeated programmes.
        EXPECT_EQ(got, engine);
    }
}

TEST(DayFileLines, SchemaPathAndUnreadableFile) {
    // Only the file name's own extension is replaced. The dot in the folder t.x must not count as
    // one, so the second path gets .SCH appended instead of being cut at the folder.
    EXPECT_EQ(dayFile::schemaPathOf(QStringLiteral("/d/t.x/0415.CSV")), QStringLiteral("/d/t.x/0415.SCH"));
    EXPECT_EQ(dayFile::schemaPathOf(QStringLiteral("/d/t.x/0415")), QStringLiteral("/d/t.x/0415.SCH"));
    dayFile::Lines file;
    EXPECT_FALSE(file.load(QStringLiteral("/nonexistent/0415.CSV")));
}
