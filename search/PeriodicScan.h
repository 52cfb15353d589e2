// The periodic programme scan as plain logic: the listing days from yesterday to
// today + SearchDays, the day table of every selected area (the previous day's
// file, then the day's own), every condition in order, each programme handed on
// once, and the note for a programme that follows a live broadcast that may run over.
#pragma once

#include "search/PeriodicRule.h"
#include "settings/UnitTVG.h"

#include <QString>
#include <array>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class TCsvFile;

// What the scan hands on and how its window shows progress.
class ScanView {
public:
    virtual ~ScanView() = default;
    virtual void showProgress(int percent) = 0;
    virtual void showLabel(const QString& text) = 0;
    // Lets the user interface process its pending events (a cancel may arrive here).
    virtual void pump() = 0;
};

class ProgrammeSaver {
public:
    virtual ~ProgrammeSaver() = default;
    // Saves one programme; a failure is thrown (std::exception) with a readable text.
    virtual void save(const TPlumorale& programme) = 0;
    // The retry box of an interactive scan: true to save the same programme again.
    virtual bool retry(const QString& message) = 0;
    // Whether the last save ended with the user discarding it in the confirmation window:
    // neither saved nor failed.
    virtual bool lastSaveDiscarded() const { return false; }
};

// How a scan went, for the window's caller and the unattended summary line.
struct ScanOutcome {
    enum class End {
        Finished,  // every day and area was gone through
        Cancelled, // the cancel flag stopped it (cancel button, closing the window)
        Failed,    // an unexpected error ended it early (error holds its text)
    };
    End end = End::Finished;
    bool listRead = false; // the periodic list file was read (false: missing or without the signature)
    // Not read: the file and why ("<path>: No such file or directory", "<path>: not a periodic list ...").
    QString listProblem;
    bool listUnusable = false; // the file is there but could not be read or is no periodic list
    int conditions = 0;
    int days = 0;          // listing days of the span
    int tablesRead = 0;    // area-days whose day file was read
    int tablesFailed = 0;  // area-days whose work an error ended (ignored, as the scan goes on)
    int found = 0;         // distinct programmes matched
    int noted = 0;         // of these, how many got the listing-shift note
    int saved = 0;         // saves that succeeded
    int failed = 0;        // saves given up: ignored unattended, cancelled in the retry box
    int discarded = 0;     // saves the user discarded (閉じる) in the confirmation window
    int skipped = 0;       // matched rows whose StartTime cannot be read: not saved
    QString error;         // End::Failed: the error that ended the scan
    QString lastSaveError; // the text of the last failed save
    // Rules switched on that cannot be used (a regex that does not compile): their conditions
    // find nothing. Each with the condition's line ("00ニュース") and the reason.
    struct RuleProblem {
        QString condition, reason;
    };
    std::vector<RuleProblem> ruleProblems;
    // What the scan did: "12 found, 11 saved, 1 failed" (then skipped rows and unreadable
    // day files when there were any).
    QString counts() const;
    // One line for a log: "periodic scan: 16 days, 12 found, 12 saved, 0 failed", with
    // the reason when it ended early.
    QString summary() const;
    // What a finished scan's line says besides its counts: the periodic list that was not read,
    // the rules that cannot be used, the reason of the last failed save; empty when there is
    // nothing to say.
    QString note() const;
    // What the run counts as failed: the saves given up, a periodic list that is there but
    // cannot be used, and the rules that cannot be used.
    int failures() const;
};

// The listing days of a scan.
struct ScanDays {
    double first = 0; // yesterday, at 00:00
    double last = 0;  // today + SearchDays
    int count() const;
};
ScanDays scanDaysFor(double now, int searchDays);
// trunc((day + 1 - first) / (last - first + 2) * 100), computed in whole days.
int scanProgress(const ScanDays& days, double day);
// "東京  05月10日「ニュース」を検索中..."; keyword as the condition holds it (Shift-JIS).
QString scanLabel(int area, double day, const std::string& keyword);

// One row of the day table: the fields as the engine reads them, and the start in
// whole minutes since the epoch (readable = false when StartTime is not "yyyy/mm/dd hh:nn").
struct ScanRow {
    std::string station, start, end, title, detail;
    long long startMinutes = 0;
    bool startReadable = false;
};

// The previous day's rows followed by the day's own; rows [0, firstOwn()) are the previous
// day's. Read from the files, a row's fields are split only when the scan first needs them:
// its start for the look-back, the whole row when its line may hold a keyword's bytes.
class DayTable {
public:
    DayTable();
    ~DayTable();
    DayTable(DayTable&&) noexcept;
    DayTable& operator=(DayTable&&) noexcept;
    // A table of rows given whole.
    static DayTable fromRows(std::vector<ScanRow> rows, int firstOwn);

    int size() const { return static_cast<int>(m_rows.size()); }
    int firstOwn() const { return m_firstOwn; }
    const ScanRow& row(int i) const;
    // The start of row i in whole minutes; false when it cannot be read.
    bool startOf(int i, long long& minutes) const;
    // Whether the line of row i may hold text: false only where its bytes show it cannot.
    bool mayHold(int i, const std::string& text) const;

private:
    friend class PeriodicScan;
    struct Source;
    void addSource(std::unique_ptr<Source> source);

    std::vector<std::unique_ptr<Source>> m_sources; // the files' bytes the lines point into
    std::vector<std::string_view> m_lines;          // empty for rows given whole
    std::vector<int> m_sourceOf;
    int m_firstOwn = 0;
    mutable std::vector<ScanRow> m_rows;
    mutable std::vector<char> m_state; // 0 nothing read, 1 start read, 2 row read
    mutable std::vector<std::string> m_fields;
    // Per text asked for: the rows whose line holds its bytes, worked out one file at a time.
    struct Holds {
        std::string text;
        std::vector<char> rows;
        std::vector<char> sourceDone;
    };
    mutable std::vector<Holds> m_holds;
};

// Whether an entry of the keyword list (code n + keyword kw) hits for the programme
// in row r: a row before it on the same station, whose start lies less than ten
// hours (600 whole minutes) before r's, holds kw in its title, or with n = 98 in
// its detail. The walk back stops at the first row that starts ten hours or more
// before r; a row whose start cannot be read keeps the previous row's start.
bool lookBackHits(const DayTable& table, int r, const std::string& keywordEntry);

// A day-file line's start or end read as the day file reads it (dayFile::parseTime);
// false when it cannot be.
bool readListingTime(const std::string& text, double& out);

struct ScanSettings {
    QString dataPath;
    std::array<bool, 48> areas{};
    int searchDays = 14;
    double now = 0;
    bool interactive = false;
    QString periodicListPath;

    static ScanSettings from(const TTVGuide& g, double now, bool interactive, const QString& listPath);
};

class PeriodicScan {
public:
    PeriodicScan(ScanSettings settings, ScanView& view, ProgrammeSaver& saver);
    ~PeriodicScan();
    PeriodicScan(const PeriodicScan&) = delete;
    PeriodicScan& operator=(const PeriodicScan&) = delete;

    // Runs the whole scan once; an unexpected error ends it early and is kept in the outcome.
    const ScanOutcome& run();
    // Looked at before each day, each area and each condition: the rows of the day
    // table are matched against the current condition before the scan stops.
    void cancel() { m_cancel = true; }
    bool cancelled() const { return m_cancel; }
    const ScanOutcome& outcome() const { return m_outcome; }
    const ScanDays& days() const { return m_days; }

    // Builds the day table of an area and day from the two day files (exposed for tests
    // and the benchmark). Throws when the day's own file cannot be read.
    DayTable readDayTable(int area, double day);

private:
    void describeListProblem();
    void readDayFile(TCsvFile& engine, const QString& path, DayTable& table);
    void scanAreaDay(int area, double day);
    void matchRows(const DayTable& table, const std::string& keyword, int code);
    void loadRules();
    bool ruleAccepts(const DayTable& table, int r) const;
    void handleProgramme(const DayTable& table, int r);
    void saveWithRetry(const TPlumorale& programme);

    ScanSettings m_settings;
    ScanView& m_view;
    ProgrammeSaver& m_saver;
    ScanDays m_days;
    ScanOutcome m_outcome;
    bool m_cancel = false;
    bool m_stoppedEarly = false; // the cancel left work undone
    std::vector<std::string> m_conditions;
    std::vector<std::string> m_keywords;
    std::vector<PeriodicRule> m_ruleStore;       // the rules the matchers point into
    std::vector<ConditionMatcher> m_matchers;    // one per condition
    const ConditionMatcher* m_matcher = nullptr; // the condition being matched
    int m_area = -1;                             // the area whose day table is matched
    std::unordered_set<std::string> m_found;
    std::unique_ptr<TCsvFile> m_csvFile1;
    std::unique_ptr<TCsvFile> m_csvFile2;
};
