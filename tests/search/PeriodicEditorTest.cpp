// The periodic-list editor: what it loads, the keyword box's lines as the list
// keeps them, adding (also through the main window), deleting, saving and
// cancelling, its placement, and what it shows.
#include "SearchTestHelpers.h"

#include "search/PeriodicEditor.h"
#include "search/frmSched.h"
#include "search/frmSearc.h"
#include "view/StrCGrid.h"
#include "view/frmMain.h"

#include <QAccessible>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Tests the periodic-list editor at two levels: the model's static conversion between keyword text
// and list entries, and the real window working on a list file in a test profile. Entries are
// Shift-JIS strings of a two-digit code and a word, which is why expected values go through this
// helper. The window tests write a list file or leave it out, open the editor, act on its widgets
// and read the file back. Windows delete themselves on close, so events are processed before a
// test looks at what closing left behind.
std::string sj(const char* utf8) {
    return sjisFromUtf8(utf8);
}

// Each line becomes one entry with 99 put in front, after blanks at both ends, full-width ones
// included, are trimmed. An empty line in the middle is kept as a bare 99. Digits typed by the
// user are not taken for a code: 01ABC becomes 9901ABC.
TEST(PeriodicEditorModel, KeywordBoxLines) {
    struct Case {
        const char* text;
        std::vector<std::string> entries;
    } cases[] = {
        {"プロ野球", {"99プロ野球"}},
        {"abc", {"99abc"}}, // the list file normalises it when it writes
        {"　サッカー ", {"99サッカー"}},
        {"a\n\nb", {"99a", "99", "99b"}},
        {"a\n", {"99a"}}, // a final line break starts no line
        {"a\n\n", {"99a", "99"}},
        {"", {}},
        {"01ABC", {"9901ABC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> want;
        for (const std::string& e : c.entries)
            want.push_back(sjisFromUtf8(e));
        const PeriodicEntries got = PeriodicEditorModel::keywordEntries(QString::fromUtf8(c.text));
        EXPECT_EQ(got, want);
        // And the box shows them again as the same lines.
        std::vector<std::string> keywords;
        // Cutting the two code digits gives back the box's lines: 99a, 99, 99b become a, an empty
        // string and b. Joined to text and split again they must yield the same entries, or
        // opening and saving the list would change it.
        for (const std::string& e : got)
            keywords.push_back(e.substr(2));
        EXPECT_EQ(PeriodicEditorModel::keywordEntries(PeriodicEditorModel::keywordText(keywords)), got);
    }
}

// Text that does not begin with two digits yields 0, the same value as a real 00, so the result
// alone does not tell a malformed entry from a title condition.
TEST(PeriodicEditorModel, EntryCodes) {
    EXPECT_EQ(PeriodicEntryCode("01ABC"), 1);
    EXPECT_EQ(PeriodicEntryCode("00"), 0);
    EXPECT_EQ(PeriodicEntryCode("99x"), 99);
    EXPECT_EQ(PeriodicEntryCode("x1"), 0);
    EXPECT_EQ(PeriodicEntryCode("1"), 0);
}

class PeriodicEditorTest : public testing::Test {
protected:
    void SetUp() override { profile = std::make_unique<TestProfile>(at(2026, 4, 15, 20, 15, 40)); }
    void TearDown() override {
        if (editor) editor->close();
        // The editor goes before the profile it stores its placement in.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The context holds a plain pointer to the main window, so it is cleared before that
        // window is destroyed.
        profile->ctx.mainWindow = nullptr;
        main.reset();
    }
    // The fixture remembers just the latest editor. A test that opens a second one closes the
    // first itself, because TearDown would no longer reach it.
    TFormSchedule* openEditor() {
        editor = new TFormSchedule(profile->ctx);
        editor->show();
        QApplication::processEvents();
        return editor;
    }
    QString listPath() const { return profile->ctx.periodicListPath; }

    std::unique_ptr<TestProfile> profile;
    std::unique_ptr<TFormTVS> main;
    QPointer<TFormSchedule> editor;
};

TEST_F(PeriodicEditorTest, LoadsConditionsAndKeywords) {
    writeListFile(listPath(),
                  "Plumora Data File\r\n00ニュース\r\n01abc\r\n99プロ野球\r\n99\r\n98サッカー\r\n");
    TFormSchedule* e = openEditor();
    // Code 00 is shown as a condition on the title and 01 as one on performers and contents. The
    // abc of the file is already normalised to ABC when it is loaded.
    EXPECT_EQ(listItems(e->ListSchedule()), (QStringList{"番組名 が ニュース", "出演者・内容 が ABC"}));
    EXPECT_EQ(PeriodicEditorModel::keywordEntries(e->Memo()->toPlainText()),
              (PeriodicEntries{sj("99プロ野球"), "99", sj("99サッカー")}))
        << "the 98 line comes back as a keyword the editor writes with 99";
}

TEST_F(PeriodicEditorTest, NoListOrOnlyTheSignatureKeepsTheDefaultKeyword) {
    // The empty string stands for no file at all and has to come first, while none has been
    // written. In the third text a blank after the signature makes the first line differ, so the
    // file is not accepted and its ニュース condition does not appear.
    for (const char* file : {"", "Plumora Data File\r\n", "Plumora Data File \r\n00ニュース\r\n"}) {
        SCOPED_TRACE(file);
        if (*file) writeListFile(listPath(), file);
        TFormSchedule* e = openEditor();
        EXPECT_EQ(e->ListSchedule()->count(), 0);
        EXPECT_EQ(e->Memo()->toPlainText(), QStringLiteral("プロ野球"));
        e->close();
        QApplication::processEvents();
    }
}

TEST_F(PeriodicEditorTest, SaveWritesTheNormalisedFormAndCancelWritesNothing) {
    writeListFile(listPath(), "Plumora Data File\r\n00ニュース\r\n");
    TFormSchedule* e = openEditor();
    e->AddCondition(1, sj("ｘｙｚ"));
    e->AddCondition(0, sj("ドラマ"));
    // The same condition is added twice on purpose: duplicates are kept, in the list and in the
    // file.
    e->AddCondition(0, sj("ドラマ"));
    e->Memo()->setPlainText(QStringLiteral("abc\n\n01ニュース"));
    EXPECT_EQ(listFileLines(listPath()), (QStringList{"Plumora Data File", "00ニュース"}))
        << "nothing is written before 保存";
    e->ButtonCancelClick();
    QApplication::processEvents();
    // The null pointer shows that Cancel deletes the window and does not merely hide it.
    EXPECT_TRUE(editor.isNull()) << "closed and gone";
    EXPECT_EQ(listFileLines(listPath()), (QStringList{"Plumora Data File", "00ニュース"}));

    e = openEditor();
    e->AddCondition(1, sj("ｘｙｚ"));
    e->AddCondition(0, sj("ドラマ"));
    e->AddCondition(0, sj("ドラマ"));
    e->Memo()->setPlainText(QStringLiteral("abc\n\n01ニュース"));
    e->button(QStringLiteral("ButtonOK"))->click();
    QApplication::processEvents();
    EXPECT_TRUE(editor.isNull());
    // Saving puts the signature first, then the conditions in list order, then the keywords.
    // Normalising turns ｘｙｚ into XYZ and abc into ABC, the blank line stays as a bare 99, and
    // 01ニュース is still a keyword because its own code 99 precedes it.
    EXPECT_EQ(listFileLines(listPath()), (QStringList{"Plumora Data File", "00ニュース", "01XYZ", "00ドラマ",
                                                      "00ドラマ", "99ABC", "99", "9901ニュース"}));
    e = openEditor();
    EXPECT_EQ(e->Memo()->toPlainText(), QStringLiteral("ABC\n\n01ニュース"));
    // One condition was loaded and three were added, the duplicate included.
    EXPECT_EQ(e->ListSchedule()->count(), 4);
}

TEST_F(PeriodicEditorTest, DeleteTakesTheSelectedConditionOnly) {
    TFormSchedule* e = openEditor();
    for (const char* k : {"A", "B", "C"})
        e->AddCondition(0, k);
    e->ButtonDelClick();
    EXPECT_EQ(e->ListSchedule()->count(), 3) << "nothing selected: nothing happens";
    e->ListSchedule()->setCurrentRow(1);
    e->button(QStringLiteral("ButtonDel"))->click();
    EXPECT_EQ(listItems(e->ListSchedule()), (QStringList{"番組名 が A", "番組名 が C"}));
    // The widget and the model are checked separately: both must lose the same row, otherwise the
    // file saved later would differ from what the list shows.
    EXPECT_EQ(e->model().conditionEntries(), (PeriodicEntries{"00A", "00C"}));
    EXPECT_FALSE(e->button(QStringLiteral("ButtonAdd2"))->isEnabled());
    EXPECT_FALSE(e->button(QStringLiteral("ButtonDel2"))->isEnabled());
}

// Regression: Enter did nothing, since the default button of a window that is not a
// dialog is never pressed by Enter.
TEST_F(PeriodicEditorTest, EnterPressesTheDefaultButtonButMakesALineInTheKeywords) {
    // Counts visible windows only, so one that is closed but not yet deleted does not add to the
    // number.
    auto searchWindows = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TFormSearch*>(w) && w->isVisible()) ++n;
        return n;
    };
    TFormSchedule* e = openEditor();
    e->AddCondition(0, "A");
    EXPECT_TRUE(e->button(QStringLiteral("ButtonAdd"))->isDefault());

    e->Memo()->setFocus();
    QTest::keyClick(e->Memo(), Qt::Key_Return);
    EXPECT_EQ(searchWindows(), 0);
    // No list file exists here, so the box starts with the one-line default keyword and the single
    // line break comes from the key press.
    EXPECT_EQ(e->Memo()->toPlainText().count(QLatin1Char('\n')), 1) << "a new line in the keywords";

    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {{Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}};
    // Qt reports the main Enter key as Key_Return and the one on the number pad as Key_Enter with
    // the keypad modifier, so handling one does not cover the other.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        e->ListSchedule()->setFocus();
        e->ListSchedule()->setCurrentRow(0);
        QTest::keyClick(e->ListSchedule(), c.key, c.modifiers);
        EXPECT_EQ(searchWindows(), 1) << "Enter in the list opens the search window";
        // The search window is closed and deleted before the next key, so that the count of 1 in
        // the second round is owed to that key alone.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TFormSearch*>(w)) w->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // On a focused button Enter presses that button, as in any dialog.
    e->ListSchedule()->setCurrentRow(0);
    QPushButton* del = e->button(QStringLiteral("ButtonDel"));
    del->setFocus();
    QTest::keyClick(del, Qt::Key_Return);
    // The only condition is gone and no search window opened: the focused button took the key
    // instead of the default ButtonAdd.
    EXPECT_EQ(e->ListSchedule()->count(), 0);
    EXPECT_EQ(searchWindows(), 0);
}

TEST_F(PeriodicEditorTest, PlacementIsStoredUnderItsOwnNames) {
    TFormSchedule* e = openEditor();
    // Width and height differ so that values stored under each other's names would be noticed.
    e->resize(420, 380);
    e->move(40, 50);
    QApplication::processEvents();
    e->close();
    QApplication::processEvents();
    auto k = profile->registry.openForReading(QStringLiteral("\\Software\\Korvane\\Plumora"));
    ASSERT_TRUE(k);
    // Both start at 0, so a read that fails cannot pass the size checks below.
    quint32 width = 0, height = 0;
    EXPECT_EQ(k->readDword(QStringLiteral("WidthSC"), width), RegistryKey::Read::Ok);
    EXPECT_EQ(k->readDword(QStringLiteral("HeightSC"), height), RegistryKey::Read::Ok);
    EXPECT_EQ(width, 420u);
    EXPECT_EQ(height, 380u);
    EXPECT_TRUE(k->valueExists(QStringLiteral("TopSC")));
    EXPECT_TRUE(k->valueExists(QStringLiteral("WindowStateSC")));
}

TEST_F(PeriodicEditorTest, ResizingGrowsTheConditionsOnly) {
    TFormSchedule* e = openEditor();
    auto* keywords = e->findChild<QWidget*>(QStringLiteral("GroupKeywords"));
    ASSERT_TRUE(keywords);
    // Sizes are taken before the resize because the checks are on growth: the 150 extra pixels of
    // height go to the condition list alone, while the 120 of width reach the keyword group.
    const int listHeight = e->ListSchedule()->height(), keywordHeight = keywords->height();
    const int keywordWidth = keywords->width();
    e->resize(e->width() + 120, e->height() + 150);
    QApplication::processEvents();
    EXPECT_EQ(e->ListSchedule()->height(), listHeight + 150);
    EXPECT_EQ(keywords->height(), keywordHeight);
    EXPECT_EQ(keywords->width(), keywordWidth + 120);
    // QRect's bottom is the last pixel row inside the button. In a window of height H the last row
    // is H - 1, so H - 9 leaves 8 rows free below the button.
    EXPECT_EQ(e->button(QStringLiteral("ButtonOK"))->geometry().bottom(), e->height() - 9) << "at the bottom";
}

TEST_F(PeriodicEditorTest, MainWindowOpensTheEditorOnceAndAppendsToIt) {
    // The first programme has XYZ in its title, the second has it in the details and 天気 in its
    // title. With the two conditions added below, both rows must end up coloured.
    profile->writeDayFile(12, at(2026, 4, 15),
                          {{"ＮＨＫ総合", "2026/04/15 21:00", "2026/04/15 21:54", "XYZ特集", ""},
                           {"ＮＨＫ総合", "2026/04/15 22:00", "2026/04/15 22:54", "天気", "XYZの話"}});
    profile->editSettings([](TTVGuide& s) { s.FontColor2 = 0x00FF00; });
    main = std::make_unique<TFormTVS>(profile->ctx);
    profile->ctx.mainWindow = main.get();
    main->show();
    QApplication::processEvents();
    // A cell without parameters of its own gives 0xFFFFFFFF, which cannot be mistaken for the
    // green set above.
    auto colour = [&](int row) {
        TSCGCellParam* p = main->Grid()->FindCellParam(2, row);
        return p ? p->FontColor() : 0xFFFFFFFFu;
    };
    ASSERT_EQ(main->Grid()->Cells(2, 1), QStringLiteral("XYZ特集"));
    EXPECT_NE(colour(1), 0x00FF00u);

    EXPECT_FALSE(main->openFlag(OpenFlag::PeriodicEditor));
    // With no editor open, adding a condition through the main window opens one. The next call
    // must find that editor and append to it.
    main->AddCondition(1, sj("ｘｙｚ"));
    ASSERT_TRUE(main->openFlag(OpenFlag::PeriodicEditor));
    editor = qobject_cast<TFormSchedule*>(main->periodicEditor());
    ASSERT_TRUE(editor);
    main->AddCondition(0, sj("天気"));
    EXPECT_EQ(qobject_cast<TFormSchedule*>(main->periodicEditor()), editor.data()) << "the same editor";
    // The full-width ｘｙｚ is still shown as it was given; the file further down has XYZ, since
    // normalising takes place on saving.
    EXPECT_EQ(listItems(editor->ListSchedule()), (QStringList{"出演者・内容 が ｘｙｚ", "番組名 が 天気"}));
    EXPECT_FALSE(QFile::exists(listPath()));

    editor->ButtonOKClick();
    QApplication::processEvents();
    EXPECT_FALSE(main->openFlag(OpenFlag::PeriodicEditor));
    EXPECT_EQ(main->periodicEditor(), nullptr);

    // An editor opened without the main window's help takes the conditions too; its cancel writes nothing.
    auto* other = new TFormSchedule(profile->ctx);
    other->show();
    main->AddCondition(0, sj("映画"));
    EXPECT_EQ(main->periodicEditor(), other);
    // Two conditions come from the list just saved and 映画 is the third. It is missing from the
    // file below because this editor is cancelled.
    EXPECT_EQ(other->ListSchedule()->count(), 3);
    other->ButtonCancelClick();
    QApplication::processEvents();
    EXPECT_EQ(main->periodicEditor(), nullptr);
    EXPECT_EQ(listFileLines(listPath()), (QStringList{"Plumora Data File", "01XYZ", "00天気", "99プロ野球"}));
    // Row 1 is met by 01XYZ through its title, which shows that code 01 searches the title as well
    // as the details.
    EXPECT_EQ(colour(1), 0x00FF00u) << "the listing takes the saved conditions";
    EXPECT_EQ(colour(2), 0x00FF00u);
}

TEST_F(PeriodicEditorTest, ScreenshotAndAccessibleEntries) {
    writeListFile(listPath(), "Plumora Data File\r\n00ニュース\r\n01ドラマ\r\n99プロ野球\r\n");
    TFormSchedule* e = openEditor();
    const QImage shot = saveScreenshot(*e, QStringLiteral("periodic-editor.png"));
    // A window that painted nothing would give an image of one or very few colours.
    EXPECT_GT(distinctColours(shot), 8);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(e->ListSchedule());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("検索条件"));
    // The list's accessible children must carry the same texts the list shows, since that is what
    // a screen reader reads out.
    QStringList names;
    for (int i = 0; i < list->childCount(); ++i)
        names << list->child(i)->text(QAccessible::Name);
    EXPECT_EQ(names, (QStringList{"番組名 が ニュース", "出演者・内容 が ドラマ"}));
    QAccessibleInterface* memo = QAccessible::queryAccessibleInterface(e->Memo());
    ASSERT_TRUE(memo);
    EXPECT_EQ(memo->text(QAccessible::Value), QStringLiteral("プロ野球"));
}

} // namespace
