#include "download/XmltvImport.h"

#include "data/Areas.h"
#include "data/DayFile.h"
#include "data/qNString.h"
#include "download/DownloadRun.h"
#include "download/ListingConvert.h"
#include "download/XmltvReader.h"
#include "download/XmltvText.h"
#include "platform/DateTime.h"
#include "platform/HttpCli.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <QTimeZone>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <numeric>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kProgrammesPerPump = 64;

// The small addend stops rounding from pushing a time just below midnight into the day before:
// 44999.9999999999 gives 45000.
long long dayNumber(double t) {
    return std::llround(std::floor(t + 1e-9));
}

// ok is cleared on a failure and never set, so one flag that starts true can serve several calls.
// A position past the end yields a null character and fails the digit test.
int digitsAt(const QString& s, qsizetype at, int count, bool& ok) {
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = at + i < s.size() ? s[at + i] : QChar();
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            ok = false;
            return 0;
        }
        v = v * 10 + (c.unicode() - '0');
    }
    return v;
}

// One programme of one listing day, before the day is finished.
struct DayLine {
    const std::string* station;
    double start;
    double end; // < 0: the document gave no stop
    std::string title;
    std::string detail;
    int seqNo;
};

struct Day {
    std::vector<DayLine> lines;
    // The number for the next line without a tag; tagged lines advance it too.
    int counter = 0;
};

// The programmes of one day as the analysis pass leaves them: a programme without a stop ends
// where the next one of its station starts, lines sorted by station and running number, repeats
// removed, then sorted by start and station.
std::string finishDay(Day& day, const EventPump& pump) {
    std::vector<size_t> order(day.lines.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const DayLine &x = day.lines[a], &y = day.lines[b];
        if (*x.station != *y.station) return *x.station < *y.station;
        return x.start < y.start;
    });
    for (size_t i = 0; i < order.size(); ++i) {
        DayLine& l = day.lines[order[i]];
        if (l.end >= 0) continue;
        l.end = l.start;
        for (size_t j = i + 1; j < order.size() && *day.lines[order[j]].station == *l.station; ++j)
            if (dt::wholeMinutes(day.lines[order[j]].start) > dt::wholeMinutes(l.start)) {
                l.end = day.lines[order[j]].start;
                break;
            }
    }
    // The lines go to the analysis as their field texts; only when those would not read back as
    // themselves are they written out as the day file's lines and read as such.
    std::vector<std::vector<std::string>> rows;
    rows.reserve(day.lines.size());
    char seq[16];
    for (const DayLine& l : day.lines) {
        std::snprintf(seq, sizeof seq, "%6.6d", l.seqNo);
        rows.push_back({*l.station, dayFile::timeText(l.start),
                        l.end != 0 ? dayFile::timeText(l.end) : std::string(), ToUniCase(l.title),
                        ToUniCase(l.detail), seq});
    }
    std::optional<DayAnalysis> direct = DayAnalysis::fromFields(std::move(rows));
    if (!direct) {
        std::string raw;
        TPlumorale p;
        for (const DayLine& l : day.lines) {
            p.Station = *l.station;
            p.StartTime = l.start;
            p.EndTime = l.end;
            p.Title = ToUniCase(l.title);
            p.Detail = ToUniCase(l.detail);
            dayFile::appendLine(raw, p, l.seqNo);
        }
        direct.emplace(std::move(raw));
    }
    std::vector<DayLine>().swap(day.lines);
    DayAnalysis& analysis = *direct;
    if (!analysis.sort(dayFile::kFirstSortKey1, dayFile::kFirstSortKey2)) return {};
    analysis.removeDuplicates(pump);
    if (!analysis.sort(dayFile::kFinalSortKey1, dayFile::kFinalSortKey2)) return {};
    return analysis.text();
}

// Title, sub-title and description as the day file holds them: the sub-title leads the detail.
std::string sjisOf(const XmltvProgramme& p, int which, const QString& text) {
    return p.isUtf8[which] ? xmltvText::utf8ToListingSjis(p.utf8[which]) : xmltvText::toListingSjis(text);
}

std::string detailOf(const XmltvProgramme& p) {
    const std::string sub = sjisOf(p, XmltvProgramme::kSubTitle, p.subTitle);
    const std::string desc = sjisOf(p, XmltvProgramme::kDesc, p.desc);
    if (sub.empty()) return desc;
    if (desc.empty()) return sub;
    return sub + ' ' + desc;
}

// Reads from another device and stops, with an error, after a number of bytes:
// a document of no known size (a pipe) cannot grow past the limit either.
class CappedDevice : public QIODevice {
public:
    // inner must already be open and must outlive this object; opening here affects the wrapper
    // alone.
    CappedDevice(QIODevice& inner, qint64 limit) : m_inner(inner), m_limit(limit) {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool overLimit() const { return m_over; }
    qint64 consumed() const { return m_read; }

protected:
    qint64 readData(char* data, qint64 max) override {
        if (max <= 0) return 0;
        if (m_read >= m_limit) {
            // One byte past the limit shows the document is longer.
            char probe;
            if (m_inner.read(&probe, 1) > 0) m_over = true;
            return -1;
        }
        // The inner device blocks (a file, a pipe): nothing read is its end.
        const qint64 n = m_inner.read(data, std::min(max, m_limit - m_read));
        if (n <= 0) return -1;
        m_read += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice& m_inner;
    qint64 m_limit;
    qint64 m_read = 0;
    bool m_over = false;
};

// The page file's device for a document being received: counts and shows "Received %d bytes".
class ReceivingFile : public QFile {
public:
    ReceivingFile(const QString& path, std::function<void(qint64)> shown)
        : QFile(path), m_shown(std::move(shown)) {}

protected:
    qint64 writeData(const char* data, qint64 len) override {
        const qint64 n = QFile::writeData(data, len);
        if (n > 0) {
            m_total += n;
            // Shows a figure once at least 256 KiB have come since the last one: writes of 200 and
            // 100 KiB give one message, at 300 KiB. fetch shows the final size.
            if (m_total - m_last >= 256 * 1024) {
                m_last = m_total;
                m_shown(m_total);
            }
        }
        return n;
    }

private:
    std::function<void(qint64)> m_shown;
    qint64 m_total = 0;
    qint64 m_last = 0;
};

// "<yyyymmdd>.<nnnnnn>" of the export's episode-num.
bool seqTag(const QString& tag, long long& day, int& seq) {
    // day and seq are written only when the whole tag is valid; ImportXmltv relies on seq keeping
    // its -1 otherwise. "20240305.000012" gives 5 March 2024 and 12.
    const QString t = tag.trimmed();
    if (t.size() != 15 || t[8] != QLatin1Char('.')) return false;
    bool ok = true;
    const int y = digitsAt(t, 0, 4, ok), m = digitsAt(t, 4, 2, ok), d = digitsAt(t, 6, 2, ok);
    const int n = digitsAt(t, 9, 6, ok);
    double date = 0;
    if (!ok || !dt::tryEncodeDate(y, m, d, date)) return false;
    day = dayNumber(date);
    seq = n;
    return true;
}

constexpr qint64 kUnixEpochJulianDay = 2440588;

// Japan's offset from UTC at a UTC minute (listing times are Japan's, whatever the machine's
// zone), asked once per quarter hour: asking the zone for every time searches its rules every time.
int japanOffsetMinutes(qint64 utcMinutes) {
    thread_local QHash<qint64, int> cache;
    const qint64 quarter = utcMinutes >= 0 ? utcMinutes / 15 : -((-utcMinutes + 14) / 15);
    if (const auto it = cache.constFind(quarter); it != cache.constEnd()) return *it;
    if (cache.size() > 100000) cache.clear();
    const int offset = dt::japanOffsetSeconds(utcMinutes * 60) / 60;
    cache.insert(quarter, offset);
    return offset;
}

} // namespace

bool ParseXmltvTime(const QString& text, double& local, bool& hadOffset) {
    const QString s = text.trimmed();
    bool ok = true;
    const int year = digitsAt(s, 0, 4, ok), month = digitsAt(s, 4, 2, ok), day = digitsAt(s, 6, 2, ok);
    const int hour = digitsAt(s, 8, 2, ok), minute = digitsAt(s, 10, 2, ok);
    if (!ok) return false;
    qsizetype i = 12;
    int second = 0;
    if (i < s.size() && s[i].isDigit()) {
        second = digitsAt(s, 12, 2, ok);
        if (!ok) return false;
        i = 14;
    }
    while (i < s.size() && s[i] == QLatin1Char(' '))
        ++i;
    const QString zone = s.mid(i);
    int offset = 0;
    hadOffset = true;
    if (zone.isEmpty()) {
        hadOffset = false;
    } else if (zone == QLatin1String("Z") || zone == QLatin1String("UTC") || zone == QLatin1String("GMT")) {
        offset = 0;
    } else if ((zone[0] == QLatin1Char('+') || zone[0] == QLatin1Char('-')) && zone.size() == 5) {
        const int oh = digitsAt(zone, 1, 2, ok), om = digitsAt(zone, 3, 2, ok);
        if (!ok || oh > 14 || om > 59) return false;
        offset = (oh * 60 + om) * 60 * (zone[0] == QLatin1Char('-') ? -1 : 1);
    } else {
        return false;
    }
    const QDate d(year, month, day);
    if (!d.isValid() || hour > 23 || minute > 59 || second > 59 || year < 1900 || year > 9999) return false;
    // Day files hold minutes: the seconds are dropped, not rounded.
    const qint64 utcMinutes =
        (d.toJulianDay() - kUnixEpochJulianDay) * 1440 + hour * 60 + minute - offset / 60;
    const qint64 localMinutes = utcMinutes + japanOffsetMinutes(utcMinutes);
    const qint64 days = localMinutes >= 0 ? localMinutes / 1440 : -((-localMinutes + 1439) / 1440);
    const int inDay = static_cast<int>(localMinutes - days * 1440);
    const QDate ld = QDate::fromJulianDay(kUnixEpochJulianDay + days);
    double date = 0;
    if (!dt::tryEncodeDate(ld.year(), ld.month(), ld.day(), date)) return false;
    local = date + dt::encodeTime(inDay / 60, inDay % 60);
    return true;
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
long long daysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = static_cast<int>(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int yearFromDays(long long z) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const int doe = static_cast<int>(z - era * 146097);
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    return static_cast<int>(yoe + era * 400) + (mp >= 10 ? 1 : 0);
}

bool leapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The day number of dt's dates (days since 1899-12-30) of 1970-01-01.
constexpr long long kUnixEpochDate = 25569;

} // namespace

bool ParseXmltvTimeUtf8(std::string_view text, double& local, bool& hadOffset) {
    // The common forms, wholly ASCII and without blanks around them, read here; anything else as
    // the QString the reader would have given.
    const auto digits = [&](size_t at, size_t count, int& v) {
        v = 0;
        for (size_t i = 0; i < count; ++i) {
            const char c = text[at + i];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        return true;
    };
    const auto slow = [&] {
        QString s =
            text.substr(0, 3) == "\xEF\xBB\xBF"
                ? QChar(0xFEFF) + QString::fromUtf8(text.data() + 3, static_cast<qsizetype>(text.size() - 3))
                : QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        return ParseXmltvTime(s.left(64), local, hadOffset);
    };
    int year, month, day, hour, minute, second = 0;
    if (text.size() < 12 || text.size() > 64 || !digits(0, 4, year) || !digits(4, 2, month) ||
        !digits(6, 2, day) || !digits(8, 2, hour) || !digits(10, 2, minute))
        return slow();
    size_t i = 12;
    if (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (i + 2 > text.size() || !digits(12, 2, second)) return slow();
        i = 14;
    }
    while (i < text.size() && text[i] == ' ')
        ++i;
    const std::string_view zone = text.substr(i);
    int offset = 0;
    hadOffset = true;
    if (zone.empty()) {
        // Blanks at the end are trimmed there, and a time without a zone is rare.
        if (i != text.size() || text.back() == ' ') return slow();
        hadOffset = false;
    } else if (zone == "Z" || zone == "UTC" || zone == "GMT") {
        offset = 0;
    } else if ((zone[0] == '+' || zone[0] == '-') && zone.size() == 5) {
        int oh = 0, om = 0;
        if (!digits(i + 1, 2, oh) || !digits(i + 3, 2, om)) return slow();
        if (oh > 14 || om > 59) return false;
        offset = (oh * 60 + om) * 60 * (zone[0] == '-' ? -1 : 1);
    } else {
        return slow();
    }
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 ||
        day > kMonthDays[month - 1] + (month == 2 && leapYear(year) ? 1 : 0) || hour > 23 || minute > 59 ||
        second > 59 || year < 1900 || year > 9999)
        return false;
    const long long utcMinutes = daysFromCivil(year, month, day) * 1440 + hour * 60 + minute - offset / 60;
    const long long localMinutes = utcMinutes + japanOffsetMinutes(utcMinutes);
    const long long days = localMinutes >= 0 ? localMinutes / 1440 : -((-localMinutes + 1439) / 1440);
    const int inDay = static_cast<int>(localMinutes - days * 1440);
    // The ends of the calendar as the date functions judge them.
    const int localYear = yearFromDays(days);
    if (localYear < 1901 || localYear > 9998) return slow();
    local = static_cast<double>(days + kUnixEpochDate) + dt::encodeTime(inDay / 60, inDay % 60);
    return true;
}

QString XmltvImportResult::statusText(int dayFilesWritten) const {
    if (!ok) return QStringLiteral("XMLTV failed : ") + error;
    QString s = QStringLiteral("XMLTV: %1 %2, %3 %4")
                    .arg(programmes)
                    .arg(programmes == 1 ? QStringLiteral("programme") : QStringLiteral("programmes"))
                    .arg(dayFilesWritten)
                    .arg(dayFilesWritten == 1 ? QStringLiteral("day file") : QStringLiteral("day files"));
    QStringList notes;
    if (unknownChannel) notes << QStringLiteral("%1 of unknown channels left out").arg(unknownChannel);
    if (badTime) notes << QStringLiteral("%1 with a bad start or stop left out").arg(badTime);
    if (noOffset) notes << QStringLiteral("%1 without offset read as UTC").arg(noOffset);
    if (!notes.isEmpty()) s += QStringLiteral(" (") + notes.join(QStringLiteral(", ")) + QLatin1Char(')');
    return s;
}

XmltvImportResult ImportXmltv(QIODevice& document, const XmltvImportOptions& options) {
    XmltvImportResult r;
    const long long first = dayNumber(options.span.first), last = dayNumber(options.span.last);
    const double dayStart = areas::bandHour(0) / 24.0; // a listing day runs from band 01's hour
    std::map<long long, Day> days;
    // Channel id → station name (Shift-JIS); the names stay where they are while the table grows.
    QHash<QString, const std::string*> stations;
    std::deque<std::string> names;
    // The same by the ids' UTF-8, for ids shorter than the reader's cut (which read as they stand,
    // so that their bytes are equal where their texts are); the longer ones only by their text.
    std::unordered_map<std::string, const std::string*> stationsByBytes;
    XmltvReader reader(&document);
    reader.setUtf8Texts(options.utf8Texts);
    int sincePump = 0;
    auto refuse = [&](const QString& why) {
        r.ok = false;
        r.error = why;
        r.days.clear();
        return r;
    };
    struct Placement {
        long long day;
        int seq; // < 0: the day's next running number
        const QString* line = nullptr;
    };
    std::vector<Placement> placements; // of one programme, kept for the room
    for (;;) {
        const XmltvReader::Item item = reader.next();
        if (item == XmltvReader::Item::End) break;
        if (item == XmltvReader::Item::Error) return refuse(reader.errorText());
        if (++sincePump >= kProgrammesPerPump) {
            sincePump = 0;
            if (options.progressed) options.progressed(document.pos());
            if (options.pump) options.pump();
            if (options.cancelled && options.cancelled()) {
                r.cancelled = true;
                return refuse(QStringLiteral("cancelled"));
            }
        }
        if (item == XmltvReader::Item::Channel) {
            const XmltvChannel& c = reader.channel();
            if (stations.contains(c.id)) continue;
            if (stations.size() >= 100000) return refuse(QStringLiteral("too many channels"));
            names.push_back(xmltvText::toListingSjis(c.name.isEmpty() ? c.id : c.name));
            stations.insert(c.id, &names.back());
            if (c.id.size() < XmltvReader::kMaxText)
                stationsByBytes.emplace(c.id.toStdString(), &names.back());
            ++r.channels;
            continue;
        }
        const XmltvProgramme& p = reader.programme();
        const std::string* station = nullptr;
        if (!p.timesUtf8) {
            const auto it = stations.constFind(p.channel);
            if (it != stations.constEnd()) station = *it;
        } else if (p.channelUtf8.size() < static_cast<size_t>(XmltvReader::kMaxText)) {
            // Fewer bytes than the cut: fewer characters too, so the text was not cut either.
            const auto it = stationsByBytes.find(p.channelUtf8);
            if (it != stationsByBytes.end()) station = it->second;
        } else {
            const QString channel =
                p.channelUtf8.compare(0, 3, "\xEF\xBB\xBF") == 0
                    ? QChar(0xFEFF) + QString::fromUtf8(p.channelUtf8.data() + 3,
                                                        static_cast<qsizetype>(p.channelUtf8.size() - 3))
                    : QString::fromStdString(p.channelUtf8);
            const auto it = stations.constFind(channel.left(XmltvReader::kMaxText));
            if (it != stations.constEnd()) station = *it;
        }
        if (!station) {
            ++r.unknownChannel;
            continue;
        }
        double start = 0, stop = -1;
        bool startOffset = true, stopOffset = true;
        const bool timed = p.timesUtf8
                               ? ParseXmltvTimeUtf8(p.startUtf8, start, startOffset) &&
                                     (p.stopUtf8.empty() || ParseXmltvTimeUtf8(p.stopUtf8, stop, stopOffset))
                               : ParseXmltvTime(p.start, start, startOffset) &&
                                     (p.stop.isEmpty() || ParseXmltvTime(p.stop, stop, stopOffset));
        if (!timed) {
            ++r.badTime;
            continue;
        }
        const long long startMin = dt::wholeMinutes(start);
        const long long stopMin = stop >= 0 ? dt::wholeMinutes(stop) : -1;
        if (stop >= 0 && stopMin < startMin) {
            ++r.badTime;
            continue;
        }
        if (!startOffset || !stopOffset) ++r.noOffset;
        // The listing days the programme is shown in: [D 01:00, D+1 01:00) overlapping it.
        const long long from = dayNumber(start - dayStart);
        const long long to = stop >= 0 && stopMin > startMin ? dayNumber(stop - dayStart - 1.0 / 1440) : from;
        // A programme of Plumora's own export stands in the lines of the day files it came from,
        // each with its listing day and running number (and its own end, title and detail where
        // the export gave them).
        placements.clear();
        int taggedSeq = -1;
        if (long long tagged = 0; seqTag(p.seqNo, tagged, taggedSeq)) {
            placements.push_back({tagged, taggedSeq});
            for (const QString& more : p.moreSeqNos) {
                long long d = 0;
                int s = 0;
                if (seqTag(more, d, s) && d >= tagged) placements.push_back({d, s});
            }
            for (Placement& at : placements)
                for (const QString& text : p.lines) {
                    long long d = 0;
                    int s = 0;
                    if (text.size() > 15 && text[15] == QLatin1Char('\t') && seqTag(text.left(15), d, s) &&
                        d == at.day && s == at.seq) {
                        at.line = &text;
                        break;
                    }
                }
        } else {
            for (long long d = std::max(from, first); d <= std::min(to, last); ++d)
                placements.push_back({d, -1});
        }
        bool taken = false;
        std::string title, detail;
        for (const Placement& at : placements) {
            const long long d = at.day;
            if (d < first || d > last) continue;
            if (!taken) {
                title = sjisOf(p, XmltvProgramme::kTitle, p.title);
                detail = detailOf(p);
            }
            Day& day = days[d];
            if (static_cast<int>(day.lines.size()) >= options.maxLinesPerDay)
                return refuse(
                    QStringLiteral("more than %1 programmes on %2")
                        .arg(options.maxLinesPerDay)
                        .arg(QString::fromStdString(dt::formatYmdHn(static_cast<double>(d))).left(10)));
            DayLine line{station, start, stop, title, detail, at.seq >= 0 ? at.seq : day.counter};
            if (at.line) {
                const QStringList parts = at.line->mid(16).split(QLatin1Char('\t'));
                if (parts.size() >= 3) {
                    double end = 0;
                    line.end = dayFile::parseTime(xmltvText::toListingSjis(parts[0]), end) ? end : -1;
                    line.title = xmltvText::toListingSjis(parts[1]);
                    line.detail = xmltvText::toListingSjis(parts.mid(2).join(QLatin1Char('\t')));
                }
            }
            day.lines.push_back(std::move(line));
            ++day.counter;
            taken = true;
        }
        if (taken) ++r.programmes;
    }
    // The days are finished side by side: each is its own work. The calling thread takes its
    // share too, and runs the interface's events and checks the cancel between its days.
    std::vector<std::pair<long long, Day*>> work;
    for (auto& [d, day] : days)
        work.emplace_back(d, &day);
    std::vector<std::string> texts(work.size());
    std::atomic<size_t> nextDay{0};
    // What a thread threw (memory running out) ends the import as it would on one thread, once
    // every thread has stopped.
    std::mutex failedMutex;
    std::exception_ptr failed;
    auto fail = [&](std::exception_ptr e) {
        const std::lock_guard<std::mutex> lock(failedMutex);
        if (!failed) failed = e;
        nextDay = work.size();
    };
    auto finishFrom = [&](const EventPump& pump) {
        for (size_t i; (i = nextDay++) < work.size();) {
            try {
                texts[i] = finishDay(*work[i].second, pump);
            } catch (...) {
                fail(std::current_exception());
            }
        }
    };
    // Up to 16 days get a thread each where the cores allow: a fortnight's days then end
    // together instead of in two rounds.
    const int helpers =
        std::min<int>(static_cast<int>(work.size()) - 1, std::min(QThread::idealThreadCount(), 16) - 1);
    std::vector<std::thread> threads;
    for (int k = 0; k < helpers; ++k) {
        try {
            threads.emplace_back([&] { finishFrom({}); });
        } catch (const std::system_error&) {
            break; // no more threads: the calling thread does the rest
        }
    }
    bool cancelled = false;
    for (size_t i; (i = nextDay++) < work.size();) {
        try {
            if (options.pump) options.pump();
            if (options.cancelled && options.cancelled()) {
                cancelled = true;
                nextDay = work.size();
                break;
            }
            texts[i] = finishDay(*work[i].second, options.pump);
        } catch (...) {
            fail(std::current_exception());
        }
    }
    for (std::thread& t : threads)
        t.join();
    if (failed) std::rethrow_exception(failed);
    if (cancelled) {
        r.cancelled = true;
        return refuse(QStringLiteral("cancelled"));
    }
    for (size_t i = 0; i < work.size(); ++i) {
        if (texts[i].empty()) return refuse(QStringLiteral("a day could not be sorted"));
        r.days.emplace(work[i].first, std::move(texts[i]));
    }
    r.ok = true;
    return r;
}

QString XmltvDocumentPath(const QString& dataPath, int area) {
    return areas::areaFolder(dataPath, area) + QStringLiteral("xmltv.xml");
}

bool IsXmltvAddress(const QString& location) {
    const QString l = location.trimmed();
    return l.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           l.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// ---- the run's branch ----

namespace {

// A source that is not a regular file (a FIFO, a device), read without blocking: a read that
// finds nothing waits in short slices with the interface's events running and the cancel (and
// so the time limit) checked between them, so neither a pipe without a writer nor one whose
// writer stalls can hold the run.
class PipeSource : public QIODevice {
public:
    PipeSource(int fd, std::function<void()> pump, std::function<bool()> cancelled,
               std::function<void()> ended)
        : m_fd(fd), m_pump(std::move(pump)), m_cancelled(std::move(cancelled)), m_ended(std::move(ended)) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~PipeSource() override {
        close();
        ::close(m_fd);
    }
    bool isSequential() const override { return true; }
    const QString& failure() const { return m_failure; }

protected:
    qint64 readData(char* data, qint64 max) override {
        if (m_done) return -1;
        if (max <= 0) return 0;
        for (;;) {
            // A FIFO that no writer has opened yet reports nothing, not its end: wait for one.
            pollfd p{m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, 16);
            if (ready > 0) {
                const ssize_t n = ::read(m_fd, data, static_cast<size_t>(max));
                if (n > 0) return n;
                if (n == 0) return end();
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    m_failure = QString::fromLocal8Bit(std::strerror(errno));
                    return end();
                }
            } else if (ready < 0 && errno != EINTR) {
                m_failure = QString::fromLocal8Bit(std::strerror(errno));
                return end();
            }
            if (m_pump) m_pump();
            if (m_cancelled && m_cancelled()) return end();
        }
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 end() {
        m_done = true;
        if (m_ended) m_ended();
        return -1;
    }
    int m_fd;
    std::function<void()> m_pump;
    std::function<bool()> m_cancelled;
    std::function<void()> m_ended;
    bool m_done = false;
    QString m_failure;
};

} // namespace

XmltvRun::XmltvRun(const DownloadSettings& settings, const DaySpan& span, DownloadView& view, THttpCli& http,
                   Hooks hooks)
    : m_settings(settings), m_span(span), m_view(view), m_http(http), m_hooks(std::move(hooks)) {}

void XmltvRun::fail(const QString& status, const QString& why) {
    m_outcome.failed = true;
    m_outcome.why = why;
    m_view.showStatus(status);
}

void XmltvRun::Run() {
    m_outcome = {};
    const int area = m_settings.XmltvArea;
    if (!areas::isValidArea(area)) return fail(QStringLiteral("no area chosen for the document"));
    const QString location = m_settings.XmltvSource.trimmed();
    if (location.isEmpty()) return fail(QStringLiteral("no document given"));
    QDir().mkpath(areas::areaFolder(m_settings.DataPath, area));
    if (m_settings.FileSkip) {
        bool allKept = true;
        int days = 0;
        for (double d = m_span.first; dayNumber(d) <= dayNumber(m_span.last) && allKept; d += 1, ++days)
            allKept = DownloadRun::dayFileLineCount(areas::dayFile(m_settings.DataPath, area, d)) >=
                      DownloadRun::kKeepLines;
        if (allKept) {
            m_outcome.skipped = days;
            m_view.showStatus(QStringLiteral("XMLTV: every day file kept"));
            return;
        }
    }
    XmltvImportResult result;
    if (!IsXmltvAddress(location)) {
        const QUrl asUrl(location);
        if (importFile(asUrl.isLocalFile() ? asUrl.toLocalFile() : location, result)) writeDays(result);
        return;
    }
    const QString stored = XmltvDocumentPath(m_settings.DataPath, area);
    if (m_settings.NoDLL) {
        if (!QFileInfo::exists(stored)) return fail(QStringLiteral("no stored document"));
        if (importFile(stored, result)) writeDays(result);
        return;
    }
    // The document is read from where it came in; the stored one is replaced only by one that
    // arrived whole and reads to its end.
    const QString part = DownloadRun::partPath(stored);
    if (!fetch(location, part)) return;
    const bool read = !m_hooks.cancelled() && importFile(part, result);
    if (!read) {
        QFile::remove(part);
        return;
    }
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(stored).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(part);
        return fail(QStringLiteral("cannot store %1: %2").arg(stored, why));
    }
    writeDays(result);
}

bool XmltvRun::fetch(const QString& address, const QString& part) {
    m_view.showLabel(areas::areaName(m_settings.XmltvArea) + QStringLiteral("  XMLTVをダウンロード中..."));
    m_view.showStatus(DownloadRun::loadingText());
    m_view.showProgress(0);
    m_hooks.pump();
    ReceivingFile stream(part, [this](qint64 n) { m_view.showStatus(DownloadRun::receivedText(n)); });
    if (!stream.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(QStringLiteral("cannot create %1: %2").arg(part, stream.errorString()));
        return false;
    }
    m_http.setProxy(m_settings.Proxy);
    m_http.setProxyPort(QString::number(m_settings.ProxyPort));
    m_http.setUrl(address);
    m_http.setRcvdStream(&stream);
    m_http.setBodyLimit(m_limit);
    bool ok = false;
    m_hooks.startTimeLimit();
    try {
        m_http.Get();
        ok = true;
    } catch (const EHttpException& e) {
        // A transfer that broke off carries a status of its own; the summary names only what the server said.
        const QString said = e.statusCode() == m_http.statusCode()
                                 ? QStringLiteral("%1 %2").arg(e.statusCode()).arg(e.reasonPhrase())
                                 : e.reasonPhrase();
        fail(DownloadRun::failedText(e.statusCode(), e.reasonPhrase()),
             QStringLiteral("%1 from %2").arg(said, address));
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
    m_hooks.stopTimeLimit();
    m_http.setRcvdStream(nullptr);
    m_http.setBodyLimit(THttpCli::kDefaultBodyLimit);
    const bool flushed = stream.flush();
    const qint64 size = stream.size();
    stream.close();
    if (ok && !m_http.transferComplete()) {
        ok = false;
        fail(QStringLiteral("the transfer of %1 broke off").arg(address));
    }
    if (ok && (!flushed || stream.error() != QFileDevice::NoError)) {
        ok = false;
        fail(QStringLiteral("cannot write %1: %2").arg(part, stream.errorString()));
    }
    if (!ok) {
        // Whatever arrived is no document; the one stored before stays.
        QFile::remove(part);
        ++m_outcome.fetchFailed;
        return false;
    }
    ++m_outcome.fetched;
    m_view.showStatus(DownloadRun::receivedText(size));
    m_view.showStatusHint(address);
    return true;
}

bool XmltvRun::importFile(const QString& path, XmltvImportResult& result) {
    // Opened without waiting: a FIFO without a writer would hold open() for ever.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fail(QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        fail(QStringLiteral("cannot open %1: not a file").arg(path));
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            fail(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
            return false;
        }
        return importDevice(file, file.size(), result);
    }
    // A pipe or a device comes in at the writer's pace, so it is read under the time limit.
    bool limited = true;
    m_hooks.startTimeLimit();
    PipeSource pipe(fd, m_hooks.pump, m_hooks.cancelled, [&] {
        if (limited) m_hooks.stopTimeLimit();
        limited = false;
    });
    const bool ok = importDevice(pipe, 0, result);
    if (limited) m_hooks.stopTimeLimit();
    limited = false;
    if (!ok && !m_hooks.cancelled() && !pipe.failure().isEmpty())
        fail(QStringLiteral("cannot read %1: %2").arg(path, pipe.failure()));
    return ok;
}

bool XmltvRun::importDevice(QIODevice& device, qint64 size, XmltvImportResult& result) {
    const int area = m_settings.XmltvArea;
    if (size > m_limit) {
        fail(QStringLiteral("the document is larger than %1 bytes").arg(m_limit));
        return false;
    }
    CappedDevice capped(device, m_limit);
    m_view.showCaption(DownloadRun::finishedCaption());
    m_view.showLabel(areas::areaName(area) + QStringLiteral("  XMLTVを読み込み中"));
    m_hooks.pump();
    XmltvImportOptions o;
    o.span = m_span;
    o.pump = m_hooks.pump;
    o.cancelled = m_hooks.cancelled;
    o.progressed = [&](qint64) {
        if (size > 0)
            m_view.showProgress(static_cast<int>(std::min<qint64>(100, capped.consumed() * 100 / size)));
    };
    result = ImportXmltv(capped, o);
    if (capped.overLimit()) {
        fail(QStringLiteral("the document is larger than %1 bytes").arg(m_limit));
        return false;
    }
    if (result.cancelled || m_hooks.cancelled()) return false;
    if (!result.ok) {
        fail(result.statusText(0), result.error);
        return false;
    }
    return true;
}

void XmltvRun::writeDays(XmltvImportResult& result) {
    const int area = m_settings.XmltvArea;
    int written = 0;
    // Each day's sync waits on the disk alone: the parts are written and synced together, then
    // put in place in day order, so that a failure or a cancel leaves what one day after another
    // would have left (the days before it in place, no part of the days after it).
    struct Step {
        double day;
        QString path;
        const std::string* text; // null: FileSkip keeps the file
    };
    std::vector<Step> steps;
    std::vector<std::pair<std::string*, QString>> jobs;
    for (auto& [d, text] : result.days) {
        const double day = static_cast<double>(d);
        const QString dayPath = areas::dayFile(m_settings.DataPath, area, day);
        QFile::remove(DownloadRun::partPath(dayPath)); // left by a run that was killed
        const bool kept =
            m_settings.FileSkip && DownloadRun::dayFileLineCount(dayPath) >= DownloadRun::kKeepLines;
        steps.push_back({day, dayPath, kept ? nullptr : &text});
        if (!kept) jobs.emplace_back(&text, dayPath);
    }
    m_hooks.pump();
    std::vector<std::string> errors;
    if (!m_hooks.cancelled()) errors = writeParts(jobs);
    size_t job = 0;
    bool stopped = m_hooks.cancelled();
    for (const Step& s : steps) {
        if (!stopped) {
            m_view.showProgress(downloadProgress(m_span, s.day, 0));
            m_view.showLabel(downloadDayLabel(area, s.day, DownloadStage::Analyse));
            m_hooks.pump();
            stopped = m_hooks.cancelled();
        }
        if (!s.text) {
            if (!stopped) ++m_outcome.skipped;
            continue;
        }
        const size_t at = job++;
        if (stopped || at >= errors.size()) {
            QFile::remove(DownloadRun::partPath(s.path));
            continue;
        }
        if (!errors[at].empty()) {
            // The part is gone already (the writer removes what it could not finish).
            m_outcome.written = written;
            fail(QString::fromStdString(errors[at]));
            stopped = true;
            continue;
        }
        try {
            m_hooks.commitPart(s.path);
        } catch (const std::exception& e) {
            m_outcome.written = written;
            fail(QString::fromUtf8(e.what()));
            stopped = true;
            continue;
        }
        ++written;
    }
    m_outcome.written = written;
    if (!m_outcome.failed) m_view.showStatus(result.statusText(written));
}

std::vector<std::string> XmltvRun::writeParts(const std::vector<std::pair<std::string*, QString>>& jobs) {
    std::vector<std::string> errors(jobs.size());
    if (jobs.empty()) return errors;
    std::atomic<size_t> next{0};
    std::atomic<size_t> left{jobs.size()};
    std::mutex doneMutex;
    std::condition_variable done;
    auto work = [&] {
        for (size_t i; (i = next++) < jobs.size();) {
            try {
                m_hooks.writePart(*jobs[i].first, jobs[i].second);
            } catch (const std::exception& e) {
                errors[i] = e.what();
                if (errors[i].empty()) errors[i] = "cannot store " + jobs[i].second.toStdString();
            } catch (...) {
                errors[i] = "cannot store " + jobs[i].second.toStdString();
            }
            // Freed here, beside the other syncs, rather than all at once after them.
            std::string().swap(*jobs[i].first);
            if (--left == 0) {
                const std::lock_guard<std::mutex> lock(doneMutex);
                done.notify_all();
            }
        }
    };
    const size_t helpers = std::min<size_t>(jobs.size() - 1, 7);
    std::vector<std::thread> threads;
    for (size_t k = 0; k < helpers; ++k) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break; // no more threads: this one does the rest
        }
    }
    work();
    // The window stays alive while a slow disk takes the others' syncs.
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(doneMutex);
            if (done.wait_for(lock, std::chrono::milliseconds(16), [&] { return left == 0; })) break;
        }
        m_hooks.pump();
    }
    for (std::thread& t : threads)
        t.join();
    return errors;
}
