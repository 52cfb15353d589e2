// The worker of a day-file read for the main window: loads one file into a
// CSV engine off the interface thread, so the window stays alive while a long
// file is read. The engine is the window's; the window leaves it alone until
// the worker has finished.
#pragma once

#include "data/DayFileLines.h"
#include "view/Listing.h"

#include <QString>
#include <QThread>
#include <atomic>
#include <optional>
#include <string_view>
#include <vector>

class TCsvFile;

class TCsvReadThread : public QThread {
    Q_OBJECT
public:
    TCsvReadThread(const QString& fileName, TCsvFile& csvFile, QObject* parent = nullptr);
    ~TCsvReadThread() override;

    const QString& FileName() const { return m_fileName; }
    TCsvFile& CsvFile() { return m_csvFile; }
    // The text of the error that ended the load, empty when it succeeded. Read after finished().
    const QString& errorText() const { return m_error; }

protected:
    void run() override;

private:
    const QString m_fileName;
    TCsvFile& m_csvFile;
    QString m_error;
};

// The worker of a listing day's read: the bytes of the day's file first, announced by
// linesRead(), so the window can fill what it shows from them at once; then the next
// day's (for the merge), announced by nextRead(); then every row of both, for whatever
// needs them all, announced by rowsRead(). A day file with a schema beside it is read by
// the engine (the schema decides its fields): only the rows come then, all signals with them.
class TListingReadThread : public QThread {
    Q_OBJECT
public:
    // nextPath is empty when the next day has no file.
    TListingReadThread(const QString& dayPath, const QString& nextPath, QObject* parent = nullptr);
    // Stops the row read within a few lines and waits for the worker.
    ~TListingReadThread() override;

    const QString& dayPath() const { return m_dayPath; }

    // After linesRead(): whether the bytes are read (false: the day could not be read, or a
    // schema made the engine read it, and the rows are read too), the day's bytes and the
    // error of its read.
    bool hasBytes() const { return m_hasBytes; }
    std::string_view dayBytes() const { return m_day.bytes(); }
    const QString& dayError() const { return m_dayError; }
    // After nextRead(): the next day's bytes, nullopt when it has no file or could not be
    // read, and the error of its read.
    std::optional<std::string_view> nextBytes() const;
    const QString& nextError() const { return m_nextError; }
    // After rowsRead(): every row, the next day merged in.
    std::vector<TPlumorale> takeRows() { return std::move(m_rows); }
    // Set just before the signals go out; safe to ask from any thread.
    bool linesDone() const { return m_linesDone; }
    bool nextDone() const { return m_nextDone; }
    bool rowsDone() const { return m_rowsDone; }

signals:
    void linesRead();
    void nextRead();
    void rowsRead();

protected:
    void run() override;

private:
    // The old reading of one file by the engine: its rows, or false with error set.
    bool engineRows(const QString& path, std::vector<TPlumorale>& rows, QString& error);

    const QString m_dayPath, m_nextPath;
    dayFile::Lines m_day, m_next;
    bool m_hasBytes = false, m_hasNext = false;
    QString m_dayError, m_nextError;
    std::vector<TPlumorale> m_rows;
    std::atomic<bool> m_linesDone{false}, m_nextDone{false}, m_rowsDone{false};
};
