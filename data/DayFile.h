// The day file: one programme a line, six comma-separated Shift-JIS fields
//
//     Station,StartTime,EndTime,Title,Detail,SeqNo
//
// StartTime and EndTime are "yyyy/mm/dd hh:nn"; EndTime is empty in a line
// the conversion has just written and filled by the analysis; SeqNo is the
// day's running number, six digits. Everything that knows this layout lives
// here: the columns by name, the CSV engine flags of each reader, the time
// text, reading a line into the programme record and writing one. Readers that
// look for a text in every line (the search, the scan) read the file's lines
// through DayFileLines.h with the same flags.
//
//     TCsvFile engine;
//     dayFile::setUpEngine(engine, dayFile::Reader::Listing);
//     engine.LoadFromFile(path);
//     TPlumorale p;
//     if (dayFile::readRecord(engine.GetRecord(i), p)) ...
#pragma once

#include "data/CsvFile.h"

#include <string>
#include <string_view>
#include <vector>

// One programme, filled from a day-file line; texts are Shift-JIS as the listing holds them.
struct TPlumorale {
    std::string Station;
    double StartTime = 0;
    double EndTime = 0;
    std::string Title;
    std::string Detail;
};

namespace dayFile {

// Field positions from 0 (TCsvFile cells and GetRecord).
enum Column : int { Station = 0, StartTime = 1, EndTime = 2, Title = 3, Detail = 4, SeqNo = 5 };
inline constexpr int kColumnCount = 6;

// The 1-based sort keys of the analysis: Station then SeqNo before repeats and
// end times are taken, StartTime then Station for the finished file.
inline constexpr int sortKey(Column c) {
    return c + 1;
}
inline constexpr int kFirstSortKey1 = sortKey(Station), kFirstSortKey2 = sortKey(SeqNo);
inline constexpr int kFinalSortKey1 = sortKey(StartTime), kFinalSortKey2 = sortKey(Station);

// Who reads a day file decides the engine's flags.
enum class Reader {
    Listing,  // the windows: the main window's listing, the station list of the display settings,
              // the listing search and the periodic scan (whole or line by line, DayFileLines.h)
    Analysis, // the download's steps and its count of kept lines
    Sort,     // the sort of the analysis (with a schema file when one lies beside the file)
    Export,   // the XMLTV export: the lines as the download wrote them, a schema file not looked at
};
TCSVFlags engineFlags(Reader reader);
// Separator ",", delimiter double quote and the reader's flags.
void setUpEngine(TCsvFile& engine, Reader reader);

// "yyyy/mm/dd hh:nn"; parseTime accepts exactly that and a real time of day. It is the
// one reading of a listing time: the scan and the search list call it too.
std::string timeText(double t);
bool parseTime(std::string_view text, double& t);

// One field of a line's fields (GetRecord, splitLine) by name, "" when the line
// has fewer: the view of a line for readers that keep its texts as stored (the
// search's hits, the scan's rows, the export's SeqNo and its missing end).
const std::string& field(const std::vector<std::string>& fields, Column column);

// A line's fields (GetRecord) as a programme. False when StartTime does not
// parse (the line cannot be placed in time); an EndTime that does not parse
// is taken as StartTime. Missing fields read as empty.
bool readRecord(const std::vector<std::string>& fields, TPlumorale& out);

// Appends one line with its CR LF: a field holding "," or a double quote is
// written quoted (csvFieldText). An EndTime of 0 is written empty: the line of
// a programme whose end the analysis has still to find.
void appendLine(std::string& out, const TPlumorale& programme, int seqNo);

} // namespace dayFile
