#include "search/PeriodicScan.h"

#include "data/Areas.h"
#include "data/CsvFile.h"
#include "data/qNString.h"
#include "download/ListingText.h"
#include "platform/DateTime.h"
#include "platform/SjisText.h"
#include "search/PeriodicList.h"

#include <QFileInfo>
#include <cmath>
#include <exception>

namespace {

// Ten hours in whole minutes: a listing-shift programme that started this long before or
// earlier no longer counts. Whole minutes, because day fractions cannot hold 10/24 exactly.
constexpr long long kLookBackMinutes = 10 * 60;

std::unique_ptr<TCsvFile> makeDayFileEngine() {
    auto engine = std::make_unique<TCsvFile>();
    engine->setSeparator(",");
    engine->setDelimiter("\"");
    engine->setCSVFlags({coDelimi, coDelStr, coLTrim, coRTrim, coAutoLoad, coStrData, co24Time, coYYYYDate});
    return engine;
}

// The two-digit code of a list entry (0 when it is not a number) and the keyword after it.
int entryCode(const std::string& entry) {
    return listingText::decimalOr(std::string_view(entry).substr(0, 2), 0);
}
std::string entryKeyword(const std::string& entry) {
    return entry.size() > 2 ? entry.substr(2) : std::string();
}

bool occurs(const std::string& text, const std::string& keyword) {
    return !keyword.empty() && PosFrom(text, keyword, 1) > 0;
}

void appendRows(TCsvFile& engine, std::vector<ScanRow>& rows) {
    const int count = engine.RecordCount();
    rows.reserve(rows.size() + static_cast<size_t>(count));
    for (int r = 0; r < count; ++r) {
        const std::vector<std::string>& f = engine.GetRecord(r);
        auto field = [&](size_t k) { return k < f.size() ? f[k] : std::string(); };
        ScanRow row{field(0), field(1), field(2), field(3), field(4)};
        double start = 0;
        row.startReadable = readListingTime(row.start, start);
        if (row.startReadable) row.startMinutes = dt::wholeMinutes(start);
        rows.push_back(std::move(row));
    }
}

const std::string& noteMark() {
    static const std::string mark = sjisFromUtf8(" 注)");
    return mark;
}

} // namespace

// ---------------------------------------------------------------------------

QString ScanOutcome::summary() const {
    QString s = QStringLiteral("periodic scan: %1 days, %2 found, %3 saved, %4 failed")
                    .arg(days)
                    .arg(found)
                    .arg(saved)
                    .arg(failed);
    if (skipped) s += QStringLiteral(", %1 skipped (unreadable start)").arg(skipped);
    if (tablesFailed) s += QStringLiteral(", %1 day files unreadable").arg(tablesFailed);
    if (!listRead) s += QStringLiteral(", no periodic list");
    if (end == End::Cancelled) s += QStringLiteral(", cancelled");
    if (end == End::Failed) s += QStringLiteral(", ended early: ") + error;
    return s;
}

int ScanDays::count() const {
    const double n = last - first + 1;
    return n > 0 ? static_cast<int>(std::lround(n)) : 0;
}

ScanDays scanDaysFor(double now, int searchDays) {
    const double today = dt::dateOf(now);
    return {today - 1, today + searchDays};
}

int scanProgress(const ScanDays& days, double day) {
    const long long k = std::llround(day - days.first);
    const long long n = std::llround(days.last - days.first);
    if (n + 2 <= 0) return 0;
    return static_cast<int>((k + 1) * 100 / (n + 2));
}

QString scanLabel(int area, double day, const std::string& keyword) {
    const dt::Parts p = dt::decode(day);
    return areas::areaName(area) +
           QStringLiteral("  %1月%2日「")
               .arg(p.month, 2, 10, QLatin1Char('0'))
               .arg(p.day, 2, 10, QLatin1Char('0')) +
           sjisToQString(keyword) + QStringLiteral("」を検索中...");
}

bool readListingTime(const std::string& text, double& out) {
    return dt::parseYmdHn(text, out);
}

bool lookBackHits(const DayTable& table, int r, const std::string& keywordEntry) {
    const std::string kw = entryKeyword(keywordEntry);
    const ScanRow& found = table.rows[static_cast<size_t>(r)];
    if (kw.empty() || !found.startReadable) return false;
    const bool inDetail = entryCode(keywordEntry) == 98;
    auto startOf = [&](int p, long long previous) {
        const ScanRow& row = table.rows[static_cast<size_t>(p)];
        return row.startReadable ? row.startMinutes : previous;
    };
    int p = r - 1;
    long long s = p >= 0 ? startOf(p, 0) : 0;
    while (p >= 0 && found.startMinutes - s < kLookBackMinutes) {
        const ScanRow& row = table.rows[static_cast<size_t>(p)];
        if (row.station == found.station && (occurs(row.title, kw) || (inDetail && occurs(row.detail, kw))))
            return true;
        --p;
        if (p >= 0) s = startOf(p, s);
    }
    return false;
}

ScanSettings ScanSettings::from(const TTVGuide& g, double now, bool interactive, const QString& listPath) {
    ScanSettings s;
    s.dataPath = g.DataPath;
    s.areas = g.TVArea;
    s.searchDays = g.SearchDays;
    s.now = now;
    s.interactive = interactive;
    s.periodicListPath = listPath;
    return s;
}

// ---------------------------------------------------------------------------

PeriodicScan::PeriodicScan(ScanSettings settings, ScanView& view, ProgrammeSaver& saver)
    : m_settings(std::move(settings)), m_view(view), m_saver(saver),
      m_days(scanDaysFor(m_settings.now, m_settings.searchDays)), m_csvFile1(makeDayFileEngine()),
      m_csvFile2(makeDayFileEngine()) {}

PeriodicScan::~PeriodicScan() = default;

const ScanOutcome& PeriodicScan::run() {
    m_outcome = ScanOutcome{};
    m_outcome.days = m_days.count();
    bool stoppedEarly = false;
    try {
        m_conditions.clear();
        m_keywords.clear();
        m_outcome.listRead = LoadPeriodicList(m_settings.periodicListPath, m_conditions, m_keywords);
        m_outcome.conditions = static_cast<int>(m_conditions.size());
        m_found.clear();
        for (int k = 0; k < m_outcome.days && !stoppedEarly; ++k) {
            const double day = m_days.first + k;
            for (int area = 0; area < areas::kAreaCount; ++area) {
                if (m_cancel) {
                    stoppedEarly = true;
                    break;
                }
                if (m_settings.areas[static_cast<size_t>(area)]) {
                    m_view.showProgress(scanProgress(m_days, day));
                    scanAreaDay(area, day);
                }
                m_view.pump();
            }
            m_view.pump();
            if (m_cancel && k + 1 < m_outcome.days) stoppedEarly = true;
        }
    } catch (const std::exception& e) {
        m_outcome.end = ScanOutcome::End::Failed;
        m_outcome.error = QString::fromUtf8(e.what());
    }
    m_view.showProgress(0);
    if (m_outcome.end != ScanOutcome::End::Failed && stoppedEarly)
        m_outcome.end = ScanOutcome::End::Cancelled;
    return m_outcome;
}

DayTable PeriodicScan::readDayTable(int area, double day) {
    DayTable table;
    m_csvFile1->Close();
    const QString previous = areas::dayFile(m_settings.dataPath, area, day - 1);
    if (QFileInfo::exists(previous)) {
        try {
            m_csvFile1->LoadFromFile(previous);
            appendRows(*m_csvFile1, table.rows);
        } catch (const std::exception&) {
            // An unreadable previous day only shortens the look-back.
            table.rows.clear();
        }
        m_csvFile1->Close();
    }
    table.firstOwn = static_cast<int>(table.rows.size());
    m_csvFile2->Close();
    m_csvFile2->LoadFromFile(areas::dayFile(m_settings.dataPath, area, day));
    appendRows(*m_csvFile2, table.rows);
    m_csvFile2->Close();
    return table;
}

void PeriodicScan::scanAreaDay(int area, double day) {
    if (!QFileInfo::exists(areas::dayFile(m_settings.dataPath, area, day))) return;
    try {
        const DayTable table = readDayTable(area, day);
        ++m_outcome.tablesRead;
        for (const std::string& entry : m_conditions) {
            if (m_cancel) break;
            const std::string keyword = entryKeyword(entry);
            m_view.showLabel(scanLabel(area, day, keyword));
            matchRows(table, keyword, entryCode(entry));
        }
    } catch (const std::exception&) {
        // A damaged day file ends the work on this area and day only.
        ++m_outcome.tablesFailed;
    }
}

void PeriodicScan::matchRows(const DayTable& table, const std::string& keyword, int code) {
    const std::string test = ToUniCase(TrimBlanks(keyword));
    const int count = static_cast<int>(table.rows.size());
    for (int r = table.firstOwn; r < count; ++r) {
        const ScanRow& row = table.rows[static_cast<size_t>(r)];
        if (occurs(row.title, test) || (code == 1 && occurs(row.detail, test))) handleProgramme(table, r);
        m_view.pump();
    }
}

void PeriodicScan::handleProgramme(const DayTable& table, int r) {
    const ScanRow& row = table.rows[static_cast<size_t>(r)];
    if (!m_found.insert(TrimBlanks(row.station) + TrimBlanks(row.start)).second) return;
    ++m_outcome.found;
    TPlumorale p{row.station, 0, 0, row.title, row.detail};
    // A programme without a readable start has no place in a calendar; one without a
    // readable end is saved as ending at its start.
    if (!readListingTime(row.start, p.StartTime)) {
        ++m_outcome.skipped;
        return;
    }
    if (!readListingTime(row.end, p.EndTime)) p.EndTime = p.StartTime;
    for (const std::string& entry : m_keywords) {
        if (lookBackHits(table, r, entry)) {
            p.Title += noteMark() + entryKeyword(entry);
            ++m_outcome.noted;
            break;
        }
    }
    saveWithRetry(p);
}

void PeriodicScan::saveWithRetry(const TPlumorale& programme) {
    for (;;) {
        QString message;
        try {
            m_saver.save(programme);
            ++m_outcome.saved;
            return;
        } catch (const std::exception& e) {
            message = QString::fromUtf8(e.what());
        } catch (...) {
            message = QStringLiteral("予期しないエラーが発生しました");
        }
        m_outcome.lastSaveError = message;
        if (!m_settings.interactive || !m_saver.retry(message)) {
            ++m_outcome.failed;
            return;
        }
    }
}
