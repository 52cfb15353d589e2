// Reminders of programmes: the menu item on the real window, the kept file, the
// notification received by a test notification server on a private session bus,
// the window of the program's own when no service answers, and the list.
#include "MainTestHelpers.h"
#include "tests/support/Screenshot.h"

#include "view/Reminders.h"
#include "view/frmMain.h"
#include "view/frmReminders.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QListWidget>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The freedesktop notification service as far as a sender sees it.
class TestNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Received {
        QString app, summary, body;
    };
    std::vector<Received> received;
public slots:
    // Qt derives the D-Bus signature from these parameter types, so changing one, even an unnamed
    // one, stops a sender's call from matching this slot. The count is taken after the push, so
    // the first id returned is 1; the protocol does not allow 0.
    uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int) {
        received.push_back({app, summary, body});
        return static_cast<uint>(received.size());
    }
};

// A session bus of the test's own, ended with it.
class PrivateBus {
public:
    // The daemon prints its address once it is listening, and staying in the foreground keeps it
    // the child that the destructor kills. If either wait of up to ten seconds fails, the address
    // stays empty, which a test can check before connecting.
    PrivateBus() {
        m_daemon.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (m_daemon.waitForStarted(10000) && m_daemon.waitForReadyRead(10000))
            address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    // Qt keeps named connections for the whole process, so they are dropped by name while the
    // daemon still runs.
    ~PrivateBus() {
        for (const QString& name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    // Names have to differ within a test: for a name already in use Qt hands back the existing
    // connection instead of opening another.
    QDBusConnection connect(const QString& name) {
        m_names << name;
        return QDBusConnection::connectToBus(address, name);
    }
    QString address;

private:
    QProcess m_daemon;
    QStringList m_names;
};

// The clock starts at 20:15:40, before a programme running from 20:30 to 21:00. With AlarmTime at
// 10 its reminder falls due at 20:20:00, so tests move the clock and call the timer by hand rather
// than wait.
class RemindersTest : public testing::Test {
protected:
    void SetUp() override {
        profile = std::make_unique<TestProfile>(at(2026, 4, 15, 20, 15, 40));
        profile->writeDayFile(
            areas::kDefaultArea, at(2026, 4, 15),
            {{"ＮＨＫ総合", "2026/04/15 20:30", "2026/04/15 21:00", "夜のドラマ", "出演 山田"}});
        profile->editSettings([](TTVGuide& s) { s.AlarmTime = 10; });
    }
    void TearDown() override { close(); }
    // The bus is replaced before the window is shown and the first tick is run, so a reminder
    // already due at start goes to the test's bus and not to the desktop's.
    TFormTVS& open(const QDBusConnection& bus) {
        window = std::make_unique<TFormTVS>(profile->ctx);
        profile->ctx.mainWindow = window.get();
        window->notifier()->setBus(bus);
        window->show();
        QApplication::processEvents();
        window->Timer1Timer();
        return *window;
    }
    // May be called twice: a test closes the window itself to imitate a restart, and TearDown then
    // finds nothing to do. The context's pointer is cleared before the window is destroyed, and
    // deferred deletions are run here because no event loop will do it.
    void close() {
        if (!window) return;
        window->close();
        profile->ctx.mainWindow = nullptr;
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QAction* item(const char* name) { return window->menuItem(QString::fromLatin1(name)); }
    ReminderStore store() { return window->reminderStore(); }
    std::unique_ptr<TestProfile> profile;
    std::unique_ptr<TFormTVS> window;
};

// Hidden notices are left out, since a closed one can stay among the top-level widgets until its
// deferred deletion runs.
std::vector<QWidget*> notices() {
    std::vector<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && qobject_cast<TFormReminderNotice*>(w)) out.push_back(w);
    return out;
}

} // namespace

TEST_F(RemindersTest, TheSelectedProgrammeIsNotifiedItsMinutesBeforeItsStart) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    QDBusConnection serverBus = bus.connect(QStringLiteral("server"));
    TestNotificationServer server;
    // The object is registered before the service name is claimed, so whoever sees the name also
    // finds the object.
    ASSERT_TRUE(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                         QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));

    open(bus.connect(QStringLiteral("client")));
    ASSERT_TRUE(item("mAlarm")->isEnabled()) << "a coming programme is selected";
    item("mAlarm")->trigger();
    ASSERT_EQ(store().load().size(), 1u);
    EXPECT_EQ(store().load()[0].minutesBefore, 10);

    // One second before the due time, 20:30 less 10 minutes. The short wait gives a message sent
    // too early time to arrive and fail the check.
    profile->clock.set(at(2026, 4, 15, 20, 19, 59));
    window->Timer1Timer();
    QTest::qWait(50);
    EXPECT_TRUE(server.received.empty()) << "not before its time";

    profile->clock.set(at(2026, 4, 15, 20, 20, 0));
    window->Timer1Timer();
    // Delivery passes through the daemon and needs the event loop, so this polls for up to 100 ×
    // 20 ms, about two seconds, and stops at the first arrival.
    for (int i = 0; i < 100 && server.received.empty(); ++i)
        QTest::qWait(20);
    ASSERT_EQ(server.received.size(), 1u);
    EXPECT_EQ(server.received[0].app, QStringLiteral("Plumora"));
    EXPECT_EQ(server.received[0].summary, QStringLiteral("20:30 ＮＨＫ総合"));
    EXPECT_TRUE(server.received[0].body.contains(QStringLiteral("夜のドラマ")));
    EXPECT_TRUE(notices().empty()) << "the service showed it";

    // Another tick at the same clock time must send nothing, and the empty store shows that the
    // reminder was removed once shown.
    window->Timer1Timer();
    QTest::qWait(50);
    EXPECT_EQ(server.received.size(), 1u) << "shown once";
    EXPECT_TRUE(store().load().empty());
}

TEST_F(RemindersTest, APassedReminderIsShownOnceAtTheNextStartInAWindowWithoutAService) {
    PrivateBus bus; // nobody owns the notification service on it
    ASSERT_FALSE(bus.address.isEmpty());
    open(bus.connect(QStringLiteral("client")));
    item("mAlarm")->trigger();
    // The path is taken now because the store is reached through the window, which close()
    // destroys.
    const QString file = store().path();
    close();
    // Kept as UTF-8 text that reads back.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(QStringLiteral("夜のドラマ")));

    // By 22:00 both the due time of 20:20 and the programme's end at 21:00 have passed with no
    // window open, yet the reminder is still to be shown.
    profile->clock.set(at(2026, 4, 15, 22, 0));
    open(bus.connect(QStringLiteral("client2")));
    for (int i = 0; i < 100 && notices().empty(); ++i)
        QTest::qWait(20);
    ASSERT_EQ(notices().size(), 1u);
    QWidget* notice = notices()[0];
    const QImage shot = saveScreenshot(*notice, QStringLiteral("reminder_notice.png"));
    // A blank window would have only a colour or so, so more than four means that the notice
    // really painted its text.
    EXPECT_GT(distinctColours(shot), 4);
    notice->close();
    // Flushes the closed notice, so that one found after the next tick could only be new.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window->Timer1Timer();
    QTest::qWait(50);
    EXPECT_TRUE(notices().empty()) << "shown once";
}

TEST_F(RemindersTest, TheListShowsTheRemindersAndRemovesOne) {
    PrivateBus bus;
    open(bus.connect(QStringLiteral("client")));
    QString error;
    // Due at 08:55 on the 16th. It is added first but has to come second, after the one due at
    // 20:20 on the 15th, so the order cannot come from insertion.
    ASSERT_TRUE(store().add({QStringLiteral("日本テレビ"), at(2026, 4, 16, 9), QStringLiteral("朝の番組"), 5},
                            error));
    item("mAlarm")->trigger();
    item("mAlarm")->trigger(); // the same programme again replaces it
    ASSERT_EQ(store().load().size(), 2u);
    EXPECT_EQ(store().load()[0].title, QStringLiteral("夜のドラマ")) << "by due time";

    item("mAlarmList")->trigger();
    TFormReminders* list = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* l = qobject_cast<TFormReminders*>(w); l && l->isVisible()) list = l;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->list()->count(), 2);
    EXPECT_TRUE(list->list()->item(1)->text().contains(QStringLiteral("朝の番組")));
    // Row 0 is the evening programme, so the morning one must remain. The store is loaded again as
    // well as the list counted, which catches a removal made only on screen.
    list->list()->setCurrentRow(0);
    list->removeCurrent();
    ASSERT_EQ(store().load().size(), 1u);
    EXPECT_EQ(store().load()[0].title, QStringLiteral("朝の番組"));
    EXPECT_EQ(list->list()->count(), 1);
    list->close();
}

TEST(ReminderStore, UnreadableLinesArePassedOverAndAFailedWriteKeepsTheFile) {
    const QString folder = freshDir(QStringLiteral("rem"));
    QFile f(folder + QStringLiteral("reminders.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // After the heading come a line without tabs, a line with a letter where the minutes belong,
    // and one good line. Its fields are the start in minutes (the day value times 1440), the
    // minutes before, the station and the title, so only the last line loads.
    f.write("Plumora reminders 1\nnot a line\n42\tx\tA\tB\n" +
            QByteArray::number(static_cast<qint64>(at(2026, 4, 15, 20, 30) * 1440)) + "\t5\tNHK\tニュース\n");
    f.close();
    ReminderStore store(folder + QStringLiteral("reminders.txt"));
    ASSERT_EQ(store.load().size(), 1u);
    EXPECT_EQ(store.load()[0].title, QStringLiteral("ニュース"));
    EXPECT_EQ(store.load()[0].start, at(2026, 4, 15, 20, 30));
    QString error;
    // The subfolder was not created, so the write cannot succeed; add has to return false and fill
    // in the error.
    ReminderStore nowhere(folder + QStringLiteral("missing/reminders.txt"));
    EXPECT_FALSE(nowhere.add(store.load()[0], error));
    EXPECT_FALSE(error.isEmpty());
    // A title with a tab or a line break stays one reminder.
    ASSERT_TRUE(store.add({QStringLiteral("局"), at(2026, 4, 16), QStringLiteral("一\t二\n三"), 0}, error));
    // Tabs part the fields and line breaks part the records, so this title written raw would break
    // its own line. Two means the earlier reminder plus this one, still whole.
    EXPECT_EQ(store.load().size(), 2u);
}

#include "RemindersTest.moc"
