// The export settings dialog: controls from the settings, the handlers' value
// rules, the two groups, saving only on "OK", the open flag and the error drop.
#include "export/OutLookSettings.h"
#include "export/frmOutLo.h"
#include "tests/support/Screenshot.h"
#include "tests/view/MainTestHelpers.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>
#include <map>

namespace {

// A file that cannot be opened reads as empty bytes; no failure is raised here.
QByteArray readAllFile(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Stands in for the main window so that the dialog runs without one: it keeps the open flags and a
// settings object, applies nothing and has no widget to offer.
class FakeMain : public MainLink {
public:
    explicit FakeMain(const AppContext& ctx) : m_settings(ctx) {}
    // count() comes first because at() throws for a flag that was never set; such a flag reads as
    // closed.
    bool openFlag(OpenFlag f) const override { return m_flags.count(f) && m_flags.at(f); }
    void setOpenFlag(OpenFlag f, bool open) override { m_flags[f] = open; }
    TTVGuide& liveSettings() override { return m_settings; }
    void ApplySettings() override {}
    QWidget* widget() override { return nullptr; }

private:
    TTVGuide m_settings;
    std::map<OpenFlag, bool> m_flags;
};

// The member order matters: main takes its context from profile, and the sink appends to reported,
// so both must be built before they are used.
struct DialogFixture {
    TestProfile profile{at(2000, 12, 1, 9)};
    FakeMain main{profile.ctx};
    QStringList reported;
    // Pushed before a dialog exists, so this sink lies beneath whatever the dialog adds and
    // receives what the dialog lets through.
    int sink = profile.errors.push([this](const QString& m) { reported << m; });
    DialogFixture() { profile.ctx.mainWindow = &main; }
};

TEST(OutLookSettings, ValueRules) {
    // Text that is no whole number after trimming falls back to 14 days. Full-width spaces are
    // trimmed like plain ones, but the full-width ７ does not count as a digit. Signs are kept, so
    // -3 stays negative.
    struct Case {
        const char* text;
        int days;
    } cases[] = {{"abc", 14}, {" 7 ", 7}, {"　10　", 10}, {"", 14},
                 {"-3", -3},  {"+4", 4},  {"1 2", 14},    {"７", 14}};
    for (const Case& c : cases)
        EXPECT_EQ(outlooksettings::searchDays(QString::fromUtf8(c.text)), c.days) << c.text;
    EXPECT_EQ(outlooksettings::alarmMinutes(QStringLiteral("x")), 5);
    EXPECT_EQ(outlooksettings::chooserFolder(QStringLiteral("/home/u/tv/plumora.csv")),
              QStringLiteral("/home/u/tv"));
    // A bare file name has no folder part, so the result is empty rather than the current
    // directory.
    EXPECT_EQ(outlooksettings::chooserFolder(QStringLiteral("plumora.csv")), QString());
    EXPECT_EQ(outlooksettings::chooserPreset(QStringLiteral("/home/u/tv/plumora.csv")),
              QStringLiteral(".csv"));
    EXPECT_EQ(outlooksettings::trimmed(QStringLiteral(" 　a b　 ")), QStringLiteral("a b"));
}

TEST(OutLookDialog, ControlsShowTheSettingsAndHandlersChangeOnlyTheDialogsObject) {
    DialogFixture f;
    // The values must be stored before the constructor reads them. 12 and 9 differ from the
    // fallbacks 5 and 14, so a control that showed a fallback would be noticed.
    f.profile.editSettings([](TTVGuide& g) {
        g.SaveType = 1;
        g.OverWrite = false;
        g.IsAlarm = false;
        g.AlarmTime = 12;
        g.SearchDays = 9;
        g.CsvFileName = QStringLiteral("/tmp/番組.csv");
    });
    // QPointer turns null when the dialog is destroyed, which lets the end of the test see that
    // closing also deletes it.
    QPointer<TFormOutLook> d = new TFormOutLook(f.profile.ctx);
    EXPECT_TRUE(f.main.openFlag(OpenFlag::ExportSettings));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("スケジュール設定"));
    EXPECT_FALSE(d->CheckDisplay()->isChecked());
    EXPECT_FALSE(d->CheckAlarm()->isChecked());
    EXPECT_EQ(d->EditMinits()->text(), QStringLiteral("12"));
    EXPECT_EQ(d->EditDays()->text(), QStringLiteral("9"));
    EXPECT_EQ(d->EditCsvFile()->text(), QStringLiteral("/tmp/番組.csv"));
    EXPECT_EQ(d->RadioSaveIndex(), 1);
    // isVisible() is false for children of a hidden window, so the two groups can be told apart
    // only after show().
    d->show();
    EXPECT_FALSE(d->GroupBox2()->isVisible());
    EXPECT_TRUE(d->GroupBox3()->isVisible());
    EXPECT_TRUE(d->ButtonOK()->isDefault());
    EXPECT_EQ(d->CheckDisplay()->toolTip(),
              QStringLiteral(
                  "スケジュールに間違ったデータを保存しないように、保存する前に表示して確認してください"));
    EXPECT_EQ(d->ButtonSave()->toolTip(), QStringLiteral("フォルダを選択する"));
    EXPECT_EQ(d->EditCsvFile()->toolTip(), QStringLiteral("保存先のファイルを指定してください"));
    EXPECT_EQ(d->SaveDialog1()->nameFilters(),
              (QStringList{QStringLiteral("CSVファイル (*.csv)"), QStringLiteral("すべて (*)")}));

    // click() emits the same signals as a user's click, so the handlers run and the groups swap.
    d->RadioSaveItem(0)->click();
    EXPECT_TRUE(d->GroupBox2()->isVisible());
    EXPECT_FALSE(d->GroupBox3()->isVisible());
    d->CheckDisplay()->click();
    d->CheckAlarm()->click();
    d->EditDays()->setText(QStringLiteral("abc"));
    d->EditMinits()->setText(QStringLiteral(" 7 "));
    d->EditCsvFile()->setText(QStringLiteral("  out.csv "));
    const TTVGuide& s = d->settings();
    EXPECT_EQ(s.SaveType, 0);
    EXPECT_TRUE(s.OverWrite);
    EXPECT_TRUE(s.IsAlarm);
    EXPECT_EQ(s.SearchDays, 14);
    EXPECT_EQ(s.AlarmTime, 7);
    EXPECT_EQ(s.CsvFileName, QStringLiteral("out.csv"));

    // "キャンセル" leaves the registry as it was and clears the flag.
    const QByteArray before = readAllFile(f.profile.registry.filePath());
    d->Button1()->click();
    // No event loop runs in the test, so the pending deletion must be delivered by hand before d
    // can become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(d.isNull());
    EXPECT_EQ(readAllFile(f.profile.registry.filePath()), before);
    EXPECT_FALSE(f.main.openFlag(OpenFlag::ExportSettings));
}

TEST(OutLookDialog, OkSavesEveryValueAndTheChooserFillsThePath) {
    DialogFixture f;
    QPointer<TFormOutLook> d = new TFormOutLook(f.profile.ctx);
    QString askedFolder, askedPreset;
    const QString chosenDir = freshDir(QStringLiteral("chosen"));
    // Takes the place of the file dialog, which would wait for a user, and records the folder and
    // preset derived from the edit field.
    d->chooseFile = [&](const QString& folder, const QString& preset) {
        askedFolder = folder;
        askedPreset = preset;
        return chosenDir + QStringLiteral("予定.csv");
    };
    d->show();
    d->EditCsvFile()->setText(QStringLiteral("/srv/tv/plumora.csv"));
    d->ButtonSave()->click();
    EXPECT_EQ(askedFolder, QStringLiteral("/srv/tv"));
    EXPECT_EQ(askedPreset, QStringLiteral(".csv"));
    EXPECT_EQ(d->EditCsvFile()->text(), chosenDir + QStringLiteral("予定.csv"));
    d->RadioSaveItem(1)->click();
    d->EditDays()->setText(QStringLiteral("21"));
    d->ButtonOK()->click();
    const TTVGuide stored = f.profile.stored();
    EXPECT_EQ(stored.SaveType, 1);
    EXPECT_EQ(stored.SearchDays, 21);
    EXPECT_EQ(stored.CsvFileName, chosenDir + QStringLiteral("予定.csv"));
    // No deferred deletion is delivered here, so the flag must be clear as soon as the click has
    // returned.
    EXPECT_FALSE(f.main.openFlag(OpenFlag::ExportSettings));
}

TEST(OutLookDialog, UnexpectedErrorsAreDroppedOnlyWhileItIsOpen) {
    DialogFixture f;
    auto* d = new TFormOutLook(f.profile.ctx);
    f.profile.errors.report(QStringLiteral("途中の失敗"));
    EXPECT_TRUE(f.reported.isEmpty());
    // Deleting directly ends the dialog at once, so the next report must reach the fixture's sink
    // again.
    delete d;
    f.profile.errors.report(QStringLiteral("あとの失敗"));
    // Comparing the whole list also shows that the first message was dropped, not held back and
    // delivered later.
    EXPECT_EQ(f.reported, QStringList{QStringLiteral("あとの失敗")});
}

TEST(OutLookDialog, ScreenshotsOfBothGroups) {
    DialogFixture f;
    auto* d = new TFormOutLook(f.profile.ctx);
    d->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
    const QImage calendar = saveScreenshot(*d, QStringLiteral("frmOutLo-calendar.png"));
    EXPECT_TRUE(d->GroupBox2()->isVisible());
    d->RadioSaveItem(1)->click();
    const QImage file = saveScreenshot(*d, QStringLiteral("frmOutLo-csvfile.png"));
    EXPECT_TRUE(d->GroupBox3()->isVisible());
    // More than 8 colours rules out a blank picture; the next check shows that switching the group
    // changes what is drawn.
    EXPECT_GT(distinctColours(calendar), 8);
    EXPECT_NE(calendar, file);
    d->close();
}

} // namespace
