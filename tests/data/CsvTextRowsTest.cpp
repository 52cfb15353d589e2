// Reading a table's text records without the engine: the rows and the answer
// "six text fields" must be those of the engine loading the same bytes, and the
// leading fields of a line those SplitLine gives.
#include "tests/data/CsvTestUtil.h"

#include <gtest/gtest.h>
#include <random>

using namespace csvtest;

namespace {

// Pieces that pull the inference every way: numbers of each kind, truth values, dates and
// times with the engine's separators, quotes, separators inside quotes, blanks of both widths,
// Japanese text, a lone lead byte, an end-of-file mark.
const std::vector<std::string>& pieces() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> p = {"",
                                      "0",
                                      "00",
                                      "007",
                                      "12",
                                      "-3",
                                      "1.5",
                                      "1e5",
                                      "70000",
                                      "t",
                                      "F",
                                      "AM",
                                      " 5 ",
                                      "\"",
                                      "\"q\"",
                                      "a,b",
                                      ",",
                                      "1.2.3",
                                      "12:30:00",
                                      "1.2.3 4:5:6 PM",
                                      "2027/01/09 01:00",
                                      "e",
                                      "\x82",
                                      "\x1A"};
        for (const char* utf8 : {"ニュース", "　x　", "ｱ", "　"})
            p.push_back(sj(utf8));
        return p;
    }();
    return all;
}

std::string randomField(std::mt19937& rng) {
    std::string f;
    const int count = static_cast<int>(rng() % 4);
    for (int i = 0; i < count; ++i)
        f += pieces()[rng() % pieces().size()];
    return f;
}

// Tables of mostly six fields a line, so that the rows themselves are compared often.
std::string randomTable(std::mt19937& rng) {
    static const char* const ends[] = {"\r\n", "\r\n", "\n", "\r"};
    std::string t;
    const int lines = 1 + static_cast<int>(rng() % 6);
    // A column kept to one kind of piece, as a day file's columns are, lets whole columns be numbers.
    const int numericColumn = static_cast<int>(rng() % 8);
    for (int l = 0; l < lines; ++l) {
        const int fields = rng() % 5 == 0 ? static_cast<int>(rng() % 8) : 6;
        for (int k = 0; k < fields; ++k) {
            if (k > 0) t += ',';
            t += k == numericColumn && rng() % 4 != 0 ? std::to_string(rng() % 100) : randomField(rng);
        }
        if (l + 1 < lines || rng() % 2) t += ends[rng() % std::size(ends)];
    }
    return t;
}

TEST(CsvTextRows, SameRowsAndAnswerAsTheEngine) {
    std::mt19937 rng(26);
    int textTables = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string bytes = randomTable(rng);
        SCOPED_TRACE(testing::Message() << "table " << i << ": " << testing::PrintToString(bytes));
        TCsvFile engine;
        dayFile::setUpEngine(engine, dayFile::Reader::Sort);
        engine.LoadFromText(bytes);
        bool sixTexts = engine.FieldCount() == 6;
        for (int k = 0; sixTexts && k < 6; ++k)
            sixTexts = engine.GetFieldState(k).DatType == dtChar;

        std::vector<std::vector<std::string>> rows;
        ASSERT_EQ(TCsvFile::ReadTextRows(bytes, dayFlags(), 6, rows), sixTexts);
        if (!sixTexts) continue;
        ++textTables;
        ASSERT_EQ(static_cast<int>(rows.size()), engine.RecordCount());
        for (int r = 0; r < engine.RecordCount(); ++r) {
            std::vector<std::string> expected = engine.GetRecord(r);
            expected.resize(6);
            ASSERT_EQ(rows[static_cast<size_t>(r)], expected) << "row " << r;
        }
    }
    EXPECT_GT(textTables, 1000); // the rows were compared, not only the answers
}

TEST(CsvTextRows, LinesSplitAsTheEngineSplitsThem) {
    const std::string bytes = "a\r\nb\rc\n\nd\x1A";
    const std::vector<std::string_view> lines = TCsvFile::TextLineViews(bytes);
    EXPECT_EQ(lines, (std::vector<std::string_view>{"a", "b", "c", "", "d"}));
    EXPECT_TRUE(TCsvFile::TextLineViews("\x1A").empty());
    EXPECT_EQ(TCsvFile::TextLineViews("x\r\n").size(), 1u);
}

TEST(CsvTextRows, LeadingFieldsAreThoseOfSplitLine) {
    std::mt19937 rng(126);
    const TCSVFlags flags = dayFile::engineFlags(dayFile::Reader::Analysis);
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        const int fields = static_cast<int>(rng() % 5);
        for (int k = 0; k < fields; ++k)
            line += (k ? "," : "") + randomField(rng);
        std::vector<std::string> all;
        TCsvFile::SplitLine(line, ",", "\"", flags, all, "\"");
        if (line.empty()) all.clear();
        std::vector<std::string> first{"stale"};
        ASSERT_EQ(TCsvFile::LeadingFields(line, flags, 2, first), all.size()) << testing::PrintToString(line);
        all.resize(std::max<size_t>(all.size(), 2));
        EXPECT_EQ(first, std::vector<std::string>(all.begin(), all.begin() + 2))
            << testing::PrintToString(line);
    }
}

// The field text as first written: built apart, then put between quotes when needed.
std::string oracleFieldText(std::string_view text) {
    std::string kept;
    bool quote = false;
    for (size_t i = 0; i < text.size();) {
        if (isLeadByte(text[i])) {
            if (i + 1 >= text.size()) break;
            kept.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        const char c = text[i++];
        if (c == '"' || c == ',') quote = true;
        if (c != '"') kept += c;
    }
    return quote ? '"' + kept + '"' : kept;
}

TEST(CsvTextRows, FieldTextAppendedInPlaceIsTheFieldTextBuiltApart) {
    std::mt19937 rng(226);
    for (int i = 0; i < 20000; ++i) {
        const std::string text = randomField(rng) + randomField(rng);
        std::string out = "x,";
        appendCsvFieldText(out, text);
        ASSERT_EQ(out, "x," + oracleFieldText(text)) << testing::PrintToString(text);
    }
}

// Flags outside what the reading covers leave the engine to do it.
TEST(CsvTextRows, FlagsItDoesNotCoverAreRefused) {
    std::vector<std::vector<std::string>> rows;
    const std::string bytes = "a,b\r\n";
    EXPECT_TRUE(TCsvFile::ReadTextRows(bytes, dayFlags(), 2, rows));
    EXPECT_FALSE(TCsvFile::ReadTextRows(bytes, dayFlags().without(coDelimi), 2, rows));
    EXPECT_FALSE(TCsvFile::ReadTextRows(bytes, dayFlags().without(coStrData), 2, rows));
    EXPECT_FALSE(TCsvFile::ReadTextRows(bytes, dayFlags().with(coJustNum), 2, rows));
    EXPECT_FALSE(TCsvFile::ReadTextRows("", dayFlags(), 2, rows));
}

} // namespace
