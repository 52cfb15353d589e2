#include "view/Listing.h"

#include "data/Areas.h"
#include "data/DayFileLines.h"
#include "data/qNString.h"
#include "platform/DateTime.h"
#include "platform/QfuncLib.h"

#include "platform/SjisText.h"
#include "search/PeriodicRuleFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace listing {

namespace {

constexpr double kTwoHours = 2.0 / 24.0;

QString twoDigits(int v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// A two-character code as a decimal number, 0 when it is not one.
int conditionCode(const std::string& entry) {
    if (entry.size() < 2) return 0;
    int v = 0;
    for (int i = 0; i < 2; ++i) {
        const char c = entry[static_cast<size_t>(i)];
        if (c < '0' || c > '9') return 0;
        v = v * 10 + (c - '0');
    }
    return v;
}

} // namespace

// An index outside 1 to 27 means now. Index 21 is hour 20 of the picker's date; index 25 is hour
// 24, which becomes 00:00 of the next day. The picker's own time of day is dropped.
double referenceTime(int comboTimeIndex, double now, double pickerDate) {
    if (comboTimeIndex <= 0 || comboTimeIndex > kHourItems) return now;
    const int hour = comboTimeIndex - 1;
    const double date = dt::dateOf(pickerDate);
    if (hour < 24) return date + dt::encodeTime(hour, 0);
    return date + 1 + dt::encodeTime(hour - 24, 0);
}

double pageTime(int comboTimeIndex, double now) {
    return referenceTime(comboTimeIndex, now, now);
}

// 01:30 on the 5th goes back to 23:30 on the 4th and so belongs to the 4th; 02:30 stays on the
// 5th.
double listingDay(double t) {
    return dt::dateOf(t - kTwoHours);
}

namespace {

std::string repeatKey(long long minute, const std::string& station) {
    std::string key(reinterpret_cast<const char*>(&minute), sizeof minute);
    key += TrimBlanks(station);
    return key;
}

} // namespace

// A next-day line is a repeat when, looking back from the day's last line until a start
// earlier than its own, a line has its start and station. Each line's minute and the
// minimum from it to the end (which only grows) give where that look stops by a binary
// search, and the last line of each start and station whether it lies within the look:
// the same answer without a scan of the day per line.
NextDayRepeats::NextDayRepeats(const std::vector<TPlumorale>& day) : m_lowestFrom(day.size()) {
    const size_t n = day.size();
    std::vector<long long> minutes(n);
    for (size_t i = 0; i < n; ++i) {
        minutes[i] = dt::wholeMinutes(day[i].StartTime);
        m_lastOf[repeatKey(minutes[i], day[i].Station)] = i;
    }
    for (size_t i = n; i-- > 0;)
        m_lowestFrom[i] = i + 1 < n ? std::min(minutes[i], m_lowestFrom[i + 1]) : minutes[i];
    m_last = n > 0 ? minutes[n - 1] : 0;
}

bool NextDayRepeats::isRepeat(const TPlumorale& line) const {
    const long long s = dt::wholeMinutes(line.StartTime);
    if (m_lowestFrom.empty() || s > m_last) return false;
    const auto found = m_lastOf.find(repeatKey(s, line.Station));
    if (found == m_lastOf.end()) return false;
    const size_t lookFrom = static_cast<size_t>(
        std::lower_bound(m_lowestFrom.begin(), m_lowestFrom.end(), s) - m_lowestFrom.begin());
    return found->second >= lookFrom;
}

void mergeNextDay(std::vector<TPlumorale>& day, const std::vector<TPlumorale>& next,
                  const std::function<bool()>& step) {
    const NextDayRepeats repeats(day);
    day.reserve(day.size() + next.size());
    for (const TPlumorale& line : next) {
        if (!repeats.isRepeat(line)) day.push_back(line);
        if (step && !step()) return;
    }
}

// At 20:00 a programme from 19:30 to 20:30 passes only with isOverTime, or with isEndTime, which
// lets everything through. One ending at exactly 20:00 needs isEndTime.
bool passesTimeFilter(double s, double e, double t, bool isOverTime, bool isEndTime) {
    return (e > t && isOverTime) || (s > t && !isOverTime) || isEndTime;
}

long long minutesTruncated(double from, double to) {
    // Whole milliseconds first, so that 21:54 - 21:00 never truncates to 53 minutes;
    // never whole seconds, which would round a reference time of 20:16:00.4 down
    // and put a coming programme a minute further away.
    auto ms = [](double t) { return std::llround(t * 86400000.0); };
    // From 20:16:00.4 to 20:20 is 239600 ms, which gives 3 minutes.
    return (ms(to) - ms(from)) / 60000; // toward zero
}

// The arguments are ordered so that minutes never come out negative. A start equal to t counts as
// Running with 0 minutes, an end equal to t as Ended with 0.
Status statusAt(double s, double e, double t) {
    if (s > t) return {StatusKind::Coming, minutesTruncated(t, s)};
    if (e > t) return {StatusKind::Running, minutesTruncated(s, t)};
    return {StatusKind::Ended, minutesTruncated(e, t)};
}

QString statusText(const Status& status) {
    const QString n = QString::number(status.minutes);
    switch (status.kind) {
    case StatusKind::Coming:
        return QStringLiteral("あと") + n + QStringLiteral("分");
    case StatusKind::Running:
        return QStringLiteral("開始") + n + QStringLiteral("分");
    case StatusKind::Ended:
        break;
    }
    return QStringLiteral("終了") + n + QStringLiteral("分");
}

QString startTimeText(double s, int& lastHour) {
    const dt::Parts p = dt::decode(s);
    if (p.hour != lastHour) {
        lastHour = p.hour;
        return twoDigits(p.hour) + QStringLiteral("時") + twoDigits(p.minute) + QStringLiteral("分");
    }
    // Two narrow blanks and a wide one stand in for the two digits and the hour sign, keeping the
    // minutes in line: 20:00 then 20:30 gives the hour once.
    return QStringLiteral("  　") + twoDigits(p.minute) + QStringLiteral("分");
}

QString endTimeText(double e) {
    const dt::Parts p = dt::decode(e);
    return twoDigits(p.hour) + QStringLiteral("時") + twoDigits(p.minute) + QStringLiteral("分");
}

// The first match ends the search, after step has run for it too. An entry with "00" looks in the
// title alone, and so does one whose first two characters are not digits; those two are cut from
// the keyword either way.
bool isPeriodic(const std::vector<std::string>& conditions, const std::string& title,
                const std::string& detail, const std::function<void()>& step) {
    for (const std::string& entry : conditions) {
        const int code = conditionCode(entry);
        const std::string keyword = entry.size() > 2 ? entry.substr(2) : std::string();
        const bool match = PosFrom(title, keyword, 1) > 0 || (code == 1 && PosFrom(detail, keyword, 1) > 0);
        if (step) step();
        if (match) return true;
    }
    return false;
}

PeriodicMatchers periodicMatchers(const QString& listPath, const std::vector<std::string>& conditions) {
    const ConditionRules rules = LoadConditionRules(listPath, conditions);
    bool anyRule = false;
    for (const auto& r : rules)
        anyRule = anyRule || (r && !r->isPlain());
    if (!anyRule) return nullptr;
    auto out = std::make_shared<std::vector<ConditionMatcher>>();
    for (size_t i = 0; i < conditions.size(); ++i)
        out->emplace_back(conditions[i], rules[i] ? &*rules[i] : nullptr);
    return out;
}

bool isPeriodic(const std::vector<ConditionMatcher>& matchers, int area, const TPlumorale& row,
                const std::function<void()>& step) {
    std::string start, end;
    for (const ConditionMatcher& m : matchers) {
        // The times as a day file spells them, made only when a rule asks for them.
        if (start.empty() && m.hasRule()) {
            start = dt::formatYmdHn(row.StartTime);
            end = dt::formatYmdHn(row.EndTime);
        }
        const bool match = m.matches(RuleRow{area, row.Station, start, end, row.Title, row.Detail});
        if (step) step();
        if (match) return true;
    }
    return false;
}

const QStringList& gridColumnCaptions() {
    static const QStringList captions = [] {
        QStringList c;
        for (int j = 0; j < areas::kGridColumnCount; ++j)
            c.push_back(areas::gridColumnCaption(j));
        return c;
    }();
    return captions;
}

int captionIndex(const QString& caption) {
    return static_cast<int>(gridColumnCaptions().indexOf(caption));
}

Column columnOf(const QString& caption) {
    const int j = captionIndex(caption);
    // The cast needs the enumerators of Column to stand in the same order as the caption table;
    // reordering either one alone would put the wrong text under a caption.
    return j < 0 ? Column::None : static_cast<Column>(j);
}

} // namespace listing

namespace listing {

namespace {

bool isHidden(const std::vector<std::string>& hidden, const std::string& station) {
    for (const std::string& h : hidden)
        if (h == station) return true;
    return false;
}

bool isPeriodicRow(const FillOptions& options, const TPlumorale& row, const std::function<void()>& step) {
    return options.matchers ? isPeriodic(*options.matchers, options.area, row, step)
                            : isPeriodic(options.conditions, row.Title, row.Detail, step);
}

QString cellText(Column column, const TPlumorale& row, const Status& status, int& lastHour) {
    switch (column) {
    case Column::StartTime:
        return startTimeText(row.StartTime, lastHour);
    case Column::Station:
        return sjisToQString(row.Station);
    case Column::Title:
        return sjisToQString(row.Title);
    case Column::Status:
        return statusText(status);
    case Column::Detail:
        return sjisToQString(row.Detail);
    case Column::EndTime:
        return endTimeText(row.EndTime);
    case Column::None:
        break;
    }
    return {};
}

} // namespace

int fill(const std::vector<TPlumorale>& rows, const FillOptions& options, FillTarget& target) {
    const double t = options.reference;
    int r = 1;
    int lastHour = -1;
    for (const TPlumorale& row : rows) {
        if (target.closing() || r >= target.rowCount()) break;
        if (!passesTimeFilter(row.StartTime, row.EndTime, t, options.isOverTime, options.isEndTime)) continue;
        if (isHidden(options.hidden, row.Station)) continue;
        if (r == target.currentRow()) target.selectProgramme(row);
        const Status status = statusAt(row.StartTime, row.EndTime, t);
        const unsigned statusColor = status.kind == StatusKind::Coming    ? options.fontColor
                                     : status.kind == StatusKind::Running ? options.fontColor3
                                                                          : options.fontColor4;
        const bool periodic = isPeriodicRow(options, row, [&] { target.pump(); });
        const unsigned titleColor = periodic ? options.fontColor2 : options.fontColor;
        target.pump();
        if (periodic || !options.isDefaultTV) {
            for (int c = 0; c < static_cast<int>(options.columns.size()); ++c) {
                const Column column = options.columns[static_cast<size_t>(c)];
                if (column == Column::Title) target.setCellColor(c, r, titleColor);
                if (column == Column::Status) target.setCellColor(c, r, statusColor);
                target.setCell(c, r, cellText(column, row, status, lastHour));
                target.pump();
            }
            ++r;
        }
        target.pump();
    }
    return r;
}

namespace {

// The station, start and end of a line as the engine reads them, without copying the
// line: exact for a line without a quote (no field is unquoted or joined); false for one
// with a quote, which is read in full instead.
bool plainHead(std::string_view line, std::string_view (&head)[3]) {
    if (std::memchr(line.data(), '"', line.size())) return false;
    size_t pos = 0;
    for (std::string_view& field : head) {
        if (pos > line.size()) {
            field = {};
            continue;
        }
        const size_t comma = line.find(',', pos);
        const size_t end = comma == std::string_view::npos ? line.size() : comma;
        field = TCsvFile::CsvTrimRightView(TCsvFile::CsvTrimLeftView(line.substr(pos, end - pos)));
        pos = end + 1;
    }
    return true;
}

// The whole line as a programme; false when its start does not parse.
bool readLine(std::string_view line, std::vector<std::string>& fields, TPlumorale& row) {
    fields.clear();
    dayFile::splitLine(line, fields);
    return dayFile::readRecord(fields, row);
}

// A line's start and end as readRecord takes them, and its station for the merge: a line
// with a quote is read in full into row (full set), otherwise row is left alone.
enum class Head { Unplaced, Times, Full };
Head readHead(std::string_view line, std::vector<std::string>& fields, TPlumorale& row, double& s, double& e,
              std::string_view& station) {
    std::string_view head[3];
    if (!plainHead(line, head)) {
        if (!readLine(line, fields, row)) return Head::Unplaced;
        s = row.StartTime;
        e = row.EndTime;
        station = row.Station;
        return Head::Full;
    }
    if (!dayFile::parseTime(head[1], s)) return Head::Unplaced;
    if (!dayFile::parseTime(head[2], e)) e = s;
    station = head[0];
    return Head::Times;
}

} // namespace

std::vector<TPlumorale> allRows(std::string_view day, const std::optional<std::string_view>& next,
                                const std::function<bool()>& stopped) {
    std::vector<std::string> fields;
    bool stop = false;
    const auto read = [&](std::string_view bytes) {
        std::vector<TPlumorale> rows;
        TPlumorale row;
        std::string_view line;
        size_t count = 0;
        for (size_t pos = 0; dayFile::Lines::nextLine(bytes, pos, line);) {
            if (readLine(line, fields, row)) rows.push_back(row);
            if (stopped && ++count % 256 == 0 && stopped()) {
                stop = true;
                break;
            }
        }
        return rows;
    };
    std::vector<TPlumorale> rows = read(day);
    if (next && !stop) mergeNextDay(rows, read(*next));
    return rows;
}

std::vector<TPlumorale> reachedRows(std::string_view day, const NextDayBytes& next,
                                    const FillOptions& options, int rowCount) {
    std::vector<TPlumorale> out;
    int room = rowCount - 1; // fill writes rows 1 to rowCount - 1
    if (room <= 0) return out;
    const double t = options.reference;
    std::vector<std::string> fields;
    // Takes a line that passes the time filter; true once the last row it can fill is taken.
    const auto take = [&](TPlumorale&& row) {
        const bool shown = !isHidden(options.hidden, row.Station) &&
                           (!options.isDefaultTV || isPeriodicRow(options, row, {}));
        out.push_back(std::move(row));
        return shown && --room == 0;
    };
    std::string_view line;
    for (size_t pos = 0; dayFile::Lines::nextLine(day, pos, line);) {
        TPlumorale row;
        double s = 0, e = 0;
        std::string_view station;
        const Head head = readHead(line, fields, row, s, e, station);
        if (head == Head::Unplaced) continue;
        if (!passesTimeFilter(s, e, t, options.isOverTime, options.isEndTime)) continue;
        if (head == Head::Times) readLine(line, fields, row);
        if (take(std::move(row))) return out;
    }
    const std::optional<std::string_view> nextBytes = next ? next() : std::nullopt;
    if (!nextBytes) return out;
    // The day's start and station of every line, for the merge's repeats: taken only now that
    // the day's lines did not fill the rows, so a window the day fills keeps no key per line.
    std::vector<TPlumorale> keys;
    for (size_t pos = 0; dayFile::Lines::nextLine(day, pos, line);) {
        TPlumorale row;
        double s = 0, e = 0;
        std::string_view station;
        if (readHead(line, fields, row, s, e, station) == Head::Unplaced) continue;
        TPlumorale& key = keys.emplace_back();
        key.StartTime = s;
        key.Station = station;
    }
    const NextDayRepeats repeats(keys);
    for (size_t pos = 0; dayFile::Lines::nextLine(*nextBytes, pos, line);) {
        TPlumorale row;
        double s = 0, e = 0;
        std::string_view station;
        const Head head = readHead(line, fields, row, s, e, station);
        if (head == Head::Unplaced) continue;
        TPlumorale key;
        key.StartTime = s;
        key.Station = station;
        if (repeats.isRepeat(key)) continue;
        if (!passesTimeFilter(s, e, t, options.isOverTime, options.isEndTime)) continue;
        if (head == Head::Times) readLine(line, fields, row);
        if (take(std::move(row))) return out;
    }
    return out;
}

} // namespace listing
