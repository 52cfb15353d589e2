/*
 * Turns the stored listing of one area's day, with what its two neighbour days add, into station
 * columns of blocks that have end times and overlap lanes. Day::load reads the three files into
 * split lines and hands them to build, which does the rest without touching the disk. The order
 * inside build matters: the day's own lines fix the span, the span decides which neighbour lines
 * count, and missing ends must be filled in before lanes are assigned. Times are doubles in days,
 * so many comparisons carry a small tolerance. The queries, such as blockAt, read the result of
 * the last build.
 */
#include "view/Timetable.h"

#include "data/Areas.h"
#include "data/CsvFile.h"
#include "data/DayFileLines.h"
#include "platform/DateTime.h"
#include "platform/SjisText.h"
#include "view/Listing.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <set>
#include <utility>

namespace timetable {

namespace {

constexpr double kMinute = 1.0 / 1440.0;
constexpr double kHour = 1.0 / 24.0;
// How far ahead the picker looks for stored day files: past any download span.
constexpr int kLookAheadDays = 70;

double floorHour(double t) {
    // The tolerance keeps an hour that comes out as 4.9999999999 at 5 instead of dropping it to 4.
    return std::floor(t * 24.0 + 1e-6) / 24.0;
}
double ceilHour(double t) {
    // The mirror case: 5.0000000001 stays 5, while 5.5 goes up to 6.
    return std::ceil(t * 24.0 - 1e-6) / 24.0;
}

using Lines = std::vector<std::vector<std::string>>;

// The lines of a day file as the engine reads them; empty when the file is missing.
bool readLines(const QString& path, Lines& out) {
    out.clear();
    if (!QFileInfo(path).isFile()) return false;
    if (dayFile::hasSchema(path)) {
        // A schema beside the file decides its fields: only the engine reads those.
        TCsvFile engine;
        dayFile::setUpEngine(engine, dayFile::Reader::Listing);
        try {
            engine.LoadFromFile(path);
        } catch (const std::exception&) {
            // The output is filled only after a successful load, so it is still empty here.
            return false;
        }
        const int n = engine.RecordCount();
        out.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            out.push_back(engine.GetRecord(i));
        return true;
    }
    dayFile::Lines file;
    if (!file.load(path)) return false;
    // The views do not own their text, so the file object must outlive the loop; splitLine puts
    // the fields into strings of their own.
    const std::vector<std::string_view> lines = file.lines();
    out.reserve(lines.size());
    for (std::string_view line : lines) {
        if (line.empty()) continue;
        std::vector<std::string> fields;
        dayFile::splitLine(line, fields);
        out.push_back(std::move(fields));
    }
    return true;
}

long long seqNoOf(const std::vector<std::string>& fields, long long fallback) {
    const std::string& s = dayFile::field(fields, dayFile::SeqNo);
    // At most 12 digits are taken, which cannot overflow a long long.
    if (s.empty() || s.size() > 12) return fallback;
    long long v = 0;
    for (char c : s) {
        // Digits only: a sign, space or point makes the whole field fall back to the caller's
        // number.
        if (c < '0' || c > '9') return fallback;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Lanes within each group of programmes that overlap one another.
void assignLanes(std::vector<Block>& blocks) {
    // Needs blocks sorted by start with their ends filled in. For 20:00-21:00, 20:30-22:00,
    // 21:00-21:30 and 22:00-23:00 the lanes are 0, 1, 0 and 0: the third reuses the lane freed at
    // 21:00, and the fourth opens a new group because all before it have ended. The first three
    // get a lane count of 2, the last 1.
    size_t groupStart = 0;
    double groupEnd = 0;
    std::vector<double> laneEnds;
    // The lane count is known only once a group is complete, so it is written back to all its
    // blocks then.
    auto closeGroup = [&](size_t to) {
        for (size_t i = groupStart; i < to; ++i)
            blocks[i].lanes = static_cast<int>(laneEnds.size());
    };
    for (size_t i = 0; i < blocks.size(); ++i) {
        Block& b = blocks[i];
        const double s = b.programme.StartTime;
        // The first test holds only for the very first block, when groupEnd has no meaning yet.
        if (i == groupStart || s >= groupEnd - 1e-9) {
            closeGroup(i);
            groupStart = i;
            laneEnds.clear();
            groupEnd = b.end;
        }
        size_t lane = 0;
        // A lane whose last programme ends just as this one starts is free, so programmes that
        // follow one another share it.
        while (lane < laneEnds.size() && laneEnds[lane] > s + 1e-9)
            ++lane;
        if (lane == laneEnds.size())
            laneEnds.push_back(b.end);
        else
            laneEnds[lane] = b.end;
        b.lane = static_cast<int>(lane);
        groupEnd = std::max(groupEnd, b.end);
    }
    closeGroup(blocks.size());
}

} // namespace

long long minutesBetween(double a, double b) {
    // 21:00 to 21:54 is 0.0375 of a day, which gives 54. The result is negative when b is before
    // a.
    return std::llround((b - a) * 1440.0);
}

unsigned colourRole(const Block& block, double now) {
    unsigned role = block.periodic ? Periodic : Normal;
    // The bits combine, so an ended periodic block gives 3. A block ending exactly now counts as
    // ended.
    if (block.end <= now) role |= Ended;
    return role;
}

int Day::blockCount() const {
    int n = 0;
    for (const Station& s : m_stations)
        n += static_cast<int>(s.blocks.size());
    return n;
}

int Day::blockAt(int station, double t) const {
    if (station < 0 || station >= static_cast<int>(m_stations.size())) return -1;
    const std::vector<Block>& blocks = m_stations[static_cast<size_t>(station)].blocks;
    if (blocks.empty()) return -1;
    // The start is inclusive and the end exclusive, so at 21:00 the programme beginning then wins
    // over the one ending then. Among several on air the lowest lane is kept.
    int on = -1;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Block& b = blocks[i];
        if (b.programme.StartTime <= t + 1e-9 && t < b.end - 1e-9 &&
            (on < 0 || b.lane < blocks[static_cast<size_t>(on)].lane))
            on = static_cast<int>(i);
    }
    if (on >= 0) return on;
    // Nothing is on air; as blocks are sorted by start, the first later one is also the nearest.
    for (size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].programme.StartTime > t) return static_cast<int>(i);
    return static_cast<int>(blocks.size()) - 1;
}

bool Day::load(const QString& dataPath, int area, double day, const Options& options) {
    Lines own, next, previous;
    const bool ok = readLines(areas::dayFile(dataPath, area, day), own);
    if (ok) {
        // A neighbour that cannot be read just leaves its lines empty and does not affect the
        // result.
        readLines(areas::dayFile(dataPath, area, day + 1), next);
        readLines(areas::dayFile(dataPath, area, day - 1), previous);
    }
    // Runs even after a failure, so that the blocks of the day loaded before do not stay behind.
    build(own, next, previous, day, options);
    return ok;
}

void Day::build(const Lines& own, const Lines& next, const Lines& previous, double day,
                const Options& options) {
    m_day = dt::dateOf(day);
    m_stations.clear();
    const std::set<std::string> hidden(options.hidden.begin(), options.hidden.end());

    struct Entry {
        TPlumorale p;
        bool endKnown;
    };
    std::vector<Entry> entries;
    std::map<std::string, long long> firstSeq;        // station -> its smallest SeqNo: the area's own order
    std::set<std::pair<std::string, long long>> held; // (station, start minute) of the day's own lines

    double first = 0, last = 0;
    bool any = false;
    long long index = 0;
    for (const auto& fields : own) {
        TPlumorale p;
        // Counted before the line is judged, so unreadable lines use up a number too and the
        // fallback order follows the position in the file.
        ++index;
        if (!dayFile::readRecord(fields, p)) continue;
        // An end equal to or before the start is treated as missing.
        const bool endKnown = p.EndTime > p.StartTime;
        const long long seq = seqNoOf(fields, index);
        auto [it, fresh] = firstSeq.emplace(p.Station, seq);
        if (!fresh) it->second = std::min(it->second, seq);
        // Whole minutes as the key keep float noise from making one programme look like two. The
        // day's own lines are all kept; the key only holds back those of the neighbours.
        held.emplace(p.Station, dt::wholeMinutes(p.StartTime));
        // A programme without an end counts as one minute, so a lone one at 23:00 gives the span
        // 23:00 to 24:00 and not an empty one.
        const double reach = endKnown ? p.EndTime : p.StartTime + kMinute;
        first = any ? std::min(first, p.StartTime) : p.StartTime;
        last = any ? std::max(last, reach) : reach;
        any = true;
        entries.push_back({std::move(p), endKnown});
    }
    if (any) {
        m_spanStart = floorHour(first);
        m_spanEnd = ceilHour(last);
    } else {
        m_spanStart = m_day + 5 * kHour;
        m_spanEnd = m_spanStart + 1.0;
    }

    // The neighbours add what runs into the span and the day's own file does not hold.
    std::vector<std::string> laterStations;
    auto addFrom = [&](const Lines& lines, bool fromPrevious) {
        for (const auto& fields : lines) {
            TPlumorale p;
            if (!dayFile::readRecord(fields, p)) continue;
            const bool endKnown = p.EndTime > p.StartTime;
            if (p.StartTime >= m_spanEnd - 1e-9) continue;
            // A line of the previous day must be known to run past the span's start; without an
            // end that cannot be told, so it is dropped.
            if (fromPrevious && (!endKnown || p.EndTime <= m_spanStart + 1e-9)) continue;
            // The insert is test and record in one: a station and minute already held, by the day
            // itself or an earlier neighbour, is skipped.
            if (!held.emplace(p.Station, dt::wholeMinutes(p.StartTime)).second) continue;
            if (!firstSeq.count(p.Station) &&
                std::find(laterStations.begin(), laterStations.end(), p.Station) == laterStations.end())
                laterStations.push_back(p.Station);
            entries.push_back({std::move(p), endKnown});
        }
    };
    // The next day goes first, so its line wins where both neighbours hold the same station and
    // minute, and its new stations stand further left.
    addFrom(next, false);
    addFrom(previous, true);

    std::vector<std::pair<long long, std::string>> order;
    for (const auto& [name, seq] : firstSeq)
        order.emplace_back(seq, name);
    // Sorts by number and, where numbers are equal, by the bytes of the station name.
    std::sort(order.begin(), order.end());
    std::map<std::string, size_t> column;
    auto addStation = [&](const std::string& name) {
        // A hidden station gets no column, so its entries find none below and are dropped. They
        // have already counted towards the span, which therefore does not change when stations are
        // hidden.
        if (hidden.count(name)) return;
        column.emplace(name, m_stations.size());
        m_stations.push_back(Station{name, {}});
    };
    for (const auto& o : order)
        addStation(o.second);
    for (const std::string& name : laterStations)
        addStation(name);

    for (Entry& e : entries) {
        auto it = column.find(e.p.Station);
        if (it == column.end()) continue;
        Block b;
        b.endKnown = e.endKnown;
        b.end = e.endKnown ? e.p.EndTime : e.p.StartTime;
        // Must come before the programme is moved into the block, as it still reads the entry's
        // texts.
        b.periodic = options.matchers ? listing::isPeriodic(*options.matchers, options.area, e.p)
                                      : listing::isPeriodic(options.conditions, e.p.Title, e.p.Detail);
        b.programme = std::move(e.p);
        m_stations[it->second].blocks.push_back(std::move(b));
    }
    for (Station& s : m_stations) {
        // A stable sort keeps programmes with the same start in the order they were added, which
        // also settles their lanes.
        std::stable_sort(s.blocks.begin(), s.blocks.end(), [](const Block& a, const Block& b) {
            return a.programme.StartTime < b.programme.StartTime;
        });
        // A programme without an end lasts until the next one starts (the span's end for the last).
        for (size_t i = 0; i < s.blocks.size(); ++i) {
            Block& b = s.blocks[i];
            if (b.endKnown) continue;
            // Starts from the case of no later programme; the minimum of one minute keeps the
            // block from being empty. Programmes with the same start are passed over: two at 23:00
            // without an end, followed by one at 23:30, both end at 23:30.
            b.end = std::max(m_spanEnd, b.programme.StartTime + kMinute);
            for (size_t j = i + 1; j < s.blocks.size(); ++j)
                if (s.blocks[j].programme.StartTime > b.programme.StartTime + 1e-9) {
                    b.end = s.blocks[j].programme.StartTime;
                    break;
                }
        }
        assignLanes(s.blocks);
    }
}

std::vector<double> storedDays(const QString& dataPath, int area, double today) {
    today = dt::dateOf(today);
    double last = today;
    // Does not stop at a gap: with files for tomorrow and the third day from now, the list still
    // runs from yesterday to that third day, five entries, including days without a file.
    for (int k = 1; k <= kLookAheadDays; ++k)
        if (QFileInfo(areas::dayFile(dataPath, area, today + k)).isFile()) last = today + k;
    std::vector<double> days;
    for (double d = today - 1; d <= last + 1e-9; d += 1)
        days.push_back(d);
    return days;
}

QString timeOfDayText(double t) {
    // The double modulo brings negative values into the day as well: 1500 minutes gives 01:00 and
    // -30 gives 23:30.
    const long long m = ((dt::wholeMinutes(t) % 1440) + 1440) % 1440;
    return QStringLiteral("%1:%2").arg(m / 60, 2, 10, QLatin1Char('0')).arg(m % 60, 2, 10, QLatin1Char('0'));
}

QString accessibleName(const Block& block) {
    // Uses the block's end, so a programme without one is read out with the end worked out in
    // build.
    return sjisToQString(block.programme.Station) + QStringLiteral(", ") +
           timeOfDayText(block.programme.StartTime) + QChar(0x2013) + timeOfDayText(block.end) +
           QStringLiteral(", ") + sjisToQString(block.programme.Title);
}

} // namespace timetable
