// The CSV engine: line syntax, blanks, field inference, reading and changing
// fields, files, schema files, typed reads, typed mode and events.
#include "tests/data/CsvTestUtil.h"

#include "platform/DateTime.h"
#include "tests/support/FakeClock.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <random>
#include <thread>

using namespace csvtest;

namespace {

using Fields = std::vector<std::string>;

// Starts from an empty list each time, so it cannot show what SplitLine does to a list that
// already has items. The tests for that call SplitLine directly.
Fields split(const std::string& line, TCSVFlags flags, const std::string& sep = ",",
             const std::string& quote = "\"", const std::string& del = "\"") {
    Fields f;
    TCsvFile::SplitLine(line, sep, quote, flags, f, del);
    return f;
}

// ---------------------------------------------------------------- line syntax

struct SyntaxCase {
    const char* name;
    std::string line;
    TCSVFlags flags;
    std::string sep;
    Fields expected;
};

// With all flags, the comma in "a,b" is protected by its quotes, the blanks around c are trimmed,
// and the comma at the end opens one more, empty field. A doubled quote is no escape: both are
// removed, so "x""y" reads as xy and not as x"y.
TEST(CsvLineSyntax, SplitsAsDescribed) {
    const TCSVFlags all = dayFlags();
    const TCSVFlags noDelimi = all.without(coDelimi);
    const std::string program = "\"a,b\", c ,\"x\"\"y\",";
    const SyntaxCase cases[] = {
        {"program settings", program, all, ",", {"a,b", "c", "xy", ""}},
        {"without coDelimi every comma splits", program, noDelimi, ",", {"a", "b", "c", "xy", ""}},
        {"raw, without finishing", program, TCSVFlags{}, ",", {"\"a", "b\"", " c ", "\"x\"\"y\"", ""}},
        {"quotes kept without coDelStr",
         program,
         TCSVFlags{coDelimi},
         ",",
         {"\"a,b\"", " c ", "\"x\"\"y\"", ""}},
        {"trailing separator adds a field", "a,b,", all, ",", {"a", "b", ""}},
        {"lone separator", ",", all, ",", {"", ""}},
        {"unclosed quote runs to the end", "\"a,b", all, ",", {"a,b"}},
        {"every character of the separator text splits", "a;b,c", all, ",;", {"a", "b", "c"}},
        {"two-byte separator", sj("甲、乙、"), all, sj("、"), {sj("甲"), sj("乙"), ""}},
        // ソ is 0x83 0x5C: its trail byte is a backslash but never a separator.
        {"trail byte equal to the separator", sj("ソ\\x"), all, "\\", {sj("ソ"), "x"}},
        {"lead byte at the very end", "ab,c\x81", all, ",", {"ab", "c\x81"}},
        {"full-width blanks trimmed", sj("　局　,x"), all, ",", {sj("局"), "x"}},
        {"control characters trimmed", "\t a\x01 ,b", all, ",", {"a", "b"}},
    };
    for (const SyntaxCase& c : cases) {
        EXPECT_EQ(split(c.line, c.flags, c.sep), c.expected) << c.name;
        // Runs one index past the last field, where ExtractField has to give an empty text and not
        // fail.
        for (size_t k = 0; k <= c.expected.size(); ++k) {
            const std::string want = k < c.expected.size() ? c.expected[k] : "";
            EXPECT_EQ(TCsvFile::ExtractField(c.line, c.sep, "\"", c.flags, static_cast<int>(k), "\""), want)
                << c.name << " field " << k;
        }
    }
}

// The line syntax walked literally, character by character, as the reference for
// the engine's byte-wise walk.
Fields literalSplit(std::string_view line, std::string_view sep, std::string_view quote, TCSVFlags flags,
                    std::string_view del) {
    // Cuts a text into characters: a lead byte takes the following byte with it, except at the
    // very end, where it stands alone.
    auto chars = [](std::string_view s) {
        std::vector<std::string_view> out;
        for (size_t i = 0; i < s.size();) {
            const size_t l = isLeadByte(s[i]) && i + 1 < s.size() ? 2 : 1;
            out.push_back(s.substr(i, l));
            i += l;
        }
        return out;
    };
    // Compares whole characters, so a single byte in the set never matches half of a double-byte
    // character.
    auto in = [&](std::string_view set, std::string_view ch) {
        for (std::string_view c : chars(set))
            if (c == ch) return true;
        return false;
    };
    Fields out;
    // An empty line has no fields at all, not one empty field.
    if (line.empty()) return out;
    // Starts with one open field and opens another at each separator, so n separators that count
    // give n + 1 fields.
    std::vector<std::string> raw(1);
    bool quoted = false;
    for (std::string_view ch : chars(line)) {
        if (in(quote, ch)) {
            // Quotes switch the state only with coDelimi, and they stay in the raw text either
            // way; taking them out is a later step of its own. A doubled quote switches twice and
            // so changes nothing.
            if (flags.has(coDelimi)) quoted = !quoted;
            raw.back() += ch;
        } else if (in(sep, ch) && !(flags.has(coDelimi) && quoted)) {
            raw.emplace_back();
        } else {
            raw.back() += ch;
        }
    }
    // Quotes are removed before the trimming, because they can hide blanks: a field written as " c
    // " within quotes has none at its ends until the quotes are gone. The other order would leave
    // them in.
    for (const std::string& r : raw) {
        std::string t;
        for (std::string_view ch : chars(r))
            if (!(flags.has(coDelStr) && in(del, ch))) t += ch;
        if (flags.has(coLTrim)) t = TCsvFile::CsvTrimLeft(t);
        if (flags.has(coRTrim)) t = TCsvFile::CsvTrimRight(t);
        out.push_back(t);
    }
    return out;
}

TEST(CsvLineSyntax, SplitAgreesWithTheLiteralWalkOnRandomLines) {
    // Pieces that matter: separators and quotes alone and as second bytes of
    // double-byte characters, blanks of both widths, a lead byte at the very end.
    const char* const pieces[] = {",",        "\"",       ";",        " ",     "\t",     "a",
                                  "1",        "\x81\x40", "\x82\xa0", "\x81,", "\x81\"", "\x81\x41",
                                  "\x81\x75", "\x81\x76", "\xe0@",    "\x81"};
    const char* const seps[] = {",", ",;", "\x81\x41"};
    const char* const quotes[] = {"\"", "'\"", "\x81\x75\x81\x76"};
    // A fixed seed and plain remainders instead of a distribution give the same lines on each run,
    // so a failure can be repeated.
    std::mt19937 rng(7);
    for (int n = 0; n < 4000; ++n) {
        std::string line;
        const int len = static_cast<int>(rng() % 12);
        for (int i = 0; i < len; ++i)
            line += pieces[rng() % std::size(pieces)];
        const TCSVFlags flags = TCSVFlags::fromValue(rng() % 16);
        const std::string sep = seps[rng() % 3], quote = quotes[rng() % 3];
        // The quote text also serves as the set of characters to delete, in the reference and in
        // the engine alike.
        const Fields want = literalSplit(line, sep, quote, flags, quote);
        // The old item shows both rules at once: a line with content replaces the list, an empty
        // line leaves it as it was.
        Fields got{"left"};
        TCsvFile::SplitLine(line, sep, quote, flags, got, quote);
        if (line.empty()) {
            EXPECT_EQ(got, Fields{"left"}) << "an empty line leaves the list alone";
            continue;
        }
        // Stops at the first difference, since thousands of further lines would tend to repeat it.
        // The message holds the line and the flags needed to replay it.
        ASSERT_EQ(got, want) << testing::PrintToString(line) << " flags " << flags.value();
        for (size_t k = 0; k <= want.size(); ++k)
            ASSERT_EQ(TCsvFile::ExtractField(line, sep, quote, flags, static_cast<int>(k), quote),
                      k < want.size() ? want[k] : std::string())
                << testing::PrintToString(line) << " field " << k;
    }
}

// A caller that reuses one list for many lines has to clear it itself, or an empty line will seem
// to have the fields of the line before.
TEST(CsvLineSyntax, EmptyLineLeavesTheListAlone) {
    Fields f{"kept"};
    TCsvFile::SplitLine("", ",", "\"", dayFlags(), f, "\"");
    EXPECT_EQ(f, Fields{"kept"});
    EXPECT_EQ(TCsvFile::ExtractField("", ",", "\"", dayFlags(), 0, "\""), "");
}

TEST(CsvLineSyntax, DelStrComparesTwoByteCharactersWhole) {
    // 「 is 0x81 0x75; removing it must not touch 0x75 ('u') alone nor a trail byte 0x75.
    const std::string line = sj("「題u」");
    const Fields f = split(line, TCSVFlags{coDelStr}, ",", "\"", sj("「」"));
    EXPECT_EQ(f, Fields{sj("題u")});
    // The plain "u" is the byte 0x75, the same as the second byte of the bracket, and has to
    // survive.
    EXPECT_EQ(split("au", TCSVFlags{coDelStr}, ",", "\"", sj("「")), Fields{"au"});
}

TEST(CsvBlanks, TrimsBytesUpTo0x20AndFullWidthBlanks) {
    struct Case {
        std::string in, left, right;
    };
    const std::string fw = "\x81\x40";
    // Trimming from the right has to respect character borders as well, since the second byte of a
    // full-width blank is an ordinary character when alone. The last case is a lead byte without a
    // partner: it is no blank and stays.
    const Case cases[] = {
        {"", "", ""},
        {" \t\r\na\x01 ", "a\x01 ", " \t\r\na"},
        {fw + " " + fw + "x" + fw + " ", "x" + fw + " ", fw + " " + fw + "x"},
        {fw + fw, "", ""},
        {"\x81", "\x81", "\x81"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TCsvFile::CsvTrimLeft(c.in), c.left);
        EXPECT_EQ(TCsvFile::CsvTrimRight(c.in), c.right);
        EXPECT_EQ(TCsvFile::CsvTrim(c.in), TCsvFile::CsvTrimLeft(c.right));
    }
}

// ---------------------------------------------------------------- inference

TEST(CsvInference, AnalyzeTextTypesSizesAndDecimals) {
    struct Case {
        const char* text;
        TDatType type;
        int size;
        int decimals;
    };
    // A leading zero makes text: "007" and even "0.5" are dtChar, though "00" and "-0.5" are
    // numeric. dtNumber ends at 16 bits, so 32768 becomes dtLongInt. "3.0" has a whole value and
    // counts as dtNumber, with all three characters in its size. "1.5e-1" is 0.15 and so has two
    // decimals, while "1e5000" is too large for a floating-point value and stays text. Outer
    // quotes and blanks do not count in the size.
    const Case cases[] = {
        {"", dtChar, 0, 0},
        {"   ", dtChar, 0, 0},
        {"\"abc\"", dtChar, 3, 0},
        {"\"\"", dtChar, 0, 0},
        {"\"", dtChar, 0, 0},
        {"0", dtNumber, 1, 0},
        {"00", dtNumber, 2, 0},
        {"-0.5", dtFloat, 4, 1},
        {"007", dtChar, 3, 0},
        {"0.5", dtChar, 3, 0},
        {"000123", dtChar, 6, 0},
        {"12", dtNumber, 2, 0},
        {"-32768", dtNumber, 6, 0},
        {"32768", dtLongInt, 5, 0},
        {"123456", dtLongInt, 6, 0},
        {"1.50", dtFloat, 4, 1},
        {"3.0", dtNumber, 3, 0},
        {"-3", dtNumber, 2, 0},
        {"1.5e-1", dtFloat, 6, 2},
        {"1e5000", dtChar, 6, 0},
        {"T", dtBool, 1, 0},
        {"f", dtBool, 1, 0},
        {"TF", dtChar, 2, 0},
        {"10:30", dtChar, 5, 0},
        {"10:30:00", dtTime, 8, 0},
        {"10:30:00 pm", dtTime, 11, 0},
        {"03.01.05", dtDate, 8, 0},
        {"03/01/05", dtChar, 8, 0},
        {"03.01.05 10:30:00", dtTimeStamp, 17, 0},
        {"03/01/05 10:30", dtChar, 14, 0},
        {" 12 ", dtNumber, 2, 0},
        {"1.2.x", dtChar, 5, 0},
    };
    TCsvFile e;
    for (const Case& c : cases) {
        const TFieldState d = e.AnalyzeText(c.text);
        EXPECT_EQ(d.DatType, c.type) << c.text;
        EXPECT_EQ(d.Size, c.size) << c.text;
        EXPECT_EQ(d.Decimals, c.decimals) << c.text;
    }
    // The date separator belongs to the engine, never to the process.
    TCsvFile slash;
    slash.setDateSeparat('/');
    EXPECT_EQ(slash.AnalyzeText("03/01/05").DatType, dtDate);
    // Asks the first engine again after the second one was changed, to show that the setting did
    // not leak.
    EXPECT_EQ(e.AnalyzeText("03/01/05").DatType, dtChar);
}

TEST(CsvInference, ColumnTypesFromTheWholeFile) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<TDatType> types;
    };
    // A column's type depends on the order of its values. 12 followed by 123456 widens to
    // dtLongInt, but 1.5 followed by x stays dtFloat, so a float field can hold text that fails
    // only when it is read as a number. A value first met empty fixes the column as text, while
    // later empty values change nothing unless they are quoted.
    const Case cases[] = {
        {"leading zeros stay text", "000123\r\n000124\r\n", {dtChar}},
        {"a big value makes a long integer", "12\r\n123456\r\n", {dtLongInt}},
        {"a float stays a float", "1.5\r\nx\r\n", {dtFloat}},
        {"text then float is text", "x\r\n1.5\r\n", {dtChar}},
        {"later empty values do not count", "1,T\r\n,\r\n", {dtNumber, dtBool}},
        {"a field first met empty is text", "1,\r\n,T\r\n", {dtNumber, dtChar}},
        {"a quoted empty value is text", "1\r\n\"\"\r\n", {dtChar}},
        {"blanks are text", "1\r\n  \r\n", {dtChar}},
        {"the longest line gives the count", "a\r\n1,2,3\r\n\r\n", {dtChar, dtNumber, dtNumber}},
    };
    for (const Case& c : cases) {
        auto e = loaded(c.file);
        // The types are looked up by index below, so a wrong count has to end the test here.
        ASSERT_EQ(e->FieldCount(), static_cast<int>(c.types.size())) << c.name;
        for (size_t k = 0; k < c.types.size(); ++k)
            EXPECT_EQ(e->GetFieldState(static_cast<int>(k)).DatType, c.types[k]) << c.name << " field " << k;
    }
}

TEST(CsvInference, SizesPositionsAndNames) {
    auto e = loaded("ab,1,03.01.05 10:30:00,10:30:00,x\r\nabcd,22,03.01.05 10:30:00,10:30:00,y,z\r\n");
    ASSERT_EQ(e->FieldCount(), 6);
    EXPECT_EQ(e->GetFieldState(0).Size, 4);
    EXPECT_EQ(e->GetFieldState(1).Size, 2);
    // A position is the sum of the widths before it, with each width taken from the longest value
    // of the whole file: 4 from "abcd", not 2 from "ab".
    EXPECT_EQ(e->GetFieldState(1).Position, 4); // the wider first field of line 2 moves it on
    // Default flags here lack co24Time and coYYYYDate: 20 and 11.
    EXPECT_EQ(e->GetFieldState(2).Size, 20);
    EXPECT_EQ(e->GetFieldState(3).Size, 11);
    // Without a schema a field is named by its type and its number, counted from 1.
    EXPECT_EQ(e->FieldNames(), (Fields{"Char1", "Number2", "TimeStamp3", "Time4", "Char5", "Char6"}));
    auto f = loaded("03.01.05 10:30:00,03.01.05\r\n", dayFlags().with(co24Time).with(coYYYYDate));
    // Date and time sizes follow the output format and not the input. "2003.01.05 10:30:00" has 19
    // characters; the default form has 8 for the date, a blank and 11 for a time with AM or PM,
    // together 20.
    EXPECT_EQ(f->GetFieldState(0).Size, 19);
    EXPECT_EQ(f->GetFieldState(1).Size, 10);
}

// ---------------------------------------------------------------- loading

TEST(CsvLoad, LineEndsAndTheEndOfFileMark) {
    struct Case {
        const char* name;
        std::string bytes;
        Fields lines;
    };
    // Line ends may be mixed, and a CR alone counts. In "a\r\n\r\n" the last pair closes the empty
    // second line and opens no third. The mark 0x1A is taken off only at the very end of the file;
    // if nothing else is on that line, the line goes too.
    const Case cases[] = {
        {"CR LF, CR and LF", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"final line end adds nothing", "a\r\n\r\n", {"a", ""}},
        {"a lone end-of-file mark is no line", "a\r\n\x1A", {"a"}},
        {"a mark ends a longer last line", "a\r\nb\x1A", {"a", "b"}},
        {"a mark on an earlier line stays", "a\x1A\r\nb", {"a\x1A", "b"}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(loaded(c.bytes)->Lines(), c.lines) << c.name;
}

TEST(CsvLoad, SameNameUsesTheLinesInMemoryUntilClose) {
    const QString path = fileWith("a\r\n");
    TCsvFile e;
    e.LoadFromFile(path);
    writeBytes(path, "b\r\nc\r\n");
    // The file has changed by now, but a load of the name already held works on the lines in
    // memory. Only Close, which also forgets the name, makes the next load read the disk again.
    e.LoadFromFile(path);
    EXPECT_EQ(e.Lines(), Fields{"a"});
    e.Close();
    EXPECT_TRUE(e.FileName().isEmpty());
    e.LoadFromFile(path);
    EXPECT_EQ(e.Lines(), (Fields{"b", "c"}));
    EXPECT_EQ(e.FileName(), path);
}

TEST(CsvLoad, AMissingFileClearsTheFieldsButKeepsLinesAndName) {
    const QString path = fileWith("a,b\r\n");
    TCsvFile e;
    e.LoadFromFile(path);
    ASSERT_EQ(e.FieldCount(), 2);
    // The kind of the error is wanted here, so the exception is caught by hand; errorOf gives only
    // the text.
    try {
        e.LoadFromFile(path + QStringLiteral(".none"));
        FAIL() << "no error";
    } catch (const ECsvError& err) {
        EXPECT_EQ(err.kind(), ECsvError::Kind::File);
    }
    // After a failed load the engine is in a mixed state: no fields, but still the lines and the
    // name of the file before. Cell access needs another successful load first.
    EXPECT_EQ(e.FieldCount(), 0);
    EXPECT_EQ(e.Lines(), Fields{"a,b"});
    EXPECT_EQ(e.FileName(), path);
    // An empty name is no error. It drops the lines but keeps the file name.
    e.LoadFromFile(QString());
    EXPECT_TRUE(e.Lines().empty());
    EXPECT_EQ(e.FileName(), path);
}

// ---------------------------------------------------------------- reading and changing

TEST(CsvFields, ReadingAndTheCellCheck) {
    auto e = loaded("\"a,b\", c ,\"x\"\"y\",\r\n\r\nshort\r\n");
    EXPECT_EQ(e->FieldCount(), 4);
    EXPECT_EQ(e->GetText(0, 0), "a,b");
    EXPECT_EQ(e->GetText(2, 0), "xy");
    EXPECT_EQ(e->GetText(0, 1), "");
    EXPECT_TRUE(e->GetRecord(1).empty());
    EXPECT_EQ(e->GetRecord(2), Fields{"short"}); // as many items as the line has fields
    // Columns are checked against the field count of the file, 4, and not against the single field
    // of this line, so a missing cell reads as empty.
    EXPECT_EQ(e->GetText(3, 2), "");
    // The message gives column and record in that order, then the permitted ranges of both. Calls
    // that take only a record report column 0, and a bad field index alone has a text of its own.
    EXPECT_EQ(errorOf([&] { e->GetText(4, 0); }), sj("4：0\rｾﾙ位置が範囲(0 - 3：0 - 2)を超えました"));
    EXPECT_EQ(errorOf([&] { e->GetRecord(3); }), sj("0：3\rｾﾙ位置が範囲(0 - 3：0 - 2)を超えました"));
    EXPECT_EQ(errorOf([&] { e->DeleteRecord(-1); }), sj("0：-1\rｾﾙ位置が範囲(0 - 3：0 - 2)を超えました"));
    EXPECT_EQ(errorOf([&] { e->GetFieldState(4); }), sj("4\r項目数の範囲(0 - 3)外です"));
}

TEST(CsvFields, SetTextRebuildsTheLineAsItReads) {
    auto e = loaded("a,1, b \r\nc\r\n");
    const std::string before = e->Lines()[0];
    // The new text is compared with what the cell reads as, the trimmed "b", and not with the
    // stored " b ". Since they are equal the line is not rebuilt and keeps its blanks.
    e->SetText(2, 0, "b");
    EXPECT_EQ(e->Lines()[0], before) << "the same text changes nothing";
    // Changing one cell writes the whole line anew: text gets quotes, numbers stay bare, and the
    // blanks around b are lost although that cell was not touched.
    e->SetText(0, 0, "z");
    EXPECT_EQ(e->Lines()[0], "\"z\",1,\"b\"");
    e->SetText(1, 1, "7");
    EXPECT_EQ(e->Lines()[1], "\"c\",7,\"\"") << "a short line gets every field";
    EXPECT_EQ(errorOf([&] { e->SetText(0, 2, "q"); }), sj("0：2\rｾﾙ位置が範囲(0 - 2：0 - 1)を超えました"));
}

TEST(CsvFields, AddAndDeleteRecords) {
    auto e = loaded("a,b\r\n");
    EXPECT_EQ(e->AddRecord(Fields{"", ""}), 1);
    EXPECT_EQ(e->Lines()[1], "") << "all items empty keep the line empty";
    EXPECT_EQ(e->AddRecord(Fields{sj("局"), "x,y"}), 2);
    EXPECT_EQ(e->Lines()[2], "\"" + sj("局") + "\",\"x,y\"");
    EXPECT_EQ(e->GetRecord(2), (Fields{sj("局"), "x,y"}));
    // A list with fewer items than fields is refused before anything is stored, so the record
    // count stays at 3.
    const std::string err = errorOf([&] { e->AddRecord(Fields{"only one"}); });
    EXPECT_NE(err, "<no error>");
    EXPECT_EQ(e->RecordCount(), 3) << "a list too short adds nothing";
    EXPECT_EQ(e->AddRecord(), 3);
    // The later records move up by one: the empty line is now record 0 and the one with the
    // two-byte text is record 1, which the exchange then brings to the front.
    e->DeleteRecord(0);
    EXPECT_EQ(e->RecordCount(), 3);
    EXPECT_EQ(e->Lines()[0], "");
    e->ExchangeRecords(0, 1);
    EXPECT_EQ(e->GetText(0, 0), sj("局"));
    EXPECT_NE(errorOf([&] { e->ExchangeRecords(0, 9); }), "<no error>");
}

TEST(CsvFields, FlagAssignmentKeepsFixedAndStorageMode) {
    TCsvFile e;
    EXPECT_EQ(e.CSVFlags().value(), 419u);
    // coFixed cannot be switched on by assignment; it follows from how the fields were defined,
    // for instance by a schema file.
    e.setCSVFlags(TCSVFlags{coFixed, coStrData});
    EXPECT_FALSE(e.CSVFlags().has(coFixed));
    EXPECT_TRUE(e.CSVFlags().has(coStrData));
    e.LoadFromFile(fileWith("a\r\n"));
    // coStrData decides whether values are held as text or as typed data. The stored records
    // depend on it, so a change has to wait until Close has removed the fields.
    e.setCSVFlags(TCSVFlags{coDelimi});
    EXPECT_TRUE(e.CSVFlags().has(coStrData)) << "kept while there are fields";
    e.Close();
    e.setCSVFlags(TCSVFlags{coDelimi});
    EXPECT_FALSE(e.CSVFlags().has(coStrData));
    // An empty separator or delimiter does not take effect; the engine still has a usable one
    // afterwards.
    e.setSeparator("");
    e.setDelimiter("");
    EXPECT_EQ(e.Separator(), ",");
    EXPECT_EQ(e.Delimiter(), "\"");
}

// coJustNum rewrites numbers only in fields of a numeric type: 1.50 reads as 1.5 and 3.0 as 3. The
// third column has y in it and is text, so x.50 keeps its zero.
TEST(CsvFields, JustNumReadsTheShortestText) {
    auto e = loaded("1.50,3.0,x.50\r\n2,4,y\r\n", dayFlags().with(coJustNum));
    EXPECT_EQ(e->GetText(0, 0), "1.5");
    EXPECT_EQ(e->GetText(1, 0), "3");
    EXPECT_EQ(e->GetText(2, 0), "x.50") << "text fields are not numbers";
    EXPECT_EQ(e->GetRecord(0), (Fields{"1.5", "3", "x.50"}));
}

// ---------------------------------------------------------------- writing

TEST(CsvWrite, NormalisedQuotedLinesWithCrLf) {
    // Saving writes the values as they read, not the original lines: 1 loses its blanks and gets
    // no quotes, 000123 stays text and is quoted, and LF becomes CR LF.
    auto e = loaded("a, 1 ,\"x\"\"y\", 000123 \nb,2,,000124\n");
    const QString out = freshDir() + QStringLiteral("out.csv");
    EXPECT_EQ(e->SaveToFile(out), 2);
    EXPECT_EQ(readBytes(out), "\"a\",1,\"xy\",\"000123\"\r\n\"b\",2,\"\",\"000124\"\r\n");
    // The first and last record are brought into range, so -5 means 0 here and 99 below means the
    // last record. The return value is the number of records written.
    EXPECT_EQ(e->WriteFile(out, -5, 0, false, true), 1);
    EXPECT_EQ(readBytes(out), "\"a\",1,\"xy\",\"000123\"\r\n");
    EXPECT_EQ(e->WriteFile(out, 1, 99, false, false), 1);
    // The widths are those of the whole file: one column each for b and 2, four blanks for the
    // empty third field, then six columns for 000124.
    EXPECT_EQ(readBytes(out), "b2    000124\r\n") << "fixed: text left, numbers right";
    // Writing to another path does not change the name of the loaded file.
    EXPECT_EQ(e->FileName().endsWith(QStringLiteral("t.csv")), true);
}

TEST(CsvWrite, NothingToWriteLeavesTheFileAlone) {
    const QString out = fileWith("keep me", QStringLiteral("out.csv"));
    TCsvFile empty;
    EXPECT_EQ(empty.SaveToFile(out), 0);
    auto e = loaded("a\r\n");
    // A range whose start lies behind its end, or past the last record as in the next line, gives
    // 0. The target must not even be opened for writing, since that would empty it.
    EXPECT_EQ(e->WriteFile(out, 1, 0, false, true), 0);
    EXPECT_EQ(e->WriteFile(out, 3, 5, false, true), 0);
    EXPECT_EQ(readBytes(out), "keep me");
}

TEST(CsvWrite, UnwritableTargetRaisesAFileError) {
    auto e = loaded("a\r\n");
    try {
        e->SaveToFile(QStringLiteral("/nonexistent-folder/x.csv"));
        FAIL() << "no error";
    } catch (const ECsvError& err) {
        EXPECT_EQ(err.kind(), ECsvError::Kind::File);
        EXPECT_TRUE(err.text().contains(QStringLiteral("/nonexistent-folder/x.csv")));
    }
}

// ---------------------------------------------------------------- schema files

TEST(CsvSchema, WrittenWithTheDataFileAndReadBack) {
    const std::string chars20(20, 'c');
    auto e = loaded(chars20 + ",12345\r\nab,-3\r\n");
    const QString dir = freshDir();
    const QString out = dir + QStringLiteral("data.txt");
    const QString before = e->FileName();
    // The first flag asks for the schema file, the second chooses between delimited and
    // fixed-width data. Writing must leave the engine's own name and mode as they were.
    EXPECT_EQ(e->WriteFile(out, 0, 1, true, true), 2);
    EXPECT_EQ(e->FileName(), before);
    EXPECT_FALSE(e->CSVFlags().has(coFixed));
    // A field line holds name, type, size, decimals and position. The second field starts at 20,
    // right behind the 20 characters of the first, and is five wide because of 12345.
    EXPECT_EQ(readBytes(dir + QStringLiteral("data.SCH")),
              "[data]\r\nCharSet=ascii\r\nFiletype=Delimited\r\nDelimiter=\"\r\nSeparator=,\r\n"
              "Field1=Char1,Char,20,00,00\r\nField2=Number2,Number,05,00,20\r\n");

    // A second save replaces its own section and keeps the others.
    const QString other = dir + QStringLiteral("data.csv");
    writeBytes(dir + QStringLiteral("data.SCH"),
               readBytes(dir + QStringLiteral("data.SCH")) + "[Other]\r\nx=1\r\n");
    // data.txt and data.csv differ only in the extension, so they share data.SCH and its section,
    // and the later save replaces the description of the earlier one.
    EXPECT_EQ(e->WriteFile(other, 0, 1, true, false), 2);
    const std::string ini = readBytes(dir + QStringLiteral("data.SCH"));
    EXPECT_NE(ini.find("[Other]\r\nx=1\r\n"), std::string::npos);
    EXPECT_NE(ini.find("Filetype=Fixed\r\n"), std::string::npos);
    EXPECT_EQ(ini.find("Delimited"), std::string::npos);

    // Loading the fixed-width file takes its fields from the schema.
    TCsvFile f;
    f.setCSVFlags(dayFlags());
    // Nothing is asked for here beyond the load: the schema next to the data is found by its name
    // and switches the engine to fixed width.
    f.LoadFromFile(other);
    EXPECT_TRUE(f.CSVFlags().has(coFixed));
    ASSERT_EQ(f.FieldCount(), 2);
    EXPECT_EQ(f.GetText(0, 1), "ab");
    EXPECT_EQ(f.GetInteger(1, 1), -3);
    f.SetText(0, 1, "xyz");
    // The changed line keeps its layout: xyz is filled up on the right to 20 characters, -3 on the
    // left to 5.
    EXPECT_EQ(f.Lines()[1], "xyz" + std::string(17, ' ') + "   -3");
    f.ClearFields();
    EXPECT_FALSE(f.CSVFlags().has(coFixed));
}

TEST(CsvSchema, LoadSchemaRules) {
    const QString dir = freshDir();
    const QString data = dir + QStringLiteral("d.csv");
    writeBytes(data, "1;2\r\n");
    // Section, key and type names match in any case, and blanks around the values are ignored. The
    // comma inside the quoted name does not split the line. Fields are read by number up to the
    // first gap: Field3 is missing, so Field4 is not taken and two fields remain.
    writeBytes(dir + QStringLiteral("d.SCH"),
               "[D]\r\nfiletype = delimited\r\nDelimiter='\r\nSeparator=;\r\n"
               "Field1=\"Start,Time\",timestamp, 19 "
               ",00,00\r\nField2=Val,FLOAT,10,03,19\r\nField4=skipped,Char,1,0,0\r\n");
    TCsvFile e;
    e.setCSVFlags(dayFlags());
    e.LoadFromFile(data);
    EXPECT_EQ(e.Delimiter(), "'");
    // The characters removed from fields follow the delimiter of the schema.
    EXPECT_EQ(e.DelStr(), "'");
    EXPECT_EQ(e.Separator(), ";");
    ASSERT_EQ(e.FieldCount(), 2);
    EXPECT_EQ(e.FieldNames(), (Fields{"\"Start,Time\"", "Val"})) << "names keep their quotes";
    EXPECT_EQ(e.GetFieldState(0).DatType, dtTimeStamp);
    EXPECT_EQ(e.GetFieldState(0).Size, 19);
    EXPECT_EQ(e.GetFieldState(1).DatType, dtFloat);
    EXPECT_EQ(e.GetFieldState(1).Decimals, 3);
    EXPECT_EQ(e.GetFieldState(1).Position, 19);

    // Without coAutoLoad, or without a Filetype, the fields come from the data.
    writeBytes(dir + QStringLiteral("d.SCH"), "[d]\r\nField1=A,Char,1,0,0\r\n");
    // Without Close, the load would work on the lines in memory. The separator is not reset, so
    // "1;2" still splits into two numbers.
    e.Close();
    e.LoadFromFile(data);
    EXPECT_EQ(e.FieldCount(), 2) << "the separator from the earlier schema stays";
    EXPECT_EQ(e.FieldNames(), (Fields{"Number1", "Number2"}));
}

// The in-memory route (for the fuzz target) reads a schema exactly as the file route does.
TEST(CsvSchema, TextWithASchemaLoadsAsTheFilesDo) {
    const std::string data = "1;2.5\r\n3;4.25\r\n";
    const std::string schema = "[D]\r\nfiletype = delimited\r\nSeparator=;\r\n"
                               "Field1=No,Integer,4,0,0\r\nField2=Val,FLOAT,10,03,19\r\n";
    for (bool withSchema : {true, false}) {
        SCOPED_TRACE(withSchema);
        const QString dir = freshDir();
        writeBytes(dir + QStringLiteral("d.csv"), data);
        if (withSchema) writeBytes(dir + QStringLiteral("d.SCH"), schema);
        TCsvFile file, text;
        file.setCSVFlags(dayFlags());
        text.setCSVFlags(dayFlags());
        file.LoadFromFile(dir + QStringLiteral("d.csv"));
        // The name only selects the section of the schema. No file is opened under it, and
        // FileName stays empty.
        text.LoadFromText(data, withSchema ? schema : std::string(), QStringLiteral("d.csv"));
        EXPECT_EQ(text.FileName(), QString());
        EXPECT_EQ(text.Separator(), file.Separator());
        ASSERT_EQ(text.FieldCount(), file.FieldCount());
        EXPECT_EQ(text.FieldNames(), file.FieldNames());
        for (int c = 0; c < file.FieldCount(); ++c) {
            EXPECT_EQ(text.GetFieldState(c).DatType, file.GetFieldState(c).DatType);
            EXPECT_EQ(text.GetText(c, 1), file.GetText(c, 1));
        }
        // Beyond the cells, both routes have to write the same text, which also covers quoting and
        // number formats.
        EXPECT_EQ(text.SaveToText(), file.SaveToText());
    }
}

// ---------------------------------------------------------------- typed reads

TEST(CsvTypedReads, ValuesAndTypeChecks) {
    // The engine gets a fixed clock, so nothing here can depend on the day the test runs.
    FakeClock clock(dt::encode({2026, 12, 20, 2, 30}));
    auto e = loaded("x,12,1.5,T,05.03.01 21:30:00,9:30:00 pm,05.03.01\r\ny,123456,-2,f,03.01.05 "
                    "10:00:00,10:00:00,2005.03.01\r\n",
                    dayFlags(), &clock);
    EXPECT_EQ(e->GetInteger(1, 1), 123456);
    EXPECT_EQ(e->GetFloat(2, 0), 1.5L);
    EXPECT_EQ(e->GetFloat(2, 1), -2.0L);
    EXPECT_TRUE(e->GetBool(3, 0));
    EXPECT_FALSE(e->GetBool(3, 1));
    EXPECT_EQ(e->GetDateTime(4, 0), dt::encode({2005, 3, 1, 21, 30}));
    EXPECT_EQ(e->GetDateTime(4, 1), dt::encode({2003, 1, 5, 10, 0}));
    // A time without a date is just the fraction of a day, here 21:30 from "9:30:00 pm".
    EXPECT_EQ(e->GetDateTime(5, 0), dt::encodeTime(21, 30));
    EXPECT_EQ(e->GetDateTime(6, 0), dt::encode({2005, 3, 1}));
    // Years of two and of four digits may stand in the same column and give the same date.
    EXPECT_EQ(e->GetDateTime(6, 1), dt::encode({2005, 3, 1}));
    // An empty date is no error but reads as 1 January 2000.
    EXPECT_EQ(e->ParseDateValue("", dtDate), dt::encode({2000, 1, 1}));
    // The first number in these messages is the column. The second is not the record, which is 0
    // in each call, but changes with the type of the field.
    EXPECT_EQ(errorOf([&] { e->GetInteger(0, 0); }), sj("0 - 0\rInt項目では有りません"));
    EXPECT_EQ(errorOf([&] { e->GetFloat(1, 0); }), sj("1 - 2\rFloat項目では有りません"));
    EXPECT_EQ(errorOf([&] { e->GetBool(2, 0); }), sj("2 - 4\rBool項目では有りません"));
    EXPECT_EQ(errorOf([&] { e->GetDateTime(3, 0); }), sj("3 - 1\rDate / time 項目では有りません"));
    EXPECT_EQ(errorOf([&] { e->GetDateTime(9, 0); }), sj("9\r項目数の範囲(0 - 6)外です"));
    // The column comes first, counted from 0, then the two records. The result is by value: false
    // sorts before true, and the date of 2003 before the one of 2005.
    EXPECT_EQ(e->CompareRecords(0, 0, 1), -1);
    EXPECT_EQ(e->CompareRecords(1, 0, 1), -1);
    EXPECT_EQ(e->CompareRecords(3, 0, 1), 1);
    EXPECT_EQ(e->CompareRecords(4, 1, 0), -1);
}

TEST(CsvTypedReads, NumberText) {
    struct Case {
        const char* in;
        int n;
        const char* out;
    };
    // Surplus decimals are cut off and not rounded, so 12.75 with one decimal is 12.7. Missing
    // ones are filled with zeros, and an empty text or a bare fraction gets a 0 in front.
    const Case cases[] = {{" 12.75 ", 0, "12"}, {"12.75", 1, "12.7"}, {"12.7", 3, "12.700"},
                          {"12", 2, "12.00"},   {"", 0, "0"},         {".5", 0, "0"},
                          {"-7", 0, "-7"}};
    for (const Case& c : cases)
        EXPECT_EQ(TCsvFile::NumberText(c.in, c.n), c.out) << c.in << " " << c.n;
}

TEST(CsvTypedReads, ShortestText) {
    // At most 15 significant digits are kept, so two thirds ends in a rounded 7. Very large and
    // very small values change to an exponent: 0.00001 is still written out, 1.5e-7 is not.
    const std::pair<long double, const char*> cases[] = {{1.5L, "1.5"},
                                                         {3.0L, "3"},
                                                         {-0.25L, "-0.25"},
                                                         {0.1L, "0.1"},
                                                         {1e20L, "1E20"},
                                                         {1.5e-7L, "1.5E-7"},
                                                         {123456789012345.0L, "123456789012345"},
                                                         {0.00001L, "0.00001"},
                                                         {2.0L / 3.0L, "0.666666666666667"}};
    for (const auto& [v, s] : cases)
        EXPECT_EQ(TCsvFile::shortestText(v), s);
}

TEST(CsvTypedReads, AFloatFieldHoldingTextFailsAndSortChangesNothing) {
    // The first value makes the column dtFloat and the later x does not change that, so the
    // mismatch comes to light only when the cell is read.
    auto e = loaded("b,1.5\r\na,x\r\n");
    ASSERT_EQ(e->GetFieldState(1).DatType, dtFloat);
    try {
        e->GetFloat(1, 1);
        FAIL() << "no error";
    } catch (const ECsvError& err) {
        EXPECT_EQ(err.kind(), ECsvError::Kind::Convert);
        EXPECT_EQ(err.sjis().substr(0, 3), "'x'");
    }
    // The keys have to be read before any record moves; a sort that failed halfway would leave the
    // lines in a new order.
    const Fields before = e->Lines();
    EXPECT_NE(errorOf([&] { e->Sort({2}); }), "<no error>");
    EXPECT_EQ(e->Lines(), before);
    // A second key is read only where the first ties, as the record comparison does.
    e->Sort({1, 2});
    // The first keys a and b already differ, so the x in the second column is never converted and
    // the sort succeeds.
    EXPECT_EQ(e->GetText(0, 0), "a");
}

TEST(CsvSortBasics, KeyChecksAndDayFileOrder) {
    auto e = loaded("b,2\r\na,1\r\n");
    // A key is a column number counted from 1, with a minus sign for descending order. Key 0
    // therefore shows up as column -1 in the message, and key -3 as column 2.
    EXPECT_EQ(errorOf([&] { e->Sort({1, 0}); }), sj("-1\r項目数の範囲(0 - 1)外です"));
    EXPECT_EQ(errorOf([&] { e->Sort({-3}); }), sj("2\r項目数の範囲(0 - 1)外です"));
    EXPECT_EQ(e->GetText(0, 0), "b") << "a failing key check changes nothing";
    e->Sort({-2});
    EXPECT_EQ(e->GetText(0, 0), "b");
    e->Sort({2});
    EXPECT_EQ(e->GetText(0, 0), "a");
}

// ---------------------------------------------------------------- typed mode

TEST(CsvTypedMode, ConvertsOnLoadAndFormatsOnRead) {
    FakeClock clock(dt::encode({2026, 12, 20}));
    // coStrData is missing from this set, and that is what selects typed mode.
    TCSVFlags flags{coDelimi, coDelStr, coLTrim, coRTrim, co24Time, coYYYYDate};
    auto e = loaded("a,12,1.5,T,05.03.01 21:30:00\r\nb,-4,2.25,F,05.03.02 00:00:00\r\n", flags, &clock);
    ASSERT_TRUE(e->isTypedMode());
    EXPECT_EQ(e->RecordCount(), 2);
    // Values are formatted anew on each read. 1.5 shows as 1.50 because 2.25 gives the column two
    // decimals, and the year has four digits through coYYYYDate.
    EXPECT_EQ(e->GetRecord(0), (Fields{"a", "12", "1.50", "T", "2005.03.01 21:30:00"}));
    EXPECT_EQ(e->GetText(4, 1), "2005.03.02") << "midnight leaves the time out";
    EXPECT_EQ(e->GetInteger(1, 1), -4);
    e->SetText(1, 0, "32767");
    EXPECT_EQ(e->GetInteger(1, 0), 32767);
    // dtNumber ends at 32767. The larger value is refused before it is stored, so the cell keeps
    // what it had.
    EXPECT_EQ(errorOf([&] { e->SetText(1, 0, "40000"); }), sj("40000\rNumber範囲外です"));
    EXPECT_EQ(e->GetInteger(1, 0), 32767);
    EXPECT_EQ(e->AddRecord(), 2);
    // A new record is really empty: its number reads as an empty text and not as 0.
    EXPECT_EQ(e->GetText(1, 2), "");
    // Descending by the second column puts 32767 first and -4 last. The empty record lands between
    // them, so it sorts above a negative number.
    e->Sort({-2});
    EXPECT_EQ(e->GetText(0, 0), "a");
    EXPECT_EQ(e->GetText(0, 2), "b");
    const QString out = freshDir() + QStringLiteral("typed.csv");
    EXPECT_EQ(e->SaveToFile(out), 3);
    // The first line takes 38 bytes with its CR LF; the two quotes after it are the empty text
    // field of the new record in second place.
    EXPECT_EQ(readBytes(out).substr(0, 40), "\"a\",32767,1.50,T,2005.03.01 21:30:00\r\n\"\"");

    TCsvFile twelve(&clock);
    twelve.setCSVFlags(TCSVFlags{coDelimi});
    // Without co24Time and coYYYYDate, 13:05:09 is written as 01:05:09 PM and the year with two
    // digits.
    EXPECT_EQ(twelve.FormatDateValue(dt::encode({2005, 3, 1, 13, 5, 9}), dtTimeStamp),
              "05.03.01 01:05:09 PM");
}

// ---------------------------------------------------------------- events

TEST(CsvEvents, GetTextAndSetTextHandlers) {
    auto e = loaded("a,b\r\n");
    int reads = 0;
    // The handler gets the text by reference and may change it on its way out, without touching
    // the stored line. It runs for each read, also where it changes nothing.
    e->OnGetText = [&](TCsvFile&, int col, int, const TFieldState&, std::string& t) {
        ++reads;
        if (col == 1) t += "!";
    };
    EXPECT_EQ(e->GetText(1, 0), "b!");
    EXPECT_EQ(e->GetText(0, 0), "a");
    EXPECT_EQ(reads, 2);
    e->OnSetText = [](TCsvFile&, int, int, const TFieldState& fs, std::string& t) {
        if (fs.DatType == dtChar) t = "<" + t + ">";
    };
    reads = 0;
    e->SetText(0, 0, "z");
    EXPECT_EQ(reads, 1) << "only the other field is read through the handler";
    // Rebuilding the line reads the other cell through the read handler, so its added "!" is now
    // stored. The next read of that cell would add another one.
    EXPECT_EQ(e->Lines()[0], "\"<z>\",\"b!\"");
    reads = 0;
    e->AddRecord(Fields{"y", "c"});
    // Counts from zero again, so that reads made while adding the record do not mix with those of
    // the sort.
    reads = 0;
    e->Sort({2});
    // Two records and one key make two reads. Reading inside the comparisons would let the count
    // grow with their number and could give a changing handler different keys for one record.
    EXPECT_EQ(reads, 2) << "the sort reads each record's key once";
}

// The error is built from Shift-JIS text, while what() gives the same message in UTF-8, so
// ordinary exception handlers can show it.
TEST(CsvErrors, MessageIsShiftJisAndQString) {
    const ECsvError err(ECsvError::Kind::Range, sj("1\r項目数の範囲(0 - 0)外です"));
    EXPECT_EQ(err.text(), QStringLiteral("1\r項目数の範囲(0 - 0)外です"));
    EXPECT_STREQ(err.what(), "1\r項目数の範囲(0 - 0)外です");
}

TEST(CsvConcurrency, EnginesOnTwoThreadsKeepTheirOwnDateSeparator) {
    // Each call owns its clock and its engine, so the threads share only what the engine might
    // keep for the whole process. The result goes out through the reference, and the loop ends at
    // the first wrong answer.
    auto work = [](char sep, bool& ok) {
        FakeClock clock(dt::encode({2026, 12, 20}));
        TCsvFile e(&clock);
        e.setDateSeparat(sep);
        const std::string text = std::string("2005") + sep + "03" + sep + "01 21:30:00";
        ok = true;
        for (int i = 0; i < 2000 && ok; ++i)
            ok = e.AnalyzeText(text).DatType == dtTimeStamp &&
                 e.ParseDateValue(text, dtTimeStamp) == dt::encode({2005, 3, 1, 21, 30});
    };
    bool dotOk = false, slashOk = false;
    // std::thread copies its arguments, so std::ref is needed for the worker to write into this
    // variable.
    std::thread worker(work, '/', std::ref(slashOk));
    work('.', dotOk);
    // The join has to come before slashOk is read; without it the two threads could access the
    // variable at the same time.
    worker.join();
    EXPECT_TRUE(dotOk);
    EXPECT_TRUE(slashOk);
}

} // namespace
