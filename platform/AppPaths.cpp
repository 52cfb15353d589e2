/*
 * Builds the program's folder and file paths as strings and creates none of them. Folders come
 * back with a final slash, so a name can be appended directly. The environment is read afresh on
 * each call.
 */
#include "platform/AppPaths.h"

#include <QDir>

namespace appPaths {
namespace {
QString withSlash(QString p) {
    if (!p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
    return p;
}

QString xdg(const char* var, const char* fallbackUnderHome) {
    QString v = qEnvironmentVariable(var);
    // A relative value counts as unset: XDG_CONFIG_HOME=conf gives ~/.config/.
    if (v.isEmpty() || !QDir::isAbsolutePath(v))
        v = QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackUnderHome);
    return withSlash(v);
}
} // namespace

QString configDir() {
    return xdg("XDG_CONFIG_HOME", ".config") + QStringLiteral("plumora/");
}
QString registryFile() {
    return configDir() + QStringLiteral("registry.reg");
}
QString dataDir() {
    return xdg("XDG_DATA_HOME", ".local/share") + QStringLiteral("plumora/");
}
QString periodicListFile() {
    return dataDir() + QStringLiteral("plumora.ini");
}
QString calendarDir() {
    return dataDir() + QStringLiteral("calendar/");
}

QString runtimeDir() {
    QString v = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The folder must already exist here, while xdg() accepts one that does not.
    if (v.isEmpty() || !QDir(v).exists()) return tempDir();
    return withSlash(v);
}

QString tempDir() {
    return withSlash(QDir::tempPath());
}
} // namespace appPaths
