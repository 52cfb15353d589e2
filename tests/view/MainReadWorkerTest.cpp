// The day-file read worker and the window's placement: a load that fails still
// ends with its error text; the placement values are stored on closing.
#include "MainTestHelpers.h"

#include "data/CsvFile.h"
#include "view/CsvReadThread.h"
#include "view/frmMain.h"

#include <QApplication>
#include <QEventLoop>
#include <gtest/gtest.h>

namespace {

// Runs the worker to its end while this thread keeps an event loop going. The connection is made
// before the start, and finished comes from the other thread as a queued call, so a load that ends
// before exec() still stops the loop.
QString runRead(const QString& path, TCsvFile& engine) {
    TCsvReadThread worker(path, engine);
    QEventLoop loop;
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker.start(QThread::LowestPriority);
    loop.exec();
    return worker.errorText();
}

} // namespace

TEST(MainReadWorker, LoadsIntoTheEngineOrReportsWhyNot) {
    TestProfile profile(at(2026, 4, 15, 20, 0));
    const QString path =
        profile.writeDayFile(12, at(2026, 4, 15), {{"A局", "2026/04/15 20:00", "2026/04/15 21:00", "番組"}});
    TCsvFile engine;
    EXPECT_TRUE(runRead(path, engine).isEmpty());
    EXPECT_EQ(engine.RecordCount(), 1);
    // The same engine is used again, so the record of the first load would show if a failed load
    // left it in place.
    EXPECT_FALSE(runRead(profile.dataPath + QStringLiteral("missing.csv"), engine).isEmpty());
    EXPECT_EQ(engine.RecordCount(), 0) << "the engine was cleared before the load";
}

TEST(MainReadWorker, PlacementIsStoredOnClosing) {
    TestProfile profile(at(2026, 4, 15, 20, 0));
    {
        TFormTVS window(profile.ctx);
        profile.ctx.mainWindow = &window;
        window.show();
        window.resize(640, 480);
        QApplication::processEvents();
        window.close();
        // The pointer is cleared before the block ends and destroys the window.
        profile.ctx.mainWindow = nullptr;
    }
    auto key = profile.registry.openForReading(TTVGuide::settingsKey());
    ASSERT_TRUE(key);
    // The state starts at 9, so the 0 expected below can only come from the stored value.
    quint32 width = 0, state = 9;
    EXPECT_EQ(key->readDword(QStringLiteral("Width1"), width), RegistryKey::Read::Ok);
    EXPECT_EQ(key->readDword(QStringLiteral("WindowState1"), state), RegistryKey::Read::Ok);
    EXPECT_GE(width, 640u);
    EXPECT_EQ(state, 0u);
}
