// The Linux provider of "Outlook.Application": a calendar folder in the vdir
// layout (one iCalendar file per appointment), which khal and other vdir
// calendars show and vdirsyncer syncs to CalDAV servers. Lookups go over
// every .ics of the folder, also those other programs wrote, through an index
// that follows the folder's changes (inotify) instead of re-reading it.
#pragma once

#include "platform/CalendarAutomation.h"
#include "platform/VdirIcs.h"

#include <QString>
#include <functional>
#include <memory>

class RegistryStore;

class VdirCalendar : public CalendarAutomation {
public:
    // Shows the appointment "display" asks about and lets the user change it: true to save
    // it into the folder, false to discard it. It may raise AutomationError.
    using Confirm = std::function<bool(AppointmentDraft& draft)>;

    // Listing times are Japan's, so the calendar's zone is Japan's unless a test says otherwise.
    explicit VdirCalendar(QString folder, vdir::Zone zone = vdir::Zone::japan());
    ~VdirCalendar() override;

    AutomationRef createObject(const QString& className) override;

    const QString& folder() const;
    // Without one, "display" raises ConfirmationUnavailable and saves nothing.
    void setConfirm(Confirm confirm);
    // The text of that error: confirmation is on and no one can be asked.
    static QString confirmationUnavailableText();
    // How many calendar files have been read and parsed so far (for tests and benchmarks).
    int filesRead() const;
    int discarded() const override;
    // Whether changes by other programs are followed by notices (false: each lookup
    // compares the folder's listing with the index).
    bool watching() const;

    // The registry value under the settings key that points the calendar elsewhere.
    static QString folderValueName();
    // That value when set and not empty, otherwise the default folder; a final separator.
    static QString configuredFolder(RegistryStore& registry, const QString& settingsKey,
                                    const QString& defaultFolder);

    struct State;

private:
    std::shared_ptr<State> m_state;
};
