// The listings as XMLTV: the day files of chosen areas and days written as one
// XMLTV document, for the XMLTV tools (tv_grep, tv_sort, tv_to_latex ...).
#pragma once

#include <QList>
#include <QString>

class QIODevice;

struct TXmltvExportResult {
    bool ok = false;
    QString error;
    int channels = 0;
    int programmes = 0;
    int dayFiles = 0;
};

// Every station of an area is a channel "<n>.<area code>.plumora" with its name (lang "ja");
// every day-file line a programme with start and stop in +0900, title and desc (lang "ja") and
// its listing day and running number as an episode-num of the system "plumora-seqno", so that
// importing the document gives the same day files again. Days without a day file are passed
// over. Texts that XML cannot carry (control characters) are left out.
TXmltvExportResult ExportXmltv(const QString& dataPath, const QList<int>& areaIndexes, double firstDay,
                               double lastDay, QIODevice& out);
// The same into a file, which is replaced only when the document is complete.
TXmltvExportResult ExportXmltvFile(const QString& dataPath, const QList<int>& areaIndexes, double firstDay,
                                   double lastDay, const QString& path);
// "<yyyymmdd>.<nnnnnn>": the listing day and running number of a day-file line as the export tags it.
QString XmltvSeqTag(double listingDay, const QString& seqNo);
