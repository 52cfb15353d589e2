// XMLTV as a listing source: a document (fetched over http(s) or read from a
// file) turned into the day files of one area for the days of a download run,
// in the day-file format and order the listing site's pages give.
#pragma once

#include "download/DownloadSpan.h"
#include "download/TableReader.h" // EventPump

#include <QString>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QIODevice;
class THttpCli;
class DownloadView;
struct DownloadSettings;

// An XMLTV date-time ("YYYYMMDDhhmm[ss] [+hhmm|-hhmm|Z|UTC|GMT]") as Japan's
// wall-clock date-time (whatever the machine's zone), to the minute. Without an
// offset the time is UTC (as XMLTV has it) and hadOffset is false. False when it
// is not such a time.
bool ParseXmltvTime(const QString& text, double& local, bool& hadOffset);
// The same of the attribute's UTF-8 as the document has it (up to 64 characters of it are read).
bool ParseXmltvTimeUtf8(std::string_view text, double& local, bool& hadOffset);

struct XmltvImportOptions {
    DaySpan span;
    EventPump pump;                         // after every few programmes
    std::function<bool()> cancelled;        // checked as often
    std::function<void(qint64)> progressed; // bytes of the document read so far
    int maxLinesPerDay = 20000;             // a day holding more is refused (the whole document)
    bool utf8Texts = true;                  // the texts from the document's UTF-8 straight to Shift-JIS
};

struct XmltvImportResult {
    bool ok = false;
    bool cancelled = false;
    QString error; // why the document was refused
    int channels = 0;
    int programmes = 0;     // taken into at least one day of the span
    int unknownChannel = 0; // left out: a channel the document did not declare before them
    int badTime = 0;        // left out: a start or stop that is not a time, or a stop before the start
    int noOffset = 0;       // taken as UTC
    // Listing day (a date number, as dt::dateOf gives) → the day file's bytes.
    std::map<long long, std::string> days;
    // The status-line text of the outcome ("XMLTV: 1234 programmes ..." or "XMLTV failed : ...").
    QString statusText(int dayFilesWritten) const;
};

// Reads the whole document and builds the finished text of every day of the span
// that holds a programme. A programme belongs to every listing day (01:00 to 01:00
// of the next day) that it overlaps, as the site's pages show it, or with no
// stop to the one its start falls in.
XmltvImportResult ImportXmltv(QIODevice& document, const XmltvImportOptions& options);

// Where a fetched document of an area is kept (for local-files runs, NoDLL).
QString XmltvDocumentPath(const QString& dataPath, int area);
// An address the client fetches (http, https), as opposed to a file path (or a file: URL).
bool IsXmltvAddress(const QString& location);

// The XMLTV branch of a download run: fetch unless NoDLL (or a file), import,
// write the area's day files atomically through store, leaving days that the
// document does not cover, and days FileSkip keeps, as they are. A fetched
// document replaces the stored one only when it came whole and reads to its end.
class XmltvRun {
public:
    static constexpr qint64 kDefaultSizeLimit = 512LL * 1024 * 1024;
    struct Hooks {
        std::function<bool()> cancelled;
        std::function<void()> pump;
        // The day files are written and synced side by side (writePart, on any thread, throws),
        // then put in place one by one in day order (commitPart, on this thread, throws).
        std::function<void(const std::string& text, const QString& dayPath)> writePart;
        std::function<void(const QString& dayPath)> commitPart;
        std::function<void()> startTimeLimit;
        std::function<void()> stopTimeLimit;
    };
    // How the branch ended, for the run's summary. A cancel (or the time limit) is no failure.
    struct Outcome {
        bool failed = false;
        QString why;     // what failed, in a few words
        int fetched = 0; // the document, received whole
        int fetchFailed = 0;
        int written = 0; // day files
        int skipped = 0; // day files FileSkip kept
    };
    XmltvRun(const DownloadSettings& settings, const DaySpan& span, DownloadView& view, THttpCli& http,
             Hooks hooks);
    void setSizeLimit(qint64 bytes) { m_limit = bytes; }
    void Run();
    const Outcome& outcome() const { return m_outcome; }

private:
    // The status line says it; the outcome keeps why.
    void fail(const QString& status, const QString& why);
    void fail(const QString& why) { fail(QStringLiteral("XMLTV failed : ") + why, why); }
    bool fetch(const QString& address, const QString& partPath);
    // Reads the document at path (a file or a pipe) into result; false when it failed or was cancelled.
    bool importFile(const QString& path, XmltvImportResult& result);
    bool importDevice(QIODevice& device, qint64 size, XmltvImportResult& result);
    // The texts of result are spent on the way.
    void writeDays(XmltvImportResult& result);
    // What writeDays decided to write, written and synced side by side, each text freed once
    // written; an error per day.
    std::vector<std::string> writeParts(const std::vector<std::pair<std::string*, QString>>& jobs);

    const DownloadSettings& m_settings;
    DaySpan m_span;
    DownloadView& m_view;
    THttpCli& m_http;
    Hooks m_hooks;
    qint64 m_limit = kDefaultSizeLimit;
    Outcome m_outcome;
};
