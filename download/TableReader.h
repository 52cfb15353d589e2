// The listing-table reader: turns one converted listing page (one tag or text
// run per line, Shift-JIS) into a grid of cell texts with every row and column
// span spread out, image references replaced by bracketed words and the title
// part of a programme cell separated from its detail by ";".
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class Clock;

// Called after every line (and every column of a span) so a caller on the
// interface thread can keep the window alive; empty means "do nothing".
using EventPump = std::function<void()>;

// The reader's grid. Real pages fit in 64 by 64 cells; the grid grows on demand
// up to these limits so that larger pages still read, and cells beyond them are
// dropped, never written anywhere.
inline constexpr int kGridMaxColumns = 128;
inline constexpr int kGridMaxRows = 256;
// Blanks only mark a covered cell as occupied; a run of them is kept at most this long,
// so a long text under a wide span cannot blow up the grid file.
inline constexpr std::uint32_t kGridMaxBlankRun = 255;

class ListingGrid {
public:
    ListingGrid() = default;

    // Rows 0 up to and including the reader's final row counter (at most kGridMaxRows).
    int rowCount() const { return m_rowCount; }
    // Number of cells of row y from column 0 up to, not including, its first empty cell.
    int cellCount(int y) const;
    // The text of cell (x, y) as the reader built it (covered cells hold blanks); "" outside.
    std::string cell(int x, int y) const;
    // The same cell as its text and the count of blanks after it, without building the string.
    std::string_view cellText(int x, int y) const;
    std::uint32_t cellBlanks(int x, int y) const;
    bool occupied(int x, int y) const;

    // Used by the reader; out-of-range cells are ignored.
    void appendText(int x, int y, std::string_view text);
    void appendBlanks(int x, int y, std::uint32_t count = 1);
    // count blanks for every cell of the rectangle at (x, y), optionally not its first cell.
    void appendBlanksToArea(int x, int y, int columns, int rows, std::uint32_t count, bool skipFirst);
    void setRowCount(int rows);

private:
    // Blanks are counted rather than stored so that a wide span repeated over many
    // text lines costs no memory per line.
    struct Cell {
        std::string text;
        std::uint32_t blanks = 0; // trailing blanks after text, at most kGridMaxBlankRun
        bool empty() const { return text.empty() && blanks == 0; }
    };
    const Cell* find(int x, int y) const;
    Cell* touch(int x, int y);

    std::vector<std::vector<Cell>> m_rows;
    int m_rowCount = 1;
};

// In-memory reader: the converted page text (lines ended by CR LF, LF or CR) in,
// the grid out. Never fails; malformed tables read as far as they go.
ListingGrid readTableText(std::string_view convertedPage, const EventPump& pump = {});

// The grid file's bytes: line y holds the cells of row y up to its first empty
// cell, each followed by ","; CR LF line ends. Texts go through csvFieldText (data/CsvFile.h).
std::string gridFileText(const ListingGrid& grid);
// Line y of the grid file without its line end.
std::string gridFileRow(const ListingGrid& grid, int y);

// A stored page's bytes to the grid: readTableText(ConvertPageBytes(pageBytes)), the
// converted lines read as they come, without the converted text.
ListingGrid readPageBytes(std::string_view pageBytes, const EventPump& pump = {});

// Page file to grid in memory (no temporary files): reads the stored page,
// converts it from JIS and reflows it, reads the table. False when the page
// cannot be read; grid is then an empty grid (one empty row).
bool readPageToGrid(const QString& pagePath, ListingGrid& grid, const EventPump& pump = {});
