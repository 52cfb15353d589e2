/*
 * Turns day counts since 1899-12-30 into calendar fields, texts and Qt date-times, and back.
 * Reading goes through totalMs, which rounds to the millisecond before anything is split, and
 * mostly on through decode, on which the formatting functions build. Zones are converted only in
 * the Japan functions; elsewhere the fields are taken as they stand.
 */
#include "platform/DateTime.h"

#include <QDate>
#include <cmath>
#include <cstdio>

namespace dt {
namespace {
// Constant-initialised, so date-times computed during static initialisation elsewhere are right.
constexpr QDate kEpoch = QDate::fromJulianDay(2415019); // 1899-12-30
constexpr long long kMsPerDay = 86400000LL;

// Rounding rather than cutting matters: near 36865 (5 December 2000) a double moves in steps of
// about 0.6 microseconds, so 21:54 may be stored a hair early and would otherwise read as 21:53.
long long totalMs(double t) {
    return std::llround(t * static_cast<double>(kMsPerDay));
}

// The caller guarantees that s reaches to pos + n. A sign or blank counts as failure, and out is
// then left alone.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}
} // namespace

bool tryEncodeDate(int year, int month, int day, double& out) {
    if (!QDate::isValid(year, month, day)) return false;
    out = static_cast<double>(kEpoch.daysTo(QDate(year, month, day)));
    return true;
}

double encodeTime(int hour, int minute, int second, int msec) {
    return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / static_cast<double>(kMsPerDay);
}

double encode(const Parts& p) {
    double d = 0;
    tryEncodeDate(p.year, p.month, p.day, d);
    return d + encodeTime(p.hour, p.minute, p.second, p.msec);
}

Parts decode(double t) {
    long long ms = totalMs(t);
    // Rounds down before the epoch as well, so that rest is never negative: -0.25 gives day -1 and
    // 18 hours, that is 18:00 on 1899-12-29.
    long long days = ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
    long long rest = ms - days * kMsPerDay;
    QDate d = kEpoch.addDays(days);
    Parts p;
    p.year = d.year();
    p.month = d.month();
    p.day = d.day();
    p.hour = static_cast<int>(rest / 3600000);
    p.minute = static_cast<int>(rest / 60000 % 60);
    p.second = static_cast<int>(rest / 1000 % 60);
    p.msec = static_cast<int>(rest % 1000);
    return p;
}

double dateOf(double t) {
    Parts p = decode(t);
    double d = 0;
    tryEncodeDate(p.year, p.month, p.day, d);
    return d;
}

// Can be slightly negative: dateOf counts a value less than half a millisecond before midnight to
// the next day.
double timeOf(double t) {
    return t - dateOf(t);
}

int dayOfWeek(double t) {
    Parts p = decode(t);
    // Qt counts Monday 1 to Sunday 7; the remainder turns Sunday into 0, so Sunday gives 1, Monday
    // 2 and Saturday 7.
    return QDate(p.year, p.month, p.day).dayOfWeek() % 7 + 1;
}

int hourOf(double t) {
    return decode(t).hour;
}
int minuteOf(double t) {
    return decode(t).minute;
}

long long wholeSeconds(double t) {
    long long ms = totalMs(t);
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

// Rounds down on both sides of the epoch: 59 seconds give 0, -1 second gives -1.
long long wholeMinutes(double t) {
    long long s = wholeSeconds(t);
    return s >= 0 ? s / 60 : -((-s + 59) / 60);
}

std::string formatYmdHn(double t) {
    Parts p = decode(t);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d", p.year, p.month, p.day, p.hour, p.minute);
    return buf;
}

std::string formatMmdd(double t) {
    Parts p = decode(t);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d%02d", p.month, p.day);
    return buf;
}

std::string formatHhnnss(double t) {
    Parts p = decode(t);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", p.hour, p.minute, p.second);
    return buf;
}

bool parseYmdHn(std::string_view s, double& out, char dateSep) {
    // The length is tested first, so the fixed positions used below exist. out changes only on
    // full success.
    if (s.size() != 16 || s[4] != dateSep || s[7] != dateSep || s[10] != ' ' || s[13] != ':') return false;
    int y, mo, d, h, mi;
    if (!digits(s, 0, 4, y) || !digits(s, 5, 2, mo) || !digits(s, 8, 2, d) || !digits(s, 11, 2, h) ||
        !digits(s, 14, 2, mi))
        return false;
    // 24:00 is refused rather than read as the next day's midnight.
    if (h > 23 || mi > 59) return false;
    double date = 0;
    if (!tryEncodeDate(y, mo, d, date)) return false;
    out = date + encodeTime(h, mi);
    return true;
}

double fromQDateTime(const QDateTime& d) {
    QDate date = d.date();
    QTime time = d.time();
    return static_cast<double>(kEpoch.daysTo(date)) +
           encodeTime(time.hour(), time.minute(), time.second(), time.msec());
}

// The result is in the machine's local time, the default of this constructor, so the same t names
// different instants on machines in different zones.
QDateTime toQDateTime(double t) {
    Parts p = decode(t);
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second, p.msec));
}

double fromDate(const QDate& d) {
    return static_cast<double>(kEpoch.daysTo(d));
}

QDate toDate(double t) {
    const Parts p = decode(t);
    return QDate(p.year, p.month, p.day);
}

QTimeZone japanZone() {
    // One per thread: a zone object is reentrant, not meant to be shared between threads.
    thread_local const QTimeZone zone = [] {
        QTimeZone z(QByteArrayLiteral("Asia/Tokyo"));
        return z.isValid() ? z : QTimeZone(9 * 3600);
    }();
    return zone;
}

// The zone change comes first, since fromQDateTime reads the bare fields: 12:05 UTC is stored as
// 21:05.
double fromInstantJapan(const QDateTime& instant) {
    return fromQDateTime(instant.toTimeZone(japanZone()));
}

QDateTime toInstantJapan(double t) {
    const Parts p = decode(t);
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second, p.msec), japanZone());
}

int japanOffsetSeconds(qint64 utcSeconds) {
    return japanZone().offsetFromUtc(QDateTime::fromSecsSinceEpoch(utcSeconds, QTimeZone::utc()));
}

double japanNow() {
    return fromInstantJapan(QDateTime::currentDateTimeUtc());
}

double machineNow() {
    return fromQDateTime(QDateTime::currentDateTime());
}

QString longDateJa(double t) {
    Parts p = decode(t);
    return QStringLiteral("%1年%2月%3日").arg(p.year).arg(p.month).arg(p.day);
}

QString shortDateJa(double t) {
    Parts p = decode(t);
    return QStringLiteral("%1/%2/%3")
        .arg(p.year, 4, 10, QChar('0'))
        .arg(p.month, 2, 10, QChar('0'))
        .arg(p.day, 2, 10, QChar('0'));
}

QString longTimeJa(double t) {
    Parts p = decode(t);
    // Japanese Windows' long time is H:mm:ss (no leading zero on the hour).
    return QStringLiteral("%1:%2:%3")
        .arg(p.hour)
        .arg(p.minute, 2, 10, QChar('0'))
        .arg(p.second, 2, 10, QChar('0'));
}

QString weekdayShortJa(double t) {
    // Sunday must stay first: dayOfWeek runs from 1 to 7, and 5 December 2000, a Tuesday, gives 3
    // and so index 2, 火.
    static const char16_t* const names[] = {u"日", u"月", u"火", u"水", u"木", u"金", u"土"};
    return QString::fromUtf16(names[dayOfWeek(t) - 1]);
}

} // namespace dt
