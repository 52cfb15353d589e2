/*
 * Searches the stored day files for the user's conditions and hands each matching programme to a
 * ProgrammeSaver. run() loads the list and its rules, then goes day by day and area by area:
 * readDayTable puts the previous day's rows before the day's own, matchRows tries one condition on
 * the own rows, and handleProgramme drops repeats, adds the look-back note and saves. scanAreaDay
 * must set m_area and m_matcher before matchRows, because ruleAccepts reads them. An error ends
 * one save, one area and day, or the whole run, depending on where it is caught;
 * ConfirmationUnavailable always reaches run().
 */
#include "search/PeriodicScan.h"

#include "data/Areas.h"
#include "data/CsvFile.h"
#include "data/DayFile.h"
#include "data/DayFileLines.h"
#include "data/ListingText.h"
#include "data/qNString.h"
#include "platform/CalendarAutomation.h"
#include "platform/DateTime.h"
#include "platform/SjisText.h"
#include "search/PeriodicList.h"
#include "search/PeriodicRuleFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace {

// Ten hours in whole minutes: a listing-shift programme that started this long before or
// earlier no longer counts. Whole minutes, because day fractions cannot hold 10/24 exactly.
constexpr long long kLookBackMinutes = 10 * 60;

// The two-digit code of a list entry (0 when it is not a number) and the keyword after it.
int entryCode(const std::string& entry) {
    return listingText::decimalOr(std::string_view(entry).substr(0, 2), 0);
}
// An entry of two bytes or fewer gives an empty keyword, which lookBackHits and matchRows both
// take as "matches nothing".
std::string entryKeyword(const std::string& entry) {
    return entry.size() > 2 ? entry.substr(2) : std::string();
}

std::unique_ptr<TCsvFile> makeDayFileEngine() {
    auto engine = std::make_unique<TCsvFile>();
    dayFile::setUpEngine(*engine, dayFile::Reader::Listing);
    return engine;
}

bool occurs(const std::string& text, const std::string& keyword) {
    return !keyword.empty() && PosFrom(text, keyword, 1) > 0;
}

// An unreadable start leaves startMinutes at 0, the same value startOf() stores, so both ways of
// filling a row agree.
ScanRow rowOf(const std::vector<std::string>& f) {
    using namespace dayFile;
    ScanRow row{field(f, Station), field(f, StartTime), field(f, EndTime), field(f, Title), field(f, Detail)};
    double start = 0;
    row.startReadable = readListingTime(row.start, start);
    if (row.startReadable) row.startMinutes = dt::wholeMinutes(start);
    return row;
}

// Converted once and kept in Shift-JIS, because it is appended to titles that are still Shift-JIS
// bytes.
const std::string& noteMark() {
    static const std::string mark = sjisFromUtf8(" 注)");
    return mark;
}

} // namespace

// ---------------------------------------------------------------------------

QString ScanOutcome::counts() const {
    // Every programme in found ends up as saved, failed, discarded or skipped, unless an exception
    // ended its handling. The last four parts appear only when their count is not zero.
    QString s = QStringLiteral("%1 found, %2 saved, %3 failed").arg(found).arg(saved).arg(failed);
    if (discarded) s += QStringLiteral(", %1 discarded in the confirmation window").arg(discarded);
    if (skipped) s += QStringLiteral(", %1 skipped (unreadable start)").arg(skipped);
    if (tablesFailed) s += QStringLiteral(", %1 day files unreadable").arg(tablesFailed);
    if (!ruleProblems.empty())
        s += ruleProblems.size() == 1 ? QStringLiteral(", 1 rule unusable")
                                      : QStringLiteral(", %1 rules unusable").arg(ruleProblems.size());
    return s;
}

// A missing list adds nothing here, while one that is there but unusable adds 1: two failed saves,
// an unusable list and one bad rule give 4.
int ScanOutcome::failures() const {
    return failed + (listUnusable ? 1 : 0) + static_cast<int>(ruleProblems.size());
}

QString ScanOutcome::note() const {
    QStringList parts;
    if (!listRead)
        parts << (listProblem.isEmpty() ? QStringLiteral("no periodic list")
                                        : QStringLiteral("no periodic list: ") + listProblem);
    // Both texts go in through one arg() call, so a "%2" inside the user's condition is not taken
    // for a placeholder.
    for (const RuleProblem& r : ruleProblems)
        parts << QStringLiteral("rule of 「%1」 unusable: %2").arg(r.condition, r.reason);
    // lastSaveError stays set after a retry that succeeded, so failed decides whether it is worth
    // telling.
    if (failed > 0 && !lastSaveError.isEmpty()) parts << QStringLiteral("last failure: ") + lastSaveError;
    return parts.join(QStringLiteral("; "));
}

QString ScanOutcome::summary() const {
    QString s = QStringLiteral("periodic scan: %1 days, ").arg(days) + counts();
    if (!listRead) s += QStringLiteral(", no periodic list");
    if (end == End::Cancelled) s += QStringLiteral(", cancelled");
    if (end == End::Failed) s += QStringLiteral(", ended early: ") + error;
    return s;
}

// With SearchDays 14 the span runs from today - 1 to today + 14, which is 16 days. A SearchDays of
// -2 or less gives 0, and run() then visits no day.
int ScanDays::count() const {
    const double n = last - first + 1;
    return n > 0 ? static_cast<int>(std::lround(n)) : 0;
}

ScanDays scanDaysFor(double now, int searchDays) {
    const double today = dt::dateOf(now);
    return {today - 1, today + searchDays};
}

// For a 16-day span n is 15: the first day shows 100 / 17 = 5 and the last 1600 / 17 = 94, so the
// bar never reaches 100 by itself. The guard keeps a span turned backwards from dividing by zero
// or a negative number.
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
    return dayFile::parseTime(text, out);
}

// Walks back by row position, not by station: rows of other stations also move s and can end the
// walk, though only rows of the same station can hit. For a start at 20:00, a row at 10:01 (599
// minutes before) is still looked at, and one at 10:00 (600) stops the walk.
bool lookBackHits(const DayTable& table, int r, const std::string& keywordEntry) {
    const std::string kw = entryKeyword(keywordEntry);
    long long foundStart = 0;
    if (kw.empty() || !table.startOf(r, foundStart)) return false;
    const std::string& station = table.row(r).station;
    const bool inDetail = entryCode(keywordEntry) == 98;
    // A row whose start cannot be read keeps the start before it (0 for the first row looked at).
    long long s = 0;
    auto step = [&](int p) {
        long long m = 0;
        if (p >= 0 && table.startOf(p, m)) s = m;
    };
    int p = r - 1;
    step(p);
    while (p >= 0 && foundStart - s < kLookBackMinutes) {
        // The byte test comes first, so that most rows need no more than their start read; only a
        // possible hit has its whole line split.
        if (table.mayHold(p, kw)) {
            const ScanRow& row = table.row(p);
            if (row.station == station && (occurs(row.title, kw) || (inDetail && occurs(row.detail, kw))))
                return true;
        }
        // p may become -1 here; step() then leaves s alone and the loop condition ends the walk.
        step(--p);
    }
    return false;
}

// ---------------------------------------------------------------------------

struct DayTable::Source {
    dayFile::Lines file;
    std::vector<const char*> begins; // where each line starts, in order
    // Line n of this file is row firstRow + n of the table.
    int firstRow = 0;
};

// These are defaulted here and not in the header, because destroying or moving the unique_ptrs to
// Source needs its full definition.
DayTable::DayTable() = default;
DayTable::~DayTable() = default;
DayTable::DayTable(DayTable&&) noexcept = default;
DayTable& DayTable::operator=(DayTable&&) noexcept = default;

// State 2 and source -1 mark the rows as complete, so no method tries to read their empty lines.
// The rows are moved last, since their size is needed before that.
DayTable DayTable::fromRows(std::vector<ScanRow> rows, int firstOwn) {
    DayTable t;
    t.m_firstOwn = firstOwn;
    t.m_lines.resize(rows.size());
    t.m_sourceOf.assign(rows.size(), -1);
    t.m_state.assign(rows.size(), 2);
    t.m_rows = std::move(rows);
    return t;
}

// Appends one file's lines as unread rows, keeping m_rows, m_lines, m_sourceOf and m_state equally
// long. All sources must be added before the first mayHold(), whose per-text vectors are sized
// once from the table as it then stands.
void DayTable::addSource(std::unique_ptr<Source> source) {
    const std::vector<std::string_view> lines = source->file.lines();
    // Must be taken before m_rows grows below, as size() counts m_rows.
    source->firstRow = size();
    const int index = static_cast<int>(m_sources.size());
    for (std::string_view l : lines) {
        source->begins.push_back(l.data());
        m_lines.push_back(l);
        m_sourceOf.push_back(index);
    }
    m_rows.resize(m_lines.size());
    m_state.resize(m_lines.size(), 0);
    m_sources.push_back(std::move(source));
}

// Splits the line on first use and keeps the result, even though the method is const. The caches
// and the scratch m_fields are shared without a lock, so a table belongs to one thread at a time.
// The reference stays good until the table gets more rows or is replaced.
const ScanRow& DayTable::row(int i) const {
    const size_t k = static_cast<size_t>(i);
    if (m_state[k] < 2) {
        m_fields.clear();
        dayFile::splitLine(m_lines[k], m_fields);
        m_rows[k] = rowOf(m_fields);
        m_state[k] = 2;
    }
    return m_rows[k];
}

bool DayTable::startOf(int i, long long& minutes) const {
    const size_t k = static_cast<size_t>(i);
    // States 1 and 2 both have the start already; only an untouched row needs this one field cut
    // from its line.
    if (m_state[k] == 0) {
        ScanRow& r = m_rows[k];
        r.start = dayFile::lineField(m_lines[k], dayFile::StartTime);
        double t = 0;
        r.startReadable = readListingTime(r.start, t);
        r.startMinutes = r.startReadable ? dt::wholeMinutes(t) : 0;
        m_state[k] = 1;
    }
    minutes = m_rows[k].startMinutes;
    return m_rows[k].startReadable;
}

// Answers from a table of flags per text, filled one file at a time. matchRows asks only about the
// day's own rows, so the previous day's file is searched for a text only when a look-back reaches
// it.
bool DayTable::mayHold(int i, const std::string& text) const {
    const int source = m_sourceOf[static_cast<size_t>(i)];
    if (source < 0) return true;
    auto it = std::find_if(m_holds.begin(), m_holds.end(), [&](const Holds& h) { return h.text == text; });
    if (it == m_holds.end()) {
        m_holds.push_back(
            {text, std::vector<char>(m_lines.size(), 0), std::vector<char>(m_sources.size(), 0)});
        // push_back may have moved the elements, so the iterator is taken afresh.
        it = m_holds.end() - 1;
    }
    if (!it->sourceDone[static_cast<size_t>(source)]) {
        it->sourceDone[static_cast<size_t>(source)] = 1;
        const Source& src = *m_sources[static_cast<size_t>(source)];
        const auto first = it->rows.begin() + src.firstRow;
        // When a byte search for this text would not be exact, every row of the file is flagged as
        // possible and the caller's own comparison decides.
        if (!src.file.exactFor(text)) {
            std::fill(first, first + static_cast<long>(src.begins.size()), 1);
        } else {
            const std::string_view bytes = src.file.bytes();
            std::string_view line;
            for (size_t pos = 0; dayFile::Lines::nextLineHolding(bytes, pos, text, line);) {
                // Turns a hit's line start back into a row: with firstRow 100, a hit at begins[5]
                // flags row 105. A line that is not among the table's lines has no equal start and
                // is ignored.
                const auto at = std::lower_bound(src.begins.begin(), src.begins.end(), line.data());
                if (at != src.begins.end() && *at == line.data()) first[at - src.begins.begin()] = 1;
            }
        }
    }
    return it->rows[static_cast<size_t>(i)] != 0;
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

// Defined here because the header only declares TCsvFile, and the unique_ptrs need the whole type
// to delete it.
PeriodicScan::~PeriodicScan() = default;

// Can be called again, as the outcome, the lists and m_found start afresh; m_cancel is not reset,
// so a cancel given before the call stops the scan at its first area.
const ScanOutcome& PeriodicScan::run() {
    m_outcome = ScanOutcome{};
    m_outcome.days = m_days.count();
    m_stoppedEarly = false;
    try {
        m_conditions.clear();
        m_keywords.clear();
        m_outcome.listRead = LoadPeriodicList(m_settings.periodicListPath, m_conditions, m_keywords);
        if (!m_outcome.listRead) describeListProblem();
        m_outcome.conditions = static_cast<int>(m_conditions.size());
        // Comes after the list is loaded, since rules and matchers are paired with m_conditions by
        // index.
        loadRules();
        m_found.clear();
        for (int k = 0; k < m_outcome.days && !m_stoppedEarly; ++k) {
            const double day = m_days.first + k;
            for (int area = 0; area < areas::kAreaCount; ++area) {
                if (m_cancel) {
                    m_stoppedEarly = true;
                    break;
                }
                if (m_settings.areas[static_cast<size_t>(area)]) {
                    m_view.showProgress(scanProgress(m_days, day));
                    scanAreaDay(area, day);
                }
                // Pumped for unselected areas too, so a cancel can arrive even while nothing is
                // being read.
                m_view.pump();
            }
            m_view.pump();
            // A cancel that arrives after the last area of the last day has left nothing undone,
            // so the scan still counts as Finished.
            if (m_cancel && k + 1 < m_outcome.days) m_stoppedEarly = true;
        }
    } catch (const std::exception& e) {
        m_outcome.end = ScanOutcome::End::Failed;
        m_outcome.error = QString::fromUtf8(e.what());
    } catch (...) {
        m_outcome.end = ScanOutcome::End::Failed;
        m_outcome.error = QStringLiteral("予期しないエラーが発生しました");
    }
    m_view.showProgress(0);
    // A failure outranks a cancel, so that its error text is not hidden.
    if (m_outcome.end != ScanOutcome::End::Failed && m_stoppedEarly)
        m_outcome.end = ScanOutcome::End::Cancelled;
    return m_outcome;
}

void PeriodicScan::describeListProblem() {
    const QString& path = m_settings.periodicListPath;
    QFile f(path);
    if (!f.exists()) {
        m_outcome.listProblem =
            QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(ENOENT)));
        return;
    }
    // There, but of no use: the user's conditions were not searched.
    m_outcome.listUnusable = true;
    if (!f.open(QIODevice::ReadOnly))
        m_outcome.listProblem = QStringLiteral("%1: %2").arg(path, f.errorString());
    else
        m_outcome.listProblem = QStringLiteral("%1: not a periodic list (its first line is not \"%2\")")
                                    .arg(path, QLatin1String(kPeriodicListSignature));
}

void PeriodicScan::readDayFile(TCsvFile& engine, const QString& path, DayTable& table) {
    if (dayFile::hasSchema(path)) {
        // The fields come from the schema file: the engine reads the rows whole.
        engine.Close();
        engine.LoadFromFile(path);
        const int count = engine.RecordCount();
        // With a schema the rows are stored complete, with no source line; mayHold() then answers
        // true for them and the real comparison does the work.
        for (int r = 0; r < count; ++r) {
            table.m_rows.push_back(rowOf(engine.GetRecord(r)));
            table.m_lines.emplace_back();
            table.m_sourceOf.push_back(-1);
            table.m_state.push_back(2);
        }
        engine.Close();
        return;
    }
    auto source = std::make_unique<DayTable::Source>();
    if (!source->file.load(path))
        throw std::runtime_error("cannot read " + QFile::encodeName(path).toStdString());
    // Only the pointer moves, not the Lines object, so the views taken from it stay valid.
    table.addSource(std::move(source));
}

DayTable PeriodicScan::readDayTable(int area, double day) {
    DayTable table;
    // The previous day lets a look-back cross midnight: a programme at 02:00 reaches back to just
    // after 16:00 the day before.
    const QString previous = areas::dayFile(m_settings.dataPath, area, day - 1);
    if (QFileInfo::exists(previous)) {
        try {
            readDayFile(*m_csvFile1, previous, table);
        } catch (const std::exception&) {
            // An unreadable previous day only shortens the look-back.
            table = DayTable();
        }
    }
    // Taken between the two reads: 100 rows from the previous day make row 100 the first own one,
    // and no previous file gives 0.
    table.m_firstOwn = table.size();
    readDayFile(*m_csvFile2, areas::dayFile(m_settings.dataPath, area, day), table);
    return table;
}

void PeriodicScan::scanAreaDay(int area, double day) {
    // A day without a file is normal and counts neither as read nor as failed.
    if (!QFileInfo::exists(areas::dayFile(m_settings.dataPath, area, day))) return;
    try {
        const DayTable table = readDayTable(area, day);
        // Counted before matching, so an area and day whose matching fails later is in both
        // tablesRead and tablesFailed.
        ++m_outcome.tablesRead;
        m_area = area;
        for (size_t i = 0; i < m_conditions.size(); ++i) {
            const std::string& entry = m_conditions[i];
            if (m_cancel) {
                m_stoppedEarly = true;
                break;
            }
            m_matcher = &m_matchers[i];
            if (m_matcher->hasRule() && !m_matcher->active()) continue; // switched off
            const std::string keyword = entryKeyword(entry);
            m_view.showLabel(scanLabel(area, day, keyword));
            matchRows(table, keyword, entryCode(entry));
        }
    } catch (const ConfirmationUnavailable&) {
        throw; // not the day file's fault: the whole scan ends
    } catch (...) {
        // A damaged day file ends the work on this area and day only.
        ++m_outcome.tablesFailed;
    }
}

// The keyword is trimmed and put through ToUniCase, while the row's text is compared as stored.
// Code 1 also searches the detail; any other code searches the title alone. The rule is asked
// last, only for rows where the keyword occurs.
void PeriodicScan::matchRows(const DayTable& table, const std::string& keyword, int code) {
    const std::string test = ToUniCase(TrimBlanks(keyword));
    if (test.empty()) return; // an empty keyword never occurs
    for (int r = table.firstOwn(); r < table.size(); ++r) {
        // Rows whose bytes cannot hold the keyword are passed over without being read.
        if (!table.mayHold(r, test)) continue;
        const ScanRow& row = table.row(r);
        if ((occurs(row.title, test) || (code == 1 && occurs(row.detail, test))) && ruleAccepts(table, r))
            handleProgramme(table, r);
        m_view.pump();
    }
    // Rows passed over above skip the pump in the loop, so this one gives the window a turn for
    // each condition even when no row qualifies.
    m_view.pump();
}

void PeriodicScan::loadRules() {
    const ConditionRules rules = LoadConditionRules(m_settings.periodicListPath, m_conditions);
    // The store is filled completely before any matcher takes a pointer into it, because a growing
    // vector would move the rules. Conditions without a rule get a plain filler to keep the
    // indexes equal, but their matcher is given nullptr.
    m_ruleStore.clear();
    for (const auto& rule : rules)
        m_ruleStore.push_back(rule.value_or(PeriodicRule{}));
    m_matchers.clear();
    for (size_t i = 0; i < m_conditions.size(); ++i) {
        m_matchers.emplace_back(m_conditions[i], rules[i] ? &m_ruleStore[i] : nullptr);
        const QString why = m_matchers.back().unusableBecause();
        if (why.isEmpty()) continue;
        m_outcome.ruleProblems.push_back({sjisToQString(m_conditions[i]), why});
    }
}

bool PeriodicScan::ruleAccepts(const DayTable& table, int r) const {
    if (!m_matcher || !m_matcher->hasRule()) return true;
    const ScanRow& row = table.row(r);
    return m_matcher->ruleAccepts(RuleRow{m_area, row.station, row.start, row.end, row.title, row.detail});
}

void PeriodicScan::handleProgramme(const DayTable& table, int r) {
    const ScanRow& row = table.row(r);
    // Station and start together identify a programme, so a second condition, or another area's
    // file, that matches it again is dropped. The key is entered before saving: a programme whose
    // save was given up is not tried again in this run.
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
    // Only the first keyword that hits is noted: title "A" with entry keyword "B" becomes "A 注)B".
    for (const std::string& entry : m_keywords) {
        if (lookBackHits(table, r, entry)) {
            p.Title += noteMark() + entryKeyword(entry);
            ++m_outcome.noted;
            break;
        }
    }
    saveWithRetry(p);
}

// Leaves the loop only by a save that returns, by giving up, or by ConfirmationUnavailable.
void PeriodicScan::saveWithRetry(const TPlumorale& programme) {
    for (;;) {
        QString message;
        try {
            m_saver.save(programme);
            // Exactly one counter goes up; the question must follow directly on save(), since it
            // concerns the last save.
            ++(m_saver.lastSaveDiscarded() ? m_outcome.discarded : m_outcome.saved);
            return;
        } catch (const ConfirmationUnavailable&) {
            // No programme can be saved while no one can confirm it: the scan ends here, once.
            throw;
        } catch (const std::exception& e) {
            message = QString::fromUtf8(e.what());
        } catch (...) {
            message = QStringLiteral("予期しないエラーが発生しました");
        }
        m_outcome.lastSaveError = message;
        // An unattended scan gives up after one attempt and never calls retry(), which would wait
        // for an answer.
        if (!m_settings.interactive || !m_saver.retry(message)) {
            ++m_outcome.failed;
            return;
        }
    }
}
