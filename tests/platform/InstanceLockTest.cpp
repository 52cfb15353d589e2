// The single-instance lock: held once, free again when its holder goes, and never
// kept alive by a program the holder started (a browser it opened, say).
#include "platform/InstanceLock.h"

#include "tests/support/TestPaths.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(InstanceLock, OneHolderAtATime) {
    const QString path = freshDir() + QStringLiteral("Plumora.lock");
    const int first = instanceLock::tryAcquire(path);
    ASSERT_GE(first, 0);
    EXPECT_LT(instanceLock::tryAcquire(path), 0);
    instanceLock::release(first);
    const int again = instanceLock::tryAcquire(path);
    EXPECT_GE(again, 0);
    instanceLock::release(again);
    instanceLock::release(-1); // nothing held: nothing happens
}

TEST(InstanceLock, AFolderThatCannotHoldTheFileCountsAsHeld) {
    EXPECT_LT(instanceLock::tryAcquire(freshDir() + QStringLiteral("missing/sub/Plumora.lock")), 0);
}

TEST(InstanceLock, AChildProgramDoesNotInheritIt) {
    const QString path = freshDir() + QStringLiteral("Plumora.lock");
    const int held = instanceLock::tryAcquire(path);
    ASSERT_GE(held, 0);
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("5")});
    ASSERT_TRUE(child.waitForStarted(5000));
    // The holder ends without giving the lock back, as a crash would.
    ::close(held);
    const int next = instanceLock::tryAcquire(path);
    EXPECT_GE(next, 0) << "the child still holds the lock";
    instanceLock::release(next);
    child.kill();
    child.waitForFinished(5000);
}

} // namespace
