// The about box under a real window manager (Xvfb with openbox), where the
// frame of a window is known only after it is first shown.
#include "tests/support/TestPaths.h"
#include "tests/support/XSession.h"

#include <QProcess>
#include <QRect>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Regression: the box was centred by its inside before the manager framed it, so
// its frame sat half a title bar off the main window's centre.
TEST(AboutUnderWindowManager, TheFramedBoxIsCentredOverTheMainWindow) {
    XSession x;
    if (!x.missing().isEmpty()) GTEST_SKIP() << x.missing().toStdString();
    ASSERT_TRUE(x.error().isEmpty()) << x.error().toStdString();
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("PROBE_DEBUG"), QStringLiteral("1")); // each frame on the way, for a failure
    probe.setProcessEnvironment(env);
    probe.start(binaryDir() + QStringLiteral("/tests/about_probe"),
                {freshDir() + QStringLiteral("registry.reg")});
    if (!probe.waitForFinished(60000)) {
        probe.kill();
        probe.waitForFinished();
    }
    const QByteArray out = probe.readAllStandardOutput();
    const std::string frames = probe.readAllStandardError().toStdString();
    // The fault is in centring once framed; a manager that never frames the main window
    // (seen on a machine loaded far past its cores) leaves nothing to check.
    if (out.trimmed().isEmpty() && frames.find("the main window was never framed") != std::string::npos)
        GTEST_SKIP() << frames;
    const QList<QByteArray> f = out.simplified().split(' ');
    ASSERT_EQ(f.size(), 8) << out.toStdString() << frames;
    int v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = f[i].toInt();
    const QRect mainFrame(v[0], v[1], v[2], v[3]), box(v[4], v[5], v[6], v[7]);
    EXPECT_GT(box.height(), 128) << "the box was framed (a title bar above its 128 pixels)";
    EXPECT_LE(std::abs(box.center().x() - mainFrame.center().x()), 1) << "main " << v[0] << "," << v[1];
    EXPECT_LE(std::abs(box.center().y() - mainFrame.center().y()), 1)
        << "box frame at y " << box.y() << " height " << box.height() << ", main at y " << mainFrame.y()
        << " height " << mainFrame.height() << "\n"
        << frames;
}

} // namespace
