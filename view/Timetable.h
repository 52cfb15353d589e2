// The timetable as plain logic: one area's listing day as station columns of
// programme blocks, each with its drawn span and its lane among the programmes
// it overlaps. Read once per day and area; the window only draws it.
#pragma once

#include "data/DayFile.h"
#include "view/Listing.h"

#include <QString>
#include <string>
#include <vector>

namespace timetable {

struct Block {
    TPlumorale programme; // as the day file holds it (Shift-JIS texts)
    double end = 0;       // where the block ends: the programme's end, or the next start when it has none
    bool endKnown = true; // false when the line had no readable end after its start
    int lane = 0;         // its place among the programmes it overlaps, from the left
    int lanes = 1;        // how many lanes its group of overlapping programmes needs
    bool periodic = false;
};

struct Station {
    std::string name;          // Shift-JIS
    std::vector<Block> blocks; // by start, then lane
};

// How a block is drawn at a time: the window picks the colours of the settings.
enum ColourRole : unsigned { Normal = 0, Periodic = 1, Ended = 2 };
unsigned colourRole(const Block& block, double now);

// The whole minutes from a to b (times hold whole minutes; rounding keeps float noise out).
long long minutesBetween(double a, double b);

struct Options {
    std::vector<std::string> hidden;     // stations left out (Shift-JIS); empty shows all
    std::vector<std::string> conditions; // periodic conditions as the list file holds them
    listing::PeriodicMatchers matchers;  // the conditions with their rules; null when all are plain
    int area = -1;                       // the area shown, for rules limited to areas
};

class Day {
public:
    // Reads the listing day's file of the area with what the next day's file adds (and what
    // the previous day's file runs into the day). False when the day's own file is missing
    // or unreadable; the day is then empty.
    bool load(const QString& dataPath, int area, double day, const Options& options);

    // The same from the lines of the three files (fields as the engine splits them); for tests.
    void build(const std::vector<std::vector<std::string>>& own,
               const std::vector<std::vector<std::string>>& next,
               const std::vector<std::vector<std::string>>& previous, double day, const Options& options);

    double day() const { return m_day; }
    // The span drawn: whole hours around the day file's programmes (the listing day's 05:00 to
    // the next day's 05:00 when the file holds none).
    double spanStart() const { return m_spanStart; }
    double spanEnd() const { return m_spanEnd; }
    long long spanMinutes() const { return minutesBetween(m_spanStart, m_spanEnd); }
    const std::vector<Station>& stations() const { return m_stations; }
    int blockCount() const;

    // The block of station s on at time t (the leftmost lane), else the first after t, else
    // the last before; -1 for a station without blocks.
    int blockAt(int station, double t) const;

private:
    double m_day = 0;
    double m_spanStart = 0;
    double m_spanEnd = 0;
    std::vector<Station> m_stations;
};

// The days the picker offers: from yesterday's listing day to the last day whose file is
// stored (today at least), in order.
std::vector<double> storedDays(const QString& dataPath, int area, double today);

// The accessible name of a block: "station, 21:00–21:54, title".
QString accessibleName(const Block& block);
QString timeOfDayText(double t); // "21:00"

} // namespace timetable
