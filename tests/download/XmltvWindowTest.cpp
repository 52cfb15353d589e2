// The download window with an XMLTV document of a real-world shape (60 channels
// over 16 days): the window keeps reacting while the document is read and the
// day files are written, and closes by itself with the outcome in its status line.
#include "download/frmDLL.h"

#include "data/Areas.h"
#include "platform/AppContext.h"
#include "platform/DateTime.h"
#include "platform/ErrorSink.h"
#include "platform/Registry.h"
#include "settings/UnitTVG.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestPaths.h"
#include "tools/DemoSite.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>

TEST(XmltvWindow, ALargeDocumentImportsWithTheWindowAlive) {
    double wednesday = 0;
    dt::tryEncodeDate(2027, 4, 14, wednesday);
    RegistryStore registry{freshDir(QStringLiteral("reg")) + QStringLiteral("registry.reg")};
    FakeClock clock{wednesday + 0.5};
    ErrorSinks errors;
    AppContext ctx{registry, clock, errors, QStringLiteral("/D"), freshDir(), QString()};
    const QString data = freshDir(QStringLiteral("data"));
    const QString doc = data + QStringLiteral("guide.xml");
    double saturday = wednesday - 4;
    {
        QFile f(doc);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        writeDemoXmltv(DemoSite(2), {0, 1, 2, 3, 4, 5, 6, 7}, saturday - 1, saturday + 15, f);
    }
    {
        TTVGuide g(ctx);
        g.LoadSettings();
        g.DataPath = data;
        g.FileSkip = false;
        g.ListingSource = TTVGuide::kSourceXmltv;
        g.XmltvSource = doc;
        g.XmltvArea = 12;
        g.SaveSettings();
    }
    TFormDLL w(ctx);
    // A zero-interval timer fires once per round of the event loop: the rounds
    // while the import runs show the window was kept alive, whatever the speed.
    int roundsWhileRunning = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (w.started() && w.isVisible()) ++roundsWhileRunning;
    });
    QStringList labels, statuses;
    QTimer watchLabel;
    watchLabel.setInterval(5);
    QObject::connect(&watchLabel, &QTimer::timeout, [&] {
        if (labels.isEmpty() || labels.last() != w.labelText()) labels << w.labelText();
        if (statuses.isEmpty() || statuses.last() != w.statusText()) statuses << w.statusText();
    });
    tick.start();
    watchLabel.start();
    w.show();
    QElapsedTimer t;
    t.start();
    while ((!w.started() || w.isVisible()) && t.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_FALSE(w.isVisible()) << "closes by itself";
    EXPECT_TRUE(statuses.filter(QStringLiteral("failed")).isEmpty())
        << statuses.join(QLatin1Char('|')).toStdString();
    for (int d = 0; d < 15; ++d) {
        QFile f(areas::dayFile(data, 12, saturday + d));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << d;
        EXPECT_GT(f.readAll().count("\r\n"), 1000) << "60 channels in one day file";
    }
    EXPECT_FALSE(labels.filter(QStringLiteral("XMLTVを読み込み中")).isEmpty());
    // Liveness, not speed: the import hands the loop a round every few dozen programmes.
    EXPECT_GT(roundsWhileRunning, 100) << roundsWhileRunning;
}
