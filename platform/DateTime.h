// Date-times as the program stores them: a double counting days since
// 1899-12-30, the time of day as the fraction. Listing times are Japanese
// broadcast times, so a stored date-time is a wall-clock time in Japan; the
// machine's own zone plays no part unless a caller asks for it by name.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <string>
#include <string_view>

namespace dt {

struct Parts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, msec = 0;
};

// False when the date does not exist (month 13, 30 February ...).
bool tryEncodeDate(int year, int month, int day, double& out);
// Time of day as a fraction of a day; no range check beyond the arithmetic.
double encodeTime(int hour, int minute, int second = 0, int msec = 0);
double encode(const Parts& p); // date must be valid; use tryEncodeDate first

// Broken-down form, rounded to the millisecond so that 21:54 never reads as 21:53:59.999.
Parts decode(double t);
double dateOf(double t); // the date part (midnight), what Trunc gives for t >= 0
double timeOf(double t); // the fraction
int dayOfWeek(double t); // Sunday 1 ... Saturday 7
int hourOf(double t);
int minuteOf(double t);

// Whole minutes since the epoch, computed from the broken-down time (no double truncation).
long long wholeMinutes(double t);
long long wholeSeconds(double t);

std::string formatYmdHn(double t);  // "yyyy/mm/dd hh:nn"
std::string formatMmdd(double t);   // "mmdd" as in file names
std::string formatHhnnss(double t); // "hhnnss"
// Parses exactly "yyyy/mm/dd hh:nn" (separator given, '/' in day files); false when it is not one.
bool parseYmdHn(std::string_view s, double& out, char dateSep = '/');

// The fields of d as they stand (no zone conversion), and back to a date-time whose fields are
// those of t. Fit only for the date of a picker or a calendar; an instant goes through the
// Japan conversions below.
double fromQDateTime(const QDateTime& d);
QDateTime toQDateTime(double t);
double fromDate(const QDate& d); // midnight of that date
QDate toDate(double t);

// Japan's zone (Asia/Tokyo) from the system's zone database; a fixed UTC+9 when the database has
// no such zone (Japan has kept UTC+9 without summer time since 1952).
QTimeZone japanZone();
// Japan's wall-clock reading of an instant, whatever zone or offset it is given in.
double fromInstantJapan(const QDateTime& instant);
// The instant of a Japanese wall-clock time, as a date-time in Japan's zone.
QDateTime toInstantJapan(double t);
// Japan's offset from UTC at an instant (seconds since the Unix epoch), in seconds.
int japanOffsetSeconds(qint64 utcSeconds);
// Now in Japan, and now on the machine's own wall clock.
double japanNow();
double machineNow();

// Fixed Japanese forms of the user's locale: 2000年12月5日, 2000/12/05, 21:00:00, 火.
QString longDateJa(double t);
QString shortDateJa(double t);
QString longTimeJa(double t);
QString weekdayShortJa(double t);

} // namespace dt
