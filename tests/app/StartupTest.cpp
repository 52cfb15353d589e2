// Start-up: the run mode by the first argument, the single instance, and the
// catch of unexpected errors, with the real program where it matters.
#include "app/Startup.h"
#include "app/Headless.h"
#include "app/PlumoraApplication.h"
#include "app/RunSummary.h"

#include "platform/AppContext.h"
#include "platform/AppPaths.h"
#include "platform/ErrorSink.h"
#include "platform/Registry.h"
#include "platform/RunOutcome.h"
#include "settings/UnitTVG.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestPaths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QThread>
#include <QWidget>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <unistd.h>

namespace {

// Tests the start-up in two ways: its functions are called in this process, and then the real
// program is run as a child. For the child runs the fixture first saves settings to the registry
// file, the test starts the program with arguments and a changed environment, and the exit status
// and standard error are compared. Unattended modes have to end by themselves, while the main
// window has to be still running after a short wait. Instances share one lock, so the order of
// starts within a test decides which of them is refused.
TEST(Startup, RunModeByTheFirstArgument) {
    const struct {
        const char* arg;
        RunMode mode;
    } cases[] = {
        {"/D", RunMode::Download},    {"/d", RunMode::Download}, {"  /D  ", RunMode::Download},
        {"\t/d", RunMode::Download},  {"/A", RunMode::Scan},     {"/a ", RunMode::Scan},
        {" /A ", RunMode::Scan},      {"/X", RunMode::Main},     {"/D2", RunMode::Main},
        {"/DX", RunMode::Main},       {"", RunMode::Main},       {"D", RunMode::Main},
        {"/ D", RunMode::Main},       {"-d", RunMode::Main},     {"/XMLTV", RunMode::Xmltv},
        {" /xmltv ", RunMode::Xmltv}, {"/XML", RunMode::Main},
    };
    // Blanks around the argument and its case do not matter, but the rest must match whole: "  /D
    // " is a download, while "/D2" and "/XML" fall through to the main window.
    for (const auto& c : cases)
        EXPECT_EQ(runModeOf(QString::fromLatin1(c.arg)), c.mode) << '"' << c.arg << '"';
}

// A window counting its paints, with a child that changes as a progress label does.
class CountingWindow : public QWidget {
public:
    // The label is a child of the window, which deletes it.
    CountingWindow() : label(new QLabel(QStringLiteral("one"), this)) { resize(200, 60); }
    int paints = 0;
    QLabel* label;

protected:
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        QWidget::paintEvent(event);
    }
};

void processEventsFor(int ms) {
    QElapsedTimer t;
    t.start();
    // Each round handles events for at most about 5 ms, so the elapsed time is looked at often and
    // the wait overruns little.
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(Startup, AWindowNoOneSeesPaintsOnlyItsFirstTime) {
    CountingWindow w;
    // Set before show(), so that it is in place when the first paint arrives.
    paintFirstTimeOnly(w);
    w.show();
    QElapsedTimer t;
    t.start();
    // The first paint comes through the event loop at a time the platform chooses; the limit of 5
    // seconds turns a missing paint into a failure, not a hang.
    while (w.paints == 0 && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_EQ(w.paints, 1) << "the first paint is delivered: it starts the window's work";
    // Three causes of a paint: a child that changes, a queued update, and repaint(), which asks
    // for one at once.
    w.label->setText(QStringLiteral("two"));
    w.update();
    w.repaint();
    // Queued paints need the event loop to run. Without this wait the count could stay at 1 merely
    // because nothing had been delivered yet.
    processEventsFor(100);
    EXPECT_EQ(w.paints, 1);
}

// The toolkit's removal of the start-up id shifted the variables after it while the font
// thread read them, and a read could miss one.
TEST(Startup, TheStartupIdGoesLastInTheEnvironmentWithItsValue) {
    setenv("PLUMORA_TEST_STARTUP_ID", "id-1", 1);
    // Set after the id, so that the id does not already stand last by chance.
    setenv("PLUMORA_TEST_AFTER", "x", 1);
    putLastInEnvironment("PLUMORA_TEST_STARTUP_ID");
    // A name that is not set must neither be created nor take the last place from the id.
    putLastInEnvironment("PLUMORA_TEST_NOT_SET");
    char** last = environ;
    // The array ends with a null pointer, so the walk stops on the entry before it. It needs at
    // least one entry, which the variables set above provide.
    while (last[1])
        ++last;
    EXPECT_STREQ(*last, "PLUMORA_TEST_STARTUP_ID=id-1");
    EXPECT_EQ(std::getenv("PLUMORA_TEST_NOT_SET"), nullptr);
    EXPECT_STREQ(std::getenv("PLUMORA_TEST_AFTER"), "x");
    // Removed again, since later tests start children with this process's environment.
    unsetenv("PLUMORA_TEST_STARTUP_ID");
    unsetenv("PLUMORA_TEST_AFTER");
}

TEST(Startup, TheFirstArgumentComesAfterQtsOwnOptions) {
    const struct {
        std::vector<const char*> argv;
        const char* first;
    } cases[] = {
        {{"plumora"}, ""},
        {{"plumora", " /D "}, "/D"},
        {{"plumora", "-platform", "offscreen", "/d"}, "/d"},
        {{"plumora", "--platform", "xcb", "-reverse", "/A", "x"}, "/A"},
        {{"plumora", "-style=fusion", "-display", ":3", "/X"}, "/X"},
        {{"plumora", "-platform"}, ""},
    };
    // An option that takes a value uses up the next argument: "-platform offscreen /d" gives "/d".
    // With "-style=fusion" the value is already inside, and "-reverse" has none. A "-platform"
    // with nothing after it leaves no argument, so the result is empty.
    for (const auto& c : cases) {
        // Built as main() receives it, but without the closing null pointer, so the count alone
        // marks the end.
        std::vector<char*> argv;
        for (const char* a : c.argv)
            argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(headless::firstProgramArgument(static_cast<int>(argv.size()), argv.data()),
                  QString::fromLatin1(c.first))
            << c.argv.size();
    }
}

// For a finished run the failures decide between status 0 and 1; an early end has its own status
// whatever the failures, so a time limit with one failure is 2. The reason stands in brackets,
// with a line break in it turned into a space, and the counts follow a colon only when there are
// any.
TEST(Startup, EveryOutcomeHasItsLineAndStatus) {
    using E = RunOutcome::Ending;
    const QString counts = QStringLiteral("3 pages fetched, 1 failed, 0 skipped, 0 day files written");
    const struct {
        RunMode mode;
        E ending;
        int failures;
        const char* why;
        QString counts;
        int status;
        QString line;
    } cases[] = {
        {RunMode::Download, E::Finished, 0, "", counts, 0, QStringLiteral("Plumora /D: finished: ") + counts},
        {RunMode::Download, E::Finished, 1, "", counts, 1,
         QStringLiteral("Plumora /D: finished with failures: ") + counts},
        {RunMode::Download, E::TimeLimit, 1, "2 s on http://x/", counts, 2,
         QStringLiteral("Plumora /D: ended early by the time limit (2 s on http://x/): ") + counts},
        {RunMode::Download, E::Cancelled, 0, "the cancel button", counts, 3,
         QStringLiteral("Plumora /D: ended early by a cancel (the cancel button): ") + counts},
        {RunMode::Scan, E::Error, 0, "ディスクが\nいっぱいです", QString(), 4,
         QStringLiteral("Plumora /A: ended early by an error (ディスクが いっぱいです)")},
        {RunMode::Scan, E::Finished, 0, "", QString(), 0, QStringLiteral("Plumora /A: finished")},
        {RunMode::Xmltv, E::Error, 0, "cannot create /x/y.xml: 権限がありません", QString(), 4,
         QStringLiteral(
             "Plumora /XMLTV: ended early by an error (cannot create /x/y.xml: 権限がありません)")},
    };
    // Gathers the statuses seen, so that the last check can show that the one for a second
    // instance is not among them.
    std::set<int> statuses;
    for (const auto& c : cases) {
        RunOutcome o;
        o.ending = c.ending;
        o.failures = c.failures;
        o.why = QString::fromUtf8(c.why);
        o.counts = c.counts;
        EXPECT_EQ(summaryLine(c.mode, o), c.line);
        EXPECT_EQ(exitStatusOf(o), c.status) << c.line.toStdString();
        statuses.insert(exitStatusOf(o));
    }
    // A NUL or another control character in a reason shows, and the line goes on after it.
    RunOutcome broken;
    // The "\x01" escape ends before the "x" that follows, as that is no hexadecimal digit. The
    // line is to show both control characters as visible text, "\0" and "\x01", with the rest of
    // the reason after them.
    broken.endEarly(E::Error, QStringLiteral("Cannot store /d") + QChar(0) +
                                  QStringLiteral("\x01x/a: 権限がありません"));
    EXPECT_EQ(
        summaryLine(RunMode::Download, broken),
        QStringLiteral("Plumora /D: ended early by an error (Cannot store /d\\0\\x01x/a: 権限がありません)"));
    EXPECT_EQ(anotherInstanceLine(RunMode::Download),
              QStringLiteral("Plumora /D: another instance is running"));
    EXPECT_EQ(statuses.count(exitStatus::kAnotherInstance), 0u) << "a status of its own";
}

TEST(Startup, AnUnexpectedErrorGoesToTheCurrentSinkAsText) {
    ErrorSinks errors;
    QStringList seen;
    errors.push([&](const QString& m) { seen << m; });
    // With nothing thrown, the function's own result comes back and no message is sent.
    EXPECT_TRUE(callReportingExceptions([] { return true; }, errors));
    EXPECT_FALSE(
        callReportingExceptions([]() -> bool { throw std::runtime_error("ファイルがありません"); }, errors));
    // A thrown value that is not a std::exception carries no text, so the check below asks only
    // that some message was given.
    EXPECT_FALSE(callReportingExceptions([]() -> bool { throw 42; }, errors));
    // Two messages for three calls: the one that succeeded added none.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], QStringLiteral("ファイルがありません"));
    EXPECT_FALSE(seen[1].isEmpty());
    ErrorSinks none; // nobody takes errors: nothing breaks
    EXPECT_FALSE(callReportingExceptions([]() -> bool { throw std::runtime_error("x"); }, none));
}

// ---- the real program --------------------------------------------------------
// It runs with this test's private home and XDG folders, so it shares the test's
// registry file and its lock folder and nothing else.

class Program : public ::testing::Test {
protected:
    // The program runs as a separate process and gets these settings through the registry file
    // alone, so they have to be saved before a test calls start().
    void SetUp() override {
        // Settings that make the unattended runs short: no area selected, local files only.
        RegistryStore store(appPaths::registryFile());
        FakeClock clock;
        ErrorSinks errors;
        AppContext ctx{store, clock, errors, QString(), freshDir(QStringLiteral("data")), QString()};
        TTVGuide g(ctx);
        g.TVArea.fill(false);
        g.NoDLL = true;
        g.SaveSettings();
    }
    // Runs even when an assertion ended the test early. A child left alive would hold the instance
    // lock and make the next test's starts fail.
    void TearDown() override {
        for (auto& p : m_started) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    // env: the program's environment over this process's, an empty value removing the name.
    QProcess* start(const QStringList& args, const std::map<QString, QString>& changes = {}) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A default that lets the tests run without a screen. It is set before the changes are
        // applied, so a test can replace or remove it.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const auto& [name, value] : changes) {
            if (value.isEmpty())
                env.remove(name);
            else
                env.insert(name, value);
        }
        p->setProcessEnvironment(env);
        p->start(binaryDir() + QStringLiteral("/plumora"), args);
        // A fatal assertion is possible only in a function returning void, so a failed start is
        // recorded here and the test goes on.
        EXPECT_TRUE(p->waitForStarted(10000));
        m_started.push_back(std::move(p));
        // The list keeps ownership, and the pointer is good until the fixture is destroyed: when
        // the vector grows it moves the owning pointers, not the processes.
        return m_started.back().get();
    }
    static void expectEndsByItselfWith(QProcess* p, int status) {
        // On failure this leaves the helper only; the calling test continues.
        ASSERT_TRUE(p->waitForFinished(60000)) << "still running";
        // The exit code means something only after a normal exit, so a crash is told apart first.
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), status);
    }
    static void expectEndsByItselfWithZero(QProcess* p) { expectEndsByItselfWith(p, 0); }
    static void expectStillRunning(QProcess* p) {
        // Here a timeout is the good result, so each call takes the full 1.5 seconds. The wait
        // also gives the program time to take the instance lock, on which the tests that start a
        // second one depend.
        EXPECT_FALSE(p->waitForFinished(1500)) << "ended with " << p->exitCode();
        EXPECT_EQ(p->state(), QProcess::Running);
    }
    std::vector<std::unique_ptr<QProcess>> m_started;
};

TEST_F(Program, TheUnattendedModesEndByThemselvesWithOneLine) {
    const struct {
        const char* arg;
        const char* line;
    } cases[] = {
        {"/d", "Plumora /D: finished: 0 pages fetched, 0 failed, 0 skipped, 0 day files written\n"},
        {" /A ", "Plumora /A: finished (no periodic list: %1: No such file or directory): 0 found, 0 saved, "
                 "0 failed\n"},
    };
    // Makes the missing list certain, whatever ran before. A scan without a list still counts as
    // finished, with status 0.
    QFile::remove(appPaths::periodicListFile());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        QProcess* p = start({QString::fromLatin1(c.arg)});
        expectEndsByItselfWithZero(p);
        const QString line = QString::fromUtf8(c.line);
        // The list's path is known only at run time and takes the place of "%1"; the comparison is
        // exact, so any further output fails the test.
        EXPECT_EQ(QString::fromUtf8(p->readAllStandardError()),
                  line.contains(QStringLiteral("%1")) ? line.arg(appPaths::periodicListFile()) : line);
    }
}

// Regression: "/A" without a usable periodic list said "finished: 0 found" and named no list.
TEST_F(Program, TheScanNamesAPeriodicListItCouldNotUse) {
    // A file that is not a periodic list: the user's conditions were not searched, a failure.
    QFile list(appPaths::periodicListFile());
    // Opening a file for writing does not create its folder.
    QDir().mkpath(QFileInfo(list).absolutePath());
    ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
    list.write("00ニュース\r\n");
    list.close();
    QProcess* p = start({QStringLiteral("/A")});
    // A missing list ends with status 0, but one that is there and cannot be used counts as a
    // failure.
    expectEndsByItselfWith(p, exitStatus::kFinishedWithFailures);
    EXPECT_EQ(QString::fromUtf8(p->readAllStandardError()),
              QStringLiteral(
                  "Plumora /A: finished with failures (no periodic list: %1: not a periodic list (its first "
                  "line is not \"Plumora Data File\")): 0 found, 0 saved, 0 failed\n")
                  .arg(appPaths::periodicListFile()));
    // Removed so that later scans do not meet this file.
    QFile::remove(appPaths::periodicListFile());
}

TEST_F(Program, TheExportEndsWithALineInTheFormOfTheOtherModes) {
    const QString folder = freshDir(QStringLiteral("export"));
    const QString target = folder + QStringLiteral("guide.xml");
    QProcess* p = start({QStringLiteral("/XMLTV"), target});
    expectEndsByItselfWithZero(p);
    // No area is selected, so there is nothing to export, yet the file is written and the run
    // counts as a success.
    EXPECT_EQ(
        p->readAllStandardError(),
        (QStringLiteral("Plumora /XMLTV: finished: 0 channels, 0 programmes from 0 day files written to ") +
         target + QLatin1Char('\n'))
            .toUtf8());
    EXPECT_TRUE(QFileInfo::exists(target));

    // The folders in this path do not exist, so the target cannot be created.
    const QString nowhere = folder + QStringLiteral("no/such/folder/x.xml");
    p = start({QStringLiteral("/xmltv"), nowhere});
    expectEndsByItselfWith(p, exitStatus::kError);
    const QByteArray err = p->readAllStandardError();
    // Only the start is compared, because the system's own reason follows the path.
    EXPECT_TRUE(
        err.startsWith(("Plumora /XMLTV: ended early by an error (cannot create " + nowhere + ": ").toUtf8()))
        << err.constData();
    EXPECT_EQ(err.count('\n'), 1) << err.constData();
}

TEST_F(Program, WithoutADisplayTheUnattendedModesRunOffscreenAndQuietly) {
    // No display at all, and one named that nobody serves (an X server that is gone).
    const QString none;
    // An empty value makes start() remove the variable. The platform has to go too, or the
    // offscreen default would hide the missing display.
    const std::map<QString, QString> displays[] = {
        {{QStringLiteral("QT_QPA_PLATFORM"), none},
         {QStringLiteral("DISPLAY"), none},
         {QStringLiteral("WAYLAND_DISPLAY"), none}},
        {{QStringLiteral("QT_QPA_PLATFORM"), none},
         {QStringLiteral("DISPLAY"), QStringLiteral(":4711")},
         {QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-4711")}},
    };
    for (const auto& env : displays) {
        SCOPED_TRACE(env.at(QStringLiteral("DISPLAY")).toStdString());
        for (const char* arg : {"/D", "/A"}) {
            QProcess* p = start({QString::fromLatin1(arg)}, env);
            expectEndsByItselfWithZero(p);
            const QByteArray err = p->readAllStandardError();
            EXPECT_TRUE(err.startsWith(QByteArray("Plumora ") + arg + ": finished")) << err.constData();
            // A single line end shows that the toolkit added no warnings of its own about the
            // display.
            EXPECT_EQ(err.count('\n'), 1) << err.constData();
        }
        // The main window needs a display: one clear line, not a crash.
        QProcess* p = start({}, env);
        // Unlike the unattended modes, the main window does not fall back to offscreen; it ends
        // with status 1.
        expectEndsByItselfWith(p, 1);
        const QByteArray err = p->readAllStandardError();
        EXPECT_TRUE(err.startsWith("Plumora: no display")) << err.constData();
        EXPECT_EQ(err.count('\n'), 1) << err.constData();
    }
}

TEST_F(Program, OtherArgumentsOpenTheMainWindow) {
    for (const QStringList& args : {QStringList{"/X"}, QStringList{"/D2"}, QStringList{}}) {
        QProcess* p = start(args);
        expectStillRunning(p);
        // Each instance has to be gone before the next starts, or that one would end at once as a
        // second instance.
        p->kill();
        p->waitForFinished(5000);
    }
}

TEST_F(Program, ASecondStartEndsAtOnceAndLeavesTheFirstRunning) {
    QProcess* first = start({});
    expectStillRunning(first);
    // Silently in the interactive mode; with a status and a line of their own in the others.
    const struct {
        const char* arg;
        int status;
        const char* line;
    } cases[] = {
        {"", 0, ""},
        {"/D", exitStatus::kAnotherInstance, "Plumora /D: another instance is running\n"},
        {" /a", exitStatus::kAnotherInstance, "Plumora /A: another instance is running\n"},
        {"/xmltv", exitStatus::kAnotherInstance, "Plumora /XMLTV: another instance is running\n"},
    };
    const QString exported = freshDir(QStringLiteral("export")) + QStringLiteral("guide.xml");
    for (const auto& c : cases) {
        QStringList args;
        // An empty entry stands for no argument at all, not for an argument that is an empty text.
        if (*c.arg) args << QString::fromLatin1(c.arg);
        // The export also gets a target, so that the check after the loop can tell whether it
        // wrote anything.
        if (QByteArray(c.arg).contains("xmltv")) args << exported;
        QProcess* second = start(args);
        expectEndsByItselfWith(second, c.status);
        EXPECT_TRUE(second->readAllStandardOutput().isEmpty());
        EXPECT_EQ(second->readAllStandardError(), QByteArray(c.line));
    }
    EXPECT_FALSE(QFileInfo::exists(exported)) << "the export did nothing while another instance runs";
    // None of the refused starts may have ended or replaced the first.
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(Program, AfterTheFirstIsKilledTheNextStartWorks) {
    QProcess* first = start({});
    expectStillRunning(first);
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    // SIGKILL leaves the program no chance to release anything, so the next start meets whatever
    // the lock left behind. This wait also collects the dead child; until then its process id
    // would still exist.
    ASSERT_TRUE(first->waitForFinished(5000));
    QProcess* next = start({});
    expectStillRunning(next);
    // ...and it holds the lock in turn.
    expectEndsByItselfWith(start({QStringLiteral("/d")}), exitStatus::kAnotherInstance);
    // The refused download must leave the new holder running, just as with a first instance.
    EXPECT_EQ(next->state(), QProcess::Running);
}

} // namespace
