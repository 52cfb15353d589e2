// The main window's listing as plain logic: the reference time and listing
// day, the merge of the next day's file, the time filter, the status rule,
// the periodic marks and the texts of the start and end columns.
#pragma once

#include "data/DayFile.h"
#include "search/PeriodicRule.h"

#include <string_view>

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace listing {

// ComboTime: index 0 is "今の時間", index k (1..27) the hour k - 1 of the picker's date
// (24 to 26 run into the next day).
constexpr int kHourItems = 27;
double referenceTime(int comboTimeIndex, double now, double pickerDate);
// The time whose band "番組表を開く..." opens: now, or today (not the picker's date) at the
// chosen hour, tomorrow for 24 to 26.
double pageTime(int comboTimeIndex, double now);
// The date of t - 2 hours: the hours after midnight belong to the day before.
double listingDay(double t);

// Appends the next day's lines that the listing day's file does not already
// hold (same start and station), in the next day's order. With an empty
// listing day every next-day line is appended. step runs after every line of
// next and returns false to stop.
void mergeNextDay(std::vector<TPlumorale>& day, const std::vector<TPlumorale>& next,
                  const std::function<bool()>& step = {});

// Which next-day lines the merge drops as repeats of the listing day's lines (only the
// start and the station of each day line are looked at).
class NextDayRepeats {
public:
    explicit NextDayRepeats(const std::vector<TPlumorale>& day);
    bool isRepeat(const TPlumorale& line) const;

private:
    std::vector<long long> m_lowestFrom;
    std::unordered_map<std::string, size_t> m_lastOf;
    long long m_last = 0;
};

// Whether a programme from s to e is listed at reference time t.
bool passesTimeFilter(double s, double e, double t, bool isOverTime, bool isEndTime);

enum class StatusKind { Coming, Running, Ended };
// The minutes from one date-time to another, truncated toward zero, computed on
// whole milliseconds (never on a double product, never on rounded-down seconds).
long long minutesTruncated(double from, double to);

struct Status {
    StatusKind kind;
    long long minutes;
};
Status statusAt(double s, double e, double t);
QString statusText(const Status& status);

// "20時00分" when the hour differs from lastHour (which then takes it), else "  　30分".
QString startTimeText(double s, int& lastHour);
QString endTimeText(double e);

// The periodic conditions are "NN" + keyword, both Shift-JIS; code 01 also searches the detail.
// step runs after every condition.
bool isPeriodic(const std::vector<std::string>& conditions, const std::string& title,
                const std::string& detail, const std::function<void()>& step = {});

// The conditions with their rules, for the marking; null when every condition is plain, so the
// plain test above stays the one that runs.
using PeriodicMatchers = std::shared_ptr<const std::vector<ConditionMatcher>>;
PeriodicMatchers periodicMatchers(const QString& listPath, const std::vector<std::string>& conditions);
// Whether a programme of the area meets one of the conditions, rules included.
bool isPeriodic(const std::vector<ConditionMatcher>& matchers, int area, const TPlumorale& row,
                const std::function<void()>& step = {});

// What a grid column shows, decided by its caption alone.
enum class Column { StartTime, Station, Title, Status, Detail, EndTime, None };
Column columnOf(const QString& caption);
// The position of a caption in the grid column caption table, -1 for none.
int captionIndex(const QString& caption);
const QStringList& gridColumnCaptions();

// Where the fill writes: the listing grid of the window, or a test's table.
class FillTarget {
public:
    virtual ~FillTarget() = default;
    virtual int rowCount() const = 0;
    virtual int currentRow() const = 0;
    virtual bool closing() const = 0;
    virtual void setCell(int col, int row, const QString& text) = 0;
    virtual void setCellColor(int col, int row, unsigned color) = 0;
    virtual void selectProgramme(const TPlumorale& row) = 0;
    // Processes pending events; called after every line and cell.
    virtual void pump() = 0;
};

struct FillOptions {
    double reference = 0;
    bool isOverTime = true;
    bool isEndTime = false;
    bool isDefaultTV = false;
    std::vector<Column> columns;     // one per grid column, left to right
    std::vector<std::string> hidden; // hidden stations (Shift-JIS); empty while all are shown
    std::vector<std::string> conditions;
    PeriodicMatchers matchers; // when set, used in place of conditions
    int area = -1;             // the area shown, for rules limited to areas
    unsigned fontColor = 0, fontColor2 = 0, fontColor3 = 0, fontColor4 = 0; // 0x00BBGGRR
};

// Fills the rows from 1 on with the listed programmes of rows and returns the first row left unfilled.
int fill(const std::vector<TPlumorale>& rows, const FillOptions& options, FillTarget& target);

// The programmes of a listing day's file (its bytes as dayFile::Lines gives them), read as
// the CSV engine reads a day file without a schema, with the next day's file merged in
// when there is one: what fill is given when every row may be needed. stopped is asked
// now and then; once it says yes the rows read so far come back.
std::vector<TPlumorale> allRows(std::string_view day, const std::optional<std::string_view>& next,
                                const std::function<bool()>& stopped = {});

// The next day's bytes, asked for only when the listing day's lines leave rows to fill;
// nullopt when the next day has no file.
using NextDayBytes = std::function<std::optional<std::string_view>()>;

// Only the rows a fill of a target with rowCount rows (and never closing) reaches, in their
// order: fill gives the same cells, colours and selection with them as with allRows. The
// lines it passes over cost the look at their start and end only; the lines after the
// last row it can fill, none.
std::vector<TPlumorale> reachedRows(std::string_view day, const NextDayBytes& next,
                                    const FillOptions& options, int rowCount);

} // namespace listing
