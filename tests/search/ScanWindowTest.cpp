// The scan window offscreen: its look, the start at the first paint and the
// close at the end, the open flag, the completion sound, the retry box, the
// cancel button and where unexpected errors go.
#include "ScanTestHelpers.h"

#include "platform/Tones.h"
#include "search/frmApoin.h"
#include "tests/support/RecordingAutomation.h"
#include "tests/support/Screenshot.h"
#include "ui/MainLink.h"

#include <QAccessible>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Runs the real scan window against a test profile whose day files, settings and clock are fixed,
// with recorders in place of the calendar, the sounds and the retry box. SetUp fills the context,
// create() builds the window from it, and runToEnd() shows it and waits until the scan has
// finished. Several tests let the first save fail, because the retry box then calls onAsk in the
// middle of the scan, a known moment to look at, click or close the window. The failure, the
// answers and onAsk must therefore be set before the window is shown.
double on(int d, int h, int mi = 0) {
    return at(2026, 5, d, h, mi);
}

// Keeps the open flags and the settings in memory, so a scan can be checked without a real main
// window. A flag is found by the numeric value of its OpenFlag, which must stay below the nine
// slots of the array.
class FakeMain final : public MainLink {
public:
    explicit FakeMain(const AppContext& ctx) : settings(ctx) {}
    bool openFlag(OpenFlag f) const override { return flags[static_cast<size_t>(f)]; }
    void setOpenFlag(OpenFlag f, bool open) override { flags[static_cast<size_t>(f)] = open; }
    TTVGuide& liveSettings() override { return settings; }
    void ApplySettings() override {}
    QWidget* widget() override { return nullptr; }
    std::array<bool, 9> flags{};
    TTVGuide settings;
};

// Members are destroyed in reverse order, so the window goes before the recorders, the fake main
// window and the profile that it was built on.
class ScanWindow : public testing::Test {
protected:
    void SetUp() override {
        // The clock stands at 15:00 on 10 May and the day files are for the 9th, the day the scan
        // begins with.
        profile = std::make_unique<TestProfile>(on(10, 15));
        fakeMain = std::make_unique<FakeMain>(profile->ctx);
        // These pointers must be in the context before create(), since the window sets its open
        // flag on the main window as soon as it is constructed.
        profile->ctx.tones = &tones;
        profile->ctx.mainWindow = fakeMain.get();
        profile->ctx.automation = &automation;
        // The scan puts its own handler over this one while it is open, so mainErrors receives
        // just what is reported outside a scan.
        profile->errors.push([this](const QString& m) { mainErrors << m; });
        profile->editSettings([](TTVGuide& g) {
            g.TVArea.fill(false);
            g.TVArea[kTokyo] = true;
            g.TVArea[kOsaka] = true;
            g.SearchDays = 0;
            g.SaveType = 0;
            g.OverWrite = false; // saved at once, not shown for confirmation
        });
        writePeriodicList(profile->ctx, {"00ニュース", "00ドラマ"});
        // The baseball ends at 21:00 on Ａテレビ, exactly when the second news begins there. That news
        // is therefore saved with 注)プロ野球, while the one at 07:00 and the programmes of the other
        // stations get no note.
        writeDay(*profile, kTokyo, at(2026, 5, 9),
                 {prog("Ａテレビ", on(9, 7), on(9, 8), "ニュース"),
                  prog("Ａテレビ", on(9, 18), on(9, 21), "プロ野球中継"),
                  prog("Ｂテレビ", on(9, 20), on(9, 21), "ドラマ"),
                  prog("Ａテレビ", on(9, 21), on(9, 22), "ニュース")});
        writeDay(*profile, kOsaka, at(2026, 5, 9), {prog("Ｃテレビ", on(9, 20), on(9, 21), "ニュース")});
    }
    // The argument is set first because the window decides from it whether it is interactive. A
    // second call builds the new window before the old one is destroyed and ends the life of the
    // reference returned earlier.
    TFormApp& create(const QString& firstArgument = QString()) {
        profile->ctx.firstArgument = firstArgument;
        window = std::make_unique<TFormApp>(profile->ctx);
        // The raw pointer is captured because the fixture may have given the window away by the
        // time the box is asked. The answer is taken after onAsk has run, so onAsk can still
        // change it.
        window->setRetryAsker([this, created = window.get()](QWidget* parent, const QString& message) {
            EXPECT_EQ(parent, created);
            asked << message;
            if (onAsk) onAsk();
            return !answers.empty() && answers.takeFirst();
        });
        return *window;
    }
    // Shows the window and lets it run until it has closed itself.
    void runToEnd() {
        window->show();
        // A failed assertion here leaves this helper alone; the test that called it goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->finished(); }, 10000));
        QApplication::processEvents();
    }

    std::unique_ptr<TestProfile> profile;
    std::unique_ptr<FakeMain> fakeMain;
    RecordingAutomation automation; // outlives the windows, whose appointment component lets it go
    RecordingTones tones;
    QStringList mainErrors;
    std::unique_ptr<TFormApp> window;
    // The first save fails; the retry box answers in turn (Cancel when none are left).
    void failFirstSave() {
        // The number counts Save calls from the start of the recorder, so one more than the count
        // so far hits the next save even when an earlier run in the same test has already saved.
        automation.failOn(QStringLiteral("Save"), automation.count(QStringLiteral("Save")) + 1,
                          QStringLiteral("予定表に保存できません"));
    }
    QStringList saved() const { return automation.savedSubjects(); }
    std::function<void()> onAsk;
    QList<bool> answers;
    QStringList asked;
};

TEST_F(ScanWindow, LooksAsGivenAndShowsWhatItSearches) {
    TFormApp& w = create();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("定期的な予定の検索"));
    EXPECT_EQ(w.size(), QSize(349, 81));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_EQ(w.ButtonCancel()->text(), QStringLiteral("キャンセル"));
    EXPECT_EQ(w.ProgressBar1()->minimum(), 0);
    EXPECT_EQ(w.ProgressBar1()->maximum(), 100);
    QImage picture;
    QString label, spoken;
    // A value the bar cannot show, so that a retry box that never came is not taken for an empty
    // bar.
    int progress = -1;
    // The retry box of the first programme shows the window in the middle of its work.
    failFirstSave();
    answers = {true};
    onAsk = [&] {
        // Label and bar are read here because the bar is back at 0 once the scan has ended.
        picture = saveScreenshot(w, QStringLiteral("scan_window.png"));
        label = w.LabelWord()->text();
        spoken = QAccessible::queryAccessibleInterface(w.LabelWord())->text(QAccessible::Name);
        progress = w.ProgressBar1()->value();
    };
    runToEnd();
    EXPECT_EQ(label, QStringLiteral("東京  05月09日「ニュース」を検索中..."));
    EXPECT_EQ(spoken, label);
    EXPECT_EQ(progress, 33); // the first of two days: 1 / 3
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w.ButtonCancel())->text(QAccessible::Name),
              QStringLiteral("キャンセル"));
    EXPECT_GT(distinctColours(picture), 8) << "the label's text and the bar are drawn";
    EXPECT_EQ(w.ProgressBar1()->value(), 0);
}

TEST_F(ScanWindow, InteractiveRunHoldsTheFlagSavesPlaysTheSoundAndClosesItself) {
    TFormApp& w = create();
    EXPECT_TRUE(w.interactive());
    EXPECT_TRUE(fakeMain->openFlag(OpenFlag::Scan));
    EXPECT_FALSE(w.started());
    runToEnd();
    EXPECT_TRUE(w.started());
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(fakeMain->openFlag(OpenFlag::Scan));
    EXPECT_EQ(tones.played().size(), 1u);
    // The order is area, then condition, then row: Tokyo gives its two news programmes, then the
    // drama, and Osaka follows with its own news.
    EXPECT_EQ(saved(), (QStringList{QStringLiteral("ニュース"), QStringLiteral("ニュース 注)プロ野球"),
                                    QStringLiteral("ドラマ"), QStringLiteral("ニュース")}));
    // Each appointment with its station, start and length, and the scan's presets.
    ASSERT_EQ(automation.items().size(), 4u);
    // Index 1 is the 21:00 news with the baseball note; its length from 21:00 to 22:00 is stored
    // as 60 minutes.
    const auto& props = automation.items()[1]->properties;
    EXPECT_EQ(props.at(QStringLiteral("Location")).toText(), QStringLiteral("Ａテレビ"));
    EXPECT_EQ(props.at(QStringLiteral("Start")).toDouble(), on(9, 21));
    EXPECT_EQ(props.at(QStringLiteral("Duration")).toInt(), 60);
    EXPECT_EQ(props.at(QStringLiteral("Importance")).toInt(), 1);
    EXPECT_TRUE(props.at(QStringLiteral("ReminderOverrideDefault")).toBool());
    EXPECT_FALSE(props.at(QStringLiteral("ReminderPlaySound")).toBool());
    EXPECT_EQ(w.outcome().end, ScanOutcome::End::Finished);
    EXPECT_EQ(w.outcome().saved, 4);
    // A repaint of the closed window starts nothing again.
    w.show();
    QApplication::processEvents();
    EXPECT_EQ(saved().size(), 4);
}

TEST_F(ScanWindow, ARetryBoxOnlyWhenInteractive) {
    const struct Case {
        const char* name;
        const char* argument;
        QList<bool> answers;
        int asked, saved, failed;
    } cases[] = {
        {"Retry saves again", "", {true}, 1, 4, 0},
        {"Cancel goes on with the next", "", {false}, 1, 3, 1},
        {"unattended: no box", "/A", {true}, 0, 3, 1},
    };
    // The runs share one recorder, so saved programmes are counted as a difference. The unattended
    // case keeps a Retry answer ready: were the box asked after all, four programmes would be
    // saved instead of three.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        const int before = static_cast<int>(saved().size());
        failFirstSave();
        answers = c.answers;
        TFormApp& w = create(QString::fromLatin1(c.argument));
        runToEnd();
        EXPECT_EQ(asked.size(), c.asked);
        if (c.asked) {
            EXPECT_EQ(asked.front(), QStringLiteral("予定表に保存できません"));
        }
        EXPECT_EQ(static_cast<int>(saved().size()) - before, c.saved);
        EXPECT_EQ(w.outcome().saved, c.saved);
        EXPECT_EQ(w.outcome().failed, c.failed);
        if (c.failed) {
            EXPECT_EQ(w.outcome().lastSaveError, QStringLiteral("予定表に保存できません"));
        }
    }
}

TEST_F(ScanWindow, UnattendedSetsNoFlagAndPlaysNoSound) {
    TFormApp& w = create(QStringLiteral("/A"));
    EXPECT_FALSE(w.interactive());
    EXPECT_FALSE(fakeMain->openFlag(OpenFlag::Scan));
    runToEnd();
    EXPECT_TRUE(tones.played().empty());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.outcome().saved, 4);
}

TEST_F(ScanWindow, CancelStopsAfterTheCurrentConditionAndStillEndsAsUsual) {
    TFormApp& w = create();
    failFirstSave();
    answers = {false};
    // The click comes while the first news is being saved. Answering Cancel loses that one, the
    // 21:00 news still matches the same condition, and the drama and Osaka are no longer reached:
    // one failed, one saved.
    onAsk = [&] { QTest::mouseClick(w.ButtonCancel(), Qt::LeftButton); };
    runToEnd();
    // The rest of the rows are matched against the current condition, then the scan stops.
    EXPECT_EQ(saved(), QStringList{QStringLiteral("ニュース 注)プロ野球")});
    EXPECT_EQ(w.outcome().end, ScanOutcome::End::Cancelled);
    EXPECT_EQ(w.outcome().failed, 1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(fakeMain->openFlag(OpenFlag::Scan));
    EXPECT_EQ(tones.played().size(), 1u) << "the completion sound also ends a cancelled scan";
}

TEST_F(ScanWindow, UnexpectedErrorsShowInTheLabelUntilTheScanCloses) {
    TFormApp& w = create();
    QString shown;
    failFirstSave();
    answers = {true};
    onAsk = [&] {
        // Reported from inside the scan, while its handler is on top, so the text lands in the
        // label and mainErrors stays empty.
        profile->errors.report(QStringLiteral("ファイルがありません"));
        shown = w.LabelWord()->text();
    };
    runToEnd();
    EXPECT_EQ(shown, QStringLiteral("ファイルがありません"));
    EXPECT_TRUE(mainErrors.isEmpty());
    // Closed, the scan gives the errors back to the main window's status bar.
    profile->errors.report(QStringLiteral("後のエラー"));
    EXPECT_EQ(mainErrors, QStringList{QStringLiteral("後のエラー")});
    EXPECT_NE(w.LabelWord()->text(), QStringLiteral("後のエラー"));
}

TEST_F(ScanWindow, ClosedWhileScanningAsADeletedOnCloseWindowItLivesUntilTheScanEnds) {
    // With delete-on-close Qt destroys the window itself, so the fixture must give up ownership or
    // it would be deleted twice. That also rules out runToEnd(), which works on the fixture's
    // pointer.
    TFormApp* w = &create();
    (void)window.release();
    w->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TFormApp> alive(w);
    failFirstSave();
    answers = {true};
    onAsk = [&] { w->close(); };
    w->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 10000)) << "deleted once the scan ended";
    // Closing acts like the cancel button: the retried first news and the 21:00 news belong to the
    // current condition and are saved, the drama is not.
    EXPECT_EQ(saved(), (QStringList{QStringLiteral("ニュース"), QStringLiteral("ニュース 注)プロ野球")}));
    EXPECT_FALSE(fakeMain->openFlag(OpenFlag::Scan));
}

} // namespace
