// "定期的な番組を検索" in the main window's menu: the scan window it opens, the
// open flag, and the scan that counts as unattended when the program was
// started with another first argument.
#include "MainTestHelpers.h"

#include "platform/Tones.h"
#include "search/PeriodicList.h"
#include "search/frmApoin.h"
#include "view/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Index of the one area switched on in TVArea. The day file has to be written under the same
// number, or the scan would have nothing to read.
constexpr int kTokyo = 12;

// Finds windows by type whether visible or not, so a scan that has closed but is not yet deleted
// still counts.
QList<TFormApp*> scanWindows() {
    QList<TFormApp*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* scan = qobject_cast<TFormApp*>(w)) found << scan;
    return found;
}

// The context keeps a pointer to the recorded tones, so they are declared before the main window
// and outlive it.
class ScanMenu : public testing::Test {
protected:
    void SetUp() override {
        profile = std::make_unique<TestProfile>(at(2026, 5, 10, 15, 0));
        profile->ctx.tones = &tones;
        profile->editSettings([](TTVGuide& g) {
            g.TVArea.fill(false);
            g.TVArea[kTokyo] = true;
            g.SearchDays = 0;
            g.SaveType = 2; // found programmes go nowhere: the menu is what is tried here
        });
        // The condition, title contains ニュース, matches the one programme in the day file, so the
        // scan has something to find.
        PeriodicEntries conditions{sjisFromUtf8("00ニュース")}, keywords;
        ASSERT_TRUE(SavePeriodicList(profile->ctx.periodicListPath, conditions, keywords));
        profile->writeDayFile(kTokyo, at(2026, 5, 9),
                              {{"ＮＨＫ総合", "2026/05/09 19:00", "2026/05/09 20:00", "ニュース7", ""}});
    }
    void TearDown() override {
        if (main) main->close();
        profile->ctx.mainWindow = nullptr;
        main.reset();
    }
    // The argument goes into the context before the window is constructed, as it would be at a
    // real program start.
    TFormTVS& open(const QString& firstArgument) {
        profile->ctx.firstArgument = firstArgument;
        main = std::make_unique<TFormTVS>(profile->ctx);
        profile->ctx.mainWindow = main.get();
        main->show();
        QApplication::processEvents();
        return *main;
    }
    // Until every scan window has run, closed itself and gone.
    static bool scansGone() {
        // Runs the event loop while waiting, which the scan needs to work and to delete itself.
        // Returns false after ten seconds, so a stuck scan fails the test and does not hang it.
        return QTest::qWaitFor([] { return scanWindows().isEmpty(); }, 10000);
    }

    std::unique_ptr<TestProfile> profile;
    RecordingTones tones;
    std::unique_ptr<TFormTVS> main;
};

TEST_F(ScanMenu, OpensOneScanWhileTheFlagIsSet) {
    TFormTVS& w = open(QString());
    QAction* item = w.menuItem(QStringLiteral("mTeiki"));
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isEnabled());
    // Both triggers come before any event is processed, so the first scan cannot have finished by
    // the second.
    item->trigger();
    item->trigger();
    ASSERT_EQ(scanWindows().size(), 1);
    EXPECT_TRUE(scanWindows().front()->interactive());
    EXPECT_TRUE(w.openFlag(OpenFlag::Scan));
    ASSERT_TRUE(scansGone());
    EXPECT_FALSE(w.openFlag(OpenFlag::Scan));
    // One scan was completed, so one sound was played; the second trigger added none.
    EXPECT_EQ(tones.played().size(), 1u);
    // Closed, the next choice opens a new one.
    item->trigger();
    EXPECT_EQ(scanWindows().size(), 1);
    ASSERT_TRUE(scansGone());
}

TEST_F(ScanMenu, StartedWithAnotherArgumentTheScanCountsAsUnattended) {
    TFormTVS& w = open(QStringLiteral("/X"));
    QAction* item = w.menuItem(QStringLiteral("mTeiki"));
    item->trigger();
    ASSERT_EQ(scanWindows().size(), 1);
    EXPECT_FALSE(scanWindows().front()->interactive());
    // With the flag clear, the refusal of a second scan has to rest on something else, which the
    // next trigger checks.
    EXPECT_FALSE(w.openFlag(OpenFlag::Scan)) << "the flag stays clear";
    item->trigger();
    EXPECT_EQ(scanWindows().size(), 1) << "still only one scan at a time";
    ASSERT_TRUE(scansGone());
    EXPECT_TRUE(tones.played().empty()) << "no completion sound";
    EXPECT_FALSE(w.openFlag(OpenFlag::Scan));
    item->trigger();
    EXPECT_EQ(scanWindows().size(), 1);
    ASSERT_TRUE(scansGone());
}

} // namespace
