// The listing conversion: gives the cells of a listing page their meaning
// (stations, hours, real start dates across midnight) and appends one day-file
// line per programme; then finishes a day file (sort, repeats, end times, sort).
#pragma once

#include "download/TableReader.h"

#include <QString>
#include <string>
#include <string_view>
#include <vector>

class Clock;
class TCsvFile;

// The cells of one page as the conversion sees them: every text trimmed at both
// ends and without double quotes, exactly what the CSV engine reads from the
// grid file. columns is C (the widest row's cell count), rows is R (final empty
// row included).
struct TPageCells {
    std::vector<std::vector<std::string>> cells; // cells[y][x]; rows may be shorter than columns
    int columns = 0;
    int rows = 0;
    const std::string& at(int x, int y) const; // "" beyond the end of a shorter row
};

// The reader's grid seen through the grid file (same cells as GridFileText read back).
TPageCells PageCellsFromGrid(const TListingGrid& grid);
// Loads a grid file with the CSV engine. A missing or unreadable file gives no rows (false).
bool LoadGridFile(const QString& gridPath, TPageCells& cells);

// Station name rule: blanks trimmed, then a leading "<n>ｃｈ" or "ＢＳ<n>" prefix
// (six bytes) removed.
std::string StationName(std::string_view headerCell);

// Start date-time of hour:minute found on the page of band (0..8) of listing day
// (a date at 00:00): the late-night hours of the last page belong to the next day,
// the evening hours on the first page to the day before. False when the hour or
// minute cannot be a time (hour outside 0..23, minute outside 0..59).
bool ListingDateTime(int band, double listingDay, int hour, int minute, double& out);

// The hour of an hour label ("5時", "深夜0時"); 0 when it has no number there.
int HourOfLabel(std::string_view label);

// End read from a detail ending in a time in parentheses, formatted
// "yyyy/mm/dd hh:nn"; "" when there is none (or it cannot be a time).
std::string EndFromDetail(std::string_view detail, double listingDay);

// One line per programme cell of the page, each ended by CR LF:
// Station,yyyy/mm/dd hh:nn,,Title,Detail,nnnnnn (title and detail normalised).
// A field holding "," or a double quote is written quoted with its double
// quotes dropped. seqNo is the day's running counter, increased per line.
// A cell whose time cannot be a time is left out.
std::string ConvertPageCells(const TPageCells& cells, int band, double listingDay, int& seqNo,
                             const TEventPump& pump = {});

// Appends lines to the day file (which must exist: it is opened for appending).
// False, and nothing written, when it cannot be opened.
bool AppendDayFileLines(const QString& dayPath, std::string_view lines, Clock& clock);

// The file route of the page conversion: grid file in, lines appended to the day
// file. seqNo is only advanced by the lines actually written. False when the day
// file cannot be opened for appending.
bool ConvertGridFile(const QString& gridPath, const QString& dayPath, int band, double listingDay, int& seqNo,
                     Clock& clock, const TEventPump& pump = {});

// The in-memory route: the reader's grid in, lines appended to the day file; the
// same bytes as ReadTableFile + ConvertGridFile.
bool ConvertGridToDayFile(const TListingGrid& grid, const QString& dayPath, int band, double listingDay,
                          int& seqNo, Clock& clock, const TEventPump& pump = {});

// ---- finishing a day file (analysis pass) ----

// Sort keys (1-based columns): Station then SeqNo before repeats and end times,
// StartTime then Station at the end.
inline constexpr int kFirstSortKey1 = 1, kFirstSortKey2 = 6;
inline constexpr int kFinalSortKey1 = 2, kFinalSortKey2 = 1;

// The worker-thread sort: its own CSV engine (coDelimi, coDelStr, coLTrim, coRTrim,
// coAutoLoad, coStrData), load, sort by the two keys ascending, save under the same
// path. Touches no shared state and no widget, so it may run on any thread.
// Never throws: false when the file cannot be loaded, sorted or saved.
bool SortDayFile(const QString& dayPath, int key1, int key2) noexcept;

// Removes a programme that repeats the one right before it (same StartTime, Station
// and Title); the file must be sorted by Station, SeqNo. Throws ECsvError when the
// file cannot be read or written.
void RemoveDuplicates(const QString& dayPath, const TEventPump& pump = {});

// Fills EndTime of every line: the next programme of the station, else (the
// station's last programme, the file's last line included) the end in
// parentheses of its detail, else the station's first later programme in the next
// day's file (nextDayPath may not exist), else its own start. The file must be
// sorted by Station, SeqNo. Throws ECsvError when the day file cannot be read or written.
void FillEndTimes(const QString& dayPath, const QString& nextDayPath, double listingDay,
                  const TEventPump& pump = {});

// The whole analysis of one day file on the calling thread: first sort, repeats,
// end times, final sort (for callers without a worker thread, and tests).
void AnalyseDayFile(const QString& dayPath, const QString& nextDayPath, double listingDay,
                    const TEventPump& pump = {});

// ---- the same steps on a day file's bytes in memory ----
// Each step reads dayText exactly as the CSV engine reads a file holding it and
// leaves in it the bytes the step's save would write, so a day file analysed in
// memory and written once is byte for byte the one the file steps leave.

// SortDayFile on the text (own engine, any thread, never throws; false as there).
bool SortDayText(std::string& dayText, int key1, int key2) noexcept;
void RemoveDuplicatesInText(std::string& dayText, const TEventPump& pump = {});
// The next day's table is nextDayText when given (a day rebuilt in this run, not
// yet written), else the file at nextDayPath (which may not exist).
void FillEndTimesInText(std::string& dayText, const std::string* nextDayText, const QString& nextDayPath,
                        double listingDay, const TEventPump& pump = {});
void AnalyseDayText(std::string& dayText, const std::string* nextDayText, const QString& nextDayPath,
                    double listingDay, const TEventPump& pump = {});

// The analysis of one day file built in memory, step by step, so that its sorts
// can run on a worker thread: its lines are read once and the steps work on
// their field texts, the file's text being made once at the end. A table that
// the CSV engine would not read back as six text fields at every step (a column
// inferred as a number, a field ending in a lead byte) goes the text way
// instead (the *Text functions above); the bytes are the same either way.
class TDayAnalysis {
public:
    explicit TDayAnalysis(std::string rawText);
    // The step's sort by two 1-based keys; touches nothing but this object, so it may run on
    // any thread while no other step runs. Never throws: false when SortDayText would fail.
    bool sort(int key1, int key2) noexcept;
    void removeDuplicates(const TEventPump& pump = {});
    void fillEndTimes(const std::string* nextDayText, const QString& nextDayPath, double listingDay,
                      const TEventPump& pump = {});
    // The day file's bytes after the steps made so far.
    std::string text() const;

private:
    bool takeRecords(TCsvFile& table);
    std::string m_text;                           // text way, and the raw lines before the first step
    std::vector<std::vector<std::string>> m_rows; // record way: the six field texts of every line
    bool m_records = false;
    bool m_decided = false;
};
