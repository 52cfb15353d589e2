// The session bus: which address the program gives the libraries, and that an
// interactive run on an X server without a bus leaves no bus daemon behind.
#include "platform/SessionBus.h"

#include "tests/support/TestPaths.h"
#include "tests/support/XSession.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QUuid>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>

namespace {

// Tests the choice of bus address as a table, the socket check on real paths, and then an
// interactive run of the real program on an X display with no bus address. That run carries a
// unique variable in its environment, which its child processes inherit. Once the program has
// ended, a walk through /proc looks for that variable, so a daemon that has detached from its
// parent is still found. The two helpers serve the last test: one tells when the window is up, the
// other what outlived the run.
TEST(SessionBus, TheUsersAddressOrTheRuntimeBusOrNone) {
    const struct {
        const char* current;
        const char* runtimeDir;
        bool busThere;
        // No value means that the current address stands and nothing is to be set; a blank address
        // counts as none. Bytes that a D-Bus address cannot hold plainly are escaped one by one
        // from the UTF-8 form, so "é" becomes "%c3%a9".
        std::optional<QByteArray> want;
    } cases[] = {
        {"unix:path=/run/user/1000/bus", "/run/user/1000", true, std::nullopt},
        {"unix:abstract=/tmp/x", "", false, std::nullopt},
        {"", "/run/user/1000", true, QByteArray("unix:path=/run/user/1000/bus")},
        {"  ", "/run/user/1000", true, QByteArray("unix:path=/run/user/1000/bus")},
        {"", "/tmp/a b;c=d,é", true, QByteArray("unix:path=/tmp/a%20b%3bc%3dd%2c%c3%a9/bus")},
        {"", "/run/user/1000", false, QByteArray("disabled:")},
        {"", "", true, QByteArray("disabled:")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " | " + c.runtimeDir);
        EXPECT_EQ(sessionbus::addressToSet(c.current, QString::fromUtf8(c.runtimeDir), c.busThere), c.want);
    }
}

TEST(SessionBus, OnlyASocketCountsAsTheRuntimeBus) {
    const QString dir = freshDir(QStringLiteral("runtime"));
    EXPECT_FALSE(sessionbus::isOwnSocket(dir + QStringLiteral("bus")));
    QFile plain(dir + QStringLiteral("bus"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(sessionbus::isOwnSocket(dir + QStringLiteral("bus")));
    // The plain file has to go first: a Unix socket cannot be bound to a path that exists.
    QFile::remove(dir + QStringLiteral("bus"));
    QLocalServer server;
    ASSERT_TRUE(server.listen(dir + QStringLiteral("bus")));
    EXPECT_TRUE(sessionbus::isOwnSocket(dir + QStringLiteral("bus")));
}

// The processes whose environment holds mark: what the program started, and what
// those started in turn.
QList<qint64> processesMarked(const QByteArray& mark) {
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        // /proc also has folders such as "sys" and "net"; a name that is not a whole number is no
        // process.
        if (!isPid) continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
        // The open fails for a process that has ended since the listing or belongs to another
        // user; such a process is passed over.
        if (!environ.open(QIODevice::ReadOnly)) continue;
        // The entries are "NAME=value" divided by NUL and are compared whole, so mark must hold
        // both the name and the value.
        if (environ.readAll().split('\0').contains(mark)) found << pid;
    }
    return found;
}

// A window manager lists the windows it manages in this root property, and xprop prints their ids
// in hexadecimal. An empty list, a missing property or an xprop that did not run all give false.
bool windowManaged(const QProcessEnvironment& env) {
    QProcess ask;
    ask.setProcessEnvironment(env);
    ask.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")});
    ask.waitForFinished(5000);
    return ask.readAllStandardOutput().contains("0x");
}

// Regression: with no session bus, Qt's accessibility bridge asked for one at start,
// libdbus ran dbus-launch, and a dbus-daemon stayed on after the program ended.
TEST(SessionBus, AnXSessionWithoutABusKeepsNoBusDaemon) {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-launch")).isEmpty())
        GTEST_SKIP() << "dbus-launch is not installed (package dbus-x11): nothing could start a bus";
    XSession x;
    if (!x.missing().isEmpty()) GTEST_SKIP() << x.missing().toStdString();
    ASSERT_TRUE(x.error().isEmpty()) << x.error().toStdString();

    const QString home = freshDir(QStringLiteral("nobus"));
    const QString runtime = home + QStringLiteral("runtime");
    QDir().mkpath(runtime);
    // The XDG rules want the runtime folder open to its owner alone.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray mark = "PLUMORA_TEST_RUN=" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An address inherited from the desktop running the tests would hide the case under test.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // The environment takes name and value apart, while the search needs the whole mark; the split
    // is at the first "=".
    const int eq = static_cast<int>(mark.indexOf('='));
    env.insert(QString::fromLatin1(mark.left(eq)), QString::fromLatin1(mark.mid(eq + 1)));

    QProcess plumora;
    plumora.setProcessEnvironment(env);
    plumora.setProcessChannelMode(QProcess::MergedChannels);
    plumora.start(binaryDir() + QStringLiteral("/plumora"), {});
    ASSERT_TRUE(plumora.waitForStarted(10000));
    QElapsedTimer t;
    t.start();
    // Ends at whichever comes first: a listed window, 30 seconds, or the end of the program.
    while (!windowManaged(env) && t.elapsed() < 30000 && plumora.state() == QProcess::Running)
        QThread::msleep(100);
    EXPECT_TRUE(windowManaged(env)) << "the main window never showed: " << plumora.readAll().toStdString();
    // What the start would have launched is running by now.
    QThread::msleep(500);
    plumora.terminate();
    if (!plumora.waitForFinished(10000)) {
        plumora.kill();
        plumora.waitForFinished(5000);
    }
    // Taken after the program has ended, so it is not in the list itself.
    const QList<qint64> left = processesMarked(mark);
    std::string named;
    // Survivors are named and killed before the check below, so a failing test does not leave them
    // behind.
    for (const qint64 pid : left) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly))
            named += cmdline.readAll().replace('\0', ' ').toStdString() + "; ";
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    EXPECT_TRUE(left.isEmpty()) << "processes of the run stayed on: " << named;
}

} // namespace
