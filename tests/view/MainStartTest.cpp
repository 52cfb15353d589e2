// The main window's start: the first fill from the rows around the reference time, and
// every row once anything else is asked of the listing (another hour, another filter,
// the count); the icon once the listing is on screen; the font aliases found from any
// working folder.
#include "MainTestHelpers.h"

#include "data/CsvFile.h"
#include "data/DayFile.h"
#include "data/DayFileLines.h"
#include "platform/SjisText.h"
#include "view/FontAliases.h"
#include "view/StrCGrid.h"
#include "view/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int kTokyo = 12;

QStringList column(TStrColGrid* g, int c) {
    QStringList out;
    for (int r = 1; r < g->RowCount(); ++r)
        if (!g->Cells(c, r).isEmpty()) out << g->Cells(c, r);
    return out;
}

// A day of 300 programmes, five minutes each from 05:00, one long programme running
// from 06:00 to 23:00 among them.
std::string longDay() {
    std::string bytes;
    for (int i = 0; i < 300; ++i) {
        const int m = 5 * 60 + 5 * i;
        char line[160];
        std::snprintf(line, sizeof line, "S%d,2026/04/15 %02d:%02d,2026/04/15 %02d:%02d,T%03d,D,%06d\r\n",
                      i % 7, m / 60 % 24, m % 60, (m + 5) / 60 % 24, (m + 5) % 60, i, i + 1);
        bytes += line;
        if (i == 12) bytes += sjisFromUtf8("LONG,2026/04/15 06:00,2026/04/15 23:00,長時間,D,000999\r\n");
    }
    return bytes;
}

class MainFirstRows : public testing::Test {
protected:
    void SetUp() override { profile = std::make_unique<TestProfile>(at(2026, 4, 15, 20, 2, 0)); }
    void open() {
        window = std::make_unique<TFormTVS>(profile->ctx);
        profile->ctx.mainWindow = window.get();
        window->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        if (!window) return;
        window->close();
        profile->ctx.mainWindow = nullptr;
        window.reset();
    }
    TStrColGrid* grid() { return window->Grid(); }

    std::unique_ptr<TestProfile> profile;
    std::unique_ptr<TFormTVS> window;
};

} // namespace

TEST_F(MainFirstRows, OtherHoursAndFiltersSeeEveryRow) {
    profile->writeRaw(kTokyo, at(2026, 4, 15), longDay());
    open();
    QStringList titles = column(grid(), 2);
    ASSERT_EQ(titles.size(), 29);
    EXPECT_EQ(titles[0], QStringLiteral("長時間")) << "a programme running since the morning comes first";
    EXPECT_EQ(titles[1], QStringLiteral("T180"));

    // 06:00: rows the first fill never read.
    window->ComboTime()->setCurrentIndex(1 + 6);
    window->ComboTimeChange(1 + 6);
    titles = column(grid(), 2);
    ASSERT_EQ(titles.size(), 29);
    EXPECT_EQ(titles[0], QStringLiteral("T012"));
    EXPECT_EQ(titles[1], QStringLiteral("長時間"));
    EXPECT_EQ(window->loadedLineCount(), 301);

    // Back to now, with the programmes that have ended listed too.
    window->ComboTime()->setCurrentIndex(0);
    window->ComboTimeChange(0);
    window->menuItem(QStringLiteral("mEndTime"))->trigger();
    QApplication::processEvents();
    titles = column(grid(), 2);
    ASSERT_EQ(titles.size(), 29);
    EXPECT_EQ(titles[0], QStringLiteral("T000"));
}

TEST_F(MainFirstRows, ADayFileWithASchemaIsReadByTheEngine) {
    const QString path = profile->writeRaw(kTokyo, at(2026, 4, 15), longDay());
    {
        TCsvFile engine;
        dayFile::setUpEngine(engine, dayFile::Reader::Listing);
        engine.LoadFromFile(path);
        engine.WriteFile(path, 0, engine.RecordCount() - 1, true, false);
    }
    ASSERT_TRUE(dayFile::hasSchema(path));
    open();
    const QStringList titles = column(grid(), 2);
    ASSERT_EQ(titles.size(), 29);
    EXPECT_EQ(titles[0], QStringLiteral("長時間"));
    EXPECT_EQ(window->loadedLineCount(), 301);
}

TEST_F(MainFirstRows, TheIconComesOnceTheListingIsOnScreen) {
    profile->writeRaw(kTokyo, at(2026, 4, 15), longDay());
    open();
    for (int i = 0; i < 50 && !window->isPainted(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(window->isPainted());
    QApplication::processEvents();
    EXPECT_FALSE(window->windowIcon().isNull());
}

// A program run from its build folder found the alias file only from some working folders.
TEST(FontAliasFile, FoundFromAnyWorkingFolder) {
    const QString before = QDir::currentPath();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    const QString alias = fontAliasFile(QString());
    QDir::setCurrent(before);
    ASSERT_FALSE(alias.isEmpty());
    EXPECT_TRUE(QFileInfo(alias).isAbsolute());
    EXPECT_TRUE(alias.endsWith(QStringLiteral("/plumora-fonts.conf")));
}
