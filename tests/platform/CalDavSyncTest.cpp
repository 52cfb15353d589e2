// Beyond one machine: the calendar folder synced by vdirsyncer to a Radicale
// server on a free loopback port with a temporary storage.
#include "tests/export/CalendarTestUtil.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

// Looks in /usr/bin alone and not along the PATH. A program that isn't there gives an empty
// string, which the tests use to skip themselves.
QString tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name), {QStringLiteral("/usr/bin")});
}

// Runs a Radicale process for one test. start() has to succeed before the other methods mean
// anything, since it sets the port and the folder they use. The items are read straight from the
// storage folder, so the checks don't depend on the client that put them there.
class Radicale {
public:
    ~Radicale() {
        // Kills the server and waits for it to end, so that it doesn't outlive a test that stopped
        // early and no QProcess is destroyed while its program runs.
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool start() {
        {
            // Listening on port 0 makes the system pick a free port. The block closes the probe
            // again, or the server could not bind to the same port.
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0)) return false;
            m_port = probe.serverPort();
        }
        m_dir = freshDir(QStringLiteral("radicale"));
        // With authentication set to none any name and password is accepted, but the rights rule
        // still wants a user, so the clients send test:test. The storage goes below the fresh
        // folder and starts empty.
        writeFile(m_dir + QStringLiteral("config"),
                  QStringLiteral(
                      "[server]\nhosts = 127.0.0.1:%1\n[auth]\ntype = none\n[rights]\ntype = authenticated\n"
                      "[storage]\nfilesystem_folder = %2storage\n[web]\ntype = none\n"
                      "[logging]\nlevel = warning\n")
                      .arg(m_port)
                      .arg(m_dir)
                      .toUtf8());
        // The server's errors appear in the test's own output, where they explain a failed start.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(tool("radicale"), {QStringLiteral("--config"), m_dir + QStringLiteral("config")});
        if (!m_process.waitForStarted(5000)) return false;
        QElapsedTimer t;
        t.start();
        // A started process isn't listening yet, so this tries to connect until it works. It gives
        // up after about 15 seconds, or at once when the server has exited, for example over a bad
        // configuration.
        while (t.elapsed() < 15000 && m_process.state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            if (probe.waitForConnected(200)) return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return false;
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/test/plumora/").arg(m_port); }
    // The items the server holds in its storage.
    QList<QByteArray> items() const {
        QList<QByteArray> out;
        QDirIterator it(m_dir + QStringLiteral("storage"), {QStringLiteral("*.ics")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Radicale keeps its own data, such as its cache, in folders whose names begin with
            // .Radicale. Files there can have the same names as the items and would be counted
            // twice.
            if (!path.contains(QLatin1String("/.Radicale"))) out << readAll(path);
        }
        return out;
    }

    // The storage files of the items, by their names (which are their names on the server too).
    QStringList itemNames() const {
        QStringList out;
        QDirIterator it(m_dir + QStringLiteral("storage"), {QStringLiteral("*.ics")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.contains(QLatin1String("/.Radicale"))) out << QFileInfo(path).fileName();
        }
        // Directory order is not defined. Sorting makes two lists comparable and lets a test pick
        // items by index.
        out.sort();
        return out;
    }
    // Gives an empty array when no item has the name, which the caller has to check before editing
    // it.
    QByteArray item(const QString& name) const {
        QDirIterator it(m_dir + QStringLiteral("storage"), {name}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() ? readAll(it.next()) : QByteArray();
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
    QString m_dir;
};

TEST(CalDavSync, TheFolderSyncsToACalDavServerAndAnUpdateChangesTheSameItem) {
    for (const char* t : {"radicale", "vdirsyncer", "curl"})
        if (tool(t).isEmpty()) GTEST_SKIP() << t << " is not installed";
    Radicale server;
    ASSERT_TRUE(server.start()) << "radicale did not start";

    // Creates the collection that url() names, which the sync below expects to find. The -f option
    // turns an HTTP error into a non-zero exit code, so a refusal is noticed here.
    const ToolRun made =
        runTool(tool("curl"), {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-u"),
                               QStringLiteral("test:test"), QStringLiteral("-X"),
                               QStringLiteral("MKCALENDAR"), server.url()});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();

    CalendarProfile c;
    c.save(programme(QStringLiteral("同期テスト「夜」"), at(2000, 12, 5, 21), at(2000, 12, 5, 21, 54)));

    const QString home = freshDir(QStringLiteral("vdirsyncer"));
    const QString config = home + QStringLiteral("config");
    writeFile(
        config,
        QStringLiteral("[general]\nstatus_path = \"%1status/\"\n\n"
                       "[pair plumora]\na = \"plumora_local\"\nb = \"plumora_remote\"\n"
                       "collections = null\nconflict_resolution = \"a wins\"\n\n"
                       "[storage plumora_local]\ntype = \"filesystem\"\npath = \"%2\"\nfileext = \".ics\"\n\n"
                       "[storage plumora_remote]\ntype = \"caldav\"\nurl = \"%3\"\n"
                       "username = \"test\"\npassword = \"test\"\n")
            .arg(home, c.folder, server.url())
            .toUtf8());
    // Some commands may ask for confirmation, so a "y" is ready on the input. runTool then closes
    // the input, so a further question meets its end instead of waiting for the timeout.
    const auto vdirsyncer = [&](const QString& command) {
        const ToolRun r = runTool(tool("vdirsyncer"), {QStringLiteral("-c"), config, command}, 20000, "y\n");
        EXPECT_EQ(r.exitCode, 0) << command.toStdString() << ": " << r.err.toStdString();
    };
    // vdirsyncer wants a pair discovered before its first sync.
    vdirsyncer(QStringLiteral("discover"));
    vdirsyncer(QStringLiteral("sync"));
    QList<QByteArray> items = server.items();
    ASSERT_EQ(items.size(), 1);
    EXPECT_TRUE(items[0].contains("SUMMARY:同期テスト「夜」")) << items[0].constData();
    EXPECT_TRUE(items[0].contains("DESCRIPTION:出演：山田"));

    // Title, start and station are the same as before, while the end moves from 21:54 to 22:00 and
    // the detail changes. That must count as the same appointment.
    c.save(programme(QStringLiteral("同期テスト「夜」"), at(2000, 12, 5, 21), at(2000, 12, 5, 22),
                     QStringLiteral("ＮＨＫ総合"), QStringLiteral("再放送")));
    vdirsyncer(QStringLiteral("sync"));
    items = server.items();
    ASSERT_EQ(items.size(), 1) << "the update added an item instead of changing it";
    EXPECT_TRUE(items[0].contains("DESCRIPTION:再放送")) << items[0].constData();
    // The one update raised the sequence number by one, which tells calendar programs that this is
    // a newer revision of the item.
    EXPECT_TRUE(items[0].contains("SEQUENCE:1"));
}

TEST(CalDavSync, APhonesEditsSurviveTheNextUnattendedSaveAndTheSyncsAfterIt) {
    // Regression: every re-save rewrote the items, so vdirsyncer stopped with "One item
    // changed on both sides" after the user edited them on the server.
    for (const char* t : {"radicale", "vdirsyncer", "curl"})
        if (tool(t).isEmpty()) GTEST_SKIP() << t << " is not installed";
    Radicale server;
    ASSERT_TRUE(server.start()) << "radicale did not start";
    const QStringList auth{QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-u"),
                           QStringLiteral("test:test")};
    ASSERT_EQ(runTool(tool("curl"),
                      auth + QStringList{QStringLiteral("-X"), QStringLiteral("MKCALENDAR"), server.url()})
                  .exitCode,
              0);

    CalendarProfile c;
    std::vector<TPlumorale> programmes;
    // Five episodes at 21:00 on 5 to 9 December, differing in number and day, so each one gets its
    // own file.
    for (int i = 0; i < 5; ++i)
        programmes.push_back(programme(QStringLiteral("連続ドラマ 第%1回").arg(i + 1),
                                       at(2000, 12, 5 + i, 21), at(2000, 12, 5 + i, 21, 54)));
    // One unattended run. Everything the new provider knows about earlier saves has to come from
    // the files in the folder.
    const auto scan = [&] {
        c.reopen(); // each unattended run is a program of its own
        for (const TPlumorale& p : programmes)
            c.save(p, AppointmentPreset::Scan);
    };
    scan();

    // No conflict resolution: a conflict is an error.
    const QString home = freshDir(QStringLiteral("vdirsyncer"));
    const QString config = home + QStringLiteral("config");
    writeFile(config, QStringLiteral("[general]\nstatus_path = \"%1status/\"\n\n"
                                     "[pair plumora]\na = \"plumora_local\"\nb = \"plumora_remote\"\n"
                                     "collections = null\n\n"
                                     "[storage plumora_local]\ntype = \"filesystem\"\npath = \"%2\"\n"
                                     "fileext = \".ics\"\n\n"
                                     "[storage plumora_remote]\ntype = \"caldav\"\nurl = \"%3\"\n"
                                     "username = \"test\"\npassword = \"test\"\n")
                          .arg(home, c.folder, server.url())
                          .toUtf8());
    const auto vdirsyncer = [&](const QString& command) {
        const ToolRun r = runTool(tool("vdirsyncer"), {QStringLiteral("-c"), config, command}, 30000, "y\n");
        EXPECT_EQ(r.exitCode, 0) << command.toStdString() << ": " << r.err.toStdString();
    };
    vdirsyncer(QStringLiteral("discover"));
    vdirsyncer(QStringLiteral("sync"));
    const QStringList names = server.itemNames();
    // The names are used as indices 0 to 2 below and compared as a whole at the end.
    ASSERT_EQ(names.size(), 5);

    // The user's phone adds an alarm a day before and a category to three of them.
    for (int i = 0; i < 3; ++i) {
        QByteArray b = server.item(names[i]);
        ASSERT_FALSE(b.isEmpty());
        // Puts the category and the alarm in front of the event's end, so both become part of the
        // event. The lines end in CR LF as iCalendar requires.
        b.replace("END:VEVENT", "CATEGORIES:録画\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:前日\r\n"
                                "TRIGGER:-P1D\r\nEND:VALARM\r\nEND:VEVENT");
        const QString body = freshDir(QStringLiteral("put")) + QStringLiteral("item.ics");
        writeFile(body, b);
        // A PUT to an existing name replaces that item. With --data-binary curl sends the file
        // unchanged, whereas plain -d would strip the line breaks.
        const ToolRun put =
            runTool(tool("curl"),
                    auth + QStringList{QStringLiteral("-X"), QStringLiteral("PUT"), QStringLiteral("-H"),
                                       QStringLiteral("Content-Type: text/calendar; charset=utf-8"),
                                       QStringLiteral("--data-binary"), QStringLiteral("@") + body,
                                       server.url() + names[i]});
        ASSERT_EQ(put.exitCode, 0) << put.err.toStdString();
    }

    // The next unattended run comes before the next sync; then two syncs.
    QHash<QString, QByteArray> local;
    // The folder as it was before the second run; the phone's edits are on the server and have not
    // arrived here yet.
    for (const QString& f : icsFiles(c.folder))
        local.insert(f, readAll(c.folder + f));
    scan();
    // A file the run had added would fail as well, since it has no stored content to match.
    for (const QString& f : icsFiles(c.folder))
        EXPECT_EQ(readAll(c.folder + f), local.value(f)) << "the run rewrote " << f.toStdString();
    // Since the folder is unchanged, just the server's side differs and the first sync can take it
    // over without a conflict. The second has to succeed too, with nothing left to settle.
    vdirsyncer(QStringLiteral("sync"));
    vdirsyncer(QStringLiteral("sync"));

    EXPECT_EQ(server.itemNames(), names) << "the item count changed";
    for (int i = 0; i < 3; ++i) {
        const QByteArray b = server.item(names[i]);
        EXPECT_TRUE(b.contains("TRIGGER:-P1D")) << b.constData();
        EXPECT_TRUE(b.contains("CATEGORIES:録画")) << b.constData();
    }
    // The phone's edits reached the folder, and the next run leaves them there.
    int edited = 0;
    // contains() counts as 1 or 0, so the sum is the number of files with the phone's alarm: the
    // three edited ones and not the other two.
    for (const QString& f : icsFiles(c.folder))
        edited += readAll(c.folder + f).contains("TRIGGER:-P1D");
    EXPECT_EQ(edited, 3);
    // This time the run meets files that already hold the phone's edits. If it wrote its own
    // version over them, the following sync would carry the loss to the server.
    scan();
    vdirsyncer(QStringLiteral("sync"));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(server.item(names[i]).contains("TRIGGER:-P1D"));
    EXPECT_EQ(icsFiles(c.folder).size(), 5);
}

} // namespace
