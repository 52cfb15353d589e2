// Reminders of programmes: kept in the data folder (a UTF-8 file written in one
// step), due a set number of minutes before the start, each shown once (also
// one whose time passed while the program was closed), as a desktop
// notification through the freedesktop notification service.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <vector>

struct Reminder {
    QString station;
    double start = 0; // Japan's time, as the listing holds it
    QString title;
    int minutesBefore = 5;

    double due() const { return start - minutesBefore / 1440.0; }
    // The same programme: its station, start and title.
    bool samePrograme(const Reminder& other) const;
    // "20:00 ＮＨＫ総合" and the title, as the notification shows them.
    QString summary() const;
    QString body() const;
};

class ReminderStore {
public:
    explicit ReminderStore(QString path) : m_path(std::move(path)) {}
    const QString& path() const { return m_path; }

    // The kept reminders, by due time; lines that cannot be read are passed over.
    std::vector<Reminder> load() const;
    // Writes them in one step; false with error set when the file cannot be written
    // (the old file then stays as it was).
    bool save(const std::vector<Reminder>& reminders, QString& error) const;

    // Adds one (a reminder of the same programme is replaced); false with error set when
    // it cannot be kept.
    bool add(const Reminder& reminder, QString& error) const;
    bool remove(const Reminder& reminder, QString& error) const;
    // Takes out and returns the reminders due at now; the rest stay kept.
    std::vector<Reminder> takeDue(double now, QString& error) const;

private:
    QString m_path;
};

// Hands a reminder to the desktop's notification service without waiting; failed is
// emitted (with the reminder) when there is no service, so that the program shows it in
// a window of its own instead.
class DesktopNotifier final : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    void setBus(const QDBusConnection& bus) { m_bus = bus; }
    void notify(const Reminder& reminder);

signals:
    void delivered(const Reminder& reminder);
    void failed(const Reminder& reminder);

private:
    QDBusConnection m_bus;
};
