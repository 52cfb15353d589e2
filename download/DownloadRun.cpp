#include "download/DownloadRun.h"

#include "data/Areas.h"
#include "data/CsvFile.h"
#include "data/DayFile.h"
#include "download/ListingConvert.h"
#include "download/TableReader.h"
#include "download/XmltvImport.h"
#include "platform/DateTime.h"
#include "platform/EventPump.h"
#include "platform/HttpCli.h"
#include "settings/UnitTVG.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sched.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace {

const QString& userAgent() {
    static const QString s = QStringLiteral("Mozilla/3.0 (compatible)");
    return s;
}
const QString& acceptedTypes() {
    static const QString s = QStringLiteral("image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
    return s;
}

// The text of an error that ends the run. It travels as a C string (what()), which ends at the
// first NUL: a NUL in a path is written as \0, so the message shows the path whole.
std::runtime_error runError(const QString& message) {
    QByteArray text = message.toUtf8();
    text.replace('\0', "\\0");
    return std::runtime_error(text.toStdString());
}

QString systemReason(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// rename(2) replaces the target in one step, which QFile::rename does not.
bool replaceFile(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

long long dayNumber(double t) {
    return std::llround(dt::dateOf(t));
}

// Thrown out of a pooled task's steps when the run stops.
struct PoolStopped {};

// Areas the pool reads ahead of the one the display has reached: enough to keep
// every worker busy across an area's end, few enough that memory stays flat.
constexpr int kAreasAhead = 2;

// Syncs that may wait for the disk at once, at the least.
constexpr int kSyncThreads = 4;

// The fine-grained steps of the reader and the conversion (every line) only
// need the window to react promptly, not an event round per line.
constexpr qint64 kFinePumpMs = 15;

} // namespace

// ---- settings ----

DownloadSettings DownloadSettings::fromGuide(const TTVGuide& g) {
    DownloadSettings s;
    s.DataPath = g.DataPath;
    s.URL = g.URL;
    s.Proxy = g.Proxy;
    s.ProxyPort = g.ProxyPort;
    s.FileSkip = g.FileSkip;
    s.NoDLL = g.NoDLL;
    s.TimeOut = g.TimeOut;
    s.DLLWeeks = g.DLLWeeks;
    s.TVArea = g.TVArea;
    s.ListingSource = g.ListingSource;
    s.XmltvSource = g.XmltvSource;
    s.XmltvArea = g.XmltvArea;
    return s;
}

// ---- sort thread ----

TDLLThreadSub::TDLLThreadSub(int key1, int key2, DayAnalysis* day, QObject* parent)
    : QThread(parent), m_key1(key1), m_key2(key2), m_day(day) {}

void TDLLThreadSub::run() {
    m_ok = m_day->sort(m_key1, m_key2);
}

// ---- run ----

QString DownloadRun::loadingText() {
    return QStringLiteral("Loading");
}
QString DownloadRun::receivedText(qint64 bytes) {
    return QStringLiteral("Received %1 bytes").arg(bytes);
}
QString DownloadRun::failedText(int code, const QString& reason) {
    return QStringLiteral("Failed : ") + QString::number(code) + QLatin1Char(' ') + reason;
}
QString DownloadRun::finishedCaption() {
    return QStringLiteral("ダウンロード終了...");
}

QString DownloadRun::partPath(const QString& path) {
    return path + QStringLiteral(".part");
}

int DownloadRun::dayFileLineCount(const QString& dayPath) {
    if (!QFileInfo::exists(dayPath)) return 0;
    try {
        TCsvFile csv;
        dayFile::setUpEngine(csv, dayFile::Reader::Analysis);
        csv.LoadFromFile(dayPath);
        return csv.RecordCount();
    } catch (const ECsvError&) {
        return 0;
    }
}

DownloadRun::DownloadRun(const DownloadSettings& settings, const DaySpan& span, Clock& clock,
                         DownloadView& view, THttpCli& http, QObject* parent)
    : QObject(parent), m_settings(settings), m_span(span), m_clock(clock), m_view(view), m_http(http) {
    m_timer1.setSingleShot(true);
    connect(&m_timer1, &QTimer::timeout, this, &DownloadRun::Timer1Timer);
    m_http.setAgent(userAgent());
    m_http.setAccept(acceptedTypes());
    m_http.setNoCache(false);
    m_finePump = [this] { finePump(); };
}

DownloadRun::~DownloadRun() = default;

void DownloadRun::storeDayText(const std::string& text, const QString& dayPath) {
    writeDayPart(text, dayPath);
    renameDayPart(dayPath);
    m_dayFilesChanged = true;
}

void DownloadRun::writeDayPart(const std::string& text, const QString& dayPath) {
    // Written whole beside its place and synced; renamed over the old file in one step later.
    syncDayPart(writeDayPartUnsynced(text, dayPath), dayPath);
}

int DownloadRun::writeDayPartUnsynced(const std::string& text, const QString& dayPath) {
    const QString part = partPath(dayPath);
    const QByteArray name = QFile::encodeName(part);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int err = errno;
        throw runError(QStringLiteral("Cannot store %1: %2").arg(dayPath, qt_error_string(err)));
    }
    // A short write says nothing of why: the write of the rest fails with the reason.
    // Worded as Qt's file classes word a failed open or write (qt_error_string).
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t w = ::write(fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            const int err = w < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(name.constData());
            throw runError(QStringLiteral("Cannot store %1: %2").arg(dayPath, qt_error_string(err)));
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
    return fd;
}

void DownloadRun::syncDayPart(int fd, const QString& dayPath) {
    int err = ::fsync(fd) == 0 ? 0 : errno;
    // A close that fails after a good sync lost nothing, but a file system that reports it is believed.
    if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err == 0) return;
    QFile::remove(partPath(dayPath));
    throw runError(QStringLiteral("Cannot store %1: %2").arg(dayPath, systemReason(err)));
}

void DownloadRun::renameDayPart(const QString& dayPath) {
    const QString part = partPath(dayPath);
    if (!replaceFile(part, dayPath)) {
        const int err = errno;
        QFile::remove(part);
        throw runError(QStringLiteral("Cannot store %1: %2").arg(dayPath, systemReason(err)));
    }
}

int DownloadRun::workerCount(const DownloadSettings& settings) {
    if (settings.Workers > 0) return settings.Workers;
    int n = QThread::idealThreadCount();
    // A run pinned to fewer cores (taskset, a container's share) gets no more threads than it may use.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = std::min(n, CPU_COUNT(&set));
    return std::clamp(n, 1, 32);
}

void DownloadRun::pump() {
    processPendingEvents();
    m_lastPumpMs = QDateTime::currentMSecsSinceEpoch();
}

void DownloadRun::finePump() {
    // Reading the clock on every line would cost more than the line itself.
    if (++m_fineCalls % 32 != 0) return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - m_lastPumpMs < kFinePumpMs && now >= m_lastPumpMs) return;
    pump();
}

bool DownloadRun::dayWithinSpan(double day) const {
    return dayNumber(day) <= dayNumber(m_span.last);
}

void DownloadRun::CancelAndAbort() {
    m_cancel = true;
    m_http.Abort();
}

void DownloadRun::Timer1Timer() {
    // A run cancelled already (a suspend notice) ended for that reason; the limit only ends the wait.
    if (!m_cancel) {
        m_timedOut = true;
        m_timedOutAddress = m_http.url();
    }
    m_cancel = true;
    m_http.Abort();
    m_timer1.stop();
}

void DownloadRun::Run() {
    // The system ends a path at its first NUL: every file of the run would land elsewhere, under
    // the part before it.
    if (m_settings.DataPath.contains(QChar(0)))
        throw runError(QStringLiteral("Cannot use the data folder %1: its path holds a NUL character")
                           .arg(m_settings.DataPath));
    if (m_settings.ListingSource == TTVGuide::kSourceXmltv) {
        XmltvPass();
        return;
    }
    if (!m_settings.NoDLL) FetchPass();
    if (!m_cancel) ReadAndAnalysePasses();
}

// ---- fetch pass ----

void DownloadRun::FetchPass() {
    m_http.setProxy(m_settings.Proxy);
    m_http.setProxyPort(QString::number(m_settings.ProxyPort));
    for (int i = 0; i < areas::kAreaCount && !m_cancel; ++i) {
        if (!m_settings.TVArea[static_cast<size_t>(i)]) continue;
        double day = m_span.first;
        // A folder that cannot be made shows up as pages that cannot be created.
        QDir().mkpath(areas::pageFolder(m_settings.DataPath, i));
        m_view.showStatus(loadingText());
        while (!m_cancel && dayWithinSpan(day)) {
            m_view.showProgress(downloadProgress(m_span, day, 0));
            m_view.showLabel(downloadDayLabel(i, day, DownloadStage::Fetch));
            // A day's nine pages take a few milliseconds on a fast site: a round of events (and
            // a repaint of the window) for every day would cost more than its pages, so the
            // window runs at most once a frame here too; a slow request lets it run as it waits.
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            if (now - m_lastPumpMs >= kFinePumpMs || now < m_lastPumpMs) pump();
            for (int j = 0; j < areas::kBandCount && !m_cancel; ++j) {
                const QString page = areas::pageFile(m_settings.DataPath, i, day, j);
                if (fileSkipKeeps(page)) {
                    QFile::remove(partPath(page)); // left by a run that was killed
                    ++m_tally.skipped;
                } else {
                    DownloadPage(areas::pageAddress(m_settings.URL, i, day, j), page,
                                 nextFetchAddress(i, day, j));
                }
                m_view.showProgress(downloadProgress(m_span, day, j));
                // A page that came in well within a frame needs no repaint of its own; a slow
                // request has let the interface run while it waited.
                finePump();
            }
            day += 1;
        }
    }
    // A cancel between two pages leaves the next page asked for and its answer unread.
    m_http.DropAhead();
}

bool DownloadRun::fileSkipKeeps(const QString& page) const {
    return m_settings.FileSkip && QFileInfo::exists(page);
}

QString DownloadRun::nextFetchAddress(int area, double day, int band) const {
    // The fetch pass's own order: the rest of this day, the area's later days, the later areas.
    int firstBand = band + 1;
    for (int i = area; i < areas::kAreaCount; ++i) {
        if (!m_settings.TVArea[static_cast<size_t>(i)]) continue;
        for (double d = i == area ? day : m_span.first; dayWithinSpan(d); d += 1, firstBand = 0) {
            for (int j = firstBand; j < areas::kBandCount; ++j)
                if (!fileSkipKeeps(areas::pageFile(m_settings.DataPath, i, d, j)))
                    return areas::pageAddress(m_settings.URL, i, d, j);
        }
        firstBand = 0;
    }
    return {};
}

void DownloadRun::DownloadPage(const QString& address, const QString& pagePath, const QString& next) {
    const QString part = partPath(pagePath);
    QFile stream(part);
    // The body comes in a few large pieces; each goes straight to the file, with no copy
    // into a buffer of the file's own and no flush of it afterwards.
    if (!stream.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw runError(QStringLiteral("Cannot create %1: %2").arg(pagePath, stream.errorString()));
    m_http.setUrl(address);
    m_http.setRcvdStream(&stream);

    const qint64 ms = static_cast<qint64>(m_settings.TimeOut) * 1000;
    if (ms > 0) m_timer1.start(static_cast<int>(std::min<qint64>(ms, std::numeric_limits<int>::max())));
    std::optional<EHttpException> refusal;
    try {
        m_http.Get();
    } catch (const EHttpException& e) {
        refusal = e;
    } catch (...) {
        m_timer1.stop();
        m_http.setRcvdStream(nullptr);
        // A body that could not be written: the page it was for and the system's reason.
        const bool writeFailed = stream.error() != QFileDevice::NoError;
        const QString why = stream.errorString();
        stream.close();
        QFile::remove(part);
        if (writeFailed) throw runError(QStringLiteral("Cannot write %1: %2").arg(pagePath, why));
        throw;
    }
    m_timer1.stop();
    m_http.setRcvdStream(nullptr);
    // The site prepares the next page while this one is put away and shown: on a fast site
    // that work would otherwise sit between one answer and the next request.
    if (!m_cancel && !next.isEmpty()) m_http.SendAhead(next);
    // Every byte in the emptied file came through the client.
    const qint64 size = m_http.rcvdCount();
    if (refusal) {
        m_view.showStatus(failedText(refusal->statusCode(), refusal->reasonPhrase()));
    } else {
        m_view.showStatus(receivedText(size));
        m_view.showStatusHint(address);
    }
    stream.close();

    // An error page (a site's bad night answers 404 or 500 with a page of its own), a body that
    // broke off and one too short to be a listing are no page: the stored one, if any, stays, so
    // that a later run or FileSkip never takes an error page for the listing. The part file is
    // the only file such a request made.
    if (refusal || !m_http.transferComplete() || size < kMinPageBytes) {
        QFile::remove(part);
        ++m_tally.failed;
    } else if (!replaceFile(part, pagePath)) {
        const int err = errno;
        QFile::remove(part);
        throw runError(QStringLiteral("Cannot store %1: %2").arg(pagePath, systemReason(err)));
    } else {
        ++m_tally.fetched;
    }
}

// ---- reading and analysis passes ----

void DownloadRun::ReadAndAnalysePasses() {
    m_view.showStatus(QString());
    m_view.showCaption(finishedCaption());
    const int workers = workerCount(m_settings);
    // One core still takes the pool: its one thread converts while the disk takes the last day.
    if (workers > 1 || m_settings.Workers == 0) {
        readAndAnalyseInPool(workers);
        return;
    }
    for (int i = 0; i < areas::kAreaCount && !m_cancel; ++i) {
        if (!m_settings.TVArea[static_cast<size_t>(i)]) continue;
        m_building.clear();
        m_texts.clear();
        try {
            for (double day = m_span.first; !m_cancel && dayWithinSpan(day); day += 1)
                readDay(i, day);
            for (double day = m_span.first; !m_cancel && dayWithinSpan(day); day += 1) {
                m_view.showProgress(downloadProgress(m_span, day, 0));
                m_view.showLabel(downloadDayLabel(i, day, DownloadStage::Analyse));
                pump();
                analyseDay(i, day);
            }
            if (m_cancel)
                for (const QString& d : m_building)
                    abandonDay(d);
            m_building.clear();
            m_texts.clear();
        } catch (...) {
            // Unfinished days never take the place of a day file.
            for (const QString& d : m_building)
                QFile::remove(partPath(d));
            m_building.clear();
            m_texts.clear();
            throw;
        }
    }
}

void DownloadRun::readDay(int area, double day) {
    m_view.showProgress(downloadProgress(m_span, day, 0));
    m_view.showLabel(downloadDayLabel(area, day, DownloadStage::Read));
    pump();
    const QString dayPath = areas::dayFile(m_settings.DataPath, area, day);
    QFile::remove(partPath(dayPath)); // left by a run that was killed
    if (m_settings.FileSkip && dayFileLineCount(dayPath) >= kKeepLines) return;
    // The day's lines stay in memory until the analysis has finished them.
    m_building.push_back(dayPath);
    std::string text;
    int n = 0;
    for (int j = 0; j < areas::kBandCount && !m_cancel; ++j) {
        m_view.showProgress(downloadProgress(m_span, day, j));
        pump();
        const QString page = areas::pageFile(m_settings.DataPath, area, day, j);
        if (!QFileInfo::exists(page)) continue;
        ListingGrid grid;
        readPageToGrid(page, grid, m_finePump);
        text += convertPageCells(pageCellsFromGrid(grid), j, day, n, m_finePump);
    }
    if (m_cancel) {
        abandonDay(dayPath);
        m_building.erase(std::remove(m_building.begin(), m_building.end(), dayPath), m_building.end());
    } else if (n == 0) {
        // Nothing to rebuild it from (no page, or none with a listing): the day file it had stays.
        m_building.erase(std::remove(m_building.begin(), m_building.end(), dayPath), m_building.end());
    } else {
        m_texts[dayPath] = std::move(text);
    }
}

void DownloadRun::analyseDay(int area, double day) {
    const QString dayPath = areas::dayFile(m_settings.DataPath, area, day);
    auto it = std::find(m_building.begin(), m_building.end(), dayPath);
    if (it == m_building.end()) return;
    DayAnalysis analysis(std::move(m_texts[dayPath]));
    m_texts.erase(dayPath);
    // The next day's rebuilt lines while they still wait for their own analysis,
    // else the file at its place (kept, from an earlier run, or none).
    const QString nextDay = areas::dayFile(m_settings.DataPath, area, day + 1);
    const auto next = m_texts.find(nextDay);
    const std::string* nextText = next != m_texts.end() ? &next->second : nullptr;

    sortOnWorker(analysis, dayPath, dayFile::kFirstSortKey1, dayFile::kFirstSortKey2);
    if (!m_cancel) analysis.removeDuplicates(m_finePump);
    if (!m_cancel) analysis.fillEndTimes(nextText, nextDay, day, m_finePump);
    if (!m_cancel) sortOnWorker(analysis, dayPath, dayFile::kFinalSortKey1, dayFile::kFinalSortKey2);
    if (m_cancel) return; // still listed: removed with the rest of the area's unfinished days
    m_building.erase(std::find(m_building.begin(), m_building.end(), dayPath));
    storeDayText(analysis.text(), dayPath);
    ++m_tally.dayFiles;
}

void DownloadRun::sortOnWorker(DayAnalysis& day, const QString& dayPath, int key1, int key2) {
    m_sortRunning = true;
    auto* thread = new TDLLThreadSub(key1, key2, &day);
    bool ok = false;
    connect(
        thread, &QThread::finished, this,
        [this, thread, &ok] {
            ok = thread->succeeded();
            thread->wait();
            delete thread;
            m_sortRunning = false;
        },
        Qt::QueuedConnection);
    thread->start();
    emit sortStarted(dayPath);
    // A cancel ends the wait for the user, but the day stays the thread's
    // until it has reported its end: the run goes on only after that.
    while (m_sortRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (!ok && !m_cancel) throw runError(QStringLiteral("Cannot sort %1").arg(dayPath));
}

void DownloadRun::abandonDay(const QString& dayPath) {
    // The rebuild lived in memory: the day file at its place is the user's last finished
    // listing of that day and stays as it was; only the unfinished part goes.
    QFile::remove(partPath(dayPath));
}

// ---- an XMLTV document as the source ----

void DownloadRun::XmltvPass() {
    XmltvRun::Hooks hooks;
    hooks.cancelled = [this] { return m_cancel; };
    hooks.pump = [this] { pump(); };
    hooks.writePart = [](const std::string& text, const QString& dayPath) { writeDayPart(text, dayPath); };
    hooks.commitPart = [this](const QString& dayPath) {
        renameDayPart(dayPath);
        m_dayFilesChanged = true;
    };
    hooks.startTimeLimit = [this] {
        const qint64 ms = static_cast<qint64>(m_settings.TimeOut) * 1000;
        if (ms > 0) m_timer1.start(static_cast<int>(std::min<qint64>(ms, std::numeric_limits<int>::max())));
    };
    hooks.stopTimeLimit = [this] { m_timer1.stop(); };
    XmltvRun xmltv(m_settings, m_span, m_view, m_http, std::move(hooks));
    xmltv.Run();
    m_timer1.stop();
    const XmltvRun::Outcome& o = xmltv.outcome();
    m_tally.fetched += o.fetched;
    m_tally.failed += o.fetchFailed;
    m_tally.skipped += o.skipped;
    m_tally.dayFiles += o.written;
    // A file or a pipe that ran out of time is named as a page would be.
    if (m_timedOut && m_timedOutAddress.isEmpty()) m_timedOutAddress = m_settings.XmltvSource.trimmed();
    // A cancel or the time limit says so itself; anything else that failed ends the run as an error.
    if (o.failed && !m_cancel) throw std::runtime_error(("XMLTV: " + o.why).toStdString());
}

// ---- the reading and analysis passes on a pool of threads ----
//
// Every area-day is read on a worker as soon as a thread is free, and analysed as
// soon as its own lines and the next day's are read: the day after it is then either
// rebuilt in this run and not yet analysed (its lines), or kept at its place (the
// file, which this run does not touch), exactly what the one-thread passes show it.
// The interface thread walks the days in the passes' order: it shows each step when
// it gets there, renames each finished day file into place in that order, and alone
// decides what a cancel or an error leaves.

void DownloadRun::readAndAnalyseInPool(int workers) {
    m_pool.clear();
    for (int i = 0; i < areas::kAreaCount; ++i) {
        if (!m_settings.TVArea[static_cast<size_t>(i)]) continue;
        int index = 0;
        for (double day = m_span.first; dayWithinSpan(day); day += 1, ++index) {
            PoolDay d;
            d.area = i;
            d.dayIndex = index;
            d.day = day;
            d.path = areas::dayFile(m_settings.DataPath, i, day);
            m_pool.push_back(std::move(d));
        }
    }
    m_cursor = 0;
    m_cursorAnalysing = false;
    m_inFlight = 0;
    m_poolError = nullptr;
    m_poolStop = false;
    // More tasks than threads are handed out, so that a thread that ends one starts
    // the next without waiting for the interface thread.
    m_poolWorkers = 2 * workers;
    m_syncing = 0;
    // Threads that only wait for the disk (the sync of each day file): they take no core
    // from the reading and analysis while they wait. Made first, gone last: the reading and
    // analysis threads hand their files to it.
    QThreadPool syncers;
    // A disk takes several syncs at once, whatever the cores: one core's run is not held to one.
    syncers.setMaxThreadCount(std::max(workers, kSyncThreads));
    m_syncers = &syncers;
    QThreadPool threads;
    threads.setMaxThreadCount(workers);
    m_threads = &threads;
    if (!m_pool.empty()) showPoolStep();

    while (m_cursor < m_pool.size() || m_inFlight > 0 || m_syncing > 0) {
        if (m_cancel || m_poolError) m_poolStop = true;
        if (!m_poolStop) {
            // A rename that fails stops the run as a worker's error does: the threads end first.
            try {
                advancePoolCursor();
            } catch (...) {
                m_poolError = std::current_exception();
            }
            // The replaced day files renamed in this step are freed by one task, off this thread.
            if (!m_replaced.empty())
                m_syncers->start([fds = std::exchange(m_replaced, {})] {
                    for (int fd : fds)
                        ::close(fd);
                });
            if (m_cancel || m_poolError) continue;
            if (m_cursor >= m_pool.size()) break;
            dispatchPoolWork();
            if (m_inFlight == 0 && m_syncing == 0) {
                m_poolError = std::make_exception_ptr(std::logic_error("download pool stalled"));
                continue;
            }
        } else if (m_inFlight == 0 && m_syncing == 0) {
            break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    threads.waitForDone();
    // Days not renamed (a cancel, an error) still hold their day file, which stays.
    for (PoolDay& d : m_pool)
        if (d.held >= 0) ::close(std::exchange(d.held, -1));
    for (int fd : std::exchange(m_replaced, {}))
        ::close(fd);
    syncers.waitForDone();
    m_threads = nullptr;
    m_syncers = nullptr;

    if (m_poolError) {
        // Unfinished days never take the place of a day file.
        for (const PoolDay& d : m_pool)
            if (d.state != PoolDay::State::Done) QFile::remove(partPath(d.path));
        m_pool.clear();
        std::rethrow_exception(std::exchange(m_poolError, nullptr));
    }
    if (m_cancel) cancelPoolWork();
    m_pool.clear();
}

void DownloadRun::showPoolStep() {
    const PoolDay& d = m_pool[m_cursor];
    m_view.showProgress(downloadProgress(m_span, d.day, 0));
    m_view.showLabel(
        downloadDayLabel(d.area, d.day, m_cursorAnalysing ? DownloadStage::Analyse : DownloadStage::Read));
}

void DownloadRun::advancePoolCursor() {
    using State = PoolDay::State;
    while (m_cursor < m_pool.size() && !m_cancel) {
        PoolDay& d = m_pool[m_cursor];
        if (d.state == State::Waiting || d.state == State::Reading) return;
        const bool lastOfArea = m_cursor + 1 == m_pool.size() || m_pool[m_cursor + 1].area != d.area;
        if (!m_cursorAnalysing) {
            if (lastOfArea) {
                m_cursor -= static_cast<size_t>(d.dayIndex);
                m_cursorAnalysing = true;
            } else {
                ++m_cursor;
            }
        } else {
            if (d.rebuilt) {
                if (d.state != State::Analysed) return;
                renameDayPart(d.path);
                if (d.held >= 0) m_replaced.push_back(std::exchange(d.held, -1));
                m_dayFilesChanged = true;
                ++m_tally.dayFiles;
            }
            d.state = State::Done;
            ++m_cursor;
            if (lastOfArea) {
                m_cursorAnalysing = false;
                for (size_t k = m_cursor - 1 - static_cast<size_t>(d.dayIndex); k < m_cursor; ++k)
                    m_pool[k].raw.reset();
            }
        }
        if (m_cursor < m_pool.size()) showPoolStep();
    }
}

void DownloadRun::dispatchPoolWork() {
    using State = PoolDay::State;
    const auto readOver = [](const PoolDay& d) {
        return d.state != State::Waiting && d.state != State::Reading;
    };
    // The days of the area the display has reached and of the next few.
    const size_t areaStart = m_cursor - static_cast<size_t>(m_pool[m_cursor].dayIndex);
    size_t end = areaStart;
    for (int areasSeen = 0; end < m_pool.size(); ++end) {
        if (end > areaStart && m_pool[end].area != m_pool[end - 1].area && ++areasSeen > kAreasAhead) break;
    }
    while (m_inFlight < m_poolWorkers) {
        // An analysis first: it frees the memory of its lines; then the next read.
        size_t pick = end;
        bool analysis = false;
        for (size_t k = areaStart; k < end; ++k) {
            const PoolDay& d = m_pool[k];
            if (d.state != State::Read || !d.rebuilt) continue;
            const bool last = k + 1 == m_pool.size() || m_pool[k + 1].area != d.area;
            if (last || readOver(m_pool[k + 1])) {
                pick = k;
                analysis = true;
                break;
            }
        }
        if (!analysis)
            for (size_t k = areaStart; k < end; ++k)
                if (m_pool[k].state == State::Waiting) {
                    pick = k;
                    break;
                }
        if (pick == end) return;

        PoolDay& d = m_pool[pick];
        const int index = static_cast<int>(pick);
        const double day = d.day;
        const QString path = d.path;
        const std::atomic<bool>* stop = &m_poolStop;
        const EventPump checkStop = [stop] {
            if (stop->load(std::memory_order_relaxed)) throw PoolStopped{};
        };
        ++m_inFlight;
        if (analysis) {
            d.state = State::Analysing;
            const bool last = pick + 1 == m_pool.size() || m_pool[pick + 1].area != d.area;
            const PoolDay* next = last ? nullptr : &m_pool[pick + 1];
            std::shared_ptr<const std::string> nextText = next && next->rebuilt ? next->raw : nullptr;
            const QString nextPath = areas::dayFile(m_settings.DataPath, d.area, day + 1);
            m_threads->start([this, index, day, path, raw = d.raw, nextText, nextPath, checkStop, stop] {
                std::exception_ptr error;
                int fd = -1;
                try {
                    DayAnalysis work{raw};
                    if (!work.sort(dayFile::kFirstSortKey1, dayFile::kFirstSortKey2))
                        throw runError(QStringLiteral("Cannot sort %1").arg(path));
                    work.removeDuplicates(checkStop);
                    work.fillEndTimes(nextText.get(), nextPath, day, checkStop);
                    checkStop();
                    if (!work.sort(dayFile::kFinalSortKey1, dayFile::kFinalSortKey2))
                        throw runError(QStringLiteral("Cannot sort %1").arg(path));
                    checkStop();
                    fd = writeDayPartUnsynced(work.text(), path);
                } catch (const PoolStopped&) {
                } catch (...) {
                    error = std::current_exception();
                }
                const bool syncing = fd >= 0;
                notifyPool(
                    [this, index, error, syncing] { poolTaskDone(index, true, nullptr, syncing, error); });
                // The wait for the disk holds no core: this thread goes on to the next day.
                if (syncing)
                    m_syncers->start([this, index, fd, path, stop] { syncPoolDay(index, fd, path, stop); });
            });
        } else {
            d.state = State::Reading;
            const int area = d.area;
            const QString data = m_settings.DataPath;
            const bool fileSkip = m_settings.FileSkip;
            m_threads->start([this, index, area, day, path, data, fileSkip, checkStop] {
                std::exception_ptr error;
                std::shared_ptr<std::string> text;
                bool rebuilt = false;
                try {
                    QFile::remove(partPath(path)); // left by a run that was killed
                    if (!(fileSkip && dayFileLineCount(path) >= kKeepLines)) {
                        rebuilt = true; // until its pages show there is nothing to rebuild it from
                        text = std::make_shared<std::string>();
                        int n = 0;
                        for (int j = 0; j < areas::kBandCount; ++j) {
                            checkStop();
                            const QString page = areas::pageFile(data, area, day, j);
                            if (!QFileInfo::exists(page)) continue;
                            ListingGrid grid;
                            readPageToGrid(page, grid, checkStop);
                            *text += convertPageCells(pageCellsFromGrid(grid), j, day, n, checkStop);
                        }
                        // Nothing to rebuild it from (no page, or none with a listing): the day file it had
                        // stays.
                        if (n == 0) {
                            rebuilt = false;
                            text.reset();
                        }
                    }
                } catch (const PoolStopped&) {
                } catch (...) {
                    error = std::current_exception();
                }
                notifyPool([this, index, text = std::shared_ptr<const std::string>(std::move(text)), rebuilt,
                            error] { poolTaskDone(index, false, text, rebuilt, error); });
            });
        }
    }
}

void DownloadRun::syncPoolDay(int index, int fd, const QString& path, const std::atomic<bool>* stop) {
    std::exception_ptr error;
    int held = -1;
    try {
        // A stopped run removes the part anyway: it need not wait for the disk.
        if (stop->load(std::memory_order_relaxed)) {
            ::close(fd);
        } else {
            syncDayPart(fd, path);
            // The day file the part will replace, held open: the rename then only unlinks it, and
            // freeing its blocks (with a discard on some disks, waited for) happens at the last
            // close, on this side, not on the interface thread, which renames the days in turn.
            held = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
        }
    } catch (...) {
        error = std::current_exception();
    }
    notifyPool([this, index, error, held] {
        --m_syncing;
        if (error && !m_poolError) m_poolError = error;
        PoolDay& d = m_pool[static_cast<size_t>(index)];
        d.state = PoolDay::State::Analysed;
        d.held = held;
    });
}

void DownloadRun::notifyPool(std::function<void()> apply) {
    // One event wakes the interface thread for all the notices that come in before it runs:
    // only the notice that finds the list empty posts one.
    bool first = false;
    {
        const std::lock_guard<std::mutex> lock(m_noticeLock);
        first = m_notices.empty();
        m_notices.push_back(std::move(apply));
    }
    if (first)
        QMetaObject::invokeMethod(
            this, [this] { takePoolNotices(); }, Qt::QueuedConnection);
}

void DownloadRun::takePoolNotices() {
    std::vector<std::function<void()>> notices;
    {
        const std::lock_guard<std::mutex> lock(m_noticeLock);
        notices.swap(m_notices);
    }
    for (const auto& apply : notices)
        apply();
}

void DownloadRun::poolTaskDone(int index, bool analysis, std::shared_ptr<const std::string> text,
                               bool rebuilt, std::exception_ptr error) {
    --m_inFlight;
    PoolDay& d = m_pool[static_cast<size_t>(index)];
    if (error && !m_poolError) m_poolError = error;
    if (analysis) {
        // rebuilt: its part file is written and now being synced (the sync reports on its own).
        if (rebuilt) {
            ++m_syncing;
            if (d.state == PoolDay::State::Analysing) d.state = PoolDay::State::Syncing;
        } else {
            d.state = PoolDay::State::Analysed;
        }
    } else {
        d.state = PoolDay::State::Read;
        d.rebuilt = rebuilt;
        d.raw = std::move(text);
    }
}

void DownloadRun::cancelPoolWork() {
    // As the one-thread passes: every day not finished keeps the day file it had and
    // loses only its unfinished part, whichever area it belongs to.
    for (const PoolDay& d : m_pool)
        if (d.state != PoolDay::State::Done) abandonDay(d.path);
}
