#include "download/XmltvExport.h"

#include "data/Areas.h"
#include "data/CsvFile.h"
#include "data/DayFile.h"
#include "download/DownloadSpan.h"
#include "download/XmltvReader.h"
#include "platform/DateTime.h"
#include "platform/SjisText.h"
#include "settings/UnitTVG.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamWriter>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace {

using dayFile::field;

bool loadDay(const QString& path, TCsvFile& csv) {
    if (!QFile::exists(path)) return false;
    try {
        dayFile::setUpEngine(csv, dayFile::Reader::Export);
        csv.LoadFromFile(path);
        return true;
    } catch (const ECsvError&) {
        return false;
    }
}

// XML 1.0 has no place for most control characters.
QString xmlText(std::string_view sjis) {
    QString s = sjisToQString(sjis);
    s.removeIf([](QChar c) { return c.unicode() < 0x20 && c != QLatin1Char('\t'); });
    return s;
}

QString jstTime(double local) {
    return dt::toQDateTime(local).toOffsetFromUtc(9 * 3600).toString(QStringLiteral("yyyyMMddhhmmss")) +
           QStringLiteral(" +0900");
}

template <typename F> void forEachDay(double first, double last, F f) {
    for (long long d = std::llround(std::floor(first)); d <= std::llround(std::floor(last)); ++d)
        f(static_cast<double>(d));
}

} // namespace

QString XmltvSeqTag(double listingDay, const QString& seqNo) {
    const dt::Parts p = dt::decode(listingDay);
    return QStringLiteral("%1%2%3.%4")
        .arg(p.year, 4, 10, QLatin1Char('0'))
        .arg(p.month, 2, 10, QLatin1Char('0'))
        .arg(p.day, 2, 10, QLatin1Char('0'))
        .arg(seqNo);
}

TXmltvExportResult ExportXmltv(const QString& dataPath, const QList<int>& areaIndexes, double firstDay,
                               double lastDay, QIODevice& out, const std::function<bool()>& stopped) {
    TXmltvExportResult r;
    // Looked at before every day file; once it says stop, nothing more is read.
    const auto stopNow = [&] { return r.stopped || (stopped && (r.stopped = stopped())); };
    // Channels come first in a document: one pass for the station names, one for the programmes.
    std::vector<std::unordered_map<std::string, QString>> ids(static_cast<size_t>(areaIndexes.size()));
    std::vector<std::vector<std::string>> order(static_cast<size_t>(areaIndexes.size()));
    for (qsizetype a = 0; a < areaIndexes.size(); ++a) {
        const int area = areaIndexes[a];
        const size_t ua = static_cast<size_t>(a);
        if (!areas::isValidArea(area)) continue;
        forEachDay(firstDay, lastDay, [&](double day) {
            TCsvFile csv;
            if (stopNow() || !loadDay(areas::dayFile(dataPath, area, day), csv)) return;
            for (int i = 0; i < csv.RecordCount(); ++i) {
                const std::vector<std::string>& record = csv.GetRecord(i);
                // A line without any field names no station.
                if (record.empty()) continue;
                const std::string& station = field(record, dayFile::Station);
                if (ids[ua].count(station)) continue;
                ids[ua].emplace(
                    station,
                    QStringLiteral("%1.%2.plumora").arg(order[ua].size() + 1).arg(areas::areaCode(area)));
                order[ua].push_back(station);
            }
        });
    }
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeDTD(QStringLiteral("<!DOCTYPE tv SYSTEM \"xmltv.dtd\">"));
    w.writeStartElement(QStringLiteral("tv"));
    w.writeAttribute(QStringLiteral("generator-info-name"), QStringLiteral("Plumora"));
    for (qsizetype a = 0; a < areaIndexes.size(); ++a)
        for (const std::string& station : order[static_cast<size_t>(a)]) {
            w.writeStartElement(QStringLiteral("channel"));
            w.writeAttribute(QStringLiteral("id"), ids[static_cast<size_t>(a)].at(station));
            w.writeStartElement(QStringLiteral("display-name"));
            w.writeAttribute(QStringLiteral("lang"), QStringLiteral("ja"));
            w.writeCharacters(xmlText(station));
            w.writeEndElement();
            w.writeEndElement();
            ++r.channels;
        }
    for (qsizetype a = 0; a < areaIndexes.size(); ++a) {
        const int area = areaIndexes[a];
        if (!areas::isValidArea(area)) continue;
        forEachDay(firstDay, lastDay, [&](double day) {
            TCsvFile csv;
            if (stopNow() || !loadDay(areas::dayFile(dataPath, area, day), csv)) return;
            ++r.dayFiles;
            for (int i = 0; i < csv.RecordCount(); ++i) {
                const std::vector<std::string>& f = csv.GetRecord(i);
                TPlumorale p;
                if (!dayFile::readRecord(f, p)) continue;
                w.writeStartElement(QStringLiteral("programme"));
                w.writeAttribute(QStringLiteral("start"), jstTime(p.StartTime));
                // readRecord takes an unreadable end for the start; the document gives none then.
                double end = 0;
                if (dayFile::parseTime(field(f, dayFile::EndTime), end))
                    w.writeAttribute(QStringLiteral("stop"), jstTime(end));
                w.writeAttribute(QStringLiteral("channel"), ids[static_cast<size_t>(a)].at(p.Station));
                w.writeStartElement(QStringLiteral("title"));
                w.writeAttribute(QStringLiteral("lang"), QStringLiteral("ja"));
                w.writeCharacters(xmlText(p.Title));
                w.writeEndElement();
                if (!p.Detail.empty()) {
                    w.writeStartElement(QStringLiteral("desc"));
                    w.writeAttribute(QStringLiteral("lang"), QStringLiteral("ja"));
                    w.writeCharacters(xmlText(p.Detail));
                    w.writeEndElement();
                }
                w.writeStartElement(QStringLiteral("episode-num"));
                w.writeAttribute(QStringLiteral("system"), QLatin1String(TXmltvReader::kSeqNoSystem));
                w.writeCharacters(XmltvSeqTag(day, QString::fromStdString(field(f, dayFile::SeqNo))));
                w.writeEndElement();
                w.writeEndElement();
                ++r.programmes;
            }
        });
    }
    w.writeEndElement();
    w.writeEndDocument();
    r.ok = !w.hasError() && !r.stopped;
    if (r.stopped)
        r.error = QStringLiteral("stopped before the document was complete");
    else if (!r.ok)
        r.error = QStringLiteral("the document could not be written");
    return r;
}

TXmltvExportResult ExportXmltvFile(const QString& dataPath, const QList<int>& areaIndexes, double firstDay,
                                   double lastDay, const QString& path,
                                   const std::function<bool()>& stopped) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        TXmltvExportResult r;
        r.error = QStringLiteral("cannot create %1: %2").arg(path, f.errorString());
        return r;
    }
    TXmltvExportResult r = ExportXmltv(dataPath, areaIndexes, firstDay, lastDay, f, stopped);
    if (!r.ok) {
        f.cancelWriting();
        return r;
    }
    if (!f.commit()) {
        r.ok = false;
        r.error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
    }
    return r;
}

TXmltvExportChoice XmltvExportChoiceOf(const TTVGuide& settings, double now) {
    TXmltvExportChoice c;
    for (int i = 0; i < areas::kAreaCount; ++i)
        if (settings.TVArea[static_cast<size_t>(i)]) c.areas << i;
    const DaySpan span = downloadDaySpan(now, settings.DLLWeeks);
    c.first = span.first;
    c.last = span.last;
    return c;
}

QString XmltvExportSummary(const TXmltvExportResult& r, const QString& path) {
    if (!r.ok) return QStringLiteral("XMLTV export failed : ") + r.error;
    return QStringLiteral("XMLTV: %1 channels, %2 programmes from %3 day files written to %4")
        .arg(r.channels)
        .arg(r.programmes)
        .arg(r.dayFiles)
        .arg(path);
}
