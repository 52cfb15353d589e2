#include "view/CsvReadThread.h"

#include "data/CsvFile.h"

#include <exception>

TCsvReadThread::TCsvReadThread(const QString& fileName, TCsvFile& csvFile, QObject* parent)
    : QThread(parent), m_fileName(fileName), m_csvFile(csvFile) {}

// The engine belongs to the caller, so the worker must not outlive the load.
TCsvReadThread::~TCsvReadThread() {
    wait();
}

void TCsvReadThread::run() {
    try {
        m_csvFile.Close();
        m_csvFile.LoadFromFile(m_fileName);
    } catch (const std::exception& e) {
        m_error = QString::fromUtf8(e.what());
    } catch (...) {
        m_error = QStringLiteral("TVガイドを読み込めません: ") + m_fileName;
    }
}

TListingReadThread::TListingReadThread(const QString& dayPath, const QString& nextPath, QObject* parent)
    : QThread(parent), m_dayPath(dayPath), m_nextPath(nextPath) {}

TListingReadThread::~TListingReadThread() {
    requestInterruption();
    wait();
}

std::optional<std::string_view> TListingReadThread::nextBytes() const {
    if (!m_hasNext) return std::nullopt;
    return m_next.bytes();
}

bool TListingReadThread::engineRows(const QString& path, std::vector<TPlumorale>& rows, QString& error) {
    TCsvFile engine;
    dayFile::setUpEngine(engine, dayFile::Reader::Listing);
    try {
        engine.LoadFromFile(path);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        return false;
    } catch (...) {
        error = QStringLiteral("TVガイドを読み込めません: ") + path;
        return false;
    }
    const int n = engine.RecordCount();
    rows.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n && !isInterruptionRequested(); ++i) {
        // A line whose start does not parse cannot be placed in time; it is left out.
        TPlumorale row;
        if (dayFile::readRecord(engine.GetRecord(i), row)) rows.push_back(std::move(row));
    }
    return true;
}

void TListingReadThread::run() {
    const bool schema =
        dayFile::hasSchema(m_dayPath) || (!m_nextPath.isEmpty() && dayFile::hasSchema(m_nextPath));
    if (!schema && m_day.load(m_dayPath)) {
        m_hasBytes = true;
        m_linesDone = true;
        emit linesRead();
        if (!m_nextPath.isEmpty()) {
            m_hasNext = m_next.load(m_nextPath);
            if (!m_hasNext) {
                // The engine says why, in its words.
                std::vector<TPlumorale> none;
                engineRows(m_nextPath, none, m_nextError);
            }
        }
        m_nextDone = true;
        emit nextRead();
        if (isInterruptionRequested()) return;
        m_rows = listing::allRows(m_day.bytes(), nextBytes(), [this] { return isInterruptionRequested(); });
        if (isInterruptionRequested()) m_rows.clear();
        m_rowsDone = true;
        emit rowsRead();
        return;
    }
    // A schema decides the fields, or the bytes could not be read: the engine reads the
    // files as it always has, and says why when it cannot.
    if (engineRows(m_dayPath, m_rows, m_dayError) && !m_nextPath.isEmpty() && !isInterruptionRequested()) {
        std::vector<TPlumorale> next;
        if (engineRows(m_nextPath, next, m_nextError)) listing::mergeNextDay(m_rows, next);
    }
    m_linesDone = m_nextDone = m_rowsDone = true;
    emit linesRead();
    emit nextRead();
    emit rowsRead();
}
