// Any bytes as a stored page or as an already converted page: the reader must
// stay inside its grid, and the grid file it writes must read back through the
// CSV engine's line syntax as exactly the cells the conversion takes in memory.
// A page read as it is converted gives the grid of its converted text.
#include "data/CsvFile.h"
#include "data/PageConvert.h"
#include "download/ListingConvert.h"
#include "download/TableReader.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// What LoadGridFile makes of the grid file's text, without a file.
PageCells cellsFromGridText(std::string_view text) {
    const TCSVFlags read{coDelimi, coDelStr, coLTrim, coRTrim, coStrData};
    const TCSVFlags analyse{coDelimi};
    PageCells p;
    int fields = 0;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        FUZZ_CHECK(end != std::string_view::npos);
        const std::string_view line = text.substr(start, end - start);
        FUZZ_CHECK(line.find_first_of("\r\n") == std::string_view::npos);
        std::vector<std::string> raw, row;
        TCsvFile::SplitLine(line, ",", "\"", analyse, raw, "\"");
        fields = std::max(fields, static_cast<int>(raw.size()));
        TCsvFile::SplitLine(line, ",", "\"", read, row, "\"");
        p.cells.push_back(std::move(row));
        start = end + 2;
    }
    p.rows = static_cast<int>(p.cells.size());
    p.columns = std::max(0, fields - 1);
    return p;
}

void readAndCompare(std::string_view converted) {
    const ListingGrid grid = readTableText(converted);
    FUZZ_CHECK(grid.rowCount() >= 1 && grid.rowCount() <= kGridMaxRows);
    for (int y = 0; y < grid.rowCount(); ++y)
        FUZZ_CHECK(grid.cellCount(y) <= kGridMaxColumns);

    const PageCells memory = pageCellsFromGrid(grid);
    const PageCells file = cellsFromGridText(gridFileText(grid));
    FUZZ_CHECK(memory.rows == file.rows);
    FUZZ_CHECK(memory.columns == file.columns);
    for (int y = 0; y < memory.rows; ++y)
        for (int x = 0; x <= memory.columns; ++x)
            FUZZ_CHECK(memory.at(x, y) == file.at(x, y));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    readAndCompare(bytes);
    readAndCompare(ConvertPageBytes(bytes));
    // The stored page read line by line as it is converted gives the grid of its converted text.
    FUZZ_CHECK(gridFileText(readPageBytes(bytes)) == gridFileText(readTableText(ConvertPageBytes(bytes))));
    return 0;
}
