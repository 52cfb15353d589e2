// One calendar file of a vdir folder through libical: the subject and start
// of each event it holds (for the lookup index), and an appointment item's
// properties applied to, or read from, one of its events.
#pragma once

#include "platform/CalendarAutomation.h"

#include <libical/ical.h>

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>
#include <vector>

namespace vdir {

// The calendar's zone: its Olson name ("Asia/Tokyo") and what libical makes of it.
// A zone libical does not know has its times written floating (no zone) and read
// as they stand.
struct Zone {
    QString id;                   // the Olson name; empty for UTC
    QByteArray idBytes;           // the same in UTF-8
    icaltimezone* ical = nullptr; // null for UTC and for an unknown zone
    bool utc = true;
    // The zone's definition under its plain name, made once and copied into each file.
    std::shared_ptr<icalcomponent> definition;
    // That definition as libical writes it, so that each file copies the text, not the tree.
    std::shared_ptr<const QByteArray> definitionText;
    static Zone named(const QString& olsonId);
    // Japan's zone: listing times are Japanese broadcast times whatever the machine's zone.
    static Zone japan();
};

// The subject as the lookup compares it: calendar readers drop blanks around a value,
// so "ニュース " written is "ニュース" read back, and both are the same programme.
QString subjectKey(const QString& subject);

// What the index keeps of one event: its subject (as subjectKey gives it) and its start
// in the calendar's zone as the filter writes it (yy/mm/dd hh:nn am/pm), and the
// fingerprint of what Plumora last wrote into it (empty for events it never wrote).
struct EventKey {
    QString subject;
    QString startText;
    QString fingerprint;
    bool operator==(const EventKey& o) const { return subject == o.subject && startText == o.startText; }
};

// The keys of every event of the file that has a subject and a start; files that are
// not calendars, broken events and unknown zones give fewer keys, never an error.
std::vector<EventKey> readEventKeys(const QByteArray& bytes, const Zone& zone);

// The fingerprint property holds the prints of the programmes that went into the event
// (blank-separated, newest last; usually one).
bool printsHold(const QString& stored, const QString& print);
// stored with print added at the end (and the oldest dropped beyond a few).
QString addPrint(const QString& stored, const QString& print);

// The item properties put, by name: each property an appointment accepts at most once, taken
// in name order (the order of the fingerprint). A flat table: every save fills one.
class Puts {
public:
    static constexpr int kCount = 22;
    Puts() = default;
    // Names an appointment does not accept are left out.
    Puts(const std::map<QString, AutoValue>& values);
    // False, and nothing kept, for a name an appointment does not accept.
    bool set(const QString& name, const AutoValue& value);
    const AutoValue* find(const QString& name) const;
    void clear();
    // The name and value of each property put, in name order.
    template <class F> void forEach(F&& f) const {
        for (int i = 0; i < kCount; ++i)
            if (m_set & (1u << i)) f(nameAt(i), m_values[i]);
    }
    // A property's place in name order; -1 for one an appointment does not accept.
    static int indexOf(const QString& name);
    static const QString& nameAt(int index);

private:
    AutoValue m_values[kCount];
    quint32 m_set = 0;
};

// A calendar file held in memory with one of its events chosen.
class IcsDocument {
public:
    ~IcsDocument();
    IcsDocument(const IcsDocument&) = delete;
    IcsDocument& operator=(const IcsDocument&) = delete;

    // A new calendar with one empty event of that UID.
    static std::unique_ptr<IcsDocument> create(const QString& uid, const Zone& zone);
    // The file's calendar with the first event matching the key chosen; null when the
    // bytes hold none.
    static std::unique_ptr<IcsDocument> parse(const QByteArray& bytes, const EventKey& key, const Zone& zone);
    // The same event (UID and recurrence) in newer bytes of the file; null when gone.
    std::unique_ptr<IcsDocument> sameEventIn(const QByteArray& bytes) const;

    QString uid() const;
    // An item property as the event holds it (defaults for what it does not hold).
    AutoValue get(const QString& property) const;
    // Applies the item properties put (by name) and the recipients added, keeping
    // everything else the event holds; stamps it as changed now.
    struct Recipient {
        QString text;
        int type = 1;
    };
    // What Plumora would write from these puts: equal fingerprints mean an equal programme.
    static QString fingerprintOf(const Puts& puts, const std::vector<Recipient>& recipients,
                                 const Zone& zone);
    // The fingerprint the chosen event holds; empty when Plumora never wrote it.
    QString fingerprint() const;
    void setFingerprint(const QString& fingerprint);
    // Only the properties Plumora owns change (and the fingerprint of what it wrote); the
    // user's alarms, categories and other properties stay.
    // The event keeps print as its fingerprint, or the puts' own when there is none.
    void apply(const Puts& puts, const std::vector<Recipient>& recipients, bool isNew, double nowUtcSeconds,
               const QString* print = nullptr);
    QByteArray bytes() const;
    // The same calendar as libical's own writer gives it, which bytes() matches byte for byte.
    QByteArray libicalBytes() const;
    // The chosen event's key after apply (what the index should hold for it).
    std::vector<EventKey> keys() const;

    // Item property names an appointment accepts.
    static bool knownProperty(const QString& name);

private:
    IcsDocument(icalcomponent* root, icalcomponent* event, const Zone& zone);
    // A new item's calendar is written from its fields by its first apply; the libical tree is
    // made (the same way, through libical) only when something asks for more.
    struct Fresh;
    bool applyFresh(const Puts& puts, const std::vector<Recipient>& recipients, bool isNew,
                    double nowUtcSeconds, const QString* print);
    void makeTree() const;
    mutable std::unique_ptr<Fresh> m_fresh; // null once the tree is made
    mutable icalcomponent* m_root;          // VCALENDAR
    mutable icalcomponent* m_event;         // the chosen VEVENT inside m_root
    // Whether the zone's definition belongs first among m_root's components (written from its
    // text, never copied into the tree).
    bool m_zoneFirst = false;
    Zone m_zone;
};

} // namespace vdir
