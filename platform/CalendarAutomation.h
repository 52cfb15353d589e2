// Late-bound calendar automation: objects whose operations and properties are
// reached by name, as an OLE automation client drives Outlook. The appointment
// bridge speaks only this; a provider creates the application object of a
// class name. Failures are AutomationError with a text the user can read.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>
#include <vector>

class AutomationObject;
using AutomationRef = std::shared_ptr<AutomationObject>;

// What a call takes and gives: nothing, a flag, a whole number, a decimal
// number, a text, a date-time (days since 1899-12-30) or an object.
class AutoValue {
public:
    enum class Kind { Empty, Bool, Int, Double, Text, DateTime, Object };

    AutoValue() = default;
    AutoValue(bool b) : m_kind(Kind::Bool), m_int(b ? 1 : 0) {}
    AutoValue(int i) : m_kind(Kind::Int), m_int(i) {}
    AutoValue(long long i) : m_kind(Kind::Int), m_int(i) {}
    AutoValue(double d) : m_kind(Kind::Double), m_double(d) {}
    AutoValue(const QString& s) : m_kind(Kind::Text), m_text(s) {}
    AutoValue(const char*) = delete; // texts are QString, never raw bytes
    AutoValue(AutomationRef object) : m_kind(Kind::Object), m_object(std::move(object)) {}
    static AutoValue dateTime(double t) {
        AutoValue v;
        v.m_kind = Kind::DateTime;
        v.m_double = t;
        return v;
    }

    Kind kind() const { return m_kind; }
    bool isEmpty() const { return m_kind == Kind::Empty; }
    // Conversions as automation does them: numbers and flags from texts and back.
    // A value that cannot be converted raises AutomationError.
    bool toBool() const;
    long long toInt() const;
    double toDouble() const; // also a date-time's day count
    QString toText() const;
    AutomationRef toObject() const; // raises unless the value is an object

    // One readable form for logs: "text" quoted, true/false, numbers,
    // yyyy/mm/dd hh:nn:ss for date-times, <object Name>.
    QString display() const;

    bool operator==(const AutoValue& o) const;

private:
    Kind m_kind = Kind::Empty;
    long long m_int = 0;
    double m_double = 0;
    QString m_text;
    AutomationRef m_object;
};

using AutoArgs = std::vector<AutoValue>;

// A refused call, an unknown name, an unreachable calendar.
class AutomationError : public std::runtime_error {
public:
    explicit AutomationError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// What the confirmation before saving shows of an appointment, and what the user
// may change there before saving it.
struct AppointmentDraft {
    QString subject;
    QString location;
    double start = 0; // Japan's wall clock, days since 1899-12-30
    int minutes = 0;  // 0: a moment without an end
    bool reminder = false;
    int reminderMinutes = 0;
    QString body; // lines separated by "\n"
};

// No one can be asked to confirm an appointment (an unattended run without a display):
// nothing is saved, and a run that meets it ends early.
class ConfirmationUnavailable : public AutomationError {
public:
    using AutomationError::AutomationError;
};

class AutomationObject {
public:
    virtual ~AutomationObject() = default;
    // The object's kind as a log names it ("Application", "AppointmentItem" ...).
    virtual QString typeName() const = 0;
    virtual AutoValue call(const QString& name, const AutoArgs& args = {}) = 0;
    virtual void put(const QString& property, const AutoValue& value) = 0;
    virtual AutoValue get(const QString& property) = 0;
};

// The references an automation client keeps after a call: application,
// namespace, folder, current item and the recipients of the last call. One
// set per provider, that is for the whole program; each use obtains them
// afresh and the appointment component releases them when it is destroyed.
struct AutomationReferences {
    AutomationRef application;
    AutomationRef nameSpace;
    AutomationRef folder;
    AutomationRef item;
    std::vector<AutomationRef> recipients;

    void release() {
        recipients.clear();
        item.reset();
        folder.reset();
        nameSpace.reset();
        application.reset();
    }
};

// Creates the application object of a class name ("Outlook.Application").
class CalendarAutomation {
public:
    virtual ~CalendarAutomation() = default;
    // Raises AutomationError when the class is unknown or cannot be started.
    virtual AutomationRef createObject(const QString& className) = 0;
    // How many items shown for confirmation ("display") the user has discarded so far: a
    // caller that counts its saves tells a discarded one from a saved one by it.
    virtual int discarded() const { return 0; }

    AutomationReferences& references() { return m_references; }

private:
    AutomationReferences m_references;
};

namespace calfilter {
// Outlook's pattern for a start in an item filter: yy/mm/dd hh:nn am/pm
// (21:05 on 5 December 2000 gives "00/12/05 09:05 pm"; midnight is 12:00 am).
QString startText(double t);
// [Subject] = "S" AND [Start] = "yy/mm/dd hh:nn am/pm", every quote in S doubled.
QString filterText(const QString& subject, double start);
// The subject and start text of a filter made by filterText; false for any other text.
bool parseFilter(const QString& filter, QString& subject, QString& startText);
} // namespace calfilter
