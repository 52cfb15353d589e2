#include "view/Listing.h"

#include "data/Areas.h"
#include "data/qNString.h"
#include "platform/DateTime.h"
#include "platform/QfuncLib.h"

#include "platform/SjisText.h"
#include "search/PeriodicRuleFile.h"

#include <algorithm>
#include <cmath>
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

double listingDay(double t) {
    return dt::dateOf(t - kTwoHours);
}

void mergeNextDay(std::vector<TPlumorale>& day, const std::vector<TPlumorale>& next,
                  const std::function<bool()>& step) {
    const size_t n = day.size();
    // A next-day line is a repeat when, looking back from the day's last line until a start
    // earlier than its own, a line has its start and station. Each line's minute and the
    // minimum from it to the end (which only grows) give where that look stops by a binary
    // search, and the last line of each start and station whether it lies within the look:
    // the same answer without a scan of the day per line.
    std::vector<long long> minutes(n), lowestFrom(n);
    std::unordered_map<std::string, size_t> lastOf;
    const auto keyOf = [](long long minute, const std::string& station) {
        std::string key(reinterpret_cast<const char*>(&minute), sizeof minute);
        key += TrimBlanks(station);
        return key;
    };
    for (size_t i = 0; i < n; ++i) {
        minutes[i] = dt::wholeMinutes(day[i].StartTime);
        lastOf[keyOf(minutes[i], day[i].Station)] = i;
    }
    for (size_t i = n; i-- > 0;)
        lowestFrom[i] = i + 1 < n ? std::min(minutes[i], lowestFrom[i + 1]) : minutes[i];
    const long long last = n > 0 ? minutes[n - 1] : 0;
    day.reserve(n + next.size());
    for (const TPlumorale& line : next) {
        const long long s = dt::wholeMinutes(line.StartTime);
        bool duplicate = false;
        if (n > 0 && s <= last) {
            const auto found = lastOf.find(keyOf(s, line.Station));
            if (found != lastOf.end()) {
                const size_t lookFrom = static_cast<size_t>(
                    std::lower_bound(lowestFrom.begin(), lowestFrom.end(), s) - lowestFrom.begin());
                duplicate = found->second >= lookFrom;
            }
        }
        if (!duplicate) day.push_back(line);
        if (step && !step()) return;
    }
}

bool passesTimeFilter(double s, double e, double t, bool isOverTime, bool isEndTime) {
    return (e > t && isOverTime) || (s > t && !isOverTime) || isEndTime;
}

long long minutesTruncated(double from, double to) {
    // Whole milliseconds first, so that 21:54 - 21:00 never truncates to 53 minutes;
    // never whole seconds, which would round a reference time of 20:16:00.4 down
    // and put a coming programme a minute further away.
    auto ms = [](double t) { return std::llround(t * 86400000.0); };
    return (ms(to) - ms(from)) / 60000; // toward zero
}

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
    return QStringLiteral("  　") + twoDigits(p.minute) + QStringLiteral("分");
}

QString endTimeText(double e) {
    const dt::Parts p = dt::decode(e);
    return twoDigits(p.hour) + QStringLiteral("時") + twoDigits(p.minute) + QStringLiteral("分");
}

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
        const bool periodic =
            options.matchers ? isPeriodic(*options.matchers, options.area, row, [&] { target.pump(); })
                             : isPeriodic(options.conditions, row.Title, row.Detail, [&] { target.pump(); });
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

} // namespace listing
