// Window placement under a real window manager: an X server (Xvfb) with
// openbox on it, where the frame and the inside of a window differ. Ten
// close-and-reopen rounds must leave each window where the user left it.
#include "tests/support/TestPaths.h"
#include "tests/support/XSession.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace {

struct Round {
    int frameX, frameY, frameW, frameH, state;
    int top, left, width, height, storedState;
};

std::vector<Round> runProbe(const XSession& x, const QString& registry, const char* kind, const char* state,
                            int rounds, QString& log) {
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    probe.setProcessEnvironment(env);
    probe.start(binaryDir() + QStringLiteral("/tests/placement_probe"),
                {registry, QLatin1String(kind), QLatin1String(state), QString::number(rounds)});
    if (!probe.waitForFinished(120000)) {
        probe.kill();
        probe.waitForFinished();
    }
    log = QString::fromLocal8Bit(probe.readAllStandardError());
    std::vector<Round> out;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() != 11) continue;
        Round r{};
        int* fields[] = {&r.frameX, &r.frameY, &r.frameW, &r.frameH, &r.state,
                         &r.top,    &r.left,   &r.width,  &r.height, &r.storedState};
        for (int i = 0; i < 10; ++i)
            *fields[i] = f[i + 1].toInt();
        out.push_back(r);
    }
    if (probe.exitCode() != 0) log += QStringLiteral(" (exit %1)").arg(probe.exitCode());
    return out;
}

// Regression: each reopening put the inside of the window where its frame had
// been, so under a window manager the window crept up by the title bar's height
// and left by the border's width until its menu bar left the screen.
TEST(PlacementUnderWindowManager, TenReopeningsLeaveEveryWindowWhereTheUserLeftIt) {
    XSession x;
    if (!x.missing().isEmpty()) GTEST_SKIP() << x.missing().toStdString();
    ASSERT_TRUE(x.error().isEmpty()) << x.error().toStdString();
    struct Case {
        const char* kind;
        const char* state;
    } cases[] = {{"main", "normal"},      {"main", "maximised"}, {"dialog", "normal"},
                 {"dialog", "maximised"}, {"fixed", "normal"},   {"early", "normal"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.state);
        const QString registry = freshDir() + QStringLiteral("registry.reg");
        QString log;
        const std::vector<Round> rounds = runProbe(x, registry, c.kind, c.state, 10, log);
        ASSERT_EQ(rounds.size(), 11u) << log.toStdString();
        const Round& left = rounds.front();
        const bool maximised = std::string(c.state) == "maximised";
        EXPECT_EQ(left.storedState, maximised ? 2 : 0);
        if (!maximised) {
            // Where the probe put it, the frame's place and the window's size.
            EXPECT_EQ(left.frameX, 173);
            EXPECT_EQ(left.frameY, 141);
        }
        for (size_t i = 1; i < rounds.size(); ++i) {
            const Round& r = rounds[i];
            SCOPED_TRACE("round " + std::to_string(i));
            EXPECT_EQ(r.frameX, left.frameX);
            EXPECT_EQ(r.frameY, left.frameY);
            EXPECT_EQ(r.frameW, left.frameW);
            EXPECT_EQ(r.frameH, left.frameH);
            EXPECT_EQ(r.state, left.state);
            EXPECT_EQ(r.top, left.top);
            EXPECT_EQ(r.left, left.left);
            EXPECT_EQ(r.width, left.width);
            EXPECT_EQ(r.height, left.height);
            EXPECT_EQ(r.storedState, left.storedState);
        }
    }
}

} // namespace
