// Text a Japanese input method commits, as the desktop delivers it: a
// QInputMethodEvent to the focused box. The JIS forms it gives for Shift-JIS's
// own signs (〜 for ～) must be found in the listings and stored as those signs
// in the periodic list file.
#include "SearchTestHelpers.h"

#include "data/qJpEdit.h"
#include "search/frmSched.h"
#include "search/frmSearc.h"
#include "tests/support/RecordingAutomation.h"
#include "view/frmMain.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int kTokyo = 12;

// What an input method does for one word: a pre-edit text first, then the commit.
void commitThroughInputMethod(QWidget* box, const QString& preedit, const QString& text) {
    box->activateWindow();
    box->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    QWidget* target = QApplication::focusWidget();
    ASSERT_EQ(target, box) << "the box has the focus";
    QInputMethodEvent composing(preedit, {});
    QCoreApplication::sendEvent(target, &composing);
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(target, &commit);
    QApplication::processEvents();
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class InputMethodText : public testing::Test {
protected:
    void SetUp() override {
        profile = std::make_unique<TestProfile>(at(2026, 4, 15, 20, 15, 40));
        profile->ctx.automation = &rec;
        profile->editSettings([](TTVGuide& s) {
            s.TVArea.fill(false);
            s.TVArea[kTokyo] = true;
        });
    }
    void TearDown() override {
        if (search) search->close();
        if (editor) editor->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        profile->ctx.mainWindow = nullptr;
        main.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<TestProfile> profile;
    RecordingAutomation rec;
    std::unique_ptr<TFormTVS> main;
    QPointer<TFormSearch> search;
    QPointer<TFormSchedule> editor;
};

// Regression: 〜 typed in the search box became the broken pair FC FC and found nothing.
TEST_F(InputMethodText, AWaveDashTypedInTheSearchBoxFindsTheListingsFullWidthTilde) {
    const double day = at(2026, 4, 15);
    profile->writeDayFile(kTokyo, day,
                          {{"A局", "2026/04/15 20:00", "2026/04/15 21:00", "ドラマ～第3話", ""},
                           {"B局", "2026/04/15 20:00", "2026/04/15 21:00", "ドラマ第3話", ""},
                           {"C局", "2026/04/15 21:00", "2026/04/15 22:00", "再放送", "前回～第3話まで"},
                           {"D局", "2026/04/15 22:00", "2026/04/15 23:00", "～第3話～", "出演：山田"}});
    search = new TFormSearch(profile->ctx);
    search->show();
    search->DateTimeStart()->setDate(QDate(2026, 4, 15));
    search->DateTimeEnd()->setDate(QDate(2026, 4, 15));
    search->EditSearch()->clear();
    commitThroughInputMethod(search->EditSearch(), QStringLiteral("〜だい3わ"), QStringLiteral("〜第3話"));
    // The box normalises what it holds into Shift-JIS's own forms, not into "�".
    ASSERT_EQ(search->EditSearch()->text(), QStringLiteral("～第3話"));

    const auto titles = [&] {
        QStringList out;
        for (int r = 1; r < search->gridRowCount() - 1; ++r)
            out << search->gridCell(2, r);
        return out;
    };
    search->ComboSearch()->setCurrentIndex(0);
    search->ButtonSearchClick();
    EXPECT_EQ(titles(), (QStringList{"ドラマ～第3話", "～第3話～"})) << "titles";
    search->ComboSearch()->setCurrentIndex(1);
    search->ButtonSearchClick();
    EXPECT_EQ(titles(), (QStringList{"ドラマ～第3話", "再放送", "～第3話～"})) << "titles and details";

    // Handed on as a periodic condition, the word reaches the list file as CP932's 81 60.
    main = std::make_unique<TFormTVS>(profile->ctx);
    profile->ctx.mainWindow = main.get();
    search->button(QStringLiteral("ButtonScedule"))->click();
    QApplication::processEvents();
    auto* e = qobject_cast<TFormSchedule*>(main->periodicEditor());
    ASSERT_TRUE(e);
    editor = e;
    e->button(QStringLiteral("ButtonOK"))->click();
    QApplication::processEvents();
    const QByteArray stored = fileBytes(profile->ctx.periodicListPath);
    EXPECT_TRUE(stored.contains("\r\n01\x81\x60" + QByteArray::fromStdString(sjisFromUtf8("第3話")) + "\r\n"))
        << stored.toHex(' ').toStdString();
}

// Regression: "ドラマ〜春" committed into the keyword memo was saved with FC FC in place of 〜.
TEST_F(InputMethodText, AWaveDashCommittedIntoTheKeywordMemoIsStoredAsCp932) {
    editor = new TFormSchedule(profile->ctx);
    editor->show();
    QApplication::processEvents();
    editor->Memo()->clear();
    commitThroughInputMethod(editor->Memo(), QStringLiteral("どらま〜はる"), QStringLiteral("ドラマ〜春"));
    ASSERT_EQ(editor->Memo()->toPlainText(), QStringLiteral("ドラマ〜春"));
    editor->button(QStringLiteral("ButtonOK"))->click();
    QApplication::processEvents();
    const QByteArray stored = fileBytes(profile->ctx.periodicListPath);
    EXPECT_TRUE(stored.contains("\r\n99" + QByteArray::fromStdString(sjisFromUtf8("ドラマ")) + "\x81\x60" +
                                QByteArray::fromStdString(sjisFromUtf8("春")) + "\r\n"))
        << stored.toHex(' ').toStdString();
    EXPECT_FALSE(stored.contains("\xFC\xFC"));
    EXPECT_EQ(listFileLines(profile->ctx.periodicListPath).back(), QStringLiteral("99ドラマ～春"));
}

} // namespace
