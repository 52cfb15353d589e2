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
