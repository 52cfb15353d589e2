#include "download/TableReader.h"

int TListingGrid::cellCount(int) const { return 0; }
std::string TListingGrid::cell(int, int) const { return {}; }
bool TListingGrid::occupied(int, int) const { return false; }
void TListingGrid::appendText(int, int, std::string_view) {}
void TListingGrid::appendBlank(int, int) {}
void TListingGrid::setRowCount(int rows) { m_rowCount = rows; }

TListingGrid ReadTableText(std::string_view, const TEventPump&) { return {}; }
std::string GridFileText(const TListingGrid&) { return {}; }
bool ReadPageToGrid(const QString&, TListingGrid& grid, const TEventPump&) {
    grid = TListingGrid();
    return false;
}
bool ReadTableFile(const QString&, const QString&, Clock&, const TEventPump&) { return false; }
