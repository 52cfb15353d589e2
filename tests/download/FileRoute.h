// The file route of the reading and analysis passes, the reference the
// download's in-memory route (readPageToGrid, convertPageCells, DayAnalysis)
// must match byte for byte. Each step works on files through the CSV engine as
// a step of its own: nothing here is shared with the route it checks.
#pragma once

#include "download/ListingConvert.h"
#include "download/TableReader.h"

#include <QString>

class Clock;

// Converts the page file through a temporary file, reads it and writes the grid
// file (an existing one is replaced). False when the page cannot be prepared or
// a file cannot be opened; the converted temporary file is always removed.
bool ReadTableFile(const QString& pagePath, const QString& gridPath, Clock& clock,
                   const EventPump& pump = {});

// Loads a grid file with the CSV engine. A missing or unreadable file gives no rows (false).
bool LoadGridFile(const QString& gridPath, PageCells& cells);

// Grid file in, lines appended to the day file. seqNo is only advanced by the
// lines actually written. False when the day file cannot be opened for appending.
bool ConvertGridFile(const QString& gridPath, const QString& dayPath, int band, double listingDay, int& seqNo,
                     Clock& clock, const EventPump& pump = {});
// The reader's grid in, lines appended to the day file.
bool ConvertGridToDayFile(const ListingGrid& grid, const QString& dayPath, int band, double listingDay,
                          int& seqNo, Clock& clock, const EventPump& pump = {});

// Each analysis step loads the day file, changes it and saves it under the same path.
// The sort never throws (false when the file cannot be loaded, sorted or saved); the others
// throw ECsvError when the day file cannot be read or written.
bool SortDayFile(const QString& dayPath, int key1, int key2) noexcept;
void RemoveDuplicates(const QString& dayPath, const EventPump& pump = {});
void FillEndTimes(const QString& dayPath, const QString& nextDayPath, double listingDay,
                  const EventPump& pump = {});
// First sort, repeats, end times, final sort.
void AnalyseDayFile(const QString& dayPath, const QString& nextDayPath, double listingDay,
                    const EventPump& pump = {});
