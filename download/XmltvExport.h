// The listings as XMLTV: the day files of chosen areas and days written as one
// XMLTV document, for the XMLTV tools (tv_grep, tv_sort, tv_to_latex ...).
#pragma once

#include <QList>
#include <QString>
#include <functional>

class QIODevice;
class TTVGuide;

struct XmltvExportResult {
    bool ok = false;
    QString error;
    int channels = 0;
    int programmes = 0;
    int dayFiles = 0;
    bool stopped = false; // the caller's stop ended it before the document was complete
};

// Every station of an area is a channel "<n>.<area code>.plumora" with its name (lang "ja");
// every day-file line a programme with start and stop in +0900, title and desc (lang "ja") and
// its listing day and running number as an episode-num of the system "plumora-seqno", so that
// importing the document gives the same day files again. A programme that stands in two day
// files (across the listing-day change), or twice in one, is written once, with the tags of the
// other lines beside the first (and their end, title and detail as an episode-num of the system
// "plumora-line" where one differs). Days without a day
// file are passed over. Texts that XML cannot carry (control characters) are left out.
// stopped, when given, is asked before every day file; true ends the export, not ok.
XmltvExportResult ExportXmltv(const QString& dataPath, const QList<int>& areaIndexes, double firstDay,
                              double lastDay, QIODevice& out, const std::function<bool()>& stopped = {});
// The same into a file, which is replaced only when the document is complete.
XmltvExportResult ExportXmltvFile(const QString& dataPath, const QList<int>& areaIndexes, double firstDay,
                                  double lastDay, const QString& path,
                                  const std::function<bool()>& stopped = {});
// "<yyyymmdd>.<nnnnnn>": the listing day and running number of a day-file line as the export tags it.
QString XmltvSeqTag(double listingDay, const QString& seqNo);

// What the export command writes: the areas selected for download and the days of the download
// span at now (the Saturday before today and DLLWeeks weeks on).
struct XmltvExportChoice {
    QList<int> areas;
    double first = 0;
    double last = 0;
};
XmltvExportChoice XmltvExportChoiceOf(const TTVGuide& settings, double now);
// One line for a status bar or the terminal: "XMLTV: 3 channels, 812 programmes from 3 day files
// written to <path>", or "XMLTV export failed : <reason>".
QString XmltvExportSummary(const XmltvExportResult& result, const QString& path);
