// A calendar automation that records every call, in order, with its arguments
// and the values put, and keeps the items saved in memory so that lookups by
// filter find them. Tests read the log back and make chosen calls fail.
#pragma once

#include "platform/CalendarAutomation.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

class RecordingAutomation : public CalendarAutomation {
public:
    // One calendar item as the recording holds it.
    struct Item {
        std::map<QString, AutoValue> properties; // by property name as put
        QStringList recipients;                  // "text (type n)"
        bool saved = false;
        int saves = 0;
    };

    RecordingAutomation();
    ~RecordingAutomation() override;

    AutomationRef createObject(const QString& className) override;

    // Every operation in order, one readable line each, for example
    //   CreateObject("Outlook.Application")
    //   Application.GetNameSpace("MAPI")
    //   Items.get Count -> 0
    //   AppointmentItem.put Subject = "ニュース"
    //   AppointmentItem.Save()
    QStringList log() const;
    // The log lines after the first n (handy to see one Execute alone).
    QStringList logFrom(int n) const;
    void clearLog();
    // How often an operation ran: a call's name ("Save", "Restrict", "CreateObject"),
    // a property's name for puts and gets ("Subject", "Count", "Items").
    int count(const QString& operation) const;
    // The occurrence-th run (1-based) of that operation raises AutomationError with
    // the message, after it has been logged; the others run normally.
    void failOn(const QString& operation, int occurrence, const QString& message);
    // Subjects of the items saved or sent, one entry per save, in order.
    QStringList savedSubjects() const;

    // The calendar's items (saved ones and those added by a test).
    const std::vector<std::shared_ptr<Item>>& items() const;
    // An item already in the calendar, as another program or an earlier run left it.
    std::shared_ptr<Item> addItem(const QString& subject, double start);
    // How many items the calendar holds now.
    int itemCount() const;
    // Whether the kept references (application, item ...) are still held.
    bool referencesHeld();

    struct State;

private:
    std::shared_ptr<State> m_state;
};
