/*
 * Decides which session bus address the process environment gets. neverAutolaunch gathers the
 * current address, the runtime folder and the state of its socket; addressToSet chooses from these
 * alone, without touching the system.
 */
#include "platform/SessionBus.h"

#include <QFile>
#include <QtGlobal>
#include <sys/stat.h>
#include <unistd.h>

namespace sessionbus {

namespace {
// The escaping of a D-Bus address value: bytes outside the optionally escaped set
// as %XX.
QByteArray escapedValue(const QByteArray& raw) {
    QByteArray out;
    for (const char ch : raw) {
        // Unsigned, so that bytes from 0x80 up give two hex digits; a blank becomes %20.
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           c == '-' || c == '_' || c == '/' || c == '.' || c == '*';
        if (plain)
            out += ch;
        else
            out += '%' + QByteArray::number(c, 16).rightJustified(2, '0');
    }
    return out;
}
} // namespace

std::optional<QByteArray> addressToSet(const QByteArray& current, const QString& runtimeDir,
                                       bool runtimeBusExists) {
    // A value of only blanks counts as unset.
    if (!current.trimmed().isEmpty()) return std::nullopt;
    if (!runtimeDir.isEmpty() && runtimeBusExists)
        return QByteArray("unix:path=") +
               escapedValue(QFile::encodeName(runtimeDir + QStringLiteral("/bus")));
    return QByteArray(kNoBusAddress);
}

bool isOwnSocket(const QString& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to the user's own socket passes as well.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode) &&
           st.st_uid == ::getuid();
}

void neverAutolaunch() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An unset folder is ruled out first, or /bus in the file system's root would be tested.
    const bool bus = !runtime.isEmpty() && isOwnSocket(runtime + QStringLiteral("/bus"));
    if (const auto address = addressToSet(qgetenv("DBUS_SESSION_BUS_ADDRESS"), runtime, bus))
        qputenv("DBUS_SESSION_BUS_ADDRESS", *address);
}

} // namespace sessionbus
