// The download run without its window: the fetch pass, the reading and
// analysis passes, the per-request time limit, the cancel flag and the
// worker-thread sort of a day file.
//
// Files are built where a killed run cannot leave them half done: a page is
// received into "<page>.part" and renamed over the page file when its transfer
// has ended; a day file is built and analysed in memory (the reading pass's
// lines go to the analysis without a file, and its four steps work on the
// text), then written once to "<day file>.part", synced and renamed into place
// only when it is finished. A day file at its own name is therefore always
// complete and sorted.
//
// Unless told to use one thread, the area-days are read and analysed on a pool of
// threads (one per core the run may use), their syncs on threads of their own; the
// interface thread walks them in the passes' order, shows each step, renames each
// finished day file into place and decides what a cancel leaves.
#pragma once

#include "download/DownloadSpan.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>
#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Clock;
class DayAnalysis;
class THttpCli;
class TTVGuide;

// The settings the run reads.
struct DownloadSettings {
    QString DataPath;
    QString URL;
    QString Proxy;
    int ProxyPort = 80;
    bool FileSkip = true;
    bool NoDLL = false;
    int TimeOut = 60;
    int DLLWeeks = 2;
    std::array<bool, 48> TVArea{};
    int ListingSource = 0; // TTVGuide::kSourceSite, kSourceXmltv
    QString XmltvSource;
    int XmltvArea = 12;
    // Threads that read and analyse area-days: 0 takes one per core the run may use,
    // 1 does all of it on the interface thread (with the worker-thread sort); n > 1 takes n.
    int Workers = 0;

    static DownloadSettings fromGuide(const TTVGuide& guide);
};

// What the fetch and reading passes did, for the summary of an unattended run.
struct DownloadTally {
    int fetched = 0;  // pages received whole and stored
    int failed = 0;   // refused, broken off, aborted or too short to be a page
    int skipped = 0;  // kept as stored because of FileSkip
    int dayFiles = 0; // day files written
};

// What the run shows; the window implements it, tests record it.
class DownloadView {
public:
    virtual ~DownloadView() = default;
    virtual void showProgress(int percent) = 0;
    virtual void showLabel(const QString& text) = 0;
    virtual void showStatus(const QString& text) = 0;
    virtual void showStatusHint(const QString& text) = 0;
    virtual void showCaption(const QString& text) = 0;
};

// Sorts one day built in memory (DayAnalysis) by two 1-based keys on its own
// thread; the interface thread leaves the day alone until the thread has ended.
// Its completion notice is QThread::finished, delivered to the interface thread.
class TDLLThreadSub : public QThread {
    Q_OBJECT
public:
    TDLLThreadSub(int key1, int key2, DayAnalysis* day, QObject* parent = nullptr);
    bool succeeded() const { return m_ok; }

protected:
    void run() override;

private:
    int m_key1;
    int m_key2;
    DayAnalysis* m_day;
    bool m_ok = false;
};

class DownloadRun : public QObject {
    Q_OBJECT
public:
    // The page texts of the status line.
    static QString loadingText();                               // "Loading"
    static QString receivedText(qint64 bytes);                  // "Received %d bytes"
    static QString failedText(int code, const QString& reason); // "Failed : 404 Not Found"
    static QString finishedCaption();                           // "ダウンロード終了..."
    static constexpr qint64 kMinPageBytes = 66;
    static constexpr int kKeepLines = 200;

    DownloadRun(const DownloadSettings& settings, const DaySpan& span, Clock& clock, DownloadView& view,
                THttpCli& http, QObject* parent = nullptr);
    ~DownloadRun() override;

    // Fetch pass unless NoDLL, then, unless cancelled, the reading and analysis
    // passes. Errors other than a refused page propagate after the unfinished
    // files of the run have been removed.
    void Run();
    void FetchPass();
    void ReadAndAnalysePasses();

    // The cancel flag: every loop stops at its next check.
    void Cancel() { m_cancel = true; }
    // The cancel button and the time limit also end a pending request at once.
    void CancelAndAbort();
    bool cancelled() const { return m_cancel; }
    // The time limit set the cancel flag; the address whose request it ended.
    bool timedOut() const { return m_timedOut; }
    const QString& timedOutAddress() const { return m_timedOutAddress; }
    const DownloadTally& tally() const { return m_tally; }
    // Whether a day file was written, replaced or removed: what the main window shows has changed.
    bool dayFilesChanged() const { return m_dayFilesChanged; }
    bool sortRunning() const { return m_sortRunning; }

    // Where a page or a finished day file is written before it is renamed into place.
    static QString partPath(const QString& path);
    // Lines the CSV engine loads from a day file; 0 when it does not exist or cannot be read.
    static int dayFileLineCount(const QString& dayPath);
    // The reading and analysis threads a run with these settings uses (Workers 1: none besides the sort).
    static int workerCount(const DownloadSettings& settings);

signals:
    // A worker-thread sort of that file has just started (the run now waits for it).
    void sortStarted(const QString& path);

private:
    void XmltvPass();
    // next: the address the fetch pass asks for after this one (empty: none).
    void DownloadPage(const QString& address, const QString& pagePath, const QString& next);
    // The address of the first page after (area, day, band) that the fetch pass will ask for.
    QString nextFetchAddress(int area, double day, int band) const;
    bool fileSkipKeeps(const QString& page) const;
    void Timer1Timer();
    void readDay(int area, double day);
    void analyseDay(int area, double day);
    void sortOnWorker(DayAnalysis& day, const QString& dayPath, int key1, int key2);
    void abandonDay(const QString& dayPath);
    void readAndAnalyseInPool(int workers);
    void dispatchPoolWork();
    void advancePoolCursor();
    void poolTaskDone(int index, bool analysis, std::shared_ptr<const std::string> text, bool rebuilt,
                      std::exception_ptr error);
    void cancelPoolWork();
    // From any thread: apply runs on the interface thread, in the order the notices came.
    void notifyPool(std::function<void()> apply);
    void takePoolNotices();
    // On a sync thread: syncs and closes a pooled day's part file, then reports to the interface thread.
    void syncPoolDay(int index, int fd, const QString& path, const std::atomic<bool>* stop);

    // One area-day of the pooled passes.
    struct PoolDay {
        int area = 0;
        int dayIndex = 0;
        double day = 0;
        QString path;
        enum class State {
            Waiting,
            Reading,
            Read,
            Analysing,
            Syncing,
            Analysed,
            Done
        } state = State::Waiting;
        bool rebuilt = false;                   // read with a listing: its day file is being replaced
        std::shared_ptr<const std::string> raw; // its lines from the reading pass, while rebuilt
        int held = -1;                          // the day file its part replaces, open until renamed
    };
    std::vector<PoolDay> m_pool;    // every selected area-day in the order of the passes
    size_t m_cursor = 0;            // the day the display and the renames have reached
    bool m_cursorAnalysing = false; // ...in its area's analysis pass (else in the reading pass)
    int m_inFlight = 0;
    int m_syncing = 0; // part files written whose sync has not reported
    int m_poolWorkers = 1;
    std::exception_ptr m_poolError;
    std::atomic<bool> m_poolStop{false};
    class QThreadPool* m_threads = nullptr;
    class QThreadPool* m_syncers = nullptr;
    std::vector<int> m_replaced; // replaced day files still open, to be closed off this thread
    std::mutex m_noticeLock;
    std::vector<std::function<void()>> m_notices; // from the threads, not yet taken
    void storeDayText(const std::string& text, const QString& dayPath);
    static void writeDayPart(const std::string& text, const QString& dayPath);
    // The two halves of writeDayPart: the part file written whole and left open, then
    // synced and closed (the wait on the disk, which the pool leaves to threads of its own).
    static int writeDayPartUnsynced(const std::string& text, const QString& dayPath);
    static void syncDayPart(int fd, const QString& dayPath);
    static void renameDayPart(const QString& dayPath);
    void showPoolStep();
    void pump();
    void finePump();
    bool dayWithinSpan(double day) const;

    DownloadSettings m_settings;
    DaySpan m_span;
    Clock& m_clock;
    DownloadView& m_view;
    THttpCli& m_http;
    QTimer m_timer1{this}; // a child, so that tests can find the time limit of a request
    bool m_cancel = false;
    bool m_timedOut = false;
    QString m_timedOutAddress;
    DownloadTally m_tally;
    bool m_dayFilesChanged = false;
    bool m_sortRunning = false;
    qint64 m_lastPumpMs = 0;
    unsigned m_fineCalls = 0;
    std::function<void()> m_finePump;
    std::vector<QString> m_building;        // day files of this area being built or awaiting analysis
    std::map<QString, std::string> m_texts; // their lines, by day file path, until they are stored
};
