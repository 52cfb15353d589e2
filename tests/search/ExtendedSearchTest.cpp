// The search window's extended mode: the plain search until a rule is given;
// with one, the results pass it too, and saving the search as a periodic
// condition takes the rule along to the editor and, on save, to the rule file.
#include "SearchTestHelpers.h"
#include "data/qJpEdit.h"
#include "platform/Tones.h"
#include "search/PeriodicRuleFile.h"
#include "search/frmSched.h"
#include "search/frmSearc.h"
#include "view/frmMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Types a keyword into the search window, runs the search over one written day file and compares
// the titles in its grid, with and without a rule. The second test follows a rule from that window
// through the main window into the periodic editor, then into the rule file once the editor saves.
// The windows are built on the fixture's profile context, so teardown gets rid of them while the
// profile still exists.
constexpr int kTokyo = 12;

class ExtendedSearchTest : public testing::Test {
protected:
    void SetUp() override {
        profile = std::make_unique<TestProfile>(at(2026, 4, 15, 20, 15, 40));
        profile->ctx.tones = &tones;
        profile->editSettings([](TTVGuide& s) {
            s.TVArea.fill(false);
            s.TVArea[kTokyo] = true;
        });
        // All three titles contain ドラマ, so the plain search finds three. The rule of the first
        // test then drops one row by each of its parts: 再放送 removes the second, the station TBS
        // removes the NHK row, and 「海」 remains.
        profile->writeDayFile(kTokyo, at(2026, 4, 15),
                              {{"TBS", "2026/04/15 21:00", "2026/04/15 22:00", "ドラマ「海」"},
                               {"TBS", "2026/04/15 22:00", "2026/04/15 22:30", "ドラマ再放送"},
                               {"NHK", "2026/04/15 23:00", "2026/04/15 23:50", "ドラマ「山」"}});
    }
    void TearDown() override {
        if (window) window->close();
        // Deferred deletes are delivered here by hand, since no event loop runs between tests. A
        // closed search window has to be gone before the main window is destroyed.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        main.reset();
        profile->ctx.mainWindow = nullptr;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Row 0 and the last row are left out: a grid of 5 rows gives the titles of rows 1 to 3.
    QStringList titles() const {
        QStringList out;
        for (int r = 1; r < window->gridRowCount() - 1; ++r)
            out << window->gridCell(2, r);
        return out;
    }
    void searchDrama() {
        window->DateTimeStart()->setDate(QDate(2026, 4, 15));
        window->DateTimeEnd()->setDate(QDate(2026, 4, 15));
        window->EditSearch()->setText(QStringLiteral("ドラマ"));
        window->ComboSearch()->setCurrentIndex(0);
        window->ButtonSearchClick();
    }

    std::unique_ptr<TestProfile> profile;
    RecordingTones tones;
    std::unique_ptr<TFormTVS> main;
    // Turns null by itself when the window is deleted, which is what the check in TearDown relies
    // on.
    QPointer<TFormSearch> window;
};

TEST_F(ExtendedSearchTest, ARuleNarrowsTheSearchOnlyWhileItsBoxIsChecked) {
    window = new TFormSearch(profile->ctx);
    window->show();
    EXPECT_FALSE(window->CheckExtended()->isChecked());
    EXPECT_FALSE(window->CheckExtended()->isEnabled()) << "nothing to extend with yet";
    searchDrama();
    EXPECT_EQ(titles().size(), 3);

    PeriodicRule r;
    r.none = {QStringLiteral("再放送")};
    r.stations = {QStringLiteral("TBS")};
    r.on = false; // a rule taken from a switched-off condition still searches
    window->setExtendedRule(r);
    // Nobody ticks the box here: setting a rule both enables and checks it.
    EXPECT_TRUE(window->CheckExtended()->isChecked());
    searchDrama();
    EXPECT_EQ(titles(), QStringList{"ドラマ「海」"});
    window->CheckExtended()->setChecked(false);
    searchDrama();
    EXPECT_EQ(titles().size(), 3) << "the plain search again";
}

TEST_F(ExtendedSearchTest, SavingTheSearchAsAConditionTakesItsRule) {
    main = std::make_unique<TFormTVS>(profile->ctx);
    profile->ctx.mainWindow = main.get();
    main->show();
    QApplication::processEvents();
    window = new TFormSearch(profile->ctx);
    window->show();
    window->EditSearch()->setText(QStringLiteral("ドラマ"));
    PeriodicRule r;
    // A single non-default value is enough to recognise the rule again in the editor and in the
    // file.
    r.minLength = 45;
    window->setExtendedRule(r);
    window->button(QStringLiteral("ButtonScedule"))->click();
    QApplication::processEvents();
    auto* editor = qobject_cast<TFormSchedule*>(main->periodicEditor());
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->model().count(), 1);
    ASSERT_TRUE(editor->model().rule(0).has_value());
    EXPECT_EQ(editor->model().rule(0)->minLength, 45);
    editor->ButtonOKClick();
    QApplication::processEvents();
    // The rule is looked up by its condition line, so this must be the line as stored: code 00 for
    // the title field, then the keyword. The result has one slot per line passed in, hence index
    // 0.
    const ConditionRules back = LoadConditionRules(profile->ctx.periodicListPath, {sjisFromUtf8("00ドラマ")});
    ASSERT_TRUE(back[0].has_value());
    EXPECT_EQ(back[0]->minLength, 45);
}

} // namespace
