/*
 * Keeps programme reminders in a small tab-separated text file and shows them through the
 * desktop's notification service on D-Bus. Each change to the store reads the whole file, alters
 * the list in memory and writes the whole file back. takeDue hands over the reminders whose time
 * has come and takes them out of the file, and the notifier reports the outcome of each one by
 * signal, usually after notify has returned.
 */
#include "view/Reminders.h"

#include "platform/DateTime.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

namespace {

const QByteArray kSignature = "Plumora reminders 1";

// Texts go on one line between tabs.
QString oneLine(QString text) {
    // A tab would add a field and a line break would split the line, and load skips lines that do
    // not have exactly four fields.
    for (const QChar c : {QLatin1Char('\t'), QLatin1Char('\r'), QLatin1Char('\n')})
        text.replace(c, QLatin1Char(' '));
    return text;
}

// Minutes since the date-times' origin: a whole number that reads back exactly.
long long minutesOf(double t) {
    // A day has 1440 minutes, so the fraction for 8:30, about 0.354167, gives 510. Rounding
    // absorbs the small error of a double, which cutting off could turn into 509.
    return std::llround(t * 1440.0);
}

} // namespace

// Starts are compared as whole minutes, so one read back from the file equals the one it was saved
// from. The lead time is left out: the same programme with another lead is still the same
// reminder.
bool Reminder::samePrograme(const Reminder& other) const {
    return station == other.station && title == other.title && minutesOf(start) == minutesOf(other.start);
}

QString Reminder::summary() const {
    return QStringLiteral("%1 %2").arg(dt::longTimeJa(start).left(5), station);
}

QString Reminder::body() const {
    // Said by the start, not by a count of minutes: a reminder shown late stays true.
    return QStringLiteral("%1\n%2 %3 から").arg(title, dt::shortDateJa(start), dt::longTimeJa(start).left(5));
}

std::vector<Reminder> ReminderStore::load() const {
    std::vector<Reminder> out;
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly)) return out;
    const QList<QByteArray> lines = f.readAll().split('\n');
    // A missing file, an empty one and one with another signature all read as no reminders.
    if (lines.isEmpty() || lines.first().trimmed() != kSignature) return out;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields =
            QString::fromUtf8(lines[i]).remove(QLatin1Char('\r')).split(QLatin1Char('\t'));
        // This also passes over the empty piece that split leaves after the final line break.
        if (fields.size() != 4) continue;
        bool okStart = false, okBefore = false;
        const long long start = fields[0].toLongLong(&okStart);
        const int before = fields[1].toInt(&okBefore);
        // The lead time runs from 0 to 1440 minutes, a full day. A bad line is dropped alone and
        // the rest still load.
        if (!okStart || !okBefore || before < 0 || before > 1440) continue;
        // The file's order is start, lead, station, title; the struct's is station, start, title,
        // lead.
        out.push_back({fields[2], static_cast<double>(start) / 1440.0, fields[3], before});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Reminder& a, const Reminder& b) { return a.due() < b.due(); });
    return out;
}

bool ReminderStore::save(const std::vector<Reminder>& reminders, QString& error) const {
    QByteArray bytes = kSignature + '\n';
    for (const Reminder& r : reminders)
        bytes += QStringLiteral("%1\t%2\t%3\t%4\n")
                     .arg(minutesOf(r.start))
                     .arg(r.minutesBefore)
                     .arg(oneLine(r.station), oneLine(r.title))
                     .toUtf8();
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        error = QStringLiteral("アラームを「%1」に保存できません: %2").arg(m_path, f.errorString());
        return false;
    }
    return true;
}

bool ReminderStore::add(const Reminder& reminder, QString& error) const {
    std::vector<Reminder> all = load();
    // Taking the old entry out first makes a second add replace the lead time instead of leaving
    // two reminders for one programme.
    std::erase_if(all, [&](const Reminder& r) { return r.samePrograme(reminder); });
    all.push_back(reminder);
    return save(all, error);
}

bool ReminderStore::remove(const Reminder& reminder, QString& error) const {
    std::vector<Reminder> all = load();
    const auto n = std::erase_if(all, [&](const Reminder& r) { return r.samePrograme(reminder); });
    // Nothing found counts as success, and the file is not written.
    return n == 0 || save(all, error);
}

std::vector<Reminder> ReminderStore::takeDue(double now, QString& error) const {
    std::vector<Reminder> all = load(), due;
    // Reminders still to come go to the front and due ones to the back, each part keeping load's
    // order by time. With due times 9:00, 9:30 and 10:00 and now at 9:30, 10:00 stays and the
    // other two are taken, since a time equal to now is due.
    const auto split =
        std::stable_partition(all.begin(), all.end(), [now](const Reminder& r) { return r.due() > now; });
    // Copied out before the erase below destroys them.
    due.assign(split, all.end());
    // With nothing due the file is not rewritten, which keeps frequent calls cheap.
    if (due.empty()) return due;
    all.erase(split, all.end());
    // Kept as shown only once the file says so: a reminder that cannot be taken out now is
    // shown all the same, and the error said.
    save(all, error);
    return due;
}

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)) {}

void DesktopNotifier::notify(const Reminder& reminder) {
    if (!m_bus.isConnected()) {
        // Here the signal comes before notify returns, so a slot must be ready for it that early.
        emit failed(reminder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Order and types are fixed by the service's Notify call: the 0 must be unsigned and the
    // urgency a single byte. The final -1 leaves the display time to the desktop.
    call << QStringLiteral("Plumora") << 0u << QStringLiteral("appointment-soon") << reminder.summary()
         << reminder.body() << QStringList()
         << QVariantMap{{QStringLiteral("urgency"), QVariant::fromValue<uchar>(1)}} << -1;
    // The call does not wait, so the window stays responsive. If no answer comes within 10000 ms,
    // the watcher finishes with an error and the reminder is reported as failed.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 10000), this);
    // The reminder is captured by value because the caller's object may be gone when the answer
    // arrives. With this as context, the slot is not run once the notifier is destroyed.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, reminder] {
        // Deleted later, not at once, because the watcher is still emitting the signal that runs
        // this code.
        watcher->deleteLater();
        if (watcher->isError())
            emit failed(reminder);
        else
            emit delivered(reminder);
    });
}
