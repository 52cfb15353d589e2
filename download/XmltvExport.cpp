/*
 * Turns the stored day files of chosen areas and days into one XMLTV document, on any device or
 * into a named file. The writer goes over the day files twice: the first pass collects the station
 * names and gives them channel ids, the second writes the programmes that refer to those ids. In
 * the second pass a window of two neighbouring days moves along, so that lines of one programme in
 * both files become one element with several tags. The file variant picks its way of writing by
 * the kind of target, and both ways end in the same document writer. Success, error text and
 * counts travel in one result struct, whose ok is settled only after the last write.
 */
#include "download/XmltvExport.h"

#include "data/Areas.h"
#include "data/CsvFile.h"
#include "data/DayFile.h"
#include "data/qNString.h"
#include "download/DownloadSpan.h"
#include "download/XmltvReader.h"
#include "platform/DateTime.h"
#include "platform/SjisText.h"
#include "settings/UnitTVG.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamWriter>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

using dayFile::field;

// The engine must be set up for the export before the load. A missing day file and one the CSV
// reader rejects both give false, so callers pass over either in the same way; other exceptions go
// through.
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
    // Line breaks go too, since CR and LF are below 0x20; only the tab stays. That is why the
    // tab-separated line entries below strip tabs from their fields themselves.
    s.removeIf([](QChar c) { return c.unicode() < 0x20 && c != QLatin1Char('\t'); });
    return s;
}

// The offset is fixed at nine hours to match the literal suffix; changing one without the other
// would shift every time in the document.
QString jstTime(double local) {
    return dt::toInstantJapan(local).toOffsetFromUtc(9 * 3600).toString(QStringLiteral("yyyyMMddhhmmss")) +
           QStringLiteral(" +0900");
}

// Both ends are included and cut to whole days: 10.9 to 12.1 gives 10, 11 and 12. A last day
// before the first gives no call. Returning from f ends only that day, not the loop.
template <typename F> void forEachDay(double first, double last, F f) {
    for (long long d = std::llround(std::floor(first)); d <= std::llround(std::floor(last)); ++d)
        f(static_cast<double>(d));
}

} // namespace

// The 5th of January 2024 with "000012" gives "20240105.000012". The running number is neither
// padded nor checked here, while the import accepts only 15 characters with six digits after the
// point. It is filled in last so that a percent sign in it is not taken for a place marker.
QString XmltvSeqTag(double listingDay, const QString& seqNo) {
    const dt::Parts p = dt::decode(listingDay);
    return QStringLiteral("%1%2%3.%4")
        .arg(p.year, 4, 10, QLatin1Char('0'))
        .arg(p.month, 2, 10, QLatin1Char('0'))
        .arg(p.day, 2, 10, QLatin1Char('0'))
        .arg(seqNo);
}

XmltvExportResult ExportXmltv(const QString& dataPath, const QList<int>& areaIndexes, double firstDay,
                              double lastDay, QIODevice& out, const std::function<bool()>& stopped) {
    XmltvExportResult r;
    // Looked at before every day file; once it says stop, nothing more is read.
    const auto stopNow = [&] { return r.stopped || (stopped && (r.stopped = stopped())); };
    // Channels come first in a document: one pass for the station names, one for the programmes.
    std::vector<std::unordered_map<std::string, QString>> ids(static_cast<size_t>(areaIndexes.size()));
    // Stations in order of first appearance, which the hash map cannot keep. Both vectors are
    // indexed by position in areaIndexes, not by area number; a skipped area leaves its entries
    // empty so that the positions still match.
    std::vector<std::vector<std::string>> order(static_cast<size_t>(areaIndexes.size()));
    for (qsizetype a = 0; a < areaIndexes.size(); ++a) {
        const int area = areaIndexes[a];
        const size_t ua = static_cast<size_t>(a);
        if (!areas::isValidArea(area)) continue;
        forEachDay(firstDay, lastDay, [&](double day) {
            TCsvFile csv;
            // The stop is asked first, so a stopped export opens no further file here. The
            // remaining days are still counted through, but each returns at once because r.stopped
            // stays set.
            if (stopNow() || !loadDay(areas::dayFile(dataPath, area, day), csv)) return;
            for (int i = 0; i < csv.RecordCount(); ++i) {
                const std::vector<std::string>& record = csv.GetRecord(i);
                // A line without any field names no station.
                if (record.empty()) continue;
                // The name is kept untrimmed, as names that differ only in blanks are separate
                // channels. The second pass looks its stations up with at(), which throws for a
                // name not entered here.
                const std::string& station = field(record, dayFile::Station);
                if (ids[ua].count(station)) continue;
                // The number is the count of stations so far plus one, so the name must join the
                // order only afterwards: the third new station gets 3. Numbering runs on over the
                // days of an area and starts again at 1 for the next area.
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
    auto writeText = [&w](const QString& element, const QString& text) {
        w.writeStartElement(element);
        w.writeAttribute(QStringLiteral("lang"), QStringLiteral("ja"));
        w.writeCharacters(text);
        w.writeEndElement();
    };
    // Writes into the element that is open at the moment, so it has to be called before the
    // programme element is closed.
    auto writeEpisode = [&w](const char* system, const QString& text) {
        w.writeStartElement(QStringLiteral("episode-num"));
        w.writeAttribute(QStringLiteral("system"), QLatin1String(system));
        w.writeCharacters(text);
        w.writeEndElement();
    };
    for (qsizetype a = 0; a < areaIndexes.size(); ++a) {
        const int area = areaIndexes[a];
        if (!areas::isValidArea(area)) continue;
        const auto& areaIds = ids[static_cast<size_t>(a)];
        // A programme across the listing-day change stands in both day files; the document holds it
        // once, as the main window shows the two days merged (the first line of a station and
        // start, later ones dropped), and a day file that holds a station and start twice gives one
        // programme too. The lines taken into it go along as further tags (with their end, title
        // and detail where one differs), so that the import gives every day file again.
        auto cur = std::make_unique<TCsvFile>();
        // The following day, loaded ahead so that its copies of a programme can be tagged while
        // that programme is being written. Each file then moves to cur instead of being loaded
        // again.
        std::unique_ptr<TCsvFile> next;
        bool curLoaded = loadDay(areas::dayFile(dataPath, area, std::floor(firstDay)), *cur);
        using Key = std::pair<std::string, long long>;
        // Line numbers by trimmed station and start minute, in ascending order within a key. Lines
        // that readRecord refuses are left out, just as the writing loop skips them.
        auto index = [](TCsvFile& csv) {
            std::map<Key, std::vector<int>> lines;
            for (int j = 0; j < csv.RecordCount(); ++j) {
                TPlumorale q;
                if (dayFile::readRecord(csv.GetRecord(j), q))
                    lines[{TrimBlanks(q.Station), dt::wholeMinutes(q.StartTime)}].push_back(j);
            }
            return lines;
        };
        std::set<int> takenFromCur; // lines of the current day already written with another
        forEachDay(firstDay, lastDay, [&](double day) {
            if (stopNow()) return;
            next = std::make_unique<TCsvFile>();
            // No day after the last one is opened, so a programme running past the end of the span
            // gets tags only for days inside it.
            const bool nextLoaded =
                day + 1 <= std::floor(lastDay) && loadDay(areas::dayFile(dataPath, area, day + 1), *next);
            std::map<Key, std::vector<int>> curLines, nextLines;
            if (curLoaded) curLines = index(*cur);
            if (nextLoaded) nextLines = index(*next);
            std::set<int> takenFromNext;
            if (curLoaded) {
                ++r.dayFiles;
                for (int i = 0; i < cur->RecordCount(); ++i) {
                    // This line already went out as a further tag of an earlier line or of the day
                    // before; writing it again would double the programme.
                    if (takenFromCur.count(i)) continue;
                    const std::vector<std::string>& f = cur->GetRecord(i);
                    TPlumorale p;
                    if (!dayFile::readRecord(f, p)) continue;
                    w.writeStartElement(QStringLiteral("programme"));
                    w.writeAttribute(QStringLiteral("start"), jstTime(p.StartTime));
                    // readRecord takes an unreadable end for the start; the document gives none then.
                    double end = 0;
                    if (dayFile::parseTime(field(f, dayFile::EndTime), end))
                        w.writeAttribute(QStringLiteral("stop"), jstTime(end));
                    w.writeAttribute(QStringLiteral("channel"), areaIds.at(p.Station));
                    // Title, desc and episode-num must keep this sequence, because the XMLTV DTD
                    // fixes the order of a programme's children.
                    writeText(QStringLiteral("title"), xmlText(p.Title));
                    if (!p.Detail.empty()) writeText(QStringLiteral("desc"), xmlText(p.Detail));
                    // The line's own tag comes before those of its copies. The copies are from the
                    // same day or the next, so the days never go backwards; the import drops
                    // further tags with a day before the first.
                    writeEpisode(XmltvReader::kSeqNoSystem,
                                 XmltvSeqTag(day, QString::fromStdString(field(f, dayFile::SeqNo))));
                    const Key key{TrimBlanks(p.Station), dt::wholeMinutes(p.StartTime)};
                    auto takeCopies = [&](TCsvFile& csv, const std::map<Key, std::vector<int>>& lines,
                                          std::set<int>& taken, double copyDay, int after) {
                        const auto it = lines.find(key);
                        if (it == lines.end()) return;
                        for (int j : it->second) {
                            if (j <= after || taken.count(j)) continue;
                            const std::vector<std::string>& g = csv.GetRecord(j);
                            TPlumorale q;
                            // Another station that trims to the same name has a channel of its own.
                            if (!dayFile::readRecord(g, q) || q.Station != p.Station) continue;
                            taken.insert(j);
                            const QString tag =
                                XmltvSeqTag(copyDay, QString::fromStdString(field(g, dayFile::SeqNo)));
                            writeEpisode(XmltvReader::kSeqNoSystem, tag);
                            // The entry is tag, end, title and detail with tabs between. The
                            // import splits at tabs and joins everything from the third part on as
                            // the detail, so end and title must lose their tabs while the detail
                            // may keep its own.
                            if (q.Title != p.Title || q.Detail != p.Detail ||
                                field(g, dayFile::EndTime) != field(f, dayFile::EndTime))
                                writeEpisode(
                                    XmltvReader::kLineSystem,
                                    tag + QLatin1Char('\t') +
                                        xmlText(field(g, dayFile::EndTime)).remove(QLatin1Char('\t')) +
                                        QLatin1Char('\t') + xmlText(q.Title).remove(QLatin1Char('\t')) +
                                        QLatin1Char('\t') + xmlText(q.Detail));
                        }
                    };
                    takeCopies(*cur, curLines, takenFromCur, day, i);
                    if (nextLoaded) takeCopies(*next, nextLines, takenFromNext, day + 1, -1);
                    w.writeEndElement();
                    ++r.programmes;
                }
            }
            std::swap(cur, next);
            curLoaded = nextLoaded;
            takenFromCur = std::move(takenFromNext);
        });
    }
    w.writeEndElement();
    w.writeEndDocument();
    // Asked after the end of the document, so that a write error anywhere before is included. A
    // stopped export still has its elements closed, but is not ok.
    r.ok = !w.hasError() && !r.stopped;
    if (r.stopped)
        r.error = QStringLiteral("stopped before the document was complete");
    else if (!r.ok)
        r.error = QStringLiteral("the document could not be written");
    return r;
}

namespace {

// A target that is there and is no regular file (a pipe, a device, /dev/stdout) is written through
// as it is: the temporary file renamed over it would replace the node itself. Opened without
// waiting, so that a pipe nobody reads is refused rather than waited on. Nothing (and errno kept)
// when the target turned out a regular file after all.
std::optional<XmltvExportResult> exportThrough(const QString& dataPath, const QList<int>& areaIndexes,
                                               double firstDay, double lastDay, const QString& path,
                                               const std::function<bool()>& stopped) {
    XmltvExportResult r;
    const QByteArray name = QFile::encodeName(path);
    // Without O_CREAT, a target that vanished since it was looked at is an error rather than a new
    // file. O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // ENXIO is what a pipe without a reader gives for a non-blocking open. Path and reason go
        // in with one arg call, so a "%2" in the path stays as it is.
        r.error = errno == ENXIO ? QStringLiteral("cannot write %1: no program reads it").arg(path)
                                 : QStringLiteral("cannot write %1: %2")
                                       .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return r;
    }
    struct stat st {};
    // The descriptor itself is examined, because the path may have come to name something else
    // since the caller's stat.
    if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QFile f;
    // From a successful open on, the QFile closes the descriptor; after a failed one it is still
    // closed by hand.
    if (!f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        r.error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return r;
    }
    r = ExportXmltv(dataPath, areaIndexes, firstDay, lastDay, f, stopped);
    if (r.stopped) return r;
    // QFile buffers, so a full device or a reader that left may show up only here. What was
    // already sent cannot be taken back.
    const bool flushed = f.flush();
    if (!flushed || f.error() != QFileDevice::NoError || !r.ok) {
        r.ok = false;
        r.error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
    }
    return r;
}

} // namespace

XmltvExportResult ExportXmltvFile(const QString& dataPath, const QList<int>& areaIndexes, double firstDay,
                                  double lastDay, const QString& path, const std::function<bool()>& stopped) {
    struct stat st {};
    // stat follows links, so a link to a device counts as the device. A target that does not exist
    // fails here and goes on to the ordinary file below.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            XmltvExportResult r;
            r.error = QStringLiteral("cannot create %1: it is a folder").arg(path);
            return r;
        }
        if (std::optional<XmltvExportResult> r =
                exportThrough(dataPath, areaIndexes, firstDay, lastDay, path, stopped))
            return *r;
    }
    // Writes to a temporary file that takes the target's place only at commit, so the previous
    // document survives a stop or an error.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        XmltvExportResult r;
        r.error = QStringLiteral("cannot create %1: %2").arg(path, f.errorString());
        return r;
    }
    XmltvExportResult r = ExportXmltv(dataPath, areaIndexes, firstDay, lastDay, f, stopped);
    if (!r.ok) {
        f.cancelWriting();
        return r;
    }
    // The rename and the last buffered writes can still fail, so an ok from the document writer is
    // taken back here.
    if (!f.commit()) {
        r.ok = false;
        r.error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
    }
    return r;
}

// The indexes come out in ascending order; with no area selected the list is empty and the export
// gives a document without channels.
XmltvExportChoice XmltvExportChoiceOf(const TTVGuide& settings, double now) {
    XmltvExportChoice c;
    for (int i = 0; i < areas::kAreaCount; ++i)
        if (settings.TVArea[static_cast<size_t>(i)]) c.areas << i;
    const DaySpan span = downloadDaySpan(now, settings.DLLWeeks);
    c.first = span.first;
    c.last = span.last;
    return c;
}

// The path is filled in last, so percent signs in it are not replaced by a later arg call.
QString XmltvExportSummary(const XmltvExportResult& r, const QString& path) {
    if (!r.ok) return QStringLiteral("XMLTV export failed : ") + r.error;
    return QStringLiteral("XMLTV: %1 channels, %2 programmes from %3 day files written to %4")
        .arg(r.channels)
        .arg(r.programmes)
        .arg(r.dayFiles)
        .arg(path);
}
