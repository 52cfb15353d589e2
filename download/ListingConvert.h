// The listing conversion: gives the cells of a listing page their meaning
// (stations, hours, real start dates across midnight) and makes one day-file
// line per programme; then finishes a day in memory (sort, repeats, end times,
// sort). The day file's layout itself is data/DayFile.h.
#pragma once

#include "download/TableReader.h"

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TCsvFile;

// The cells of one page as the conversion sees them: every text trimmed at both
// ends and without double quotes (what the CSV engine reads back from a grid
// file of the page, gridFileText). columns is C (the widest row's cell count), rows is R (final empty
// row included).
struct PageCells {
    std::vector<std::vector<std::string>> cells; // cells[y][x]; rows may be shorter than columns
    int columns = 0;
    int rows = 0;
    const std::string& at(int x, int y) const; // "" beyond the end of a shorter row
};

// The reader's grid as the conversion reads it: every cell without its double
// quotes and a lone lead byte at its end, then trimmed at both ends; a row of
// n cells gives n + 1 cells, the last empty, an empty row none.
PageCells pageCellsFromGrid(const ListingGrid& grid);

// Station name rule: blanks trimmed, then a leading "<n>ｃｈ" or "ＢＳ<n>" prefix
// (six bytes) removed.
std::string stationName(std::string_view headerCell);

// Start date-time of hour:minute found on the page of band (0..8) of listing day
// (a date at 00:00): the late-night hours of the last page belong to the next day,
// the evening hours on the first page to the day before. False when the hour or
// minute cannot be a time (hour outside 0..23, minute outside 0..59).
bool listingDateTime(int band, double listingDay, int hour, int minute, double& out);

// The hour of an hour label ("5時", "深夜0時"); 0 when it has no number there.
int hourOfLabel(std::string_view label);

// End read from a detail ending in a time in parentheses, formatted
// "yyyy/mm/dd hh:nn"; "" when there is none (or it cannot be a time).
std::string endFromDetail(std::string_view detail, double listingDay);

// One day-file line per programme cell of the page (dayFile::appendLine, no
// end time yet; title and detail normalised). seqNo is the day's running
// counter, increased per line. A cell whose time cannot be a time is left out.
std::string convertPageCells(const PageCells& cells, int band, double listingDay, int& seqNo,
                             const EventPump& pump = {});

// ---- finishing a day (the analysis) ----

// The analysis of one day built in memory, step by step, so that its sorts can
// run on a worker thread: first sort (dayFile::kFirstSortKey1, 2), repeats,
// end times, final sort (dayFile::kFinalSortKey1, 2), then text() once. Its
// lines are read once and the steps work on their six field texts. A table that
// the CSV engine would not read back as six text fields at every step (a column
// inferred as a number, a field ending in a lead byte) goes through the engine
// instead; the bytes are the same either way, and they are those of a day file
// loaded and saved by the engine at every step.
class DayAnalysis {
public:
    explicit DayAnalysis(std::string rawText);
    // The same over raw lines shared with others (a day read in this run, which the analysis
    // of the day before also reads): they are read in place, never copied for the first step.
    explicit DayAnalysis(std::shared_ptr<const std::string> rawText);
    // The same over lines given as their six field texts, unquoted (what dayFile::appendLine
    // writes), without writing them out and reading them back: empty when the engine would not
    // read those texts back as themselves from the written lines, and the caller writes them.
    static std::optional<DayAnalysis> fromFields(std::vector<std::vector<std::string>> rows);
    // The step's sort by two 1-based keys; touches nothing but this object, so it may run on
    // any thread while no other step runs. Never throws: false when the engine cannot sort.
    bool sort(int key1, int key2) noexcept;
    // Removes a programme that repeats the one kept right before it (same StartTime,
    // Station and Title); the day must be sorted by Station, SeqNo.
    void removeDuplicates(const EventPump& pump = {});
    // Fills EndTime of every line: the next programme of the station, else (the
    // station's last programme, the day's last line included) the end in
    // parentheses of its detail, else the station's first later programme of the
    // next day, else its own start. The next day is nextDayText when given (a day
    // rebuilt in this run, not yet written), else the file at nextDayPath (which
    // may not exist). The day must be sorted by Station, SeqNo.
    void fillEndTimes(const std::string* nextDayText, const QString& nextDayPath, double listingDay,
                      const EventPump& pump = {});
    // The day file's bytes after the steps made so far.
    std::string text() const;

private:
    bool takeRecords(std::vector<std::vector<std::string>> rows);
    void leaveRecords();
    void ownRawText();

    std::string m_text;                             // engine way, and the raw lines before the first step
    std::shared_ptr<const std::string> m_sharedRaw; // the raw lines instead of m_text, until the first step
    std::vector<std::vector<std::string>> m_rows;   // record way: the six field texts of every line
    bool m_records = false;
    bool m_decided = false;
};

// All four steps on the calling thread (tools and tests without a worker thread).
std::string analyseDayText(std::string rawText, const std::string* nextDayText, const QString& nextDayPath,
                           double listingDay, const EventPump& pump = {});
