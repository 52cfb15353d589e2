#include "download/ListingConvert.h"

const std::string& TPageCells::at(int x, int y) const {
    static const std::string empty;
    if (y < 0 || y >= static_cast<int>(cells.size()) || x < 0 || x >= static_cast<int>(cells[y].size()))
        return empty;
    return cells[y][x];
}

TPageCells PageCellsFromGrid(const TListingGrid&) { return {}; }
bool LoadGridFile(const QString&, TPageCells& cells) {
    cells = {};
    return false;
}
std::string StationName(std::string_view headerCell) { return std::string(headerCell); }
bool ListingDateTime(int, double, int, int, double& out) {
    out = 0;
    return false;
}
int HourOfLabel(std::string_view) { return 0; }
std::string EndFromDetail(std::string_view, double) { return {}; }
std::string ConvertPageCells(const TPageCells&, int, double, int&, const TEventPump&) { return {}; }
bool AppendDayFileLines(const QString&, std::string_view, Clock&) { return false; }
bool ConvertGridFile(const QString&, const QString&, int, double, int&, Clock&, const TEventPump&) { return false; }
bool ConvertGridToDayFile(const TListingGrid&, const QString&, int, double, int&, Clock&, const TEventPump&) {
    return false;
}
bool SortDayFile(const QString&, int, int) noexcept { return false; }
void RemoveDuplicates(const QString&, const TEventPump&) {}
void FillEndTimes(const QString&, const QString&, double, const TEventPump&) {}
void AnalyseDayFile(const QString&, const QString&, double, const TEventPump&) {}
