#include "download/ListingConvert.h"

#include "data/Areas.h"
#include "data/CsvFile.h"
#include "data/qNString.h"
#include "download/ListingText.h"
#include "platform/DateTime.h"
#include "platform/QfuncLib.h"
#include "platform/SjisText.h"

#include <QFile>
#include <charconv>
#include <cstdio>

namespace {

const TCSVFlags kGridFlags{coDelimi, coDelStr, coLTrim, coRTrim, coStrData};
const TCSVFlags kDayFileFlags{coDelimi, coDelStr, coLTrim, coRTrim, coStrData};
const TCSVFlags kSortFlags{coDelimi, coDelStr, coLTrim, coRTrim, coAutoLoad, coStrData};

// Day-file columns.
constexpr int kStation = 0, kStartTime = 1, kEndTime = 2, kTitle = 3, kDetail = 4;

using listingText::copyFrom;
using listingText::decimalOr;

// Number of bytes of s, at most n, that end on a character boundary.
size_t wholeCharsWithin(std::string_view s, size_t n) {
    size_t i = 0;
    while (i < s.size()) {
        const size_t len = (isLeadByte(s[i]) && i + 1 < s.size()) ? 2 : 1;
        if (i + len > n) break;
        i += len;
    }
    return i;
}

int minuteColumn(int k) {
    return 1 + 2 * k + k / 3;
}

void pumpOnce(const TEventPump& pump) {
    if (pump) pump();
}

struct LeadingTime {
    bool present = false;
    int hour = 0, minute = 0;
    size_t length = 0; // bytes to remove from the front
};

// "h:mm" or "hh:mm" at the start of a programme cell.
LeadingTime leadingTime(std::string_view cell) {
    LeadingTime t;
    if (cell.empty() || cell[0] < '0' || cell[0] > '9') return t;
    const int colon = PosFrom(cell, ":", 2);
    if (colon != 2 && colon != 3) return t;
    t.present = true;
    t.hour = decimalOr(copyFrom(cell, 1, colon - 1), 0);
    t.minute = decimalOr(copyFrom(cell, colon + 1, 2), 0);
    // The two minute characters go with the time, but never half of a
    // double-byte character that stands where a digit was expected.
    const std::string_view after = cell.substr(static_cast<size_t>(colon));
    size_t take = 0;
    while (take < 2 && take < after.size() && !isLeadByte(after[take]))
        ++take;
    t.length = static_cast<size_t>(colon) + take;
    return t;
}

struct Csv {
    TCsvFile file;
    explicit Csv(TCSVFlags flags) { file.setCSVFlags(flags); }
};

} // namespace

const std::string& TPageCells::at(int x, int y) const {
    static const std::string empty;
    if (y < 0 || y >= static_cast<int>(cells.size()) || x < 0 || x >= static_cast<int>(cells[y].size()))
        return empty;
    return cells[y][x];
}

namespace {

// A grid cell as the CSV engine reads it back from its field in the grid file
// (CsvFieldText): the double quotes and a lone lead byte at the end dropped,
// then the blanks at both ends. The quotes CsvFieldText puts around a text with
// "," keep that field whole, so a row of n cells reads n fields and the empty
// one after the last ",".
std::string gridCellAsRead(const std::string& text) {
    std::string kept;
    kept.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (isLeadByte(text[i])) {
            if (i + 1 >= text.size()) break;
            kept.append(text, i, 2);
            i += 2;
            continue;
        }
        if (text[i] != '"') kept += text[i];
        ++i;
    }
    return TCsvFile::CsvTrimRight(TCsvFile::CsvTrimLeft(kept));
}

} // namespace

TPageCells PageCellsFromGrid(const TListingGrid& grid) {
    // The cells exactly as the CSV engine reads the grid file's lines, so both
    // routes hand the conversion the same cells.
    TPageCells p;
    p.rows = grid.rowCount();
    p.cells.resize(static_cast<size_t>(p.rows));
    for (int y = 0; y < p.rows; ++y) {
        const int n = grid.cellCount(y);
        if (n == 0) continue; // an empty line has no fields
        std::vector<std::string>& row = p.cells[static_cast<size_t>(y)];
        row.reserve(static_cast<size_t>(n) + 1);
        for (int x = 0; x < n; ++x)
            row.push_back(gridCellAsRead(grid.cell(x, y)));
        row.emplace_back();
        p.columns = std::max(p.columns, n);
    }
    return p;
}

bool LoadGridFile(const QString& gridPath, TPageCells& cells) {
    cells = {};
    if (!QFile::exists(gridPath)) return false;
    try {
        Csv csv(kGridFlags);
        csv.file.LoadFromFile(gridPath);
        cells.rows = csv.file.RecordCount();
        cells.columns = std::max(0, csv.file.FieldCount() - 1);
        cells.cells.resize(static_cast<size_t>(cells.rows));
        for (int y = 0; y < cells.rows; ++y)
            cells.cells[static_cast<size_t>(y)] = csv.file.GetRecord(y);
        return true;
    } catch (const ECsvError&) {
        cells = {};
        return false;
    }
}

std::string StationName(std::string_view headerCell) {
    std::string s = TrimBlanks(headerCell);
    static const std::string ch = sjisFromUtf8("ｃｈ");
    static const std::string bs = sjisFromUtf8("ＢＳ");
    const std::string_view v(s);
    if ((v.size() >= 6 && v.substr(2, 4) == ch) || v.substr(0, 4) == bs) {
        // Six bytes are the usual channel number and mark; a cut that would leave
        // half a character behind stops before that character.
        s.erase(0, wholeCharsWithin(s, 6));
    }
    return s;
}

bool ListingDateTime(int band, double listingDay, int hour, int minute, double& out) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return false;
    const int threshold = areas::lateNightThresholdHour();
    double day = listingDay;
    if (band == areas::kBandCount - 1 && hour < threshold)
        day += 1;
    else if (band == 0 && hour > threshold)
        day -= 1;
    out = day + dt::encodeTime(hour, minute);
    return true;
}

int HourOfLabel(std::string_view label) {
    static const std::string lateNight = sjisFromUtf8("深夜");
    static const std::string hourMark = sjisFromUtf8("時");
    const int p = PosFrom(label, lateNight, 1);
    if (p > 0) {
        const int from = p + static_cast<int>(lateNight.size());
        const int q = PosFrom(label, hourMark, from);
        return q > 0 ? decimalOr(copyFrom(label, from, q - from), 0) : 0;
    }
    const int q = PosFrom(label, hourMark, 2);
    return q > 0 ? decimalOr(copyFrom(label, 1, q - 1), 0) : 0;
}

std::string EndFromDetail(std::string_view s, double listingDay) {
    if (s.empty() || s.back() != ')') return {};
    const int len = static_cast<int>(s.size());
    const int open = PosFrom(s, "(", len > 7 ? len - 7 : 1);
    if (open == 0) return {};
    // Without a ":" the parentheses hold a word such as a performer's role, not a time.
    const int colon = PosFrom(s, ":", open + 1);
    if (colon == 0) return {};
    const int hour = decimalOr(copyFrom(s, open + 1, colon - open - 1), 0);
    const int minute = decimalOr(copyFrom(s, colon + 1, 2), 0);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return {};
    const double day = hour >= 23 ? listingDay : listingDay + 1;
    return dt::formatYmdHn(day + dt::encodeTime(hour, minute));
}

std::string ConvertPageCells(const TPageCells& cells, int band, double listingDay, int& seqNo,
                             const TEventPump& pump) {
    const int c = cells.columns;
    std::vector<std::string> stations;
    for (int k = 0; minuteColumn(k) + 1 < c; ++k)
        stations.push_back(StationName(cells.at(minuteColumn(k) + 1, 0)));

    std::string out;
    int hour = 0;
    for (int y = 1; y <= cells.rows - 3; ++y) {
        if (const std::string& label = cells.at(0, y); !label.empty()) hour = HourOfLabel(label);
        for (int k = 0; minuteColumn(k) < c; ++k) {
            const int x = minuteColumn(k);
            double start = listingDay;
            bool valid = true;
            if (const std::string& minute = cells.at(x, y); !minute.empty())
                valid = ListingDateTime(band, listingDay, hour, decimalOr(minute, 0), start);
            const std::string& programme = cells.at(x + 1, y);
            if (programme.empty()) continue;

            std::string_view rest(programme);
            if (const LeadingTime lead = leadingTime(rest); lead.present) {
                valid = ListingDateTime(band, listingDay, lead.hour, lead.minute, start);
                rest.remove_prefix(lead.length);
            }
            // A time that cannot be one loses this programme only, not the page or the run.
            if (valid) {
                const int semi = PosFrom(rest, ";", 1);
                const std::string_view title = semi ? rest.substr(0, static_cast<size_t>(semi) - 1) : rest;
                const std::string_view detail =
                    semi ? rest.substr(static_cast<size_t>(semi)) : std::string_view();
                char seq[16];
                std::snprintf(seq, sizeof seq, "%6.6d", seqNo);
                const std::string station = static_cast<size_t>(k) < stations.size()
                                                ? stations[static_cast<size_t>(k)]
                                                : std::string();
                out += CsvFieldText(station);
                out += ',';
                out += dt::formatYmdHn(start);
                out += ",,";
                out += CsvFieldText(ToUniCase(title));
                out += ',';
                out += CsvFieldText(ToUniCase(detail));
                out += ',';
                out += seq;
                out += "\r\n";
                ++seqNo;
            }
            pumpOnce(pump);
        }
    }
    return out;
}

bool AppendDayFileLines(const QString& dayPath, std::string_view lines, Clock& clock) {
    QFile f(dayPath);
    if (!AppendFileRetry(f, 1, clock)) return false;
    const qint64 n = static_cast<qint64>(lines.size());
    const bool ok = f.write(lines.data(), n) == n;
    f.close();
    return ok;
}

namespace {

bool appendCells(const TPageCells& cells, const QString& dayPath, int band, double listingDay, int& seqNo,
                 Clock& clock, const TEventPump& pump) {
    QFile f(dayPath);
    if (!AppendFileRetry(f, 1, clock)) return false;
    int n = seqNo;
    const std::string lines = ConvertPageCells(cells, band, listingDay, n, pump);
    const qint64 size = static_cast<qint64>(lines.size());
    const bool ok = f.write(lines.data(), size) == size;
    f.close();
    if (ok) seqNo = n;
    return ok;
}

} // namespace

bool ConvertGridFile(const QString& gridPath, const QString& dayPath, int band, double listingDay, int& seqNo,
                     Clock& clock, const TEventPump& pump) {
    if (!QFile::exists(dayPath)) return false;
    TPageCells cells;
    LoadGridFile(gridPath, cells); // a page that could not be read has no grid: no programmes
    return appendCells(cells, dayPath, band, listingDay, seqNo, clock, pump);
}

bool ConvertGridToDayFile(const TListingGrid& grid, const QString& dayPath, int band, double listingDay,
                          int& seqNo, Clock& clock, const TEventPump& pump) {
    return appendCells(PageCellsFromGrid(grid), dayPath, band, listingDay, seqNo, clock, pump);
}

bool SortDayFile(const QString& dayPath, int key1, int key2) noexcept {
    try {
        Csv csv(kSortFlags);
        csv.file.LoadFromFile(dayPath);
        csv.file.Sort({key1, key2});
        csv.file.SaveToFile(dayPath);
        return true;
    } catch (...) {
        return false;
    }
}

bool SortDayText(std::string& dayText, int key1, int key2) noexcept {
    try {
        Csv csv(kSortFlags);
        csv.file.LoadFromText(dayText);
        csv.file.Sort({key1, key2});
        // A save of no records leaves the file as it was.
        if (csv.file.RecordCount() > 0) dayText = csv.file.SaveToText();
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

void removeDuplicatesIn(TCsvFile& f, const TEventPump& pump) {
    std::string start, station, title;
    int i = 0;
    while (i < f.RecordCount()) {
        std::string s = f.GetText(kStartTime, i), st = f.GetText(kStation, i), t = f.GetText(kTitle, i);
        if (s == start && st == station && t == title) {
            f.DeleteRecord(i);
        } else {
            start = std::move(s);
            station = std::move(st);
            title = std::move(t);
            ++i;
        }
        pumpOnce(pump);
    }
}

bool parseStart(const std::string& text, long long& minutes) {
    double t = 0;
    if (!dt::parseYmdHn(text, t)) return false;
    minutes = dt::wholeMinutes(t);
    return true;
}

// The next day's table, read once: station and start of every line in the file's order.
class NextDay {
public:
    explicit NextDay(TCsvFile* table) : m_table(table) {}
    bool present() const { return m_table != nullptr; }
    // The station's first programme that starts later than startText; "" when none.
    std::string startAfter(const std::string& station, const std::string& startText) {
        long long start = 0;
        if (!m_table || !parseStart(startText, start)) return {};
        if (!m_read) read();
        for (const Line& l : m_lines)
            if (l.parsed && l.station == station && l.minutes > start) return l.start;
        return {};
    }

private:
    struct Line {
        std::string station, start;
        bool parsed = false;
        long long minutes = 0;
    };
    void read() {
        m_read = true;
        const int n = m_table->RecordCount();
        m_lines.resize(static_cast<size_t>(n));
        for (int r = 0; r < n; ++r) {
            Line& l = m_lines[static_cast<size_t>(r)];
            l.station = m_table->GetText(kStation, r);
            l.start = m_table->GetText(kStartTime, r);
            l.parsed = parseStart(l.start, l.minutes);
        }
    }
    TCsvFile* m_table;
    bool m_read = false;
    std::vector<Line> m_lines;
};

void fillEndTimesIn(TCsvFile& f, NextDay& next, double listingDay, const TEventPump& pump) {
    // The file's last line is the last programme of its station like any other,
    // so it too may end at the station's next programme in the next day's file.
    const int count = f.RecordCount();
    for (int b = 0; b < count; ++b) {
        const std::string station = f.GetText(kStation, b);
        std::string end;
        if (b + 1 < count && f.GetText(kStation, b + 1) == station) {
            end = f.GetText(kStartTime, b + 1);
        } else {
            end = EndFromDetail(f.GetText(kDetail, b), listingDay);
            if (end.empty() && next.present()) end = next.startAfter(station, f.GetText(kStartTime, b));
            if (end.empty()) end = f.GetText(kStartTime, b);
        }
        f.SetText(kEndTime, b, end);
        pumpOnce(pump);
    }
}

// The next day's file as the end times read it; false when it is absent or unreadable.
bool loadNextDayFile(TCsvFile& next, const QString& path) {
    if (path.isEmpty() || !QFile::exists(path)) return false;
    try {
        next.LoadFromFile(path);
        return next.FieldCount() > kStartTime;
    } catch (const ECsvError&) {
        return false; // unreadable counts as absent
    }
}

bool loadNextDayText(TCsvFile& next, const std::string& text) {
    next.LoadFromText(text);
    return next.FieldCount() > kStartTime;
}

// The day file's table loaded from its text, changed by step, its save's bytes back in text.
template <typename Step> void changeDayText(std::string& dayText, Step step) {
    Csv csv(kDayFileFlags);
    csv.file.LoadFromText(dayText);
    step(csv.file);
    if (csv.file.RecordCount() > 0) dayText = csv.file.SaveToText();
}

} // namespace

void RemoveDuplicates(const QString& dayPath, const TEventPump& pump) {
    Csv csv(kDayFileFlags);
    TCsvFile& f = csv.file;
    f.LoadFromFile(dayPath);
    removeDuplicatesIn(f, pump);
    f.SaveToFile(dayPath);
    f.Close();
}

void RemoveDuplicatesInText(std::string& dayText, const TEventPump& pump) {
    changeDayText(dayText, [&](TCsvFile& f) { removeDuplicatesIn(f, pump); });
}

void FillEndTimes(const QString& dayPath, const QString& nextDayPath, double listingDay,
                  const TEventPump& pump) {
    Csv day(kDayFileFlags);
    TCsvFile& f = day.file;
    f.LoadFromFile(dayPath);
    Csv nextCsv(kDayFileFlags);
    NextDay next(loadNextDayFile(nextCsv.file, nextDayPath) ? &nextCsv.file : nullptr);
    fillEndTimesIn(f, next, listingDay, pump);
    f.SaveToFile(dayPath);
    f.Close();
    nextCsv.file.Close();
}

void FillEndTimesInText(std::string& dayText, const std::string* nextDayText, const QString& nextDayPath,
                        double listingDay, const TEventPump& pump) {
    Csv nextCsv(kDayFileFlags);
    const bool hasNext = nextDayText ? loadNextDayText(nextCsv.file, *nextDayText)
                                     : loadNextDayFile(nextCsv.file, nextDayPath);
    NextDay next(hasNext ? &nextCsv.file : nullptr);
    changeDayText(dayText, [&](TCsvFile& f) { fillEndTimesIn(f, next, listingDay, pump); });
}

void AnalyseDayFile(const QString& dayPath, const QString& nextDayPath, double listingDay,
                    const TEventPump& pump) {
    SortDayFile(dayPath, kFirstSortKey1, kFirstSortKey2);
    RemoveDuplicates(dayPath, pump);
    FillEndTimes(dayPath, nextDayPath, listingDay, pump);
    SortDayFile(dayPath, kFinalSortKey1, kFinalSortKey2);
}

void AnalyseDayText(std::string& dayText, const std::string* nextDayText, const QString& nextDayPath,
                    double listingDay, const TEventPump& pump) {
    SortDayText(dayText, kFirstSortKey1, kFirstSortKey2);
    RemoveDuplicatesInText(dayText, pump);
    FillEndTimesInText(dayText, nextDayText, nextDayPath, listingDay, pump);
    SortDayText(dayText, kFinalSortKey1, kFinalSortKey2);
}

// ---- the analysis of a day built in memory ----

namespace {

constexpr size_t kDayFields = 6;

// Whether a field text reads back as itself from its saved, quoted form: a
// lead byte at its end would take the closing quote for its second byte.
bool readsBackQuoted(const std::string& text) {
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        if (isLeadByte(text[i])) {
            if (i + 1 == n) return false; // a lead byte standing alone at the end
            i += 2;
        } else {
            ++i;
        }
    }
    return true;
}

void appendQuotedLine(std::string& out, const std::vector<std::string>& row) {
    for (size_t k = 0; k < row.size(); ++k) {
        if (k > 0) out += ',';
        out += '"';
        out += row[k];
        out += '"';
    }
    out += "\r\n";
}

} // namespace

TDayAnalysis::TDayAnalysis(std::string rawText) : m_text(std::move(rawText)) {}

bool TDayAnalysis::takeRecords(TCsvFile& table) {
    // Every save writes six quoted text fields and every load reads them back as
    // they were, so the steps may work on the texts themselves.
    if (table.FieldCount() != static_cast<int>(kDayFields)) return false;
    for (int k = 0; k < table.FieldCount(); ++k)
        if (table.GetFieldState(k).DatType != dtChar) return false;
    const int n = table.RecordCount();
    std::vector<std::vector<std::string>> rows(static_cast<size_t>(n));
    bool anyKept = false;
    for (int r = 0; r < n; ++r) {
        std::vector<std::string>& row = rows[static_cast<size_t>(r)];
        row = table.GetRecord(r);
        row.resize(kDayFields);
        for (const std::string& t : row)
            if (!readsBackQuoted(t)) return false;
        // A line without start, station and title would be taken for a repeat of nothing.
        anyKept |= !(row[kStartTime].empty() && row[kStation].empty() && row[kTitle].empty());
    }
    if (!anyKept) return false;
    m_rows = std::move(rows);
    return true;
}

bool TDayAnalysis::sort(int key1, int key2) noexcept {
    try {
        if (!m_decided) {
            m_decided = true;
            Csv csv(kSortFlags);
            csv.file.LoadFromText(m_text);
            if (!takeRecords(csv.file)) {
                csv.file.Sort({key1, key2});
                if (csv.file.RecordCount() > 0) m_text = csv.file.SaveToText();
                return true;
            }
            m_records = true;
            std::string().swap(m_text);
        }
        if (!m_records) return SortDayText(m_text, key1, key2);
        const std::vector<int> keys{key1, key2};
        for (int key : keys)
            if (key == 0 || std::abs(key) > static_cast<int>(kDayFields)) return false;
        TCsvFile engine;
        const std::vector<int> order = engine.TextSortOrder(
            static_cast<int>(m_rows.size()),
            [&](int col, int row) -> const std::string& {
                return m_rows[static_cast<size_t>(row)][static_cast<size_t>(col)];
            },
            keys);
        std::vector<std::vector<std::string>> sorted;
        sorted.reserve(m_rows.size());
        for (int i : order)
            sorted.push_back(std::move(m_rows[static_cast<size_t>(i)]));
        m_rows = std::move(sorted);
        return true;
    } catch (...) {
        return false;
    }
}

void TDayAnalysis::removeDuplicates(const TEventPump& pump) {
    if (!m_records) {
        m_decided = true;
        RemoveDuplicatesInText(m_text, pump);
        return;
    }
    std::vector<std::vector<std::string>> kept;
    kept.reserve(m_rows.size());
    const std::string* start = nullptr;
    const std::string* station = nullptr;
    const std::string* title = nullptr;
    static const std::string none;
    for (std::vector<std::string>& row : m_rows) {
        if (row[kStartTime] == (start ? *start : none) && row[kStation] == (station ? *station : none) &&
            row[kTitle] == (title ? *title : none)) {
            pumpOnce(pump);
            continue;
        }
        kept.push_back(std::move(row));
        start = &kept.back()[kStartTime];
        station = &kept.back()[kStation];
        title = &kept.back()[kTitle];
        pumpOnce(pump);
    }
    m_rows = std::move(kept);
}

void TDayAnalysis::fillEndTimes(const std::string* nextDayText, const QString& nextDayPath, double listingDay,
                                const TEventPump& pump) {
    if (!m_records) {
        m_decided = true;
        FillEndTimesInText(m_text, nextDayText, nextDayPath, listingDay, pump);
        return;
    }
    Csv nextCsv(kDayFileFlags);
    const bool hasNext = nextDayText ? loadNextDayText(nextCsv.file, *nextDayText)
                                     : loadNextDayFile(nextCsv.file, nextDayPath);
    NextDay next(hasNext ? &nextCsv.file : nullptr);
    const size_t count = m_rows.size();
    std::vector<std::string> ends(count);
    for (size_t b = 0; b < count; ++b) {
        const std::vector<std::string>& row = m_rows[b];
        std::string& end = ends[b];
        if (b + 1 < count && m_rows[b + 1][kStation] == row[kStation]) {
            end = m_rows[b + 1][kStartTime];
        } else {
            end = EndFromDetail(row[kDetail], listingDay);
            if (end.empty() && next.present()) end = next.startAfter(row[kStation], row[kStartTime]);
            if (end.empty()) end = row[kStartTime];
        }
        pumpOnce(pump);
    }
    for (const std::string& end : ends) {
        if (readsBackQuoted(end) && end.find('"') == std::string::npos) continue;
        // An end that its saved line would not read back as itself: the text way from here on.
        m_text = text();
        m_records = false;
        m_rows.clear();
        FillEndTimesInText(m_text, nextDayText, nextDayPath, listingDay, pump);
        return;
    }
    for (size_t b = 0; b < count; ++b)
        m_rows[b][kEndTime] = std::move(ends[b]);
}

std::string TDayAnalysis::text() const {
    if (!m_records) return m_text;
    std::string out;
    size_t size = 0;
    for (const auto& row : m_rows)
        for (const std::string& t : row)
            size += t.size() + 3;
    out.reserve(size + 2 * m_rows.size());
    for (const auto& row : m_rows)
        appendQuotedLine(out, row);
    return out;
}
