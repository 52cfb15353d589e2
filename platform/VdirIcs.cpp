/*
 * Reads and writes appointments as iCalendar text on top of libical's component tree. A document
 * starts from create, which holds little more than a UID in m_fresh, or from parse, which owns a
 * parsed tree and points at the event matching a key. apply writes the put values: the usual first
 * save goes through applyFresh, which composes the text straight from the fields, and other saves
 * edit the tree. makeTree links the two by replaying the stored inputs when something needs the
 * tree, so applyFresh and apply have to produce the same calendar. Keys for the index come from
 * the same reading of subjects and times that parse uses, so a key leads back to its event.
 */
#include "platform/VdirIcs.h"

#include "platform/DateTime.h"

#include <QCryptographicHash>
#include <QHash>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <unordered_map>

namespace vdir {

namespace {

// Decides the text form of a value kept in an X- property: typedValue reads that form and xText
// writes it, so a new kind needs a case in both.
enum class Type { Text, Bool, Int, DateTime };

// The names are string literals, so the pointers into kProperties that infoOf hands out stay good
// for the whole run.
struct PropertyInfo {
    const char* name;
    Type type;
};

// Every item property an appointment takes, with the kind a get gives back.
constexpr PropertyInfo kProperties[] = {
    {"MeetingStatus", Type::Int},
    {"Subject", Type::Text},
    {"Location", Type::Text},
    {"AllDayEvent", Type::Bool},
    {"BillingInformation", Type::Text},
    {"BusyStatus", Type::Int},
    {"Importance", Type::Int},
    {"IsOnLineMeeting", Type::Bool},
    {"Mileage", Type::Text},
    {"NetMeetingAutoStart", Type::DateTime},
    {"NetMeetingOrganizerAlias", Type::Text},
    {"NetMeetingServer", Type::Text},
    {"NetMeetingType", Type::Int},
    {"ReminderOverrideDefault", Type::Bool},
    {"ReminderPlaySound", Type::Bool},
    {"ReminderSoundFile", Type::Text},
    {"ResponseRequested", Type::Bool},
    {"Start", Type::DateTime},
    {"Duration", Type::Int},
    {"Body", Type::Text},
    {"ReminderSet", Type::Bool},
    {"ReminderMinutesBeforeStart", Type::Int},
};

// Gives null for a name outside the table, which callers use as the test for a known property. The
// match is case-sensitive: "Subject" is found, "subject" is not. The hash is built on the first
// call.
const PropertyInfo* infoOf(const QString& name) {
    static const QHash<QString, const PropertyInfo*> byName = [] {
        QHash<QString, const PropertyInfo*> h;
        for (const PropertyInfo& p : kProperties)
            h.insert(QString::fromLatin1(p.name), &p);
        return h;
    }();
    return byName.value(name, nullptr);
}

// Puts keeps one value slot and one bit per property, so its count and this table have to grow
// together. The bits are made with 1u << i, which has room for 32 places at most.
static_assert(std::size(kProperties) == Puts::kCount);

// The properties' names in name order (QString's order, which a sorted map of them had), and
// each name's place in it.
struct NameOrder {
    // The index here is a property's place in Puts: its slot in m_values, its bit in m_set and its
    // row in UnmappedNames.
    QString names[Puts::kCount];
    // By length: the names differ in length mostly, so a put finds its place with a compare
    // or two instead of a hash of the name.
    static constexpr int kLongest = 32;
    // Indexed by name length, 0 to kLongest, hence the extra element. Length 8, for example, holds
    // the places of "Duration" and "Location", so finding either takes at most two compares.
    std::vector<int> bySize[kLongest + 1];
    NameOrder() {
        const char* sorted[Puts::kCount];
        for (int i = 0; i < Puts::kCount; ++i)
            sorted[i] = kProperties[i].name;
        // For the ASCII names of the table, strcmp gives the same order as comparing QStrings. A
        // name with other characters could break that match.
        std::sort(std::begin(sorted), std::end(sorted),
                  [](const char* x, const char* y) { return std::strcmp(x, y) < 0; });
        for (int i = 0; i < Puts::kCount; ++i) {
            // The length is used as an index into bySize just below, so a longer property name
            // needs a larger kLongest. The longest name now is "ReminderMinutesBeforeStart" with
            // 26 characters.
            Q_ASSERT(std::strlen(sorted[i]) <= static_cast<size_t>(kLongest));
            names[i] = QString::fromLatin1(sorted[i]);
            bySize[names[i].size()].push_back(i);
        }
    }
};

// Built on first use, so code that runs during static initialisation can call it too; the language
// makes that first build safe between threads.
const NameOrder& nameOrder() {
    static const NameOrder order;
    return order;
}

// Stands for the lead time when an alarm is missing or has no usable relative trigger. apply gets
// it through reminderMinutes and applyFresh uses it directly, which keeps the two ways of saving
// in step.
constexpr int kDefaultReminderMinutes = 15;
// Besides being written into new calendars, this is compared exactly by isUnmarkedOwnAlarm. With a
// different text, alarms without the marker in files already written would no longer count as
// Plumora's own.
const char* const kProdId = "-//Korvane//Plumora//JA";
// On the event: a hash of Plumora's own values as it last wrote them.
const char* const kFingerprintName = "X-PLUMORA-FINGERPRINT";
// On the alarm Plumora made; every other alarm is the user's or another program's.
const char* const kOwnAlarmName = "X-PLUMORA-ALARM";
// The position is the BusyStatus number, 0 to 3: apply writes the word at that position and get
// searches for the word to return its position. Reordering would change what stored files mean.
const char* const kBusyNames[] = {"FREE", "TENTATIVE", "BUSY", "OOF"};

QByteArray utf8(const QString& s) {
    return s.toUtf8();
}

// libical's getters may hand back a null pointer, which becomes an empty string here.
QString fromUtf8(const char* s) {
    return s ? QString::fromUtf8(s) : QString();
}

// "Mileage" becomes X-PLUMORA-MILEAGE. The name is part of the stored file, so a property renamed
// in the table would no longer find its saved value.
QByteArray xName(const QString& property) {
    return "X-PLUMORA-" + property.toUpper().toLatin1();
}

// Returns the first X- property of that name, ignoring ASCII case, or null. The search moves the
// component's own property iterator, so calling this inside a first/next property loop over the
// same component would disturb that loop.
icalproperty* findX(icalcomponent* c, const char* name) {
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_X_PROPERTY)) {
        const char* n = icalproperty_get_x_name(p);
        if (n && qstricmp(n, name) == 0) return p;
    }
    return nullptr;
}

// Starts again from the first property after each removal instead of stepping on from one that has
// just been freed. Removing only detaches a property from its component; freeing it is a separate
// step.
void removeAll(icalcomponent* c, icalproperty_kind kind) {
    while (icalproperty* p = icalcomponent_get_first_property(c, kind)) {
        icalcomponent_remove_property(c, p);
        icalproperty_free(p);
    }
}

// Replaces the first property of that name and appends the new one at the end, so repeated saves
// do not pile up copies. An empty value still writes a property; leaving out defaults is decided
// in apply.
void setX(icalcomponent* c, const char* name, const QString& value) {
    if (icalproperty* old = findX(c, name)) {
        icalcomponent_remove_property(c, old);
        icalproperty_free(old);
    }
    icalproperty* p = icalproperty_new_x(utf8(value).constData());
    icalproperty_set_x_name(p, name);
    icalcomponent_add_property(c, p);
}

QString getX(icalcomponent* c, const char* name) {
    icalproperty* p = findX(c, name);
    return p ? fromUtf8(icalproperty_get_x(p)) : QString();
}

// Replaces a text property; an empty text removes it.
void setText(icalcomponent* c, icalproperty_kind kind, const QString& text) {
    removeAll(c, kind);
    if (text.isEmpty()) return;
    icalproperty* p = icalproperty_new(kind);
    // The value takes the plain text. Escaping commas, semicolons and line breaks happens when the
    // property is written out, so callers must not escape beforehand.
    icalproperty_set_value(p, icalvalue_new_text(utf8(text).constData()));
    icalcomponent_add_property(c, p);
}

// A missing property, an empty one and one whose value is not text all give an empty string. Code
// that must tell a missing SUMMARY from an empty one, as keysOf and parse do, looks for the
// property itself.
QString getText(icalcomponent* c, icalproperty_kind kind) {
    icalproperty* p = icalcomponent_get_first_property(c, kind);
    if (!p) return {};
    icalvalue* v = icalproperty_get_value(p);
    return v && icalvalue_isa(v) == ICAL_TEXT_VALUE ? fromUtf8(icalvalue_get_text(v)) : QString();
}

// Fifteen characters without a zone: 5 March 2024, 09:07 gives 20240305T090700. parseDigitsTime
// reads exactly this form back, so the two change together.
QString digitsTime(double t) {
    const dt::Parts p = dt::decode(t);
    return QStringLiteral("%1%2%3T%4%5%6")
        .arg(p.year, 4, 10, QLatin1Char('0'))
        .arg(p.month, 2, 10, QLatin1Char('0'))
        .arg(p.day, 2, 10, QLatin1Char('0'))
        .arg(p.hour, 2, 10, QLatin1Char('0'))
        .arg(p.minute, 2, 10, QLatin1Char('0'))
        .arg(p.second, 2, 10, QLatin1Char('0'));
}

// Fails on a length other than 15, a missing T, a part that is no number or a date or time out of
// range; 20240305T240000 fails because hour 24 is past 23. typedValue turns a failure into the
// zero date.
bool parseDigitsTime(const QString& s, double& out) {
    if (s.size() != 15 || s[8] != QLatin1Char('T')) return false;
    bool ok[6];
    const int y = s.mid(0, 4).toInt(&ok[0]), mo = s.mid(4, 2).toInt(&ok[1]), d = s.mid(6, 2).toInt(&ok[2]);
    const int h = s.mid(9, 2).toInt(&ok[3]), mi = s.mid(11, 2).toInt(&ok[4]), se = s.mid(13, 2).toInt(&ok[5]);
    for (bool b : ok)
        if (!b) return false;
    if (h > 23 || mi > 59 || se > 59 || !dt::tryEncodeDate(y, mo, d, out)) return false;
    out += dt::encodeTime(h, mi, se);
    return true;
}

// An event time as the calendar's zone sees it (dates at midnight); false when unreadable.
bool localOf(icaltimetype t, const Zone& zone, double& out);

// Reads a property's time as the calendar zone's wall clock. A null property gives false, so
// callers can pass a lookup's result unchecked. With a Japanese zone, 09:00 under TZID Asia/Tokyo
// stays 09:00, while 00:00 in UTC becomes 09:00 through the conversion in localOf.
bool localTime(icalproperty* prop, icalcomponent* event, const Zone& zone, double& out) {
    if (!prop) return false;
    icalparameter* tzidParam = icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER);
    const char* tzid = tzidParam ? icalparameter_get_tzid(tzidParam) : nullptr;
    const bool ownZone = tzid && zone.ical && zone.idBytes == tzid;
    // A time of the calendar's own zone by name needs no definition looked up: it is set below.
    icalvalue* value = ownZone ? icalproperty_get_value(prop) : nullptr;
    icaltimetype t = value && icalvalue_isa(value) == ICAL_DATETIME_VALUE
                         ? icalvalue_get_datetime(value)
                         : icalproperty_get_datetime_with_component(prop, event);
    // libical reports a value it could not read as the null time, so this also catches text that
    // was no time at all.
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t)) return false;
    // The calendar's own zone by name means its wall-clock time, whatever definition
    // of that name the file carries.
    if (!t.is_date && ownZone) {
        // Sets the zone without moving the clock, so the conversion in localOf, which goes to this
        // same zone, leaves the hour as it was written.
        t = icaltime_set_timezone(&t, zone.ical);
    } else if (!t.is_date && !t.zone) {
        // A TZID without its VTIMEZONE: try it as a zone name libical knows.
        if (tzid) {
            icaltimezone* z = icaltimezone_get_builtin_timezone(tzid);
            if (!z) z = icaltimezone_get_builtin_timezone_from_tzid(tzid);
            if (z) t = icaltime_set_timezone(&t, z);
        }
    }
    return localOf(t, zone, out);
}

// The rest of localTime, once the time's zone is known.
bool localOf(icaltimetype t, const Zone& zone, double& out) {
    // A calendar in a zone libical does not know has only floating times of its own;
    // any other is read at its own wall clock.
    if (!t.is_date && t.zone && (zone.ical || zone.utc))
        t = icaltime_convert_to_zone(t, zone.ical ? zone.ical : icaltimezone_get_utc_timezone());
    // Checked after the conversion, because that can carry a time over a year's end and so out of
    // the range.
    if (t.year < 1 || t.year > 9999) return false;
    double day = 0;
    if (!dt::tryEncodeDate(t.year, t.month, t.day, day)) return false;
    if (t.is_date) {
        out = day;
        return true;
    }
    if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 60)
        return false;
    // A leap second is taken as second 59, so 23:59:60 stays on its day as 23:59:59 instead of
    // running into the next one.
    out = day + dt::encodeTime(t.hour, t.minute, t.second > 59 ? 59 : t.second);
    return true;
}

bool eventStart(icalcomponent* event, const Zone& zone, double& out) {
    return localTime(icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY), event, zone, out);
}

// DTSTART alone decides: a date without a time makes the event all-day, whatever DTEND looks like.
bool isAllDay(icalcomponent* event) {
    icalproperty* p = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    return p && icalproperty_get_dtstart(p).is_date;
}

// A readable DTEND wins over DURATION, and an event with neither has length 0. The difference is
// taken in whole seconds, so fractions of a day in a double cannot lose a minute: 09:00 to 10:30
// is 5400 seconds, giving 90. Dates count from midnight, so a one-day all-day event gives 1440.
int eventMinutes(icalcomponent* event, const Zone& zone) {
    double start = 0, end = 0;
    if (!eventStart(event, zone, start)) return 0;
    if (localTime(icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY), event, zone, end))
        return static_cast<int>((dt::wholeSeconds(end) - dt::wholeSeconds(start)) / 60);
    if (icalproperty* d = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY))
        return icaldurationtype_as_int(icalproperty_get_duration(d)) / 60;
    return 0;
}

// The way back from localOf: the local wall clock is labelled with the zone, not converted. A date
// carries no zone, because it names the same day wherever it is read.
icaltimetype icalTime(double local, bool date, const Zone& zone) {
    const dt::Parts p = dt::decode(local);
    icaltimetype t = icaltime_null_time();
    t.year = p.year;
    t.month = p.month;
    t.day = p.day;
    if (date) {
        t.is_date = 1;
        return t;
    }
    t.hour = p.hour;
    t.minute = p.minute;
    t.second = p.second;
    if (!zone.ical && !zone.utc) return t; // floating: a zone with no definition to name
    return icaltime_set_timezone(&t, zone.ical ? zone.ical : icaltimezone_get_utc_timezone());
}

// The TZID parameter goes with a named zone's time only. A UTC time is marked by its Z, and dates
// and floating times have no zone to name. A kind other than DTSTART is taken as DTEND.
icalproperty* timeProperty(icalproperty_kind kind, double local, bool date, const Zone& zone) {
    const icaltimetype t = icalTime(local, date, zone);
    icalproperty* p = kind == ICAL_DTSTART_PROPERTY ? icalproperty_new_dtstart(t) : icalproperty_new_dtend(t);
    if (!date && zone.ical) icalproperty_add_parameter(p, icalparameter_new_tzid(utf8(zone.id).constData()));
    return p;
}

// Makes the zone's own definition the calendar's first component. A definition of the same
// name already there may be broken or out of date (another program wrote it): the zone's own
// replaces it, so the times written mean what they say. True when the definition is to be
// written from its text ahead of the other components instead of being copied into the tree:
// times of the zone's name are read as its wall clock either way (see localTime).
bool ensureTimezone(icalcomponent* root, const Zone& zone) {
    // A UTC calendar and one in a zone unknown to libical have no definition to write; the tree
    // stays untouched.
    if (!zone.ical || !zone.definition) return false;
    // Collected first and removed afterwards, because taking components out during the first/next
    // walk would disturb the iterator the walk relies on.
    std::vector<icalcomponent*> same;
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VTIMEZONE_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VTIMEZONE_COMPONENT)) {
        icalproperty* id = icalcomponent_get_first_property(c, ICAL_TZID_PROPERTY);
        if (id && fromUtf8(icalproperty_get_tzid(id)) == zone.id) same.push_back(c);
    }
    for (icalcomponent* c : same) {
        icalcomponent_remove_component(root, c);
        icalcomponent_free(c);
    }
    // The old definitions had to go on this way too, or the calendar would carry two of the same
    // name once the text is written. The caller has to remember the result, as apply does in
    // m_zoneFirst, because the tree now holds no definition of the zone.
    if (zone.definitionText) return true;
    // libical puts a zone's definition ahead of the other components.
    icalcomponent_add_component(root, icalcomponent_new_clone(zone.definition.get()));
    return false;
}

int propertyCount(icalcomponent* c) {
    return icalcomponent_count_properties(c, ICAL_ANY_PROPERTY);
}

// An alarm exactly as versions before the marker wrote it: ACTION, DESCRIPTION (the
// subject or the fallback text) and a relative TRIGGER, nothing else, in a file Plumora
// made whose event holds no fingerprint yet.
bool isUnmarkedOwnAlarm(icalcomponent* root, icalcomponent* event, icalcomponent* alarm) {
    icalproperty* prodid = icalcomponent_get_first_property(root, ICAL_PRODID_PROPERTY);
    if (!prodid || qstrcmp(icalproperty_get_prodid(prodid), kProdId) != 0) return false;
    // apply writes the fingerprint as its last step, so an alarm from before the marker can still
    // be recognised during the first save that adds one. Moving that step ahead of the reminder
    // handling would leave the old alarm beside the new one.
    if (findX(event, kFingerprintName) || propertyCount(alarm) != 3) return false;
    icalproperty* action = icalcomponent_get_first_property(alarm, ICAL_ACTION_PROPERTY);
    icalproperty* trig = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
    // A relative trigger leaves the time field null; a trigger at a fixed date and time fills it
    // and rules the alarm out.
    if (!action || icalproperty_get_action(action) != ICAL_ACTION_DISPLAY || !trig ||
        !icaltime_is_null_time(icalproperty_get_trigger(trig).time))
        return false;
    const QString text = getText(alarm, ICAL_DESCRIPTION_PROPERTY);
    return text == getText(event, ICAL_SUMMARY_PROPERTY) || text == QStringLiteral("リマインダー");
}

bool isOwnAlarm(icalcomponent* root, icalcomponent* event, icalcomponent* alarm) {
    return findX(alarm, kOwnAlarmName) || isUnmarkedOwnAlarm(root, event, alarm);
}

icalcomponent* ownAlarm(icalcomponent* root, icalcomponent* event) {
    for (icalcomponent* a = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT); a;
         a = icalcomponent_get_next_component(event, ICAL_VALARM_COMPONENT))
        if (isOwnAlarm(root, event, a)) return a;
    return nullptr;
}

// The lead time of Plumora's alarm, or of the first alarm when it made none.
int reminderMinutes(icalcomponent* root, icalcomponent* event) {
    icalcomponent* alarm = ownAlarm(root, event);
    if (!alarm) alarm = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT);
    if (!alarm) return kDefaultReminderMinutes;
    icalproperty* trig = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
    if (!trig) return kDefaultReminderMinutes;
    const icaltriggertype t = icalproperty_get_trigger(trig);
    // A trigger at a fixed date and time says nothing about a lead before the start, so it gives
    // the default.
    if (!icaltime_is_null_time(t.time)) return kDefaultReminderMinutes;
    const int seconds = icaldurationtype_as_int(t.duration);
    // A lead is a negative duration: -PT30M is -1800 seconds and gives 30, and a trigger at the
    // start itself gives 0. One after the start has no lead and gives the default of 15.
    return seconds <= 0 ? -seconds / 60 : kDefaultReminderMinutes;
}

void removeOwnAlarms(icalcomponent* root, icalcomponent* event) {
    // Two passes for the same reason as in ensureTimezone. Alarms that are not Plumora's stay in
    // the event, so it may still have an alarm after this.
    std::vector<icalcomponent*> own;
    for (icalcomponent* a = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT); a;
         a = icalcomponent_get_next_component(event, ICAL_VALARM_COMPONENT))
        if (isOwnAlarm(root, event, a)) own.push_back(a);
    for (icalcomponent* a : own) {
        icalcomponent_remove_component(event, a);
        icalcomponent_free(a);
    }
}

// Text that already starts with mailto: stays, text with an @ gets mailto: in front, and a bare
// name is percent-encoded into a URN: "Room 5" gives urn:x-plumora:Room%205. apply finds an
// earlier attendee by this result, so another form would add a second entry for the same person.
QString attendeeAddress(const QString& text) {
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) return t;
    if (t.contains(QLatin1Char('@'))) return QStringLiteral("mailto:") + t;
    return QStringLiteral("urn:x-plumora:") + QString::fromLatin1(QUrl::toPercentEncoding(t));
}

// A type other than 1 and 2 becomes a non-participant instead of failing the save.
icalparameter_role roleOf(int type) {
    switch (type) {
    case 1:
        return ICAL_ROLE_REQPARTICIPANT;
    case 2:
        return ICAL_ROLE_OPTPARTICIPANT;
    default:
        return ICAL_ROLE_NONPARTICIPANT;
    }
}

// Empty text gives the property's default: empty text, false, 0 or the zero date. apply and
// UnmappedNames pass an empty string here on purpose to learn that default, and an unreadable
// number also comes back as 0.
AutoValue typedValue(Type type, const QString& text) {
    switch (type) {
    case Type::Text:
        return AutoValue(text);
    case Type::Bool:
        return AutoValue(text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0);
    case Type::Int:
        return AutoValue(text.toLongLong());
    case Type::DateTime: {
        double t = 0;
        return AutoValue::dateTime(parseDigitsTime(text, t) ? t : 0.0);
    }
    }
    return {};
}

// The single canonical text of a value. Defaults are recognised by comparing these texts, so a
// value needs one spelling: false is FALSE whether it was put or came from typedValue.
QString xText(Type type, const AutoValue& v) {
    switch (type) {
    case Type::Text:
        return v.toText();
    case Type::Bool:
        return v.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case Type::Int:
        return QString::number(v.toInt());
    case Type::DateTime:
        return digitsTime(v.toDouble());
    }
    return {};
}

// Writing a calendar the way libical's writer does, without its buffer per property and per
// line: a property whose line libical would write as it stands (no escape, no fold, no VALUE
// parameter, at most a plain TZID) is put down here; every other goes through libical itself.

// Octets libical writes as they stand in a value (text escapes , ; \ and control characters).
bool plainOctets(const char* s, bool x) {
    // x asks for the stricter rule for X- values, which also turns away a colon. Octets from 0x80
    // up pass, so Japanese text in UTF-8 can take the direct way; a line break or a tab cannot.
    for (; *s; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c < 0x20 || c == 0x7f || c == ',' || c == ';' || c == '\\' || c == '"') return false;
        if (x && c == ':') return false;
    }
    return true;
}

bool plainName(const char* s) {
    if (!s || !*s) return false;
    for (; *s; ++s) {
        const char c = *s;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    }
    return true;
}

// Covers zone names such as Asia/Tokyo. A name with a space, colon, comma or quote goes to
// libical, which decides on quoting.
bool plainTzid(const char* s) {
    if (!s || !*s) return false;
    for (; *s; ++s) {
        const char c = *s;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
              c == '_' || c == '-' || c == '+' || c == '.'))
            return false;
    }
    return true;
}

// The properties Plumora writes on every save; any other kind is left to libical.
bool plainKind(icalproperty_kind kind) {
    switch (kind) {
    case ICAL_UID_PROPERTY:
    case ICAL_DTSTAMP_PROPERTY:
    case ICAL_LASTMODIFIED_PROPERTY:
    case ICAL_CREATED_PROPERTY:
    case ICAL_SEQUENCE_PROPERTY:
    case ICAL_SUMMARY_PROPERTY:
    case ICAL_LOCATION_PROPERTY:
    case ICAL_DESCRIPTION_PROPERTY:
    case ICAL_DTSTART_PROPERTY:
    case ICAL_DTEND_PROPERTY:
    case ICAL_PRIORITY_PROPERTY:
    case ICAL_VERSION_PROPERTY:
    case ICAL_PRODID_PROPERTY:
    case ICAL_X_PROPERTY:
        return true;
    default:
        return false;
    }
}

// libical 3.0 folds lines of 73 octets already (not only from 75 on, as the format allows);
// lines a little shorter than that are written as they stand by both.
constexpr qsizetype kLongestPlainLine = 70;

// A date and time as libical writes it (Z for UTC); false for a date or a value out of range.
bool plainTime(const icaltimetype& t, char (&out)[32]) {
    if (t.is_date || t.year < 0 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 ||
        t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 60)
        return false;
    // Writes exactly two characters, so v must lie between 0 and 99; the range check above ensures
    // that. The year goes in as two halves, 2024 as 20 and 24.
    const auto two = [](char* at, int v) {
        at[0] = static_cast<char>('0' + v / 10);
        at[1] = static_cast<char>('0' + v % 10);
    };
    two(out, t.year / 100);
    two(out + 2, t.year % 100);
    two(out + 4, t.month);
    two(out + 6, t.day);
    out[8] = 'T';
    two(out + 9, t.hour);
    two(out + 11, t.minute);
    two(out + 13, t.second);
    // Fifteen characters so far; with the Z and the closing zero at most 17 of the 32 are used. A
    // UTC time comes out as 20240305T090700Z.
    int n = 15;
    if (icaltime_is_utc(t)) out[n++] = 'Z';
    out[n] = '\0';
    return true;
}

// Appends only after the last check has passed. On false, out is as it was before, so
// appendProperty can have libical write the same line without leaving a half-written one behind.
bool appendPlainProperty(QByteArray& out, icalproperty* p) {
    const icalproperty_kind kind = icalproperty_isa(p);
    if (!plainKind(kind)) return false;
    const char* name =
        kind == ICAL_X_PROPERTY ? icalproperty_get_x_name(p) : icalproperty_kind_to_string(kind);
    if (!plainName(name)) return false;
    const char* tzid = nullptr;
    const int params = icalproperty_count_parameters(p);
    if (params > 1) return false;
    if (params == 1) {
        icalparameter* param = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
        if (!param) return false;
        tzid = icalparameter_get_tzid(param);
        if (!plainTzid(tzid)) return false;
    }
    icalvalue* v = icalproperty_get_value(p);
    if (!v) return false;
    const icalvalue_kind vk = icalvalue_isa(v);
    // A value of another kind than the property's default needs a VALUE parameter to be read back,
    // as the date in an all-day DTSTART does, so such a line goes through libical.
    if (vk != icalproperty_kind_to_value_kind(kind)) return false;
    char number[32];
    const char* value = nullptr;
    switch (vk) {
    case ICAL_TEXT_VALUE:
        value = icalvalue_get_text(v);
        if (!value || !plainOctets(value, false)) return false;
        break;
    case ICAL_X_VALUE:
        value = icalvalue_get_x(v);
        if (!value || !plainOctets(value, true)) return false;
        break;
    case ICAL_DATETIME_VALUE:
        if (!plainTime(icalvalue_get_datetime(v), number)) return false;
        value = number;
        break;
    case ICAL_INTEGER_VALUE:
        std::snprintf(number, sizeof number, "%d", icalvalue_get_integer(v));
        value = number;
        break;
    default:
        return false;
    }
    const qsizetype nameSize = static_cast<qsizetype>(std::strlen(name));
    const qsizetype tzidSize = tzid ? static_cast<qsizetype>(std::strlen(tzid)) : 0;
    const qsizetype valueSize = static_cast<qsizetype>(std::strlen(value));
    // Counts octets, not characters, and leaves out the line end. DTSTART in Asia/Tokyo takes 7 +
    // 6 + 10 + 1 + 15 = 39. SUMMARY with its colon leaves 62 octets, enough for 20 Japanese
    // characters of three octets each.
    if (nameSize + (tzid ? 6 + tzidSize : 0) + 1 + valueSize > kLongestPlainLine) return false;
    out.append(name, nameSize);
    if (tzid) {
        out.append(";TZID=", 6);
        out.append(tzid, tzidSize);
    }
    out.append(':');
    out.append(value, valueSize);
    out.append("\r\n", 2);
    return true;
}

void appendProperty(QByteArray& out, icalproperty* p) {
    if (appendPlainProperty(out, p)) return;
    // The string comes with its own line end, so none is added. The _r variant hands over a buffer
    // the caller must release.
    if (char* text = icalproperty_as_ical_string_r(p)) {
        out.append(text);
        icalmemory_free_buffer(text);
    }
}

// BEGIN, the properties, the components, END: as libical writes a component; a calendar's zone
// definition kept out of its tree is written first among the components, from its text.
void appendComponent(QByteArray& out, icalcomponent* c, const QByteArray* firstComponent = nullptr) {
    const icalcomponent_kind kind = icalcomponent_isa(c);
    const char* name =
        kind == ICAL_X_COMPONENT || kind == ICAL_NO_COMPONENT ? nullptr : icalcomponent_kind_to_string(kind);
    if (!name) { // another program's own kind of component: libical knows its name
        if (char* text = icalcomponent_as_ical_string_r(c)) {
            out.append(text);
            icalmemory_free_buffer(text);
        }
        return;
    }
    out.append("BEGIN:", 6);
    out.append(name);
    out.append("\r\n", 2);
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY))
        appendProperty(out, p);
    // Has to stand between the properties and the child components. The recursive call below
    // passes no such text, so the definition appears once, at the level of the calendar.
    if (firstComponent) out.append(*firstComponent);
    for (icalcomponent* child = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); child;
         child = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT))
        appendComponent(out, child);
    out.append("END:", 4);
    out.append(name);
    out.append("\r\n", 2);
}

} // namespace

// Gives one of three kinds of zone. An empty name or UTC leaves the default; a name libical knows
// gets its zone, a definition and the definition's text; an unknown name keeps its id but has
// neither ical nor utc, which makes icalTime write floating times.
Zone Zone::named(const QString& olsonId) {
    Zone z;
    if (olsonId.isEmpty() || olsonId == QLatin1String("UTC") || olsonId == QLatin1String("Etc/UTC")) return z;
    z.id = olsonId;
    z.idBytes = olsonId.toUtf8();
    z.utc = false;
    z.ical = icaltimezone_get_builtin_timezone(utf8(olsonId).constData());
    if (icalcomponent* own = z.ical ? icaltimezone_get_component(z.ical) : nullptr) {
        // The component belongs to libical's built-in zone, so the TZID is changed on a clone.
        icalcomponent* tz = icalcomponent_new_clone(own);
        // libical names its zones with a prefix; calendars and people know the plain name.
        removeAll(tz, ICAL_TZID_PROPERTY);
        icalcomponent_add_property(tz, icalproperty_new_tzid(utf8(olsonId).constData()));
        // The deleter is given along because the component has to be released by libical. Copies
        // of the Zone share this one definition.
        z.definition.reset(tz, icalcomponent_free);
        // Written out once here, so a save can append the text instead of walking the definition's
        // tree. Without it, ensureTimezone clones the definition into the tree and applyFresh
        // turns the save down.
        if (char* text = icalcomponent_as_ical_string_r(tz)) {
            z.definitionText = std::make_shared<const QByteArray>(text);
            icalmemory_free_buffer(text);
        }
    }
    return z;
}

Zone Zone::japan() {
    return named(QStringLiteral("Asia/Tokyo"));
}

// Subjects are compared in this form on both sides, so spaces at the ends, including the
// full-width one, do not keep an event from being found. Case and spacing inside still count.
QString subjectKey(const QString& subject) {
    return subject.trimmed();
}

// stored may hold several prints separated by spaces. Whole prints are compared, so part of one
// does not match, and an empty print gives false.
bool printsHold(const QString& stored, const QString& print) {
    return !print.isEmpty() && stored.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(print);
}

// Adding a print that is already there moves it to the end: "a b c" with a becomes "b c a". With
// eight stored and a new one added, the first in the list, the one added longest ago, is dropped.
QString addPrint(const QString& stored, const QString& print) {
    constexpr int kMaxPrints = 8;
    QStringList prints = stored.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    prints.removeAll(print);
    prints.append(print);
    while (prints.size() > kMaxPrints)
        prints.removeFirst();
    return prints.join(QLatin1Char(' '));
}

namespace {

// Gives one key per event component from its own DTSTART; recurrence rules are not expanded. An
// event whose start cannot be read gets no key.
std::vector<EventKey> keysOf(icalcomponent* root, const Zone& zone) {
    std::vector<EventKey> keys;
    const auto take = [&](icalcomponent* ev) {
        icalproperty* s = icalcomponent_get_first_property(ev, ICAL_SUMMARY_PROPERTY);
        const QString fingerprint = getX(ev, kFingerprintName);
        // An event without a subject is a programme with an empty title only when Plumora wrote it.
        double start = 0;
        if ((s || !fingerprint.isEmpty()) && eventStart(ev, zone, start))
            keys.push_back(
                {subjectKey(getText(ev, ICAL_SUMMARY_PROPERTY)), calfilter::startText(start), fingerprint});
    };
    // libical returns a lone event as the root itself, which the walk over the children below
    // would miss.
    if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT) take(root);
    for (icalcomponent* ev = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); ev;
         ev = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
        take(ev);
    return keys;
}

} // namespace

// Text that cannot be parsed gives an empty list, the same as a calendar without usable events.
// The keys hold their own strings, so the tree can be freed before they are returned.
std::vector<EventKey> readEventKeys(const QByteArray& bytes, const Zone& zone) {
    icalcomponent* root = icalparser_parse_string(bytes.constData());
    if (!root) return {};
    std::vector<EventKey> keys = keysOf(root, zone);
    icalcomponent_free(root);
    return keys;
}

// Stands in for the tree: while m_fresh is set, m_root and m_event are null. Before the first
// apply it carries just the UID; after applyFresh it also answers bytes and keys, until makeTree
// replaces it with a tree.
struct IcsDocument::Fresh {
    QString uid;
    // After the one apply written from the fields: what it was given, to make the same tree
    // from, and what it wrote.
    bool applied = false;
    // The inputs are kept in full, time and print included, so that the replay writes the same
    // stamps and the same fingerprint. Recipients need no field, because applyFresh turns down a
    // save that has them.
    Puts puts;
    bool isNew = true;
    double now = 0;
    QString print;
    QByteArray bytes;
    std::vector<EventKey> keys;
};

// Takes over root, which the destructor frees; event points into that tree and is not freed on its
// own. Both are null for a new item that has no tree yet.
IcsDocument::IcsDocument(icalcomponent* root, icalcomponent* event, const Zone& zone)
    : m_root(root), m_event(event), m_zone(zone) {}

IcsDocument::~IcsDocument() {
    if (m_root) icalcomponent_free(m_root);
}

std::unique_ptr<IcsDocument> IcsDocument::create(const QString& uid, const Zone& zone) {
    std::unique_ptr<IcsDocument> doc(new IcsDocument(nullptr, nullptr, zone));
    doc->m_fresh = std::make_unique<Fresh>();
    doc->m_fresh->uid = uid;
    return doc;
}

void IcsDocument::makeTree() const {
    if (!m_fresh) return;
    // m_fresh has to be empty before apply runs below, because apply looks at it to choose its way
    // and calls makeTree itself. With m_fresh gone that call returns at once.
    const std::unique_ptr<Fresh> fresh = std::move(m_fresh);
    icalcomponent* root = icalcomponent_new_vcalendar();
    icalcomponent_add_property(root, icalproperty_new_version("2.0"));
    icalcomponent_add_property(root, icalproperty_new_prodid(kProdId));
    icalcomponent* ev = icalcomponent_new_vevent();
    icalcomponent_add_property(ev, icalproperty_new_uid(utf8(fresh->uid).constData()));
    icalcomponent_add_component(root, ev);
    // Set before the replay, since apply works on these two pointers. The method is const because
    // readers such as get and fingerprint also come through here.
    m_root = root;
    m_event = ev;
    if (fresh->applied)
        const_cast<IcsDocument*>(this)->apply(fresh->puts, {}, fresh->isNew, fresh->now, &fresh->print);
}

std::unique_ptr<IcsDocument> IcsDocument::parse(const QByteArray& bytes, const EventKey& key,
                                                const Zone& zone) {
    icalcomponent* root = icalparser_parse_string(bytes.constData());
    if (!root) return nullptr;
    // A lone event is refused, though readEventKeys does list one: the document edits a calendar,
    // whose root has to take the zone definition.
    if (icalcomponent_isa(root) != ICAL_VCALENDAR_COMPONENT) {
        icalcomponent_free(root);
        return nullptr;
    }
    for (icalcomponent* ev = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); ev;
         ev = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        double start = 0;
        // These conditions mirror keysOf, so an event that was given a key is found by it; change
        // them together. The key's subject goes through subjectKey again, so an untrimmed one
        // works too. The first match wins and takes the tree along.
        if (subjectKey(getText(ev, ICAL_SUMMARY_PROPERTY)) == subjectKey(key.subject) &&
            (icalcomponent_get_first_property(ev, ICAL_SUMMARY_PROPERTY) || findX(ev, kFingerprintName)) &&
            eventStart(ev, zone, start) && calfilter::startText(start) == key.startText)
            return std::unique_ptr<IcsDocument>(new IcsDocument(root, ev, zone));
    }
    icalcomponent_free(root);
    return nullptr;
}

std::unique_ptr<IcsDocument> IcsDocument::sameEventIn(const QByteArray& bytes) const {
    icalcomponent* root = icalparser_parse_string(bytes.constData());
    if (!root) return nullptr;
    if (icalcomponent_isa(root) != ICAL_VCALENDAR_COMPONENT) {
        icalcomponent_free(root);
        return nullptr;
    }
    // m_event is null until the tree exists, so this has to come before the lookups on it.
    makeTree();
    icalproperty* myRid = icalcomponent_get_first_property(m_event, ICAL_RECURRENCEID_PROPERTY);
    // Exceptions to a recurring event share its UID, so the RECURRENCE-ID is what tells them
    // apart; an event without one matches only another without one. Subject and start are not
    // compared, so the event is found even after those were edited. libical's string is in a
    // temporary buffer and is copied at once.
    const QString rid =
        myRid ? fromUtf8(icaltime_as_ical_string(icalproperty_get_recurrenceid(myRid))) : QString();
    for (icalcomponent* ev = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); ev;
         ev = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        icalproperty* r = icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY);
        const QString otherRid =
            r ? fromUtf8(icaltime_as_ical_string(icalproperty_get_recurrenceid(r))) : QString();
        icalproperty* u = icalcomponent_get_first_property(ev, ICAL_UID_PROPERTY);
        if (u && fromUtf8(icalproperty_get_uid(u)) == uid() && otherRid == rid)
            return std::unique_ptr<IcsDocument>(new IcsDocument(root, ev, m_zone));
    }
    icalcomponent_free(root);
    return nullptr;
}

QString IcsDocument::uid() const {
    // Takes the same path through a UTF-8 C string as a UID stored in the tree, so the answer does
    // not change when makeTree runs; text after a null character is cut in both cases.
    if (m_fresh) return fromUtf8(utf8(m_fresh->uid).constData());
    icalproperty* u = icalcomponent_get_first_property(m_event, ICAL_UID_PROPERTY);
    return u ? fromUtf8(icalproperty_get_uid(u)) : QString();
}

bool IcsDocument::knownProperty(const QString& name) {
    return infoOf(name) != nullptr;
}

Puts::Puts(const std::map<QString, AutoValue>& values) {
    // The result of set is not looked at, so a name outside the table is left out without an
    // error.
    for (const auto& [name, value] : values)
        set(name, value);
}

// False for an unknown name, with nothing changed. A second put of the same name overwrites the
// first. "Body" has place 2 in name order, after "AllDayEvent" and "BillingInformation", so its
// bit is 4.
bool Puts::set(const QString& name, const AutoValue& value) {
    const int i = indexOf(name);
    if (i < 0) return false;
    m_values[i] = value;
    m_set |= 1u << i;
    return true;
}

// Null means the name is unknown or was not put; the bit decides, so a put empty value is still
// found. The pointer goes into this object's own storage, and a later set or clear changes what it
// points to.
const AutoValue* Puts::find(const QString& name) const {
    const int i = indexOf(name);
    return i >= 0 && (m_set & (1u << i)) ? &m_values[i] : nullptr;
}

// Resets the values along with the bits, so texts and objects are let go instead of staying until
// the next put.
void Puts::clear() {
    for (int i = 0; i < kCount; ++i)
        if (m_set & (1u << i)) m_values[i] = AutoValue();
    m_set = 0;
}

int Puts::indexOf(const QString& name) {
    const NameOrder& order = nameOrder();
    // bySize ends at kLongest, so a longer name has to be turned away before its length is used as
    // an index.
    if (name.size() > NameOrder::kLongest) return -1;
    for (const int i : order.bySize[name.size()])
        if (order.names[i] == name) return i;
    return -1;
}

const QString& Puts::nameAt(int index) {
    return nameOrder().names[index];
}

QString IcsDocument::fingerprintOf(const Puts& puts, const std::vector<Recipient>& recipients,
                                   const Zone& zone) {
    // Each value in one canonical form of its kind, every piece length-prefixed so that no two
    // different sets of values run together into the same bytes. The print only tells whether a
    // programme changed (anyone who may write the file may write any print), so two 64-bit
    // FNV-1a sums are enough, and cheap: every save of an unchanged programme makes one.
    quint64 a = 14695981039346656037ULL, b = 0x6c62272e07bb0142ULL;
    const auto bytes = [&](const void* data, size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) {
            a = (a ^ p[i]) * 1099511628211ULL;
            b = (b ^ p[i]) * 0x100000001b3ULL;
            // Both sums multiply by the same prime, so the different start value and this extra
            // mixing are what keep b from being a second copy of a's work.
            b ^= b >> 29;
        }
    };
    // The length in front keeps "ab", "c" apart from "a", "bc". Lengths and numbers are hashed as
    // they lie in memory, so prints agree between machines of the same byte order.
    const auto piece = [&](const void* data, size_t n) {
        const quint32 len = static_cast<quint32>(n);
        bytes(&len, sizeof len);
        bytes(data, n);
    };
    const auto text = [&](const QString& t) { piece(t.utf16(), static_cast<size_t>(t.size()) * 2); };
    const auto number = [&](long long v) { piece(&v, sizeof v); };
    // Opens the hashed bytes. Changing this text, or the form of what follows, makes prints
    // already stored in files stop matching, so unchanged programmes would look changed. The
    // zone's name is included because the same clock time in another zone is another moment.
    piece("plumora-1", 9);
    text(zone.id);
    puts.forEach([&](const QString& name, const AutoValue& value) {
        text(name);
        switch (value.kind()) {
        // The name has already been hashed, so a property put without a value still gives another
        // print than one that was not put.
        case AutoValue::Kind::Empty:
        case AutoValue::Kind::Object:
            piece("", 0);
            break;
        case AutoValue::Kind::Text:
            text(value.toText());
            break;
        case AutoValue::Kind::Bool:
        // true and 1 give the same print, so it does not matter which of the two kinds a flag
        // arrives as.
        case AutoValue::Kind::Int:
            number(value.toInt());
            break;
        case AutoValue::Kind::Double:
        case AutoValue::Kind::DateTime:
            // Rounded to whole seconds, so tiny differences in a computed time do not make a
            // programme look changed.
            number(dt::wholeSeconds(value.toDouble()));
            break;
        }
    });
    for (const Recipient& r : recipients) {
        number(r.type);
        text(r.text);
    }
    QChar out[32];
    // Writes both sums as hex from the lowest digit backwards, a in the first 16 characters and b
    // in the last 16. The result holds no space, which addPrint and printsHold rely on as the
    // separator.
    for (int i = 0; i < 16; ++i) {
        out[15 - i] = QLatin1Char("0123456789abcdef"[(a >> (4 * i)) & 0xf]);
        out[31 - i] = QLatin1Char("0123456789abcdef"[(b >> (4 * i)) & 0xf]);
    }
    return QString(out, 32);
}

QString IcsDocument::fingerprint() const {
    makeTree();
    return getX(m_event, kFingerprintName);
}

// After a save by applyFresh this builds the tree first, so the ready-made text is dropped and
// bytes writes from the tree with the new print.
void IcsDocument::setFingerprint(const QString& fingerprint) {
    makeTree();
    setX(m_event, kFingerprintName, fingerprint);
}

AutoValue IcsDocument::get(const QString& property) const {
    const PropertyInfo* info = infoOf(property);
    // Thrown before makeTree, so asking for an unknown name leaves a new item as it was.
    if (!info) throw AutomationError(QStringLiteral("予定に「%1」という項目はありません").arg(property));
    makeTree();
    icalcomponent* ev = m_event;
    if (property == QLatin1String("Subject")) return AutoValue(getText(ev, ICAL_SUMMARY_PROPERTY));
    if (property == QLatin1String("Location")) return AutoValue(getText(ev, ICAL_LOCATION_PROPERTY));
    if (property == QLatin1String("Body")) {
        QString body = getText(ev, ICAL_DESCRIPTION_PROPERTY);
        // An empty body stays empty; otherwise line breaks become CR LF and one is added at the
        // end: "a\nb" reads as "a\r\nb\r\n". apply cuts trailing breaks again, so reading and
        // saving a body does not make it grow.
        if (body.isEmpty()) return AutoValue(body);
        body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        return AutoValue(body + QStringLiteral("\r\n"));
    }
    if (property == QLatin1String("Start")) {
        double t = 0;
        return eventStart(ev, m_zone, t) ? AutoValue::dateTime(t) : AutoValue();
    }
    if (property == QLatin1String("Duration")) return AutoValue(eventMinutes(ev, m_zone));
    if (property == QLatin1String("AllDayEvent")) return AutoValue(isAllDay(ev));
    // Counts other programs' alarms too, so this can stay true after Plumora's own alarm was
    // switched off.
    if (property == QLatin1String("ReminderSet"))
        return AutoValue(icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT) != nullptr);
    if (property == QLatin1String("ReminderMinutesBeforeStart"))
        return AutoValue(reminderMinutes(m_root, ev));
    if (property == QLatin1String("BusyStatus")) {
        // The four-way word wins when it is one of kBusyNames. Otherwise TRANSP decides, which
        // tells just free (0) from busy (2), and an event with neither counts as busy.
        const QString cdo = getX(ev, "X-MICROSOFT-CDO-BUSYSTATUS").toUpper();
        for (int i = 0; i < 4; ++i)
            if (cdo == QLatin1String(kBusyNames[i])) return AutoValue(i);
        icalproperty* tr = icalcomponent_get_first_property(ev, ICAL_TRANSP_PROPERTY);
        return AutoValue(tr && icalproperty_get_transp(tr) == ICAL_TRANSP_TRANSPARENT ? 0 : 2);
    }
    if (property == QLatin1String("Importance")) {
        icalproperty* pr = icalcomponent_get_first_property(ev, ICAL_PRIORITY_PROPERTY);
        const int p = pr ? icalproperty_get_priority(pr) : 0;
        // Priorities 1 to 4 are high (2), 6 and above low (0), and 5 or none normal (1). apply
        // writes 1, 5 and 9, which read back as the same importance.
        return AutoValue(p >= 1 && p <= 4 ? 2 : p >= 6 ? 0 : 1);
    }
    return typedValue(info->type, getX(ev, xName(property).constData()));
}

void IcsDocument::apply(const Puts& puts, const std::vector<Recipient>& recipients, bool isNew,
                        double nowUtcSeconds, const QString* print) {
    // The short way serves only the first apply on a created item. A second one, or one applyFresh
    // turns down, builds the tree, replays the first where there was one, and goes on below.
    // Refusals further down are thrown after some properties have been changed, so a document
    // whose apply threw holds a partial edit.
    if (m_fresh && !m_fresh->applied && applyFresh(puts, recipients, isNew, nowUtcSeconds, print)) return;
    makeTree();
    icalcomponent* ev = m_event;
    const auto put = [&](const char* name) -> const AutoValue* {
        return puts.find(QString::fromLatin1(name));
    };

    const icaltimetype now =
        icaltime_from_timet_with_zone(static_cast<time_t>(nowUtcSeconds), 0, icaltimezone_get_utc_timezone());
    removeAll(ev, ICAL_DTSTAMP_PROPERTY);
    icalcomponent_add_property(ev, icalproperty_new_dtstamp(now));
    removeAll(ev, ICAL_LASTMODIFIED_PROPERTY);
    icalcomponent_add_property(ev, icalproperty_new_lastmodified(now));
    // isNew has to be true only for an event without CREATED and SEQUENCE, because both are added
    // here without removing older ones.
    if (isNew) {
        icalcomponent_add_property(ev, icalproperty_new_created(now));
        icalcomponent_add_property(ev, icalproperty_new_sequence(0));
    } else {
        icalproperty* seq = icalcomponent_get_first_property(ev, ICAL_SEQUENCE_PROPERTY);
        const int n = seq ? icalproperty_get_sequence(seq) : 0;
        removeAll(ev, ICAL_SEQUENCE_PROPERTY);
        // Raises the number so that other calendars take this as the newer version: 3 becomes 4,
        // and a missing or negative one becomes 1.
        icalcomponent_add_property(ev, icalproperty_new_sequence(n < 0 ? 1 : n + 1));
    }

    // Has to come before the reminder, whose alarm takes its description from the SUMMARY written
    // here.
    if (const AutoValue* v = put("Subject")) setText(ev, ICAL_SUMMARY_PROPERTY, v->toText());
    if (const AutoValue* v = put("Location")) setText(ev, ICAL_LOCATION_PROPERTY, v->toText());
    if (const AutoValue* v = put("Body")) {
        QString body = v->toText();
        body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Drops the break that get adds at the end, so "a\r\nb\r\n" is stored as "a\nb". A body of
        // line breaks alone ends up empty and removes DESCRIPTION.
        while (body.endsWith(QLatin1Char('\n')))
            body.chop(1);
        setText(ev, ICAL_DESCRIPTION_PROPERTY, body);
    }

    // Start, length and all-day form are written together, from what was put and what the event held.
    if (put("Start") || put("Duration") || put("AllDayEvent")) {
        double start = 0;
        if (const AutoValue* v = put("Start"))
            start = v->toDouble();
        else if (!eventStart(ev, m_zone, start))
            throw AutomationError(QStringLiteral("予定の開始日時がありません"));
        // Read before the old times are removed below, so putting Start alone moves the event and
        // keeps its length. The upper limit is 1000 days, or 1,440,000 minutes.
        const long long minutes = put("Duration") ? put("Duration")->toInt() : eventMinutes(ev, m_zone);
        const bool allDay = put("AllDayEvent") ? put("AllDayEvent")->toBool() : isAllDay(ev);
        if (minutes < 0 || minutes > 1000LL * 1440)
            throw AutomationError(QStringLiteral("予定の長さ %1 分は扱えません").arg(minutes));
        removeAll(ev, ICAL_DTSTART_PROPERTY);
        removeAll(ev, ICAL_DTEND_PROPERTY);
        removeAll(ev, ICAL_DURATION_PROPERTY);
        if (allDay) {
            const double day = dt::dateOf(start);
            // Rounds up to whole days, at least one: 90 and 1440 minutes give 1, 1441 gives 2. The
            // DTEND of an all-day event is the day after its last, so one day from 5 March ends on
            // 6 March.
            const long long days = std::max(1LL, (minutes + 1439) / 1440);
            icalcomponent_add_property(ev, timeProperty(ICAL_DTSTART_PROPERTY, day, true, m_zone));
            icalcomponent_add_property(
                ev, timeProperty(ICAL_DTEND_PROPERTY, day + static_cast<double>(days), true, m_zone));
        } else {
            // Set but not cleared again: ensureTimezone has taken the tree's copy out, so later
            // writes need the text even when a following apply does not touch the times.
            if (ensureTimezone(m_root, m_zone)) m_zoneFirst = true;
            const double end = start + static_cast<double>(minutes) / 1440.0;
            icalcomponent_add_property(ev, timeProperty(ICAL_DTSTART_PROPERTY, start, false, m_zone));
            // Without a length the event is a moment: an end equal to its start is not allowed.
            if (minutes > 0)
                icalcomponent_add_property(ev, timeProperty(ICAL_DTEND_PROPERTY, end, false, m_zone));
        }
    }

    if (put("ReminderSet") || put("ReminderMinutesBeforeStart")) {
        // Without ReminderSet the reminder stays as it is, and another program's alarm counts as
        // on. This and the lead time are read before removeOwnAlarms takes away the alarm they
        // come from.
        const bool on = put("ReminderSet")
                            ? put("ReminderSet")->toBool()
                            : icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT) != nullptr;
        const long long minutes = put("ReminderMinutesBeforeStart")
                                      ? put("ReminderMinutesBeforeStart")->toInt()
                                      : reminderMinutes(m_root, ev);
        removeOwnAlarms(m_root, ev);
        if (on) {
            icalcomponent* alarm = icalcomponent_new_valarm();
            setX(alarm, kOwnAlarmName, QStringLiteral("TRUE"));
            icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
            QString text = getText(ev, ICAL_SUMMARY_PROPERTY);
            if (text.isEmpty()) text = QStringLiteral("リマインダー");
            icalproperty* d = icalproperty_new(ICAL_DESCRIPTION_PROPERTY);
            icalproperty_set_value(d, icalvalue_new_text(utf8(text).constData()));
            icalcomponent_add_property(alarm, d);
            icaltriggertype trig;
            trig.time = icaltime_null_time();
            // A lead of 15 minutes becomes -900 seconds. The clamp turns a negative lead into 0
            // and keeps the product within an int: 1,440,000 minutes are 86,400,000 seconds.
            trig.duration =
                icaldurationtype_from_int(-static_cast<int>(std::clamp(minutes, 0LL, 1000LL * 1440)) * 60);
            icalcomponent_add_property(alarm, icalproperty_new_trigger(trig));
            icalcomponent_add_component(ev, alarm);
        }
    }

    if (const AutoValue* v = put("BusyStatus")) {
        const long long b = v->toInt();
        // Checked before b is used as an index into kBusyNames. TRANSP can say just free or not,
        // so the word written below keeps tentative and out-of-office apart from busy.
        if (b < 0 || b > 3) throw AutomationError(QStringLiteral("予定の状態 %1 は扱えません").arg(b));
        removeAll(ev, ICAL_TRANSP_PROPERTY);
        icalcomponent_add_property(
            ev, icalproperty_new_transp(b == 0 ? ICAL_TRANSP_TRANSPARENT : ICAL_TRANSP_OPAQUE));
        setX(ev, "X-MICROSOFT-CDO-BUSYSTATUS", QLatin1String(kBusyNames[b]));
    }
    if (const AutoValue* v = put("Importance")) {
        const long long i = v->toInt();
        if (i < 0 || i > 2) throw AutomationError(QStringLiteral("重要度 %1 は扱えません").arg(i));
        removeAll(ev, ICAL_PRIORITY_PROPERTY);
        icalcomponent_add_property(ev, icalproperty_new_priority(i == 0 ? 9 : i == 1 ? 5 : 1));
    }
    if (const AutoValue* v = put("MeetingStatus")) {
        const long long m = v->toInt();
        // 5 marks the event cancelled; another value takes a cancelled status away but leaves
        // statuses such as confirmed alone. The number is not among the mapped names below, so it
        // is also kept as an X- property and get returns it exactly.
        icalproperty* status = icalcomponent_get_first_property(ev, ICAL_STATUS_PROPERTY);
        if (m == 5) {
            removeAll(ev, ICAL_STATUS_PROPERTY);
            icalcomponent_add_property(ev, icalproperty_new_status(ICAL_STATUS_CANCELLED));
        } else if (status && icalproperty_get_status(status) == ICAL_STATUS_CANCELLED) {
            removeAll(ev, ICAL_STATUS_PROPERTY);
        }
    }

    // What has no iCalendar meaning is kept as it was put.
    puts.forEach([&](const QString& name, const AutoValue& value) {
        const PropertyInfo* info = infoOf(name);
        if (!info) throw AutomationError(QStringLiteral("予定に「%1」という項目はありません").arg(name));
        // The properties that have a field of their own above and in get. UnmappedNames holds the
        // same list for applyFresh; if the two differ, the direct text and the tree no longer
        // agree.
        static const char* const mapped[] = {
            "Subject",    "Location",    "Body",        "Start",
            "Duration",   "AllDayEvent", "ReminderSet", "ReminderMinutesBeforeStart",
            "BusyStatus", "Importance"};
        bool isMapped = false;
        for (const char* m : mapped)
            isMapped = isMapped || name == QLatin1String(m);
        if (isMapped) return;
        // A default value is what an event without the property gives back, so it is left out.
        const QString text = xText(info->type, value);
        // Both sides come from xText, so a put false compares equal to the default FALSE. The
        // older X- property has to go then, or get would go on returning the earlier value.
        if (text == xText(info->type, typedValue(info->type, QString()))) {
            if (icalproperty* old = findX(ev, xName(name).constData())) {
                icalcomponent_remove_property(ev, old);
                icalproperty_free(old);
            }
        } else {
            setX(ev, xName(name).constData(), text);
        }
    });

    // Taken from this save alone: without a put ResponseRequested the attendees are written as not
    // asked to answer.
    const AutoValue* rsvp = put("ResponseRequested");
    for (const Recipient& r : recipients) {
        // An attendee with the same address, ignoring ASCII case, is replaced, so saving again
        // does not list the person twice. Attendees not named in recipients stay in the event.
        const QByteArray address = utf8(attendeeAddress(r.text));
        for (icalproperty* a = icalcomponent_get_first_property(ev, ICAL_ATTENDEE_PROPERTY); a;
             a = icalcomponent_get_next_property(ev, ICAL_ATTENDEE_PROPERTY)) {
            if (qstricmp(icalproperty_get_attendee(a), address.constData()) == 0) {
                icalcomponent_remove_property(ev, a);
                icalproperty_free(a);
                // The walk must not go on from a property that has just been freed.
                break;
            }
        }
        icalproperty* a = icalproperty_new_attendee(address.constData());
        icalproperty_add_parameter(a, icalparameter_new_cn(utf8(r.text.trimmed()).constData()));
        icalproperty_add_parameter(a, icalparameter_new_role(roleOf(r.type)));
        icalproperty_add_parameter(
            a, icalparameter_new_rsvp(rsvp && rsvp->toBool() ? ICAL_RSVP_TRUE : ICAL_RSVP_FALSE));
        icalcomponent_add_property(ev, a);
    }
    // A given print is written as it is, in place of what the event held, so earlier prints
    // survive only as part of it.
    setX(ev, kFingerprintName, print ? *print : fingerprintOf(puts, recipients, m_zone));
}

QByteArray IcsDocument::bytes() const {
    if (m_fresh && m_fresh->applied) return m_fresh->bytes;
    makeTree();
    QByteArray out;
    out.reserve(4096);
    // With m_zoneFirst set the tree has no definition of its own zone, so the text has to be
    // passed along or the times would name a zone the file does not define.
    appendComponent(out, m_root, m_zoneFirst ? m_zone.definitionText.get() : nullptr);
    return out;
}

QByteArray IcsDocument::libicalBytes() const {
    makeTree();
    // The zone's definition in the tree, where a copy of it would be.
    icalcomponent* zone = m_zoneFirst ? icalcomponent_new_clone(m_zone.definition.get()) : nullptr;
    if (zone) icalcomponent_add_component(m_root, zone);
    char* text = icalcomponent_as_ical_string_r(m_root);
    QByteArray out(text);
    icalmemory_free_buffer(text);
    // Taken out again so the tree is as before; otherwise bytes would write the definition twice.
    // The shared tree changes during the call, const or not, so two threads must not use one
    // document at once.
    if (zone) {
        icalcomponent_remove_component(m_root, zone);
        icalcomponent_free(zone);
    }
    return out;
}

std::vector<EventKey> IcsDocument::keys() const {
    // The stored keys have to equal what keysOf would read from the written text, because callers
    // cannot tell which of the two ways answered.
    if (m_fresh && m_fresh->applied) return m_fresh->keys;
    makeTree();
    return keysOf(m_root, m_zone);
}

namespace {

// One property line as libical writes it for a property made the way apply makes it: put down
// directly when libical would write it as it stands, else through a libical property of its own.
void appendMade(QByteArray& out, icalproperty* p) {
    appendProperty(out, p);
    icalproperty_free(p);
}

void appendText(QByteArray& out, icalproperty_kind kind, const QByteArray& value) {
    const char* name = icalproperty_kind_to_string(kind);
    const qsizetype nameSize = static_cast<qsizetype>(std::strlen(name));
    // The same conditions as in appendPlainProperty, so text written here and text written from
    // the tree agree. A body with a line break or a comma fails them and is escaped and folded by
    // libical.
    if (plainOctets(value.constData(), false) && nameSize + 1 + value.size() <= kLongestPlainLine) {
        out.append(name, nameSize).append(':').append(value).append("\r\n", 2);
        return;
    }
    icalproperty* p = icalproperty_new(kind);
    icalproperty_set_value(p, icalvalue_new_text(value.constData()));
    appendMade(out, p);
}

// A time property as the plain writer puts the one libical makes from it (make), without making it.
template <class Make>
void appendTime(QByteArray& out, const char* name, const icaltimetype& t, const QByteArray& tzid, Make make) {
    char digits[32];
    const qsizetype nameSize = static_cast<qsizetype>(std::strlen(name));
    if (plainTime(t, digits) && (tzid.isEmpty() || plainTzid(tzid.constData())) &&
        nameSize + (tzid.isEmpty() ? 0 : 6 + tzid.size()) + 1 + static_cast<qsizetype>(std::strlen(digits)) <=
            kLongestPlainLine) {
        out.append(name, nameSize);
        if (!tzid.isEmpty()) out.append(";TZID=", 6).append(tzid);
        out.append(':').append(digits).append("\r\n", 2);
        return;
    }
    // make is called only here, so the usual line costs no libical property. An empty tzid means
    // the line has no zone parameter.
    appendMade(out, make());
}

void appendX(QByteArray& out, const QByteArray& name, const QByteArray& value) {
    if (plainOctets(value.constData(), true) && name.size() + 1 + value.size() <= kLongestPlainLine) {
        out.append(name).append(':').append(value).append("\r\n", 2);
        return;
    }
    icalproperty* p = icalproperty_new_x(value.constData());
    icalproperty_set_x_name(p, name.constData());
    appendMade(out, p);
}

// Lines that never change, as libical writes them.
struct FixedLines {
    QByteArray transp[2]; // transparent, opaque
    // The index is the Importance number: 0 gives priority 9, 1 gives 5 and 2 gives 1, as in
    // apply.
    QByteArray priority[3];
    QByteArray cancelled;
    QByteArray display;
    QByteArray head; // BEGIN, VERSION, PRODID
    QByteArray firstSequence;
    // Takes over p; appendMade frees it once the line is written.
    static QByteArray of(icalproperty* p) {
        QByteArray out;
        appendMade(out, p);
        return out;
    }
    FixedLines() {
        transp[0] = of(icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
        transp[1] = of(icalproperty_new_transp(ICAL_TRANSP_OPAQUE));
        priority[0] = of(icalproperty_new_priority(9));
        priority[1] = of(icalproperty_new_priority(5));
        priority[2] = of(icalproperty_new_priority(1));
        cancelled = of(icalproperty_new_status(ICAL_STATUS_CANCELLED));
        display = of(icalproperty_new_action(ICAL_ACTION_DISPLAY));
        head = "BEGIN:VCALENDAR\r\n" + of(icalproperty_new_version("2.0")) +
               of(icalproperty_new_prodid(kProdId));
        firstSequence = of(icalproperty_new_sequence(0));
    }
};

// The properties kept as X- properties, by their place in name order: their kind, their
// X- name and the text of their default (null info for the properties with a meaning).
struct UnmappedNames {
    const PropertyInfo* info[Puts::kCount] = {};
    QByteArray xNames[Puts::kCount];
    QString defaults[Puts::kCount];
    UnmappedNames() {
        // Has to name the same properties as the list in apply. One missing here would be written
        // by applyFresh both as its own field and as an X- line.
        static const char* const mapped[] = {
            "Subject",    "Location",    "Body",        "Start",
            "Duration",   "AllDayEvent", "ReminderSet", "ReminderMinutesBeforeStart",
            "BusyStatus", "Importance"};
        for (int i = 0; i < Puts::kCount; ++i) {
            const QString& name = Puts::nameAt(i);
            bool isMapped = false;
            for (const char* m : mapped)
                isMapped = isMapped || name == QLatin1String(m);
            if (isMapped) continue;
            info[i] = infoOf(name);
            xNames[i] = xName(name);
            defaults[i] = xText(info[i]->type, typedValue(info[i]->type, QString()));
        }
    }
};

const UnmappedNames& unmappedNames() {
    static const UnmappedNames names;
    return names;
}

// The alarm's trigger line for a lead time in minutes, as libical writes it; each lead time is
// made once a thread (a listing has a handful).
const QByteArray& triggerLine(int minutes) {
    // A map per thread needs no lock, and references into an unordered_map stay valid when it
    // grows. An empty line marks a lead time not made yet. minutes has to be clamped by the caller
    // so that the product below fits an int.
    thread_local std::unordered_map<int, QByteArray> made;
    QByteArray& line = made[minutes];
    if (line.isEmpty()) {
        icaltriggertype trig;
        trig.time = icaltime_null_time();
        trig.duration = icaldurationtype_from_int(-minutes * 60);
        appendMade(line, icalproperty_new_trigger(trig));
    }
    return line;
}

const FixedLines& fixedLines() {
    static const FixedLines lines;
    return lines;
}

} // namespace

// What apply does to a new item's calendar made by create, written straight from the fields;
// false (nothing done) for anything beyond the usual save (a refusal included), which apply
// then does in the tree itself.
bool IcsDocument::applyFresh(const Puts& puts, const std::vector<Recipient>& recipients, bool isNew,
                             double nowUtcSeconds, const QString* print) {
    // Recipients need attendee properties, and UTC or unknown zones have no definition text, so
    // these saves go to the tree. The refusals come before m_fresh is changed, which lets apply
    // start over from the bare item.
    if (!isNew || !recipients.empty() || !m_zone.ical || !m_zone.definitionText || m_zoneFirst) return false;
    const auto put = [&](const QString& name) { return puts.find(name); };
    const AutoValue* startPut = put(QStringLiteral("Start"));
    const AutoValue* minutesPut = put(QStringLiteral("Duration"));
    const AutoValue* allDayPut = put(QStringLiteral("AllDayEvent"));
    const bool timed = startPut || minutesPut || allDayPut;
    double start = 0;
    long long minutes = 0;
    if (timed) {
        // Without a start of its own a new item's apply refuses; and the all-day form stays with libical.
        if (!startPut || (allDayPut && allDayPut->toBool())) return false;
        start = startPut->toDouble();
        // A new event has no earlier length to fall back on, so a missing Duration means 0, as
        // eventMinutes gives in apply. A length out of range returns false, and apply then raises
        // the error.
        minutes = minutesPut ? minutesPut->toInt() : 0;
        if (minutes < 0 || minutes > 1000LL * 1440) return false;
    }
    const AutoValue* busyPut = put(QStringLiteral("BusyStatus"));
    if (busyPut && (busyPut->toInt() < 0 || busyPut->toInt() > 3)) return false;
    const AutoValue* importancePut = put(QStringLiteral("Importance"));
    if (importancePut && (importancePut->toInt() < 0 || importancePut->toInt() > 2)) return false;

    QByteArray out;
    out.reserve(m_zone.definitionText->size() + 2048);
    const FixedLines& fixed = fixedLines();
    out.append(fixed.head);
    // apply brings in the definition only when it writes a time, so an item without one gets none
    // here either.
    if (timed) out.append(*m_zone.definitionText);
    // From here the lines follow the order in which makeTree and apply add their properties. A
    // step moved in one place has to move in the other, or the text would change once the tree is
    // built.
    out.append("BEGIN:VEVENT\r\n");
    appendText(out, ICAL_UID_PROPERTY, utf8(m_fresh->uid));
    const icaltimetype now =
        icaltime_from_timet_with_zone(static_cast<time_t>(nowUtcSeconds), 0, icaltimezone_get_utc_timezone());
    appendTime(out, "DTSTAMP", now, {}, [&] { return icalproperty_new_dtstamp(now); });
    appendTime(out, "LAST-MODIFIED", now, {}, [&] { return icalproperty_new_lastmodified(now); });
    appendTime(out, "CREATED", now, {}, [&] { return icalproperty_new_created(now); });
    out.append(fixed.firstSequence);

    QByteArray subject;
    if (const AutoValue* v = put(QStringLiteral("Subject"))) subject = utf8(v->toText());
    // setText removes a property for empty text, so an empty subject writes no SUMMARY line here.
    if (!subject.isEmpty()) appendText(out, ICAL_SUMMARY_PROPERTY, subject);
    if (const AutoValue* v = put(QStringLiteral("Location"))) {
        const QByteArray location = utf8(v->toText());
        if (!location.isEmpty()) appendText(out, ICAL_LOCATION_PROPERTY, location);
    }
    if (const AutoValue* v = put(QStringLiteral("Body"))) {
        QString body = v->toText();
        body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        while (body.endsWith(QLatin1Char('\n')))
            body.chop(1);
        if (!body.isEmpty()) appendText(out, ICAL_DESCRIPTION_PROPERTY, utf8(body));
    }
    std::vector<EventKey> keys;
    if (timed) {
        // The start as a reader of the file takes it (localTime of a time of the zone's name),
        // for the index.
        icaltimetype startTime = icalTime(start, false, m_zone);
        // Repeats the null and validity checks of localTime. A start that fails them gives no key,
        // just as reading the written file would; an item without times has no key at all.
        double readStart = 0;
        if (!icaltime_is_null_time(startTime) && icaltime_is_valid_time(startTime) &&
            localOf(icaltime_set_timezone(&startTime, m_zone.ical), m_zone, readStart))
            keys.push_back(
                {subjectKey(fromUtf8(subject.constData())), calfilter::startText(readStart), QString()});
        appendTime(out, "DTSTART", icalTime(start, false, m_zone), m_zone.idBytes,
                   [&] { return timeProperty(ICAL_DTSTART_PROPERTY, start, false, m_zone); });
        if (minutes > 0) {
            const double end = start + static_cast<double>(minutes) / 1440.0;
            appendTime(out, "DTEND", icalTime(end, false, m_zone), m_zone.idBytes,
                       [&] { return timeProperty(ICAL_DTEND_PROPERTY, end, false, m_zone); });
        }
    }

    // Collected apart because the alarm is a component and has to follow the event's remaining
    // properties; it is appended just before END:VEVENT.
    QByteArray alarm;
    const AutoValue* reminderPut = put(QStringLiteral("ReminderSet"));
    const AutoValue* leadPut = put(QStringLiteral("ReminderMinutesBeforeStart"));
    // A lead time without ReminderSet makes no alarm: a new event has none yet, so apply would
    // find the reminder off as well.
    if ((reminderPut || leadPut) && reminderPut && reminderPut->toBool()) {
        const long long lead = leadPut ? leadPut->toInt() : kDefaultReminderMinutes;
        alarm.append("BEGIN:VALARM\r\n");
        appendX(alarm, kOwnAlarmName, "TRUE");
        alarm.append(fixedLines().display);
        appendText(alarm, ICAL_DESCRIPTION_PROPERTY,
                   subject.isEmpty() ? utf8(QStringLiteral("リマインダー")) : subject);
        alarm.append(triggerLine(static_cast<int>(std::clamp(lead, 0LL, 1000LL * 1440))));
        alarm.append("END:VALARM\r\n");
    }

    if (busyPut) {
        const long long b = busyPut->toInt();
        out.append(fixedLines().transp[b == 0 ? 0 : 1]);
        appendX(out, "X-MICROSOFT-CDO-BUSYSTATUS", kBusyNames[b]);
    }
    if (importancePut) out.append(fixedLines().priority[importancePut->toInt()]);
    // Other values need nothing here, because a new event has no cancelled status to take away.
    if (const AutoValue* v = put(QStringLiteral("MeetingStatus")); v && v->toInt() == 5)
        out.append(fixedLines().cancelled);

    // What has no iCalendar meaning, as it was put, leaving out defaults.
    const UnmappedNames& unmapped = unmappedNames();
    puts.forEach([&](const QString& name, const AutoValue& value) {
        const int i = Puts::indexOf(name);
        if (!unmapped.info[i]) return;
        const Type type = unmapped.info[i]->type;
        const QString text = xText(type, value);
        if (text != unmapped.defaults[i]) appendX(out, unmapped.xNames[i], utf8(text));
    });
    const QString ownPrint = print ? *print : fingerprintOf(puts, recipients, m_zone);
    appendX(out, kFingerprintName, utf8(ownPrint));
    out.append(alarm);
    out.append("END:VEVENT\r\nEND:VCALENDAR\r\n");

    // The key was made before the print was known. The print goes through UTF-8 and back, so the
    // key holds what a reader of the file would get.
    for (EventKey& k : keys)
        k.fingerprint = fromUtf8(utf8(ownPrint).constData());
    // The state is changed only here, with the text complete. From now on bytes and keys answer
    // from m_fresh, and the inputs stored beside them let makeTree build the same calendar. The
    // print is stored as a copy, so the caller's pointer need not outlive the call.
    m_fresh->applied = true;
    m_fresh->puts = puts;
    m_fresh->isNew = isNew;
    m_fresh->now = nowUtcSeconds;
    m_fresh->print = ownPrint;
    m_fresh->bytes = std::move(out);
    m_fresh->keys = std::move(keys);
    return true;
}

} // namespace vdir
