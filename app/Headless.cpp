/*
 * Examines the raw arguments and the environment to find the program's own argument and to tell
 * whether a display answers. It works with environment variables, sockets and xcb alone, so it
 * needs no application object. chooseOffscreenWithoutDisplay has to run before that object is
 * created, because Qt picks its platform then. silenceQtMessages and the handler it installs share
 * g_previous.
 */
#include "app/Headless.h"

#include <QByteArray>
#include <QDir>
#include <QtGlobal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace headless {

namespace {

// Qt's options that take the next argument as their value.
bool takesValue(const QByteArray& option) {
    // Names stand without dashes, as optionName returns them. If one were missing, its value would
    // be mistaken for the program's argument.
    static const char* const withValue[] = {
        "platform",        "platformpluginpath", "platformtheme", "plugin",
        "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
        "display",         "geometry",           "title",         "name",
        "style",           "stylesheet",         "visual"};
    for (const char* o : withValue)
        if (option == o) return true;
    return false;
}

bool isFlag(const QByteArray& option) {
    static const char* const flags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};
    for (const char* o : flags)
        if (option == o) return true;
    // These forms carry their value in the same argument, so no further one is skipped, unlike a
    // bare "style".
    return option.startsWith("qmljsdebugger=") || option.startsWith("style=") ||
           option.startsWith("stylesheet=");
}

// "-platform" and "--platform" are one option to Qt.
QByteArray optionName(const char* arg) {
    QByteArray a(arg);
    if (!a.startsWith('-')) return {};
    // A lone "-" or "--" becomes empty here, which callers treat like an argument without a dash.
    a.remove(0, a.startsWith("--") ? 2 : 1);
    return a;
}

bool waylandListening() {
    QByteArray name = qgetenv("WAYLAND_DISPLAY");
    if (name.isEmpty()) return false;
    // A relative name lies in the runtime directory: wayland-0 with /run/user/1000 gives
    // /run/user/1000/wayland-0.
    if (!name.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty()) return false;
        name = runtime + '/' + name;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The >= leaves room for the closing NUL, which the zeroed addr supplies.
    if (static_cast<size_t>(name.size()) >= sizeof(addr.sun_path)) return false;
    std::memcpy(addr.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Connecting proves that something listens; a socket file left behind by a dead compositor is
    // refused.
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}

bool xServerAccepts() {
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) return false;
    // The same connection Qt's xcb platform would make, with its authorisation.
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    // xcb_connect reports failure through an error state on the connection it returns, and such a
    // connection must be disconnected too.
    const bool ok = c && xcb_connection_has_error(c) == 0;
    if (c) xcb_disconnect(c);
    return ok;
}

QtMessageHandler g_previous = nullptr;

void dropMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if ((type == QtCriticalMsg || type == QtFatalMsg) && g_previous) g_previous(type, context, message);
}

} // namespace

QString firstProgramArgument(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray option = optionName(argv[i]);
        // With "-platform offscreen /D" the loop steps over both leading arguments and returns
        // "/D".
        if (!option.isEmpty() && takesValue(option)) {
            ++i;
            continue;
        }
        if (!option.isEmpty() && isFlag(option)) continue;
        return QString::fromLocal8Bit(argv[i]).trimmed();
    }
    return QString();
}

bool platformNamed(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;
    for (int i = 1; i < argc; ++i)
        if (optionName(argv[i]) == "platform") return true;
    return false;
}

bool displayReachable() {
    return waylandListening() || xServerAccepts();
}

bool chooseOffscreenWithoutDisplay(int argc, char** argv) {
    if (platformNamed(argc, argv) || displayReachable()) return false;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}

void silenceQtMessages() {
    if (!qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")) return;
    const QtMessageHandler previous = qInstallMessageHandler(dropMessage);
    // A second call gets dropMessage itself back; storing it would make the handler call itself
    // endlessly on a critical message.
    if (previous != dropMessage) g_previous = previous;
}

} // namespace headless
