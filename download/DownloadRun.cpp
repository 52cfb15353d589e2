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
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <unistd.h>

namespace {

const QString& userAgent() {
    static const QString s = QStringLiteral("Mozilla/3.0 (compatible)");
    return s;
}
const QString& acceptedTypes() {
    static const QString s = QStringLiteral("image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
    return s;
}

// rename(2) replaces the target in one step, which QFile::rename does not.
bool replaceFile(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

long long dayNumber(double t) {
    return std::llround(dt::dateOf(t));
}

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
    // Written whole beside its place, synced, then renamed over the old file in one step.
    const QString part = partPath(dayPath);
    QFile f(part);
    const qint64 size = static_cast<qint64>(text.size());
    const bool written = f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         f.write(text.data(), size) == size && f.flush() && ::fsync(f.handle()) == 0;
    f.close();
    if (!written || !replaceFile(part, dayPath)) {
        QFile::remove(part);
        throw std::runtime_error(QStringLiteral("Cannot store %1").arg(dayPath).toStdString());
    }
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
            pump();
            for (int j = 0; j < areas::kBandCount && !m_cancel; ++j) {
                const QString page = areas::pageFile(m_settings.DataPath, i, day, j);
                if (m_settings.FileSkip && QFileInfo::exists(page)) {
                    QFile::remove(partPath(page)); // left by a run that was killed
                    ++m_tally.skipped;
                } else {
                    DownloadPage(areas::pageAddress(m_settings.URL, i, day, j), page);
                }
                m_view.showProgress(downloadProgress(m_span, day, j));
                // A page that came in well within a frame needs no repaint of its own; a slow
                // request has let the interface run while it waited.
                finePump();
            }
            day += 1;
        }
    }
}

void DownloadRun::DownloadPage(const QString& address, const QString& pagePath) {
    const QString part = partPath(pagePath);
    QFile stream(part);
    if (!stream.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(
            QStringLiteral("Cannot create %1: %2").arg(pagePath, stream.errorString()).toStdString());
    m_http.setUrl(address);
    m_http.setRcvdStream(&stream);

    const qint64 ms = static_cast<qint64>(m_settings.TimeOut) * 1000;
    if (ms > 0) m_timer1.start(static_cast<int>(std::min<qint64>(ms, std::numeric_limits<int>::max())));
    bool refused = false;
    try {
        m_http.Get();
        stream.flush();
        m_view.showStatus(receivedText(stream.size()));
        m_view.showStatusHint(address);
    } catch (const EHttpException& e) {
        refused = true;
        m_view.showStatus(failedText(e.statusCode(), e.reasonPhrase()));
    } catch (...) {
        m_timer1.stop();
        m_http.setRcvdStream(nullptr);
        stream.close();
        QFile::remove(part);
        throw;
    }
    m_timer1.stop();
    m_http.setRcvdStream(nullptr);
    stream.flush();
    const qint64 size = stream.size();
    stream.close();

    // An error page (a site's bad night answers 404 or 500 with a page of its own), a body that
    // broke off and one too short to be a listing are no page: the stored one, if any, stays, so
    // that a later run or FileSkip never takes an error page for the listing. The part file is
    // the only file such a request made.
    if (refused || !m_http.transferComplete() || size < kMinPageBytes) {
        QFile::remove(part);
        ++m_tally.failed;
    } else if (!replaceFile(part, pagePath)) {
        QFile::remove(part);
        throw std::runtime_error(QStringLiteral("Cannot store %1").arg(pagePath).toStdString());
    } else {
        ++m_tally.fetched;
    }
}

// ---- reading and analysis passes ----

void DownloadRun::ReadAndAnalysePasses() {
    m_view.showStatus(QString());
    m_view.showCaption(finishedCaption());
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
    if (!ok && !m_cancel)
        throw std::runtime_error(QStringLiteral("Cannot sort %1").arg(dayPath).toStdString());
}

void DownloadRun::abandonDay(const QString& dayPath) {
    QFile::remove(partPath(dayPath));
    QFile::remove(dayPath);
}

// ---- an XMLTV document as the source ----

void DownloadRun::XmltvPass() {
    TXmltvRun::Hooks hooks;
    hooks.cancelled = [this] { return m_cancel; };
    hooks.pump = [this] { pump(); };
    hooks.store = [this](const std::string& text, const QString& dayPath) { storeDayText(text, dayPath); };
    hooks.startTimeLimit = [this] {
        const qint64 ms = static_cast<qint64>(m_settings.TimeOut) * 1000;
        if (ms > 0) m_timer1.start(static_cast<int>(std::min<qint64>(ms, std::numeric_limits<int>::max())));
    };
    hooks.stopTimeLimit = [this] { m_timer1.stop(); };
    TXmltvRun(m_settings, m_span, m_view, m_http, std::move(hooks)).Run();
}
