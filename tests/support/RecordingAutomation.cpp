/*
 * Plays an automation server in memory, so that calendar code can run without a real one.
 * createObject() hands out an Application object; from there calls lead through NameSpace and
 * Folder to the Items collection, or through CreateItem to a new appointment and its recipients.
 * All these objects share one State, which holds the log, the counts, the planned failures and the
 * saved items. Calls, puts and gets go through State::record(), where a failure planned with
 * failOn() is thrown. An appointment joins the shared list on its first Save or Send, while
 * addItem() puts one there directly.
 */
#include "tests/support/RecordingAutomation.h"

#include <algorithm>

// Held through shared_ptr by every object handed out, so those objects keep working after the
// RecordingAutomation that made them is gone.
struct RecordingAutomation::State {
    QStringList log;
    // Keyed by the bare name, without the object's type or the kind of access: one put and one get
    // of Start make a count of 2.
    QHash<QString, int> counts;
    struct Failure {
        QString operation;
        int occurrence;
        QString message;
    };
    std::vector<Failure> failures;
    // One entry for each Save or Send, so an appointment saved twice appears twice.
    QStringList savedSubjects;
    std::vector<std::shared_ptr<Item>> items;

    // Logs the operation, counts it, and raises when a test asked for that run to fail.
    void record(const QString& operation, const QString& line) {
        // Logged and counted before the check, so a run that fails is in both. With a failure
        // planned for Save at 2, the first Save passes, the second throws and the third passes
        // again.
        log.append(line);
        const int n = ++counts[operation];
        for (const Failure& f : failures)
            if (f.operation == operation && f.occurrence == n) throw AutomationError(f.message);
    }

    // Finds the saved items whose subject and start both equal those in the filter, in list order.
    // The start is compared as text from calfilter::startText(), so two times that give the same
    // text count as equal. Items lacking either property are passed over, and a filter that cannot
    // be parsed throws.
    std::vector<std::shared_ptr<Item>> matching(const QString& filter) const {
        QString subject, start;
        std::vector<std::shared_ptr<Item>> out;
        if (!calfilter::parseFilter(filter, subject, start))
            throw AutomationError(QStringLiteral("条件の書式が正しくありません: %1").arg(filter));
        for (const auto& item : items) {
            const auto s = item->properties.find(QStringLiteral("Subject"));
            const auto t = item->properties.find(QStringLiteral("Start"));
            if (s == item->properties.end() || t == item->properties.end()) continue;
            if (s->second.toText() == subject && calfilter::startText(t->second.toDouble()) == start)
                out.push_back(item);
        }
        return out;
    }
};

namespace {

using State = RecordingAutomation::State;
using Item = RecordingAutomation::Item;

QString argList(const AutoArgs& args) {
    QStringList parts;
    for (const AutoValue& a : args)
        parts << a.display();
    return parts.join(QStringLiteral(", "));
}

// The public call(), put() and get() do the recording and leave the work to doCall(), doPut() and
// doGet(). A subclass overrides just what it supports; the rest falls through to unknown(), which
// throws.
class RecObject : public AutomationObject {
public:
    RecObject(std::shared_ptr<State> state, QString type)
        : m_state(std::move(state)), m_type(std::move(type)) {}
    QString typeName() const override { return m_type; }

    AutoValue call(const QString& name, const AutoArgs& args) override {
        // Recorded before the work, so a planned failure leaves the items untouched. The arg()
        // with three strings fills all places in one pass, so a %1 inside an argument stays as it
        // is.
        m_state->record(name, QStringLiteral("%1.%2(%3)").arg(m_type, name, argList(args)));
        return doCall(name, args);
    }
    void put(const QString& property, const AutoValue& value) override {
        m_state->record(property, QStringLiteral("%1.put %2 = %3").arg(m_type, property, value.display()));
        doPut(property, value);
    }
    AutoValue get(const QString& property) override {
        const QString line = QStringLiteral("%1.get %2").arg(m_type, property);
        AutoValue v;
        // Here the read comes first, because the log line carries its result. A read that fails is
        // still logged and counted, without a value, and its error goes on to the caller unless a
        // planned failure replaces it.
        try {
            v = doGet(property);
        } catch (const AutomationError&) {
            m_state->record(property, line);
            throw;
        }
        m_state->record(property, v.kind() == AutoValue::Kind::Object
                                      ? line
                                      : line + QStringLiteral(" -> ") + v.display());
        return v;
    }

protected:
    // Being noreturn, it lets the functions that must give a value end with this call and no
    // return.
    [[noreturn]] void unknown(const QString& name) const {
        throw AutomationError(QStringLiteral("%1 には %2 がありません").arg(m_type, name));
    }
    virtual AutoValue doCall(const QString& name, const AutoArgs&) { unknown(name); }
    virtual void doPut(const QString& property, const AutoValue&) { unknown(property); }
    virtual AutoValue doGet(const QString& property) { unknown(property); }

    std::shared_ptr<State> m_state;
    QString m_type;
};

// Refers to its entry by position and not by address, since a later Add may move the strings in
// the list.
class RecRecipient : public RecObject {
public:
    RecRecipient(std::shared_ptr<State> s, std::shared_ptr<Item> item, int index)
        : RecObject(std::move(s), QStringLiteral("Recipient")), m_item(std::move(item)), m_index(index) {}

protected:
    void doPut(const QString& property, const AutoValue& value) override {
        if (property != QLatin1String("Type")) unknown(property);
        QString& r = m_item->recipients[m_index];
        // Cuts off an earlier mark before adding the new one, so the type can be set again: "x
        // (type 1)" set to 2 becomes "x (type 2)", not a text with two marks.
        r = r.section(QStringLiteral(" (type"), 0, 0) + QStringLiteral(" (type %1)").arg(value.toInt());
    }

private:
    std::shared_ptr<Item> m_item;
    int m_index;
};

class RecRecipients : public RecObject {
public:
    RecRecipients(std::shared_ptr<State> s, std::shared_ptr<Item> item)
        : RecObject(std::move(s), QStringLiteral("Recipients")), m_item(std::move(item)) {}

protected:
    AutoValue doCall(const QString& name, const AutoArgs& args) override {
        if (name != QLatin1String("Add") || args.size() != 1) unknown(name);
        m_item->recipients << args[0].toText();
        return AutoValue(AutomationRef(std::make_shared<RecRecipient>(
            m_state, m_item, static_cast<int>(m_item->recipients.size()) - 1)));
    }

private:
    std::shared_ptr<Item> m_item;
};

class RecItem : public RecObject {
public:
    RecItem(std::shared_ptr<State> s, std::shared_ptr<Item> item)
        : RecObject(std::move(s), QStringLiteral("AppointmentItem")), m_item(std::move(item)) {}

protected:
    AutoValue doCall(const QString& name, const AutoArgs&) override {
        if (name == QLatin1String("display")) return {};
        if (name == QLatin1String("Save") || name == QLatin1String("Send")) {
            // Only the first save adds the item; later ones just raise its count. Items from
            // addItem() are already marked as saved, so saving them does not list them twice.
            if (!m_item->saved) m_state->items.push_back(m_item);
            m_item->saved = true;
            ++m_item->saves;
            const auto s = m_item->properties.find(QStringLiteral("Subject"));
            // A missing subject is noted as an empty text, so the list still has one entry for
            // each save.
            m_state->savedSubjects << (s == m_item->properties.end() ? QString() : s->second.toText());
            return {};
        }
        unknown(name);
    }
    void doPut(const QString& property, const AutoValue& value) override {
        // Takes any property name, so a misspelt one raises no error here and shows only in the
        // log or in the item's properties.
        m_item->properties[property] = value;
    }
    AutoValue doGet(const QString& property) override {
        if (property == QLatin1String("Recipients"))
            return AutoValue(AutomationRef(std::make_shared<RecRecipients>(m_state, m_item)));
        const auto p = m_item->properties.find(property);
        // An unset property reads as an empty value and does not throw, unlike an unknown property
        // on the other objects.
        return p == m_item->properties.end() ? AutoValue() : p->second;
    }

private:
    std::shared_ptr<Item> m_item;
};

// With m_whole set, it follows the shared list and sees items saved after it was made. A result of
// Restrict keeps the items found at that moment, though each is still shared and shows later
// changes.
class RecItems : public RecObject {
public:
    RecItems(std::shared_ptr<State> s, std::vector<std::shared_ptr<Item>> subset, bool whole)
        : RecObject(std::move(s), QStringLiteral("Items")), m_subset(std::move(subset)), m_whole(whole) {}

protected:
    const std::vector<std::shared_ptr<Item>>& current() const { return m_whole ? m_state->items : m_subset; }
    AutoValue doCall(const QString& name, const AutoArgs& args) override {
        if (args.size() != 1) unknown(name);
        if (name == QLatin1String("Restrict")) {
            std::vector<std::shared_ptr<Item>> found;
            // The filter runs over all saved items, and then those outside this collection are
            // dropped, so a Restrict on a restricted collection narrows it further. The comparison
            // is by pointer: two appointments with equal contents stay distinct.
            for (const auto& i : m_state->matching(args[0].toText()))
                if (std::find(current().begin(), current().end(), i) != current().end()) found.push_back(i);
            return AutoValue(AutomationRef(std::make_shared<RecItems>(m_state, found, false)));
        }
        if (name == QLatin1String("Find")) {
            for (const auto& i : m_state->matching(args[0].toText()))
                if (std::find(current().begin(), current().end(), i) != current().end())
                    return AutoValue(AutomationRef(std::make_shared<RecItem>(m_state, i)));
            // No match gives an empty value, not an error, so the caller has to test the result
            // before using it as an object.
            return {};
        }
        unknown(name);
    }
    AutoValue doGet(const QString& property) override {
        if (property == QLatin1String("Count")) return AutoValue(static_cast<int>(current().size()));
        unknown(property);
    }

private:
    std::vector<std::shared_ptr<Item>> m_subset;
    bool m_whole;
};

class RecFolder : public RecObject {
public:
    explicit RecFolder(std::shared_ptr<State> s) : RecObject(std::move(s), QStringLiteral("Folder")) {}

protected:
    AutoValue doGet(const QString& property) override {
        if (property != QLatin1String("Items")) unknown(property);
        // The empty vector is not used, as the true makes the collection read the shared list.
        return AutoValue(
            AutomationRef(std::make_shared<RecItems>(m_state, std::vector<std::shared_ptr<Item>>{}, true)));
    }
};

class RecNameSpace : public RecObject {
public:
    explicit RecNameSpace(std::shared_ptr<State> s) : RecObject(std::move(s), QStringLiteral("NameSpace")) {}

protected:
    AutoValue doCall(const QString& name, const AutoArgs& args) override {
        if (name != QLatin1String("GetDefaultFolder") || args.size() != 1 || args[0].toInt() != 9)
            unknown(name);
        return AutoValue(AutomationRef(std::make_shared<RecFolder>(m_state)));
    }
};

class RecApplication : public RecObject {
public:
    explicit RecApplication(std::shared_ptr<State> s)
        : RecObject(std::move(s), QStringLiteral("Application")) {}

protected:
    AutoValue doCall(const QString& name, const AutoArgs& args) override {
        if (name == QLatin1String("GetNameSpace") && args.size() == 1 &&
            args[0].toText() == QLatin1String("MAPI"))
            return AutoValue(AutomationRef(std::make_shared<RecNameSpace>(m_state)));
        // The new appointment is known only to the returned object and is not found by Find or
        // Count until it is saved.
        if (name == QLatin1String("CreateItem") && args.size() == 1 && args[0].toInt() == 1)
            return AutoValue(AutomationRef(std::make_shared<RecItem>(m_state, std::make_shared<Item>())));
        unknown(name);
    }
};

} // namespace

RecordingAutomation::RecordingAutomation() : m_state(std::make_shared<State>()) {}
RecordingAutomation::~RecordingAutomation() = default;

AutomationRef RecordingAutomation::createObject(const QString& className) {
    // Recorded before the class name is checked, so an unknown class is logged too, and a test can
    // make the creation itself fail.
    m_state->record(QStringLiteral("CreateObject"),
                    QStringLiteral("CreateObject(%1)").arg(AutoValue(className).display()));
    if (className != QLatin1String("Outlook.Application"))
        throw AutomationError(QStringLiteral("クラス %1 はありません").arg(className));
    return std::make_shared<RecApplication>(m_state);
}

QStringList RecordingAutomation::log() const {
    return m_state->log;
}

// A test can note the log's size before a step and pass it here to see only what the step added.
// An n past the end gives an empty list.
QStringList RecordingAutomation::logFrom(int n) const {
    return m_state->log.mid(n);
}

// Counts, planned failures and saved subjects stay, so occurrences go on counting from where they
// were.
void RecordingAutomation::clearLog() {
    m_state->log.clear();
}

int RecordingAutomation::count(const QString& operation) const {
    return m_state->counts.value(operation);
}

// The occurrence starts at 1 and counts from the creation of this object, not from this call.
// After two Saves, 3 means the next one, and 2 would never come up again.
void RecordingAutomation::failOn(const QString& operation, int occurrence, const QString& message) {
    m_state->failures.push_back({operation, occurrence, message});
}

QStringList RecordingAutomation::savedSubjects() const {
    return m_state->savedSubjects;
}

// Refers to the live list, so a later first save or addItem() can invalidate iterators taken from
// it.
const std::vector<std::shared_ptr<RecordingAutomation::Item>>& RecordingAutomation::items() const {
    return m_state->items;
}

// Sets up an appointment as if it had been there before: nothing is logged, counted or added to
// the saved subjects. Subject and Start are both set because matching() skips items without them.
std::shared_ptr<RecordingAutomation::Item> RecordingAutomation::addItem(const QString& subject,
                                                                        double start) {
    auto item = std::make_shared<Item>();
    item->properties[QStringLiteral("Subject")] = AutoValue(subject);
    item->properties[QStringLiteral("Start")] = AutoValue::dateTime(start);
    item->saved = true;
    m_state->items.push_back(item);
    return item;
}

int RecordingAutomation::itemCount() const {
    return static_cast<int>(m_state->items.size());
}

// One reference still set, or one entry left among the recipients, is enough for true. It looks at
// references() and not at State, so objects held elsewhere do not count.
bool RecordingAutomation::referencesHeld() {
    const AutomationReferences& r = references();
    return r.application || r.nameSpace || r.folder || r.item || !r.recipients.empty();
}
