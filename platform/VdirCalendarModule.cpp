// The calendar module's entry points: the vdir provider, for LazyCalendar.
#include "platform/LazyCalendar.h"
#include "platform/VdirCalendar.h"

extern "C" __attribute__((visibility("default"))) int plumora_module_version() {
    return calendarModule::kVersion;
}

extern "C" __attribute__((visibility("default"))) CalendarAutomation*
plumora_calendar_create(const QString& folder, const calendarModule::Confirm& confirm) {
    auto* calendar = new VdirCalendar(folder);
    if (confirm) calendar->setConfirm(confirm);
    return calendar;
}
