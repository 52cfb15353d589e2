// The worker of a day-file read for the main window: loads one file into a
// CSV engine off the interface thread, so the window stays alive while a long
// file is read. The engine is the window's; the window leaves it alone until
// the worker has finished.
#pragma once

#include <QString>
#include <QThread>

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
