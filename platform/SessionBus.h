// The session bus is used only where one exists. Without DBUS_SESSION_BUS_ADDRESS
// libdbus (and GLib) start one with dbus-launch on the X server, and that
// daemon outlives the program; Qt's accessibility bridge asks for the session
// bus at start, so every plain X session without a bus would leave one behind.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace sessionbus {

// A bus address that reaches nothing: the libraries fail to connect instead of
// launching a bus.
inline constexpr char kNoBusAddress[] = "disabled:";

// The address to give DBUS_SESSION_BUS_ADDRESS, or none to leave it as it is: a
// non-empty value is the user's; otherwise the per-user bus at
// <runtimeDir>/bus when one listens there, else the address that reaches nothing.
std::optional<QByteArray> addressToSet(const QByteArray& current, const QString& runtimeDir,
                                       bool runtimeBusExists);

// Whether path is a socket of this user (what a user bus at $XDG_RUNTIME_DIR/bus is).
bool isOwnSocket(const QString& path);

// Sets DBUS_SESSION_BUS_ADDRESS as addressToSet says, for this process and what it
// starts; called before the application object exists.
void neverAutolaunch();

} // namespace sessionbus
