// Any bytes as a grid file, and as a page read into a grid: every day-file
// line the conversion writes must keep its six fields under the CSV engine's
// syntax, carry a real start time and its running number. The same bytes as a
// day file's lines: read without the engine they are the engine's records.
#include "data/CsvFile.h"
#include "data/DayFile.h"
#include "download/ListingConvert.h"
#include "download/TableReader.h"
#include "fuzz/FuzzCheck.h"
#include "platform/DateTime.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Builds the cells in memory by splitting at CR, LF or CRLF. The loop also runs when start equals
// the text's size, so an empty text gives one row and a text that ends in a line end gives a last
// row from an empty line.
PageCells cellsFromGridText(std::string_view text) {
    const TCSVFlags read{coDelimi, coDelStr, coLTrim, coRTrim, coStrData};
    PageCells p;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        std::vector<std::string> row;
        TCsvFile::SplitLine(line, ",", "\"", read, row, "\"");
        // Holds the highest field index, not the field count: the widest row with 4 fields gives
        // 3.
        p.columns = std::max(p.columns, static_cast<int>(row.size()) - 1);
        p.cells.push_back(std::move(row));
        if (end == std::string_view::npos) break;
        // CRLF is stepped over as one line end; taken as two, it would put an extra row between
        // every pair of lines.
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    p.rows = static_cast<int>(p.cells.size());
    return p;
}

// Walks the converted text line by line and compares its own count with the n that
// convertPageCells reports. A last line without CRLF fails too.
void convertAndCheck(const PageCells& cells, int band, double day) {
    int n = 0;
    const std::string out = convertPageCells(cells, band, day, n);
    const TCSVFlags read = dayFile::engineFlags(dayFile::Reader::Analysis);
    int lines = 0;
    size_t start = 0;
    while (start < out.size()) {
        const size_t end = out.find("\r\n", start);
        FUZZ_CHECK(end != std::string::npos);
        const std::string_view line(out.data() + start, end - start);
        FUZZ_CHECK(line.find_first_of("\r\n") == std::string_view::npos);
        std::vector<std::string> f;
        TCsvFile::SplitLine(line, ",", "\"", read, f, "\"");
        FUZZ_CHECK(f.size() == dayFile::kColumnCount);
        double t = 0;
        FUZZ_CHECK(dayFile::parseTime(f[dayFile::StartTime], t));
        // A start may fall on the day before, the day itself or the day after.
        FUZZ_CHECK(t >= day - 1 && t < day + 2);
        FUZZ_CHECK(f[dayFile::EndTime].empty());
        char seq[16];
        // Numbering starts at 0 in each conversion, padded to six digits: the twelfth line carries
        // 000011.
        std::snprintf(seq, sizeof seq, "%6.6d", lines);
        FUZZ_CHECK(f[dayFile::SeqNo] == seq);
        (void)endFromDetail(f[dayFile::Detail], day);
        ++lines;
        start = end + 2;
    }
    FUZZ_CHECK(lines == n);
}

// ReadTextRows against the engine's own load of the same bytes.
void readRowsAsTheEngine(std::string_view bytes) {
    TCsvFile engine;
    dayFile::setUpEngine(engine, dayFile::Reader::Sort);
    engine.LoadFromText(bytes);
    // ReadTextRows has to accept exactly when the engine finds kColumnCount fields and types each
    // of them as dtChar; on a refusal there are no rows to compare.
    bool texts = engine.FieldCount() == dayFile::kColumnCount;
    for (int k = 0; texts && k < engine.FieldCount(); ++k)
        texts = engine.GetFieldState(k).DatType == dtChar;
    std::vector<std::vector<std::string>> rows;
    FUZZ_CHECK(TCsvFile::ReadTextRows(bytes, dayFile::engineFlags(dayFile::Reader::Sort),
                                      dayFile::kColumnCount, rows) == texts);
    if (!texts) return;
    FUZZ_CHECK(static_cast<int>(rows.size()) == engine.RecordCount());
    for (int r = 0; r < engine.RecordCount(); ++r) {
        std::vector<std::string> expected = engine.GetRecord(r);
        // Brings the engine's record to the fixed column count, with empty strings for missing
        // fields, before the rows are compared.
        expected.resize(dayFile::kColumnCount);
        FUZZ_CHECK(rows[static_cast<size_t>(r)] == expected);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int band = data[0] % 9;
    double day = 0;
    // The top bit of byte 0 picks 28 or 29 February of a leap year, so times past midnight cross
    // the month's end. Byte 128 gives band 2 and the 29th.
    dt::tryEncodeDate(2000, 2, 28 + (data[0] >> 7), day);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    convertAndCheck(cellsFromGridText(bytes), band, day);
    convertAndCheck(pageCellsFromGrid(readTableText(bytes)), band, day);
    // The text may have fewer rows than are asked for here: empty input gives one, yet y runs to
    // 3.
    for (int y = 1; y < 4; ++y)
        (void)hourOfLabel(cellsFromGridText(bytes).at(0, y));
    (void)stationName(bytes);
    readRowsAsTheEngine(bytes);
    return 0;
}
