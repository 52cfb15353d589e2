// Start-up: the run mode by the first argument, the single instance, and the
// catch of unexpected errors, with the real program where it matters.
#include "app/Startup.h"
#include "app/PlumoraApplication.h"

#include "platform/AppPaths.h"
#include "platform/ErrorSink.h"
#include "platform/Registry.h"
#include "settings/AppContext.h"
#include "settings/UnitTVG.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestPaths.h"

#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace {

TEST(Startup, RunModeByTheFirstArgument) {
    const struct {
        const char* arg;
        RunMode mode;
    } cases[] = {
        {"/D", RunMode::Download},   {"/d", RunMode::Download}, {"  /D  ", RunMode::Download},
        {"\t/d", RunMode::Download}, {"/A", RunMode::Scan},     {"/a ", RunMode::Scan},
        {" /A ", RunMode::Scan},     {"/X", RunMode::Main},     {"/D2", RunMode::Main},
        {"/DX", RunMode::Main},      {"", RunMode::Main},       {"D", RunMode::Main},
        {"/ D", RunMode::Main},      {"-d", RunMode::Main},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runModeOf(QString::fromLatin1(c.arg)), c.mode) << '"' << c.arg << '"';
}

TEST(Startup, AnUnexpectedErrorGoesToTheCurrentSinkAsText) {
    ErrorSinks errors;
    QStringList seen;
    errors.push([&](const QString& m) { seen << m; });
    EXPECT_TRUE(callReportingExceptions([] { return true; }, errors));
    EXPECT_FALSE(
        callReportingExceptions([]() -> bool { throw std::runtime_error("ファイルがありません"); }, errors));
    EXPECT_FALSE(callReportingExceptions([]() -> bool { throw 42; }, errors));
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
    void TearDown() override {
        for (auto& p : m_started) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    QProcess* start(const QStringList& args) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(binaryDir() + QStringLiteral("/plumora"), args);
        EXPECT_TRUE(p->waitForStarted(10000));
        m_started.push_back(std::move(p));
        return m_started.back().get();
    }
    static void expectEndsByItselfWithZero(QProcess* p) {
        ASSERT_TRUE(p->waitForFinished(60000)) << "still running";
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }
    static void expectStillRunning(QProcess* p) {
        EXPECT_FALSE(p->waitForFinished(1500)) << "ended with " << p->exitCode();
        EXPECT_EQ(p->state(), QProcess::Running);
    }
    std::vector<std::unique_ptr<QProcess>> m_started;
};

TEST_F(Program, TheUnattendedModesEndByThemselves) {
    for (const char* arg : {"/d", " /A "}) {
        SCOPED_TRACE(arg);
        expectEndsByItselfWithZero(start({QString::fromLatin1(arg)}));
    }
}

TEST_F(Program, OtherArgumentsOpenTheMainWindow) {
    for (const QStringList& args : {QStringList{"/X"}, QStringList{"/D2"}, QStringList{}}) {
        QProcess* p = start(args);
        expectStillRunning(p);
        p->kill();
        p->waitForFinished(5000);
    }
}

TEST_F(Program, ASecondStartEndsAtOnceAndLeavesTheFirstRunning) {
    QProcess* first = start({});
    expectStillRunning(first);
    for (const char* arg : {"", "/D", "/A"}) {
        QProcess* second = start(*arg ? QStringList{QString::fromLatin1(arg)} : QStringList{});
        expectEndsByItselfWithZero(second);
        EXPECT_TRUE(second->readAllStandardOutput().isEmpty());
    }
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(Program, AfterTheFirstIsKilledTheNextStartWorks) {
    QProcess* first = start({});
    expectStillRunning(first);
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    ASSERT_TRUE(first->waitForFinished(5000));
    QProcess* next = start({});
    expectStillRunning(next);
    // ...and it holds the lock in turn.
    expectEndsByItselfWithZero(start({QStringLiteral("/d")}));
    EXPECT_EQ(next->state(), QProcess::Running);
}

} // namespace
