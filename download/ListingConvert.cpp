#include "download/ListingConvert.h"

#include "data/Areas.h"
#include "data/CsvFile.h"
#include "data/DayFile.h"
#include "data/ListingText.h"
#include "data/qNString.h"
#include "platform/DateTime.h"
#include "platform/QfuncLib.h"
#include "platform/SjisText.h"

#include <QFile>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using dayFile::Detail;
using dayFile::EndTime;
using dayFile::Reader;
using dayFile::StartTime;
using dayFile::Station;
using dayFile::Title;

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

void pumpOnce(const EventPump& pump) {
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
    explicit Csv(Reader reader) { dayFile::setUpEngine(file, reader); }
};

} // namespace

const std::string& PageCells::at(int x, int y) const {
    static const std::string empty;
    if (y < 0 || y >= static_cast<int>(cells.size()) || x < 0 || x >= static_cast<int>(cells[y].size()))
        return empty;
    return cells[y][x];
}

namespace {

// A grid cell as the conversion takes it: the double quotes and a lone lead
// byte at the end dropped, then the blanks at both ends. (A grid file of the
// page read back by the CSV engine gives the same texts, which the fuzz target
// of the reader checks.) The cell is its text followed by `blanks` blanks; they
// are never built: the trim takes them all, and only a lead byte ending the
// text pairs with the first of them and so stays.
std::string gridCellAsRead(std::string_view text, std::uint32_t blanks) {
    if (text.empty()) return {}; // a covered cell: blanks only
    // One walk over the characters: a lone lead byte at the end, and whether there are quotes.
    size_t end = text.size();
    bool quotes = false;
    for (size_t i = 0; i < text.size();) {
        if (isLeadByte(text[i])) {
            if (i + 1 >= text.size()) {
                if (blanks == 0) end = i;
                break;
            }
            i += 2;
            continue;
        }
        quotes |= text[i] == '"';
        ++i;
    }
    std::string kept;
    std::string_view t = text.substr(0, end);
    if (quotes) {
        kept.reserve(end);
        for (size_t i = 0; i < end;) {
            const size_t len = isLeadByte(text[i]) && i + 1 < end ? 2 : 1;
            if (len == 2 || text[i] != '"') kept.append(text.data() + i, len);
            i += len;
        }
        t = kept;
    }
    return std::string(TCsvFile::CsvTrimRightView(TCsvFile::CsvTrimLeftView(t)));
}

} // namespace

PageCells pageCellsFromGrid(const ListingGrid& grid) {
    PageCells p;
    p.rows = grid.rowCount();
    p.cells.resize(static_cast<size_t>(p.rows));
    for (int y = 0; y < p.rows; ++y) {
        const int n = grid.cellCount(y);
        if (n == 0) continue; // an empty line has no fields
        std::vector<std::string>& row = p.cells[static_cast<size_t>(y)];
        row.reserve(static_cast<size_t>(n) + 1);
        for (int x = 0; x < n; ++x)
            row.push_back(gridCellAsRead(grid.cellText(x, y), grid.cellBlanks(x, y)));
        row.emplace_back();
        p.columns = std::max(p.columns, n);
    }
    return p;
}

std::string stationName(std::string_view headerCell) {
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

bool listingDateTime(int band, double listingDay, int hour, int minute, double& out) {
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

int hourOfLabel(std::string_view label) {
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

std::string endFromDetail(std::string_view s, double listingDay) {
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

namespace {

// The day-file line of a programme without its end (dayFile::appendLine), written straight into
// out from its texts: the title and detail normalised on the way, the start as the date text of its
// day and its hour and minute.
class LineWriter {
public:
    explicit LineWriter(double listingDay) : m_listingDay(listingDay) {
        // Whole days format as their date and the time of day; any other day goes the long way.
        m_wholeDay = std::floor(listingDay) == listingDay;
        if (m_wholeDay)
            for (int d = 0; d < 3; ++d)
                m_dates[d] = dt::formatYmdHn(listingDay + d - 1).substr(0, 11); // "yyyy/mm/dd "
    }
    void append(std::string& out, std::string_view station, int dayOffset, int hour, int minute,
                std::string_view title, std::string_view detail, int seqNo) {
        appendCsvFieldText(out, station);
        out += ',';
        if (m_wholeDay) {
            out += m_dates[dayOffset + 1];
            twoDigits(out, hour);
            out += ':';
            twoDigits(out, minute);
        } else {
            out += dt::formatYmdHn(m_listingDay + dayOffset + dt::encodeTime(hour, minute));
        }
        out += ",,";
        m_text.clear();
        appendToUniCase(m_text, title);
        appendCsvFieldText(out, m_text);
        out += ',';
        m_text.clear();
        appendToUniCase(m_text, detail);
        appendCsvFieldText(out, m_text);
        out += ',';
        char seq[16];
        std::snprintf(seq, sizeof seq, "%6.6d", seqNo);
        out += seq;
        out += "\r\n";
    }

private:
    static void twoDigits(std::string& out, int v) {
        out += static_cast<char>('0' + v / 10);
        out += static_cast<char>('0' + v % 10);
    }
    double m_listingDay;
    bool m_wholeDay = false;
    std::string m_dates[3];
    std::string m_text; // reused for every normalised text
};

// listingDateTime as a day offset from the listing day (-1, 0, 1) and the time of day.
bool listingSlot(int band, int hour, int minute, int& dayOffset) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return false;
    const int threshold = areas::lateNightThresholdHour();
    dayOffset = 0;
    if (band == areas::kBandCount - 1 && hour < threshold)
        dayOffset = 1;
    else if (band == 0 && hour > threshold)
        dayOffset = -1;
    return true;
}

} // namespace

std::string convertPageCells(const PageCells& cells, int band, double listingDay, int& seqNo,
                             const EventPump& pump) {
    const int c = cells.columns;
    std::vector<std::string> stations;
    for (int k = 0; minuteColumn(k) + 1 < c; ++k)
        stations.push_back(stationName(cells.at(minuteColumn(k) + 1, 0)));

    LineWriter writer(listingDay);
    std::string out;
    int hour = 0;
    for (int y = 1; y <= cells.rows - 3; ++y) {
        if (const std::string& label = cells.at(0, y); !label.empty()) hour = hourOfLabel(label);
        for (int k = 0; minuteColumn(k) < c; ++k) {
            const int x = minuteColumn(k);
            // The listing day at 00:00 unless the cell or the programme tells the time.
            int dayOffset = 0, startHour = 0, startMinute = 0;
            bool valid = true;
            if (const std::string& minute = cells.at(x, y); !minute.empty()) {
                startHour = hour;
                startMinute = decimalOr(minute, 0);
                valid = listingSlot(band, startHour, startMinute, dayOffset);
            }
            const std::string& programme = cells.at(x + 1, y);
            if (programme.empty()) continue;

            std::string_view rest(programme);
            if (const LeadingTime lead = leadingTime(rest); lead.present) {
                startHour = lead.hour;
                startMinute = lead.minute;
                valid = listingSlot(band, startHour, startMinute, dayOffset);
                rest.remove_prefix(lead.length);
            }
            // A time that cannot be one loses this programme only, not the page or the run.
            if (valid) {
                const int semi = PosFrom(rest, ";", 1);
                const std::string_view title = semi ? rest.substr(0, static_cast<size_t>(semi) - 1) : rest;
                const std::string_view detail =
                    semi ? rest.substr(static_cast<size_t>(semi)) : std::string_view();
                const std::string_view station = static_cast<size_t>(k) < stations.size()
                                                     ? std::string_view(stations[static_cast<size_t>(k)])
                                                     : std::string_view();
                writer.append(out, station, dayOffset, startHour, startMinute, title, detail, seqNo);
                ++seqNo;
            }
            pumpOnce(pump);
        }
    }
    return out;
}

// ---- the analysis of a day ----
//
// The steps are written once, over the texts of a line's fields, text(col, row):
// the record way hands them the day's own field texts, the engine way the
// engine's GetText, and applies what they decide with its own DeleteRecord and
// SetText so that its save writes what a file step would.

namespace {

constexpr size_t kDayFields = dayFile::kColumnCount;

// Which lines repeat the line kept right before them (same StartTime, Station
// and Title); before the first kept line that is a line with all three empty.
template <typename Text> std::vector<char> repeatedLines(int count, Text text, const EventPump& pump) {
    std::vector<char> repeated(static_cast<size_t>(count), 0);
    static const std::string none;
    int kept = -1;
    for (int r = 0; r < count; ++r) {
        const bool same =
            kept < 0 ? text(StartTime, r) == none && text(Station, r) == none && text(Title, r) == none
                     : text(StartTime, r) == text(StartTime, kept) &&
                           text(Station, r) == text(Station, kept) && text(Title, r) == text(Title, kept);
        if (same)
            repeated[static_cast<size_t>(r)] = 1;
        else
            kept = r;
        pumpOnce(pump);
    }
    return repeated;
}

bool parseStart(const std::string& text, long long& minutes) {
    double t = 0;
    if (!dayFile::parseTime(text, t)) return false;
    minutes = dt::wholeMinutes(t);
    return true;
}

// The next day's table, read once when first asked: station and start of every line in the
// file's order, as the CSV engine reads them (its lines, two fields or more in some line).
class NextDay {
public:
    // The rebuilt day's lines when text is given, else the file at path (absent, unreadable: none).
    NextDay(const std::string* text, const QString& path) : m_text(text), m_path(path) {}
    // The station's first programme that starts later than startText; "" when none.
    std::string startAfter(const std::string& station, const std::string& startText) {
        long long start = 0;
        if (!m_read) read();
        if (m_lines.empty() || !parseStart(startText, start)) return {};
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
        std::string fileBytes;
        if (!m_text) {
            if (m_path.isEmpty()) return;
            QFile f(m_path);
            if (!f.open(QIODevice::ReadOnly)) return; // absent or unreadable counts as absent
            const QByteArray b = f.readAll();
            if (f.error() != QFileDevice::NoError) return;
            fileBytes.assign(b.constData(), static_cast<size_t>(b.size()));
        }
        const std::string_view bytes = m_text ? std::string_view(*m_text) : std::string_view(fileBytes);
        const TCSVFlags flags = dayFile::engineFlags(Reader::Analysis);
        const std::vector<std::string_view> lines = TCsvFile::TextLineViews(bytes);
        m_lines.resize(lines.size());
        size_t fields = 0;
        std::vector<std::string> first;
        for (size_t r = 0; r < lines.size(); ++r) {
            fields = std::max(fields, TCsvFile::LeadingFields(lines[r], flags, 2, first));
            Line& l = m_lines[r];
            l.station = std::move(first[Station]);
            l.start = std::move(first[StartTime]);
            l.parsed = parseStart(l.start, l.minutes);
        }
        // A table of one field has no start times to read.
        if (fields <= static_cast<size_t>(StartTime)) m_lines.clear();
    }
    const std::string* m_text;
    QString m_path;
    bool m_read = false;
    std::vector<Line> m_lines;
};

// The end of every line; the station's last programme (the day's last line
// included) may end at the station's next programme of the next day.
template <typename Text>
std::vector<std::string> endTimes(int count, Text text, NextDay& next, double listingDay,
                                  const EventPump& pump) {
    std::vector<std::string> ends(static_cast<size_t>(count));
    for (int b = 0; b < count; ++b) {
        std::string& end = ends[static_cast<size_t>(b)];
        decltype(auto) station = text(Station, b);
        if (b + 1 < count && text(Station, b + 1) == station) {
            end = text(StartTime, b + 1);
        } else {
            end = endFromDetail(text(Detail, b), listingDay);
            if (end.empty()) end = next.startAfter(station, text(StartTime, b));
            if (end.empty()) end = text(StartTime, b);
        }
        pumpOnce(pump);
    }
    return ends;
}

// ---- the engine way: the day's text loaded, changed and saved as a day file is ----

auto engineText(TCsvFile& f) {
    return [&f](int col, int row) { return f.GetText(col, row); };
}

bool sortText(std::string& dayText, int key1, int key2) noexcept {
    try {
        Csv csv(Reader::Sort);
        csv.file.LoadFromText(dayText);
        csv.file.Sort({key1, key2});
        // A save of no records leaves the file as it was.
        if (csv.file.RecordCount() > 0) dayText = csv.file.SaveToText();
        return true;
    } catch (...) {
        return false;
    }
}

template <typename Step> void changeText(std::string& dayText, Step step) {
    Csv csv(Reader::Analysis);
    csv.file.LoadFromText(dayText);
    step(csv.file);
    if (csv.file.RecordCount() > 0) dayText = csv.file.SaveToText();
}

void removeDuplicatesInText(std::string& dayText, const EventPump& pump) {
    changeText(dayText, [&](TCsvFile& f) {
        const std::vector<char> repeated = repeatedLines(f.RecordCount(), engineText(f), pump);
        for (int r = static_cast<int>(repeated.size()) - 1; r >= 0; --r)
            if (repeated[static_cast<size_t>(r)]) f.DeleteRecord(r);
    });
}

void fillEndTimesInText(std::string& dayText, NextDay& next, double listingDay, const EventPump& pump) {
    changeText(dayText, [&](TCsvFile& f) {
        const std::vector<std::string> ends =
            endTimes(f.RecordCount(), engineText(f), next, listingDay, pump);
        for (size_t b = 0; b < ends.size(); ++b)
            f.SetText(EndTime, static_cast<int>(b), ends[b]);
    });
}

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

enum class FieldShape {
    Plain,      // written and read back as it is
    Written,    // the writing changes it (quotes, a lead byte standing alone at its end)
    Unreadable, // a control byte: the lines would not split as written
};

// One walk over a field text: how the day file's writing and reading treat it.
FieldShape shapeOf(const std::string& t) {
    FieldShape shape = FieldShape::Plain;
    const size_t n = t.size();
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(t[i]);
        if (c < 0x20) return FieldShape::Unreadable;
        if (c == '"' || c == ',') {
            shape = FieldShape::Written;
        } else if (isLeadByte(t[i])) {
            if (i + 1 == n) return FieldShape::Written;
            ++i;
            if (static_cast<unsigned char>(t[i]) < 0x20) return FieldShape::Unreadable;
            // A quote or separator standing as the second byte: the writing and the reading may
            // not agree on it.
            if (t[i] == '"' || t[i] == ',') return FieldShape::Unreadable;
        }
    }
    return shape;
}

// Whether the reading's trimming of blanks (and full-width blanks) leaves the text as it is.
bool trimsToItself(const std::string& t) {
    const size_t n = t.size();
    if (n == 0) return true;
    const auto at = [&](size_t i) { return static_cast<unsigned char>(t[i]); };
    if (at(0) <= 0x20 || at(n - 1) <= 0x20) return false;
    return !(n >= 2 && ((at(0) == 0x81 && at(1) == 0x40) || (at(n - 2) == 0x81 && at(n - 1) == 0x40)));
}

// The reading's type of one such field (quoted ones, those holding a separator, are text), as far
// as it can be told without the whole table: 1 text, 0 another type the reading may still lower
// to text, -1 a type it keeps.
int plainFieldKind(const std::string& t) {
    if (t.empty()) return 1;
    bool digitsOnly = true, nonZero = false;
    for (char c : t) {
        if (c >= '0' && c <= '9') {
            nonZero |= c != '0';
            continue;
        }
        digitsOnly = false;
        if (!std::strchr("+-.: eEaAmMpPtTfF", c)) return 1;
    }
    if (digitsOnly && t[0] == '0' && nonZero) return 1;
    const TDatType d = TCsvFile().AnalyzeText(t).DatType;
    if (d == dtChar) return 1;
    return d == dtFloat ? -1 : 0;
}

} // namespace

DayAnalysis::DayAnalysis(std::string rawText) : m_text(std::move(rawText)) {}

DayAnalysis::DayAnalysis(std::shared_ptr<const std::string> rawText) : m_sharedRaw(std::move(rawText)) {
    if (!m_sharedRaw) m_sharedRaw = std::make_shared<const std::string>();
}

std::optional<DayAnalysis> DayAnalysis::fromFields(std::vector<std::vector<std::string>> rows) {
    if (rows.empty()) return std::nullopt;
    // A column is text when its first line's field is, or when a later line's is and no decimal
    // number came before it (the reading lowers a column's type, but never a decimal one).
    std::vector<int> kind(kDayFields, 1);
    bool anyKept = false;
    for (size_t r = 0; r < rows.size(); ++r) {
        std::vector<std::string>& row = rows[r];
        if (row.size() != kDayFields) return std::nullopt;
        for (size_t k = 0; k < kDayFields; ++k) {
            std::string& t = row[k];
            const FieldShape shape = shapeOf(t);
            if (shape == FieldShape::Unreadable) return std::nullopt;
            bool quoted = false;
            if (shape == FieldShape::Written) {
                // Only the texts are written through the quoting; a time or a number never needs it.
                if (k != Station && k != Title && k != Detail) return std::nullopt;
                // The writing quotes a text holding a separator or a quote, drops its own quotes and
                // a lead byte standing alone at its end.
                std::string written = csvFieldText(t);
                quoted = !written.empty() && written.front() == '"';
                t = quoted ? written.substr(1, written.size() - 2) : std::move(written);
                if (shapeOf(t) == FieldShape::Unreadable || t.find('"') != std::string::npos ||
                    !readsBackQuoted(t))
                    return std::nullopt;
            }
            if (!trimsToItself(t)) return std::nullopt;
            if (r == 0 || kind[k] == 0) {
                const int fieldKind = quoted ? 1 : plainFieldKind(t);
                if (r == 0)
                    kind[k] = fieldKind;
                else if (!t.empty())
                    kind[k] = fieldKind; // a decimal number on the way stays (-1)
            }
        }
        // A line without start, station and title would be taken for a repeat of nothing.
        anyKept |= !(row[StartTime].empty() && row[Station].empty() && row[Title].empty());
    }
    for (int k : kind)
        if (k != 1) return std::nullopt;
    if (!anyKept) return std::nullopt;
    DayAnalysis day{std::string()};
    day.m_rows = std::move(rows);
    day.m_decided = true;
    day.m_records = true;
    return day;
}

void DayAnalysis::ownRawText() {
    if (!m_sharedRaw) return;
    m_text = *m_sharedRaw;
    m_sharedRaw.reset();
}

bool DayAnalysis::takeRecords(std::vector<std::vector<std::string>> rows) {
    // Every save writes six quoted text fields and every load reads them back as
    // they were, so the steps may work on the texts themselves.
    bool anyKept = false;
    for (std::vector<std::string>& row : rows) {
        row.resize(kDayFields);
        for (const std::string& t : row)
            if (!readsBackQuoted(t)) return false;
        // A line without start, station and title would be taken for a repeat of nothing.
        anyKept |= !(row[StartTime].empty() && row[Station].empty() && row[Title].empty());
    }
    if (!anyKept) return false;
    m_rows = std::move(rows);
    return true;
}

void DayAnalysis::leaveRecords() {
    m_text = text();
    m_records = false;
    m_rows.clear();
}

bool DayAnalysis::sort(int key1, int key2) noexcept {
    try {
        if (!m_decided) {
            m_decided = true;
            const std::string_view raw =
                m_sharedRaw ? std::string_view(*m_sharedRaw) : std::string_view(m_text);
            // The lines as the engine would read them, without the engine, when it would read six texts.
            std::vector<std::vector<std::string>> rows;
            const bool read = TCsvFile::ReadTextRows(raw, dayFile::engineFlags(Reader::Sort),
                                                     static_cast<int>(kDayFields), rows);
            if (!read || !takeRecords(std::move(rows))) {
                Csv csv(Reader::Sort);
                csv.file.LoadFromText(raw);
                csv.file.Sort({key1, key2});
                if (csv.file.RecordCount() > 0) {
                    m_text = csv.file.SaveToText();
                    m_sharedRaw.reset();
                } else {
                    ownRawText();
                }
                return true;
            }
            m_records = true;
            m_sharedRaw.reset();
            std::string().swap(m_text);
        }
        if (!m_records) return sortText(m_text, key1, key2);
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

void DayAnalysis::removeDuplicates(const EventPump& pump) {
    ownRawText();
    if (!m_records) {
        m_decided = true;
        removeDuplicatesInText(m_text, pump);
        return;
    }
    const std::vector<char> repeated = repeatedLines(
        static_cast<int>(m_rows.size()),
        [this](int col, int row) -> const std::string& {
            return m_rows[static_cast<size_t>(row)][static_cast<size_t>(col)];
        },
        pump);
    size_t kept = 0;
    for (size_t r = 0; r < m_rows.size(); ++r)
        if (!repeated[r]) {
            if (kept != r) m_rows[kept] = std::move(m_rows[r]);
            ++kept;
        }
    m_rows.resize(kept);
}

void DayAnalysis::fillEndTimes(const std::string* nextDayText, const QString& nextDayPath, double listingDay,
                               const EventPump& pump) {
    ownRawText();
    NextDay next(nextDayText, nextDayPath);
    if (!m_records) {
        m_decided = true;
        fillEndTimesInText(m_text, next, listingDay, pump);
        return;
    }
    std::vector<std::string> ends = endTimes(
        static_cast<int>(m_rows.size()),
        [this](int col, int row) -> const std::string& {
            return m_rows[static_cast<size_t>(row)][static_cast<size_t>(col)];
        },
        next, listingDay, pump);
    for (const std::string& end : ends) {
        if (readsBackQuoted(end) && end.find('"') == std::string::npos) continue;
        // An end that its saved line would not read back as itself: the engine way from here on.
        leaveRecords();
        fillEndTimesInText(m_text, next, listingDay, pump);
        return;
    }
    for (size_t b = 0; b < ends.size(); ++b)
        m_rows[b][EndTime] = std::move(ends[b]);
}

std::string DayAnalysis::text() const {
    if (m_sharedRaw) return *m_sharedRaw;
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

std::string analyseDayText(std::string rawText, const std::string* nextDayText, const QString& nextDayPath,
                           double listingDay, const EventPump& pump) {
    DayAnalysis day(std::move(rawText));
    day.sort(dayFile::kFirstSortKey1, dayFile::kFirstSortKey2);
    day.removeDuplicates(pump);
    day.fillEndTimes(nextDayText, nextDayPath, listingDay, pump);
    day.sort(dayFile::kFinalSortKey1, dayFile::kFinalSortKey2);
    return day.text();
}
