// The calendar as the program holds it from its start: the vdir provider
// (VdirCalendar) and libical behind it are loaded from the calendar module at
// the first real use, so a start that never saves an appointment maps neither.
#pragma once

#include "platform/CalendarAutomation.h"

#include <QString>
#include <functional>
#include <memory>

class RegistryStore;

namespace calendarModule {
// Bumped whenever the entry point or CalendarAutomation changes, so that a stale module is refused.
inline constexpr int kVersion = 1;
inline constexpr const char* kFile = "plumora_calendar.so";
inline constexpr const char* kEntry = "plumora_calendar_create";
using Confirm = std::function<bool(AppointmentDraft& draft)>;
// The module's entry point: a new VdirCalendar of that folder, owned by the caller.
using Make = CalendarAutomation* (*)(const QString& folder, const Confirm& confirm);
} // namespace calendarModule

class LazyCalendar : public CalendarAutomation {
public:
    explicit LazyCalendar(QString folder);
    ~LazyCalendar() override;

    // Loads the provider on the first call; a module that cannot be loaded raises
    // AutomationError naming it and why, as a provider that cannot start does.
    AutomationRef createObject(const QString& className) override;
    int discarded() const override;
    // Handed to the provider when it is made (see VdirCalendar::setConfirm).
    void setConfirm(calendarModule::Confirm confirm) { m_confirm = std::move(confirm); }
    bool loaded() const { return m_real != nullptr; }
    // Lets the provider go now, so that it finishes what it keeps for later (its index of the
    // folder) before a run that ends without the usual teardown; the next use loads it again.
    void release() { m_real.reset(); }

    // The setting that names the calendar folder, and the folder it names (defaultFolder when
    // unset or blank), ending in a slash; read here so that the start needs no provider.
    static QString folderValueName();
    static QString configuredFolder(RegistryStore& registry, const QString& settingsKey,
                                    const QString& defaultFolder);

private:
    QString m_folder;
    calendarModule::Confirm m_confirm;
    std::unique_ptr<CalendarAutomation> m_real;
};
