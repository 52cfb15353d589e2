// The rule editor of a periodic condition, opened from the periodic editor: it
// shows the condition's rule, counts and previews what the rule finds in the
// stored days, and hands the rule back to the editor, which writes it on save.
#include "SearchTestHelpers.h"

#include "search/PeriodicRuleFile.h"
#include "search/frmApoin.h"
#include "search/frmRule.h"
#include "search/frmSched.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>
#include <gtest/gtest.h>
#include <memory>

namespace {

// These tests save a list of two conditions and their rules, open the schedule editor on it,
// change a rule through the rule window and check the preview, the editor's model and the files
// read back. A rule moves in two steps: accept() puts it into the editor's model, and
// ButtonOKClick() writes list and rules to disk. Windows are deleted through posted events, so the
// tests send these by hand after each closing. The last test runs the scan window on a rule with a
// bad regex.
constexpr int kTokyo = 12;

class RuleEditorTest : public testing::Test {
protected:
    // The file of the 15th runs past midnight, so its last two programmes carry the date of the
    // 16th. Four titles hold ドラマ, and the rule's excluded word 再放送 takes one away, which gives the
    // 3 seen in the tests.
    void SetUp() override {
        profile = std::make_unique<TestProfile>(at(2026, 4, 15, 20, 15, 40)); // a Wednesday
        profile->editSettings([](TTVGuide& g) {
            g.TVArea.fill(false);
            g.TVArea[kTokyo] = true;
        });
        profile->writeDayFile(kTokyo, at(2026, 4, 15),
                              {{"NHK総合", "2026/04/15 21:00", "2026/04/15 21:50", "ドラマ「海」"},
                               {"TBS", "2026/04/15 22:00", "2026/04/15 22:54", "ドラマ「山」"},
                               {"TBS", "2026/04/15 23:00", "2026/04/15 23:30", "ドラマ再放送"},
                               {"テレビ東京", "2026/04/16 01:00", "2026/04/16 01:30", "深夜ドラマ"},
                               {"テレビ東京", "2026/04/16 02:00", "2026/04/16 02:30", "ニュース"}});
        conditions = {sjisFromUtf8("00ドラマ"), sjisFromUtf8("00ニュース")};
        ASSERT_TRUE(SavePeriodicList(listPath(), conditions, {"99" + sjisFromUtf8("プロ野球")}));
        PeriodicRule r;
        r.none = {QStringLiteral("再放送")};
        // Rules and conditions go by position: the first condition gets the rule, the second has
        // none.
        ASSERT_TRUE(SaveConditionRules(listPath(), conditions, {r, std::nullopt}));
    }
    // The editor was built on the profile's context, so it has to be gone before the profile is
    // destroyed. The QPointer is null if a test's save has already deleted it.
    void TearDown() override {
        if (editor) editor->close();
        // Deferred deletes otherwise wait for an event loop, and none runs here.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    TFormSchedule* openEditor() {
        editor = new TFormSchedule(profile->ctx);
        editor->show();
        QApplication::processEvents();
        return editor;
    }
    QString listPath() const { return profile->ctx.periodicListPath; }
    // Column 2 of the preview grid holds the title.
    static QStringList titles(const TFormRule& d) {
        QStringList out;
        for (int r = 0; r < d.previewGrid()->rowCount(); ++r)
            out << d.previewGrid()->item(r, 2)->text();
        return out;
    }

    std::unique_ptr<TestProfile> profile;
    PeriodicEntries conditions;
    QPointer<TFormSchedule> editor;
};

TEST_F(RuleEditorTest, ShowsCountsPreviewsAndHandsBackTheRule) {
    TFormSchedule* e = openEditor();
    ASSERT_EQ(e->ListSchedule()->count(), 2);
    EXPECT_EQ(e->ListSchedule()->item(0)->text(), QStringLiteral("番組名 が ドラマ"))
        << "the line reads as before";
    // The rule shows in the tooltip, as the line's text stays that of a plain condition.
    EXPECT_FALSE(e->ListSchedule()->item(0)->toolTip().isEmpty());
    EXPECT_EQ(e->ButtonRuleClick(), nullptr) << "nothing selected";

    e->ListSchedule()->setCurrentRow(0);
    QPointer<TFormRule> d = e->ButtonRuleClick();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->noneWords()->text(), QStringLiteral("再放送"));
    EXPECT_TRUE(d->onBox()->isChecked());
    EXPECT_EQ(d->preview().count, 3);
    EXPECT_EQ(titles(*d), (QStringList{"ドラマ「海」", "ドラマ「山」", "深夜ドラマ"}));
    EXPECT_TRUE(d->countLabel()->text().contains(QStringLiteral("3 件")));
    // The stations to choose from are those of the stored days.
    QStringList stations;
    for (int i = 0; i < d->stations()->count(); ++i)
        stations << d->stations()->item(i)->text();
    EXPECT_EQ(stations, (QStringList{"NHK総合", "TBS", "テレビ東京"}));

    // Weekday evenings from 22:00 past midnight: the 01:00 programme belongs to Wednesday evening.
    d->weekday(4)->setChecked(true);
    // From 22:00 to 02:00 the window wraps round midnight. It drops the 21:00 drama; the 23:00 one
    // was already excluded by its word, so the programmes of 22:00 and 01:00 remain.
    d->useWindow()->setChecked(true);
    d->windowFrom()->setTime(QTime(22, 0));
    d->windowTo()->setTime(QTime(2, 0));
    d->refreshPreview();
    EXPECT_EQ(titles(*d), (QStringList{"ドラマ「山」", "深夜ドラマ"}));
    // Item 2 is テレビ東京 in the list checked above, which leaves the 01:00 programme.
    d->stations()->item(2)->setCheckState(Qt::Checked);
    d->refreshPreview();
    EXPECT_EQ(titles(*d), QStringList{"深夜ドラマ"});

    // A regex that does not compile says so and finds nothing.
    d->regex()->setText(QStringLiteral("ドラマ("));
    d->refreshPreview();
    EXPECT_FALSE(d->errorLabel()->text().isEmpty());
    EXPECT_EQ(d->preview().count, 0);
    // A valid pattern must clear the error again. The ^ ties it to the start of the title.
    d->regex()->setText(QStringLiteral("^深夜"));
    d->refreshPreview();
    EXPECT_TRUE(d->errorLabel()->text().isEmpty());
    EXPECT_EQ(d->preview().count, 1);

    d->accept();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The rule is in the model now, while the file still holds the old one until the editor saves.
    ASSERT_TRUE(e->model().rule(0).has_value());
    EXPECT_EQ(e->model().rule(0)->regex, QStringLiteral("^深夜"));
    EXPECT_FALSE(e->model().rule(1).has_value());

    e->ButtonOKClick();
    // Saving closes the editor, so e must not be used from here on; the checks go by the files.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    PeriodicEntries c, k;
    ASSERT_TRUE(LoadPeriodicList(listPath(), c, k));
    EXPECT_EQ(c, conditions) << "the list file keeps its plain lines";
    const ConditionRules back = LoadConditionRules(listPath(), c);
    ASSERT_TRUE(back[0].has_value());
    // Weekdays are a bit mask with bit n - 1 for weekday(n), so weekday(4), Wednesday, is bit 3.
    // The window limits below are minutes since midnight, 1320 and 120.
    EXPECT_EQ(back[0]->weekdays, 1u << 3);
    EXPECT_EQ(back[0]->windowFrom, 22 * 60);
    EXPECT_EQ(back[0]->windowTo, 2 * 60);
    EXPECT_EQ(back[0]->stations, std::vector<QString>{QStringLiteral("テレビ東京")});
}

// Regression: the editor built its list through AddCondition and lost every rule on save.
TEST_F(RuleEditorTest, SavingWithoutTouchingARuleKeepsIt) {
    // Opens and saves with no step in between, so what is read back has passed through the
    // editor's own loading and saving.
    openEditor()->ButtonOKClick();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const ConditionRules back = LoadConditionRules(listPath(), conditions);
    ASSERT_TRUE(back[0].has_value());
    EXPECT_EQ(back[0]->none, std::vector<QString>{QStringLiteral("再放送")});
}

TEST_F(RuleEditorTest, ASwitchedOffRuleStillPreviewsWhatItWouldFind) {
    TFormSchedule* e = openEditor();
    e->ListSchedule()->setCurrentRow(0);
    QPointer<TFormRule> d = e->ButtonRuleClick();
    ASSERT_NE(d, nullptr);
    d->onBox()->setChecked(false);
    d->refreshPreview();
    // The excluded word still applies: without the rule, all four dramas would be counted.
    EXPECT_EQ(d->preview().count, 3);
    d->accept();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(e->model().rule(0).has_value());
    EXPECT_FALSE(e->model().rule(0)->on);
}

TEST_F(RuleEditorTest, TheFieldCanChangeAndTheRuleFollowsTheNewLine) {
    // The word stands in the detail alone, so this programme is not found as long as the condition
    // reads titles.
    profile->writeDayFile(kTokyo, at(2026, 4, 16),
                          {{"TBS", "2026/04/16 21:00", "2026/04/16 22:00", "映画", "ドラマの原作"}});
    TFormSchedule* e = openEditor();
    e->ListSchedule()->setCurrentRow(0);
    QPointer<TFormRule> d = e->ButtonRuleClick();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->preview().count, 3);
    // Index 1 is the field with cast and contents; it turns the line's code from 00 to 01.
    d->fieldBox()->setCurrentIndex(1);
    d->refreshPreview();
    EXPECT_EQ(d->preview().count, 4) << "the detail is read now";
    d->accept();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(e->ListSchedule()->item(0)->text(), QStringLiteral("出演者・内容 が ドラマ"));
    e->ButtonOKClick();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    PeriodicEntries c, k;
    ASSERT_TRUE(LoadPeriodicList(listPath(), c, k));
    EXPECT_EQ(c, (PeriodicEntries{sjisFromUtf8("01ドラマ"), sjisFromUtf8("00ニュース")}));
    // The rules are looked up with the lines just read, since the first one no longer equals the
    // line in conditions.
    const ConditionRules back = LoadConditionRules(listPath(), c);
    ASSERT_TRUE(back[0].has_value());
    EXPECT_FALSE(back[1].has_value());
}

} // namespace

// Regression: an interactive scan said nothing of a rule it had to leave out for its bad regex.
TEST_F(RuleEditorTest, AScanShownToTheUserNamesARuleItCannotUse) {
    PeriodicRule bad;
    // The unclosed bracket makes the pattern invalid.
    bad.regex = QStringLiteral("ドラマ[");
    ASSERT_TRUE(SaveConditionRules(listPath(), conditions, {bad, std::nullopt}));
    profile->editSettings([&](TTVGuide& g) {
        // The scan covers 14 and 15 April, and only the 15th has a file.
        g.SearchDays = 0;
        g.SaveType = 1; // the export file: nothing to confirm
        g.CsvFileName = profile->dataPath + QStringLiteral("scan.csv");
    });
    QStringList reported;
    profile->errors.push([&](const QString& m) { reported << m; });
    auto scan = std::make_unique<TFormApp>(profile->ctx);
    scan->show();
    // The scan runs from the event loop once the window is shown, so the test has to keep the loop
    // going, for ten seconds at most.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scan->finished(); }, 10000));
    // This is the news at 02:00. Had the first condition run without its rule, the four dramas
    // would have been saved as well.
    EXPECT_EQ(scan->outcome().saved, 1) << "the other condition still finds its programme";
    ASSERT_EQ(reported.size(), 1);
    // Only the beginning is compared; it names the condition by its stored line, code included.
    EXPECT_TRUE(reported[0].startsWith(
        QStringLiteral("定期的な番組「00ドラマ」の規則を使えません: 正規表現が正しくありません")))
        << reported[0].toStdString();
}
