// The file route of the reading and analysis passes, kept as the reference the
// download's in-memory route is compared with: the page converted through a
// temporary file, the grid file written and read back by the CSV engine, the
// day file appended to and then loaded, changed and saved by every step.
#include "tests/download/FileRoute.h"

#include "data/CsvFile.h"
#include "data/PageConvert.h"
#include "download/ListingConvert.h"
#include "platform/DateTime.h"
#include "platform/QfuncLib.h"

#include <QFile>

namespace {

// The flags and columns are spelled out here on purpose: the reference must not
// follow a change of data/DayFile.h unnoticed.
const TCSVFlags kGridFlags{coDelimi, coDelStr, coLTrim, coRTrim, coStrData};
const TCSVFlags kDayFileFlags{coDelimi, coDelStr, coLTrim, coRTrim, coStrData};
const TCSVFlags kSortFlags{coDelimi, coDelStr, coLTrim, coRTrim, coAutoLoad, coStrData};

// Day-file columns.
constexpr int kStation = 0, kStartTime = 1, kEndTime = 2, kTitle = 3, kDetail = 4;

void pumpOnce(const EventPump& pump) {
    if (pump) pump();
}

struct Csv {
    TCsvFile file;
    explicit Csv(TCSVFlags flags) { file.setCSVFlags(flags); }
};

void removeDuplicatesIn(TCsvFile& f, const EventPump& pump) {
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

void fillEndTimesIn(TCsvFile& f, NextDay& next, double listingDay, const EventPump& pump) {
    // The file's last line is the last programme of its station like any other,
    // so it too may end at the station's next programme in the next day's file.
    const int count = f.RecordCount();
    for (int b = 0; b < count; ++b) {
        const std::string station = f.GetText(kStation, b);
        std::string end;
        if (b + 1 < count && f.GetText(kStation, b + 1) == station) {
            end = f.GetText(kStartTime, b + 1);
        } else {
            end = endFromDetail(f.GetText(kDetail, b), listingDay);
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

// The day file's table loaded from its text, changed by step, its save's bytes back in text.
template <typename Step> void changeDayText(std::string& dayText, Step step) {
    Csv csv(kDayFileFlags);
    csv.file.LoadFromText(dayText);
    step(csv.file);
    if (csv.file.RecordCount() > 0) dayText = csv.file.SaveToText();
}
} // namespace

bool LoadGridFile(const QString& gridPath, PageCells& cells) {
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

namespace {

bool appendCells(const PageCells& cells, const QString& dayPath, int band, double listingDay, int& seqNo,
                 Clock& clock, const EventPump& pump) {
    QFile f(dayPath);
    if (!AppendFileRetry(f, 1, clock)) return false;
    int n = seqNo;
    const std::string lines = convertPageCells(cells, band, listingDay, n, pump);
    const qint64 size = static_cast<qint64>(lines.size());
    const bool ok = f.write(lines.data(), size) == size;
    f.close();
    if (ok) seqNo = n;
    return ok;
}

} // namespace

bool ConvertGridFile(const QString& gridPath, const QString& dayPath, int band, double listingDay, int& seqNo,
                     Clock& clock, const EventPump& pump) {
    if (!QFile::exists(dayPath)) return false;
    PageCells cells;
    LoadGridFile(gridPath, cells); // a page that could not be read has no grid: no programmes
    return appendCells(cells, dayPath, band, listingDay, seqNo, clock, pump);
}

bool ConvertGridToDayFile(const ListingGrid& grid, const QString& dayPath, int band, double listingDay,
                          int& seqNo, Clock& clock, const EventPump& pump) {
    return appendCells(pageCellsFromGrid(grid), dayPath, band, listingDay, seqNo, clock, pump);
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

void RemoveDuplicates(const QString& dayPath, const EventPump& pump) {
    Csv csv(kDayFileFlags);
    TCsvFile& f = csv.file;
    f.LoadFromFile(dayPath);
    removeDuplicatesIn(f, pump);
    f.SaveToFile(dayPath);
    f.Close();
}

void FillEndTimes(const QString& dayPath, const QString& nextDayPath, double listingDay,
                  const EventPump& pump) {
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

void AnalyseDayFile(const QString& dayPath, const QString& nextDayPath, double listingDay,
                    const EventPump& pump) {
    SortDayFile(dayPath, 1, 6);
    RemoveDuplicates(dayPath, pump);
    FillEndTimes(dayPath, nextDayPath, listingDay, pump);
    SortDayFile(dayPath, 2, 1);
}

bool ReadTableFile(const QString& pagePath, const QString& gridPath, Clock& clock, const EventPump& pump) {
    QString temp = GetUniqueTempFileName(clock);
    while (temp == pagePath || temp == gridPath)
        temp = GetUniqueTempFileName(clock);
    if (!ConvertPageFile(pagePath, temp, clock)) return false;

    struct Remover {
        QString path;
        ~Remover() { QFile::remove(path); }
    } remover{temp};

    QFile converted(temp);
    if (!ResetFileRetry(converted, 1, clock)) return false;
    QFile out(gridPath);
    if (!RewriteFileRetry(out, 1, clock)) return false;

    const QByteArray bytes = converted.readAll();
    converted.close();
    const ListingGrid grid =
        readTableText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), pump);
    const std::string text = gridFileText(grid);
    const bool written =
        out.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
    out.close();
    return written;
}
