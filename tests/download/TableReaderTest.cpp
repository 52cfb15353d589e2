// The listing-table reader: line tests, spans, markers, text placement, cell
// closing, the grid file, and what broken pages do.
#include "download/TableReader.h"
#include "tests/download/FileRoute.h"

#include "data/CsvFile.h"
#include "data/PageConvert.h"
#include "platform/SjisText.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestPaths.h"
#include "tools/DemoSite.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <random>

namespace {

// The reader is given Shift_JIS bytes, so the Japanese words in pages and in expected markers are
// converted before they are used.
std::string S(std::string_view utf8) {
    return sjisFromUtf8(utf8);
}

// A converted page: one tag or text run per CR LF line.
std::string page(std::initializer_list<const char*> lines) {
    std::string out;
    for (const char* l : lines)
        out += S(l) + "\r\n";
    return out;
}

// Describes the expected grid file, one string per grid row. A final empty string stands for the
// empty row that is open after the last </TR>, and it comes out as a bare CR LF.
std::string gridLines(std::initializer_list<const char*> rows) {
    std::string out;
    for (const char* r : rows)
        out += S(r) + "\r\n";
    return out;
}

struct GridCase {
    // Used as the test's suffix, so it must be unique and made of letters and digits only.
    const char* name;
    std::initializer_list<const char*> lines;
    // Each cell is followed by a comma, the last one too. Closing a cell adds one blank, so A
    // reads as "A ". A cell covered by a span gets one blank per text line of the spanning cell
    // and one more on closing: "A" alone leaves two blanks, and a title line with a detail line
    // leaves three. Markers from images add none.
    std::initializer_list<const char*> grid; // expected grid file lines
};

// clang-format off
const GridCase kGridCases[] = {
    {"LowerCaseTableWithAttributeOpens",
     {"<table border=1>", "<tr>", "<td>", "A", "</td>", "</tr>", "</table>"},
     {"A ,", ""}},
    {"TableWithoutAttributeDoesNotOpen",
     {"<TABLE>", "<TR>", "<TD>", "A", "</TD>", "</TR>", "</TABLE>"},
     {""}},
    {"HeaderCellWithColumnSpanReadsLikeDataCell",
     {"<TABLE x>", "<TR>", "<TH COLSPAN=2>", "A", "</TH>", "<TD>", "B", "</TD>", "</TR>"},
     {"A ,  ,B ,", ""}},
    {"ColumnSpanFollowedByAttributeReadsOne",
     {"<TABLE x>", "<TR>", "<TD COLSPAN=2 ALIGN=left>", "A", "</TD>", "<TD>", "B", "</TD>", "</TR>"},
     {"A ,B ,", ""}},
    {"RowSpanFollowedByAttributeReadsTwo",
     {"<TABLE x>", "<TR>", "<TD ROWSPAN=2 ALIGN=left>", "A", "</TD>", "</TR>", "<TR>", "<TD>", "B", "</TD>", "</TR>"},
     {"A ,", "  ,B ,", ""}},
    {"QuotedSpanReadsOne",
     {"<TABLE x>", "<TR>", "<TD ROWSPAN=\"2\">", "A", "</TD>", "</TR>", "<TR>", "<TD>", "B", "</TD>", "</TR>"},
     {"A ,", "B ,", ""}},
    {"SpansBelowOneCountAsOne",
     {"<TABLE x>", "<TR>", "<TD ROWSPAN=0 COLSPAN=-2>", "A", "</TD>", "<TD>", "B", "</TD>", "</TR>", "<TR>", "<TD>", "C", "</TD>", "</TR>"},
     {"A ,B ,", "C ,", ""}},
    {"RowSpanInColumnOnePushesLaterRowsAroundIt",
     {"<TABLE x>",
      "<TR>", "<TD>", "a", "</TD>", "<TD ROWSPAN=3>", "b", "</TD>", "<TD>", "c", "</TD>", "</TR>",
      "<TR>", "<TD>", "d", "</TD>", "<TD>", "e", "</TD>", "</TR>",
      "<TR>", "<TD>", "f", "</TD>", "<TD>", "g", "</TD>", "</TR>"},
     {"a ,b ,c ,", "d ,  ,e ,", "f ,  ,g ,", ""}},
    {"LowerCaseEndOfBoldDoesNotStartDetail",
     {"<TABLE x>", "<TR>", "<TD>", "<B>", "T", "</b>", "D", "</TD>", "</TR>"},
     {"TD ,", ""}},
    {"ImageNameIsCaseSensitive",
     {"<TABLE x>", "<TR>", "<TD>", "<B>", "T", "</B>", "<IMG SRC=\"/SAI.GIF\">", "D", "</TD>", "</TR>"},
     {"T;D ,", ""}},
    {"SignLanguageIsNotEnd",
     {"<TABLE x>", "<TR>", "<TD>", "T", "<IMG SRC=\"/img/shuwa.gif\">", "</TD>", "</TR>"},
     {"T[手話] ,", ""}},
    {"EveryMarkerWord",
     {"<TABLE x>", "<TR>", "<TD>", "<img src=/moji.gif>", "<img src=/shu.gif>", "<img src=/sai.gif>",
      "<img src=/shin.gif>", "<img src=/w.gif>", "<img src=/n.gif>", "</TD>", "</TR>"},
     {"[文字][終][再][新][天気][ニュース] ,", ""}},
    {"CellWithoutTextHoldsMarkersAndBlank",
     {"<TABLE x>", "<TR>", "<TD>", "<IMG SRC=\"/sai.gif\">", "</TD>", "<TD>", "</TD>", "<TD>", "X", "</TD>", "</TR>"},
     {"[再] , ,X ,", ""}},
    {"ProgrammeCellWithTitleMarkerAndDetail",
     {"<TABLE border=0>", "<TR>", "<TD ROWSPAN=3>", "<B>", "5:00 ニュース", "</B>", "<IMG SRC=\"/i/sai.gif\">",
      "出演者", "</TD>", "</TR>", "<TR>", "</TR>", "<TR>", "</TR>"},
     {"5:00 ニュース[再];出演者 ,", "   ,", "   ,", ""}},
    {"OnlyFirstTextLineAfterBoldGetsSeparator",
     {"<TABLE x>", "<TR>", "<TD>", "<B>", "T", "</B>", "D1", "<BR>", "D2", "</TD>", "</TR>"},
     {"T;D1D2 ,", ""}},
    {"TwoTablesGiveOneGrid",
     {"<TABLE a>", "<TR>", "<TD>", "A", "</TD>", "</TR>", "</TABLE>", "text between",
      "<TABLE b>", "<TR>", "<TD>", "B", "</TD>", "</TR>", "</TABLE>"},
     {"A ,", "B ,", ""}},
    {"CellWithoutEndJoinsNextCell",
     {"<TABLE x>", "<TR>", "<TD>", "A", "<TD>", "B", "</TD>", "<TD>", "C", "</TD>", "</TR>"},
     {"AB ,C ,", ""}},
    {"CellsOfRowWithoutStartAreIgnored",
     {"<TABLE x>", "<TD>", "A", "</TD>", "</TR>", "<TR>", "<TD>", "B", "</TD>", "</TR>"},
     {"", "B ,", ""}},
    {"TextOutsideCellsIsIgnored",
     {"<HTML>", "title", "<TABLE x>", "<TR>", "loose", "<TD>", "A", "</TD>", "</TR>", "</TABLE>", "after"},
     {"A ,", ""}},
    {"RowStartsAtFirstEmptyColumn",
     {"<TABLE x>", "<TR>", "<TD ROWSPAN=2>", "A", "</TD>", "<TD>", "B", "</TD>", "</TR>",
      "<TR>", "<TD>", "C", "</TD>", "</TR>"},
     {"A ,B ,", "  ,C ,", ""}},
    {"ColumnSpanValueWithBlankBeforeEnd",
     {"<TABLE x>", "<TR>", "<TD COLSPAN= 2 >", "A", "</TD>", "<TD>", "B", "</TD>", "</TR>"},
     {"A ,  ,B ,", ""}},
};
// clang-format on

class GridCases : public testing::TestWithParam<GridCase> {};

TEST_P(GridCases, GridFileAsExpected) {
    const GridCase& c = GetParam();
    // Page text to grid to file text: the cases compare the written form, so they check the reader
    // and the writer together.
    const ListingGrid grid = readTableText(page(c.lines));
    EXPECT_EQ(gridFileText(grid), gridLines(c.grid));
}

INSTANTIATE_TEST_SUITE_P(TableReader, GridCases, testing::ValuesIn(kGridCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TableReader, HeaderTwentyHourRowsAndClosingHeaderGiveTwentyThreeLines) {
    std::string p = page({"<TABLE border=1>", "<TR>", "<TH>", "局", "</TH>", "</TR>"});
    for (int h = 0; h < 20; ++h)
        p += page({"<TR>", "<TD>", "時", "</TD>", "</TR>"});
    // The total is made of 1 header row, 20 hour rows, 1 closing header and the empty row that the
    // last </TR> opens: 23. The conversion skips two rows at the end, which are exactly this
    // closing header and the empty row.
    p += page({"<TR>", "<TH>", "局", "</TH>", "</TR>", "</TABLE>"});
    const std::string text = gridFileText(readTableText(p));
    int lines = 0;
    // The search goes on two bytes after each hit, past the whole CR LF, so each line end is
    // counted once.
    for (size_t i = text.find("\r\n"); i != std::string::npos; i = text.find("\r\n", i + 2))
        ++lines;
    EXPECT_EQ(lines, 23);
    EXPECT_TRUE(text.ends_with("\r\n\r\n"));
}

TEST(TableReader, LineEndsOfAnyKindSplitLines) {
    // Uses LF, CR and CR LF in one text. The CR LF after <TD> must count as one end. The second
    // row is the one opened by </TR>.
    const ListingGrid grid = readTableText("<TABLE x>\n<TR>\r<TD>\r\nA\n</TD>\r</TR>");
    EXPECT_EQ(grid.cell(0, 0), "A ");
    EXPECT_EQ(grid.rowCount(), 2);
}

TEST(TableReader, MixedLineEndsReadAsTheSameLinesEndedByCrLf) {
    const char* lines[] = {"<TABLE x>", "<TR>", "<TD ROWSPAN=2>", "A",    "B", "</TD>",
                           "<TD>",      "C",    "</TD>",          "</TR>"};
    const char* ends[] = {"\r\n", "\n", "\r"};
    // A fixed seed, so a failing round can be run again with the same lines and ends.
    std::mt19937 rng(3);
    for (int round = 0; round < 300; ++round) {
        std::string mixed, crlf;
        for (int k = 0; k < 40; ++k) {
            // The first two lines are always the table and a row start, because without them the
            // reader would ignore the rest. Later picks come from index 1 up, so the table tag
            // does not come again, while the others may stand in any broken order.
            const char* l = lines[k < 2 ? k : 1 + rng() % (std::size(lines) - 1)];
            mixed += std::string(l) + ends[rng() % 3];
            crlf += std::string(l) + "\r\n";
        }
        // Taking one byte off has two outcomes. After a lone LF or CR the last line has no end at
        // all; after CR LF a CR remains, which still ends the line.
        if (rng() % 2) mixed.pop_back(); // a last line without its end, or with half a CR LF
        // Keeps both texts equal in meaning: only when the last line lost its whole end does the
        // reference lose its CR LF as well.
        if (mixed.back() != '\r' && mixed.back() != '\n') crlf.resize(crlf.size() - 2);
        ASSERT_EQ(gridFileText(readTableText(mixed)), gridFileText(readTableText(crlf))) << "round " << round;
    }
}

// Texts with a comma or a double quote stay one field when the CSV engine reads the grid file.
TEST(TableReader, CommaAndQuoteStayInTheirCell) {
    const ListingGrid grid = readTableText(page({"<TABLE x>", "<TR>", "<TD>", "a,b", "</TD>", "<TD>",
                                                 "say \"hi\"", "</TD>", "<TD>", "c", "</TD>", "</TR>"}));
    const std::string text = gridFileText(grid);
    // The comma makes the first cell a quoted field. In the second the quotes themselves are
    // removed, but their presence still gets the field enclosed. A plain cell is written bare.
    EXPECT_EQ(text, "\"a,b \",\"say hi \",c ,\r\n\r\n");

    const QString path = freshDir() + QStringLiteral("grid.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
    // Closing flushes the buffered bytes. The engine opens the path on its own and could otherwise
    // read an incomplete file.
    f.close();
    TCsvFile csv;
    csv.setCSVFlags({coDelimi, coDelStr, coLTrim, coRTrim, coStrData});
    csv.LoadFromFile(path);
    // Three cells and the empty field after the last comma. The trim flags take off the blank that
    // closing a cell added, so "a,b " reads back as "a,b".
    ASSERT_EQ(csv.FieldCount(), 4);
    EXPECT_EQ(csv.GetText(0, 0), "a,b");
    EXPECT_EQ(csv.GetText(1, 0), "say hi");
    EXPECT_EQ(csv.GetText(2, 0), "c");
}

// A stray lead byte at the end of a cell would take the "," after it as its second byte.
TEST(TableReader, LoneLeadByteAtCellEndCannotSwallowTheSeparator) {
    ListingGrid grid;
    // Filled directly and not through a page: closing a cell would add a blank behind the lead
    // byte, and the byte would no longer be the last one.
    grid.appendText(0, 0, "X\x90");
    grid.appendText(1, 0, "Y");
    EXPECT_EQ(gridFileRow(grid, 0), "X,Y,");
    // The quote is consumed together with the lead byte before it, so it neither goes nor causes
    // the field to be enclosed. In the next check it stands alone: it is removed, and the comma
    // forces the enclosing quotes.
    EXPECT_EQ(csvFieldText("a\x90\"b"), "a\x90\"b"); // a quote that is a second byte stays
    EXPECT_EQ(csvFieldText("a\"b,c"), "\"ab,c\"");
}

// Spans far beyond the grid and tables longer than it never write outside it.
TEST(TableReader, HugeSpansStayInsideTheGrid) {
    // The row span is too large for a 32-bit integer and the column span is the largest one. The
    // wide cell fills the row to its last column, which leaves no place for "lost". In the second
    // row the span of 1000000 has to stop at the bottom of the grid.
    std::string p =
        page({"<TABLE x>", "<TR>", "<TD ROWSPAN=99999999999 COLSPAN=2147483647>", "A", "B", "</TD>", "<TD>",
              "lost", "</TD>", "</TR>", "<TR>", "<TD ROWSPAN=1000000>", "C", "</TD>", "</TR>"});
    // Ten rows more than the grid can hold, so the limit is passed by plain rows as well as by
    // spans.
    for (int i = 0; i < kGridMaxRows + 10; ++i)
        p += page({"<TR>", "<TD>", "x", "</TD>", "</TR>"});
    const ListingGrid grid = readTableText(p);
    EXPECT_EQ(grid.rowCount(), kGridMaxRows);
    EXPECT_EQ(grid.cell(0, 0), "AB "); // an overflowing row span reads as 1
    EXPECT_EQ(grid.cellCount(0), kGridMaxColumns);
    // Two text lines and the closing give three blanks, here in the last column a span can reach.
    // The two checks after it read one step outside and must get an empty string.
    EXPECT_EQ(grid.cell(kGridMaxColumns - 1, 0), "   ");
    EXPECT_EQ(grid.cell(kGridMaxColumns, 0), "");
    EXPECT_EQ(grid.cell(0, kGridMaxRows), "");
    EXPECT_EQ(gridFileText(grid).size() > 0, true);
}

TEST(TableReader, LongCellUnderWideSpanKeepsCoveredCellsSmall) {
    std::string p = page({"<TABLE x>", "<TR>", "<TD ROWSPAN=300 COLSPAN=300>"});
    // Without a limit each covered cell would collect 2001 blanks, one per line and one for
    // closing, multiplied by the whole area of the span. The spanning cell keeps its full text,
    // and only the run of blanks is capped.
    for (int i = 0; i < 2000; ++i)
        p += "t\r\n";
    p += page({"</TD>", "</TR>"});
    const ListingGrid grid = readTableText(p);
    EXPECT_EQ(grid.cell(0, 0), std::string(2000, 't') + " ");
    EXPECT_EQ(grid.cell(5, 7), std::string(kGridMaxBlankRun, ' '));
    // The bound allows each cell the longest blank run and a comma, with 4000 bytes left over for
    // the long text and the row ends. The cast keeps the product out of int arithmetic.
    EXPECT_LT(gridFileText(grid).size(),
              size_t(kGridMaxColumns) * kGridMaxRows * (kGridMaxBlankRun + 1) + 4000);
}

TEST(TableReader, CellsBeyondTheLastColumnAreDropped) {
    std::string p = page({"<TABLE x>", "<TR>"});
    // Five cells too many. They must vanish, neither wrapping into the next row nor making this
    // one longer.
    for (int i = 0; i < kGridMaxColumns + 5; ++i)
        p += page({"<TD>", "c", "</TD>"});
    p += page({"</TR>"});
    const ListingGrid grid = readTableText(p);
    EXPECT_EQ(grid.cellCount(0), kGridMaxColumns);
}

TEST(TableReader, PumpRunsForEveryLineAndSpanColumn) {
    int calls = 0;
    const std::string p = page({"<TABLE x>", "<TR>", "<TD COLSPAN=3>", "A", "</TD>", "</TR>"});
    readTableText(p, [&] { ++calls; });
    // Six lines in the page and three columns in the span. The count is exact, so it guards both
    // against a loop that forgets the callback and against one that calls it twice.
    EXPECT_EQ(calls, 6 + 3);
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A failed open looks like an empty file, so the callers first assert that the step producing the
// file succeeded.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// The stored page (ISO-2022-JP, tags and text on shared lines) read through the
// file route and in memory gives the same grid file.
TEST(TableReader, FileRouteAndMemoryRouteAgree) {
    const QString dir = freshDir();
    FakeClock clock(36631.5, 1.0);
    const QString grid = dir + QStringLiteral("grid.tmp");
    ASSERT_TRUE(ReadTableFile(fixturePath(QStringLiteral("pages/small.htm")), grid, clock));
    ListingGrid memory;
    ASSERT_TRUE(readPageToGrid(fixturePath(QStringLiteral("pages/small.htm")), memory));
    const std::string expected = gridFileText(memory);
    EXPECT_EQ(readBytes(grid).toStdString(), expected);
    // Equality alone would also hold for two empty grids. Finding a title, its marker and its
    // detail shows that the page was really decoded and read.
    EXPECT_NE(expected.find(S("ニュース[再];出演者")), std::string::npos);
    // The file route works through an intermediate file in the system's temporary folder. This
    // pattern matches its name, so nothing may be left after success, and the tests below ask the
    // same after failures.
    EXPECT_EQ(QDir(QDir::tempPath()).entryList({QStringLiteral("_q*.tmp")}).size(), 0);
}

// Reading the converted lines as they come gives the grid of reading the converted text, on
// demo pages of both sets and on pages cut at random places.
TEST(TableReader, PageBytesReadAsTheConvertedText) {
    std::mt19937 rng(2607);
    for (const DemoPageSet set : {DemoPageSet::Demo, DemoPageSet::Rich}) {
        const DemoSite site(3, set);
        for (int band = 0; band < 9; ++band) {
            const QByteArray b = site.page(12, 46391, band);
            std::string page(b.constData(), static_cast<size_t>(b.size()));
            // Cut 0 is the whole page and the others are random beginnings of it, from empty up to
            // full length. A cut can fall inside a tag or between the bytes of a character, where
            // the line-by-line reader and the full conversion could end differently.
            for (int cut = 0; cut < 6; ++cut) {
                const std::string part = cut == 0 ? page : page.substr(0, rng() % (page.size() + 1));
                // Compares grid file text rather than grids, so it covers just what a later step
                // could see. The assertion stops at the first difference and names the band and
                // the cut.
                ASSERT_EQ(gridFileText(readPageBytes(part)),
                          gridFileText(readTableText(ConvertPageBytes(part))))
                    << "band " << band << " cut " << cut;
            }
        }
    }
}

TEST(TableReader, MissingPageGivesFalseAndLeavesNoTemporaryFile) {
    const QString dir = freshDir();
    FakeClock clock(36631.5, 1.0);
    EXPECT_FALSE(ReadTableFile(dir + QStringLiteral("missing.htm"), dir + QStringLiteral("grid.tmp"), clock));
    ListingGrid grid;
    EXPECT_FALSE(readPageToGrid(dir + QStringLiteral("missing.htm"), grid));
    // Not 0: a grid without content still has its one open row, the same one that gives the single
    // empty line for a table that never opens.
    EXPECT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(QDir(QDir::tempPath()).entryList({QStringLiteral("_q*.tmp")}).size(), 0);
}

TEST(TableReader, UnwritableGridFileGivesFalse) {
    const QString dir = freshDir();
    FakeClock clock(36631.5, 1.0);
    // All the tags share one line here, which shows that the file route splits them before the
    // table reader sees them.
    writeBytes(dir + QStringLiteral("p.htm"), "<TABLE x><TR><TD>A</TD></TR></TABLE>");
    // The folder for the grid file does not exist, so only the last step fails. By then the page
    // has been found, and the intermediate file must still be removed.
    EXPECT_FALSE(
        ReadTableFile(dir + QStringLiteral("p.htm"), dir + QStringLiteral("no/such/grid.tmp"), clock));
    EXPECT_EQ(QDir(QDir::tempPath()).entryList({QStringLiteral("_q*.tmp")}).size(), 0);
}

TEST(TableReader, ExistingGridFileIsReplaced) {
    const QString dir = freshDir();
    FakeClock clock(36631.5, 1.0);
    writeBytes(dir + QStringLiteral("p.htm"), "<TABLE x><TR><TD>A</TD></TR></TABLE>");
    // The old content is longer than the seven bytes that replace it, so a write without
    // truncation would leave a tail of z and fail the comparison.
    writeBytes(dir + QStringLiteral("grid.tmp"), QByteArray(500, 'z'));
    ASSERT_TRUE(ReadTableFile(dir + QStringLiteral("p.htm"), dir + QStringLiteral("grid.tmp"), clock));
    EXPECT_EQ(readBytes(dir + QStringLiteral("grid.tmp")), QByteArray("A ,\r\n\r\n"));
}

} // namespace
