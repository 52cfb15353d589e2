/*
 * Stands in for the calendar provider until an object is first asked for, then loads the module,
 * keeps the provider it makes and passes calls on to it; the configured folder is worked out from
 * the settings without the module.
 */
#include "platform/LazyCalendar.h"

#include "platform/ModuleLoader.h"
#include "platform/Registry.h"

LazyCalendar::LazyCalendar(QString folder) : m_folder(std::move(folder)) {}

LazyCalendar::~LazyCalendar() = default;

AutomationRef LazyCalendar::createObject(const QString& className) {
    if (!m_real) {
        QString why;
        const auto make = reinterpret_cast<calendarModule::Make>(modules::entryPoint(
            calendarModule::kFile, calendarModule::kEntry, calendarModule::kVersion, &why));
        if (!make) throw AutomationError(why);
        // The folder and the confirm callback are handed over only here, so setConfirm must come
        // before the first createObject, or before the next one after release().
        m_real.reset(make(m_folder, m_confirm));
        if (!m_real) throw AutomationError(QStringLiteral("The calendar module made no calendar"));
    }
    return m_real->createObject(className);
}

int LazyCalendar::discarded() const {
    return m_real ? m_real->discarded() : 0;
}

QString LazyCalendar::folderValueName() {
    return QStringLiteral("Calendar Folder");
}

QString LazyCalendar::configuredFolder(RegistryStore& registry, const QString& settingsKey,
                                       const QString& defaultFolder) {
    QString folder;
    if (auto key = registry.openForReading(settingsKey)) {
        if (key->readString(folderValueName(), folder) != RegistryKey::Read::Ok) folder.clear();
    }
    folder = folder.trimmed();
    if (folder.isEmpty()) folder = defaultFolder;
    // A stored " /a/cal " comes out as "/a/cal/".
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}
