// TqJpEdit driven by key presses, input-method commits and focus changes:
// what it converts, when, and where the caret ends up.
#include "data/qJpEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// An input method committing a composed text, as a Japanese IME does.
void commit(TqJpEdit& edit, const QString& text) {
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack
    // and the caller can check the edit right after the return.
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(&edit, &event);
}

// Sends the focus event directly, so no window has to be shown or hold the focus. The reason
// matters, because the edit converts for some reasons and not for others.
void leave(TqJpEdit& edit, Qt::FocusReason reason = Qt::TabFocusReason) {
    QFocusEvent event(QEvent::FocusOut, reason);
    QApplication::sendEvent(&edit, &event);
}

TEST(TqJpEdit, TypedTextConvertsAndTheCaretStaysAfterIt) {
    struct Case {
        TqJpEditType type;
        QString typed;
        QString shown;
    };
    // keyClicks sends one key at a time. With a1 and Zenkaku, the a has already become ａ when the
    // 1 arrives, so the conversion must also leave converted text as it is.
    const Case cases[] = {
        {TqJpEditType::UniCase, QStringLiteral("abc"), QStringLiteral("ABC")},
        {TqJpEditType::Zenkaku, QStringLiteral("a1"), QStringLiteral("ａ１")},
        {TqJpEditType::Hankaku, QStringLiteral("a"), QStringLiteral("a")},
        {TqJpEditType::None, QStringLiteral("abc"), QStringLiteral("abc")},
    };
    for (const auto& c : cases) {
        TqJpEdit edit;
        edit.setTextType(c.type);
        QTest::keyClicks(&edit, c.typed);
        EXPECT_EQ(edit.text(), c.shown);
        EXPECT_EQ(edit.cursorPosition(), c.shown.size());
        // -1 means that no caret position is remembered. A value left over from a key press would
        // make a later change of the text type convert at once.
        EXPECT_EQ(edit.caretMemory(), -1);
    }
}

TEST(TqJpEdit, CommittedCompositionConvertsWithTheCaretAfterTheConvertedText) {
    struct Case {
        TqJpEditType type;
        QString committed;
        QString shown;
    };
    // The conversion can change the length, which is what puts the caret at risk. The first text
    // shrinks from 6 characters to 4 because Hankaku drops the kanji, and ｶﾞｲﾄﾞ shrinks from 5 to
    // 3 because each voicing mark joins its kana.
    const Case cases[] = {
        {TqJpEditType::Hankaku, QStringLiteral("カタカナ漢字"), QStringLiteral("ｶﾀｶﾅ")},
        {TqJpEditType::Zenkaku, QStringLiteral("ｶﾞｲﾄﾞ"), QStringLiteral("ガイド")},
        {TqJpEditType::UniCase, QStringLiteral("ｶﾞｲﾄﾞ１２"), QStringLiteral("ガイド12")},
        {TqJpEditType::UniCase, QStringLiteral("ニュース"), QStringLiteral("ニュース")},
    };
    for (const auto& c : cases) {
        TqJpEdit edit;
        edit.setTextType(c.type);
        commit(edit, c.committed);
        EXPECT_EQ(edit.text(), c.shown);
        // A caret merely put back to its old number would be wrong here: after ｶﾞｲﾄﾞ it stood at
        // 5, but the converted text ends at 3.
        EXPECT_EQ(edit.cursorPosition(), c.shown.size()) << c.shown.toStdString();
        EXPECT_EQ(edit.caretMemory(), -1);
    }
}

TEST(TqJpEdit, TypingInTheMiddleKeepsTheCaretThere) {
    TqJpEdit edit;
    edit.setTextType(TqJpEditType::Zenkaku);
    edit.setText(QStringLiteral("ｱｲ"));
    EXPECT_EQ(edit.text(), QStringLiteral("ｱｲ")); // set by the program: not converted yet
    edit.setCursorPosition(1);
    // The key gives ｱxｲ with the caret at 2. The whole text is then converted, not just the new
    // letter, and the caret stays behind the ｘ instead of jumping to the end.
    QTest::keyClicks(&edit, QStringLiteral("x"));
    EXPECT_EQ(edit.text(), QStringLiteral("アｘイ"));
    EXPECT_EQ(edit.cursorPosition(), 2);
}

TEST(TqJpEdit, BackspaceDoesNotConvert) {
    TqJpEdit edit;
    edit.setTextType(TqJpEditType::UniCase);
    edit.setText(QStringLiteral("abc"));
    // setText leaves the caret at the end, so Backspace removes the c. The rest stays in lower
    // case although UniCase is set.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), QStringLiteral("ab"));
    EXPECT_EQ(edit.caretMemory(), -1);
}

TEST(TqJpEdit, ChangeNotificationSeesTheTextBeforeConversion) {
    TqJpEdit edit;
    edit.setTextType(TqJpEditType::UniCase);
    QSignalSpy spy(&edit, &TqJpEdit::Change);
    QStringList seen; // a form's handler connected after the edit was made
    // Handlers run in the order they were connected, so this one comes after those the edit
    // connected itself. Had one of them converted the text directly, the first entry would not be
    // a/a, because edit.text() would already return A.
    QObject::connect(&edit, &QLineEdit::textChanged,
                     [&](const QString& t) { seen << t + QLatin1Char('/') + edit.text(); });
    QTest::keyClicks(&edit, QStringLiteral("a"));
    // One key gives two notifications, the typed text and then the converted one. The assertion
    // stops the test here if the second is absent, since at(1) would be out of range.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("a"));
    EXPECT_EQ(spy.at(1).at(0).toString(), QStringLiteral("A"));
    EXPECT_EQ(seen, QStringList({QStringLiteral("a/a"), QStringLiteral("A/A")}));
}

TEST(TqJpEdit, LeavingConvertsTextSetByTheProgram) {
    // The text ends in a full-width space and a half-width ガ of two characters, so each type shows
    // its own treatment of letters, space and kana, and None shows that nothing is touched.
    for (auto [type, shown] : {std::pair{TqJpEditType::UniCase, QStringLiteral("ABC ガ")},
                               std::pair{TqJpEditType::Zenkaku, QStringLiteral("ａｂｃ　ガ")},
                               std::pair{TqJpEditType::Hankaku, QStringLiteral("abc ｶﾞ")},
                               std::pair{TqJpEditType::None, QStringLiteral("abc　ｶﾞ")}}) {
        TqJpEdit edit;
        edit.setTextType(type);
        QSignalSpy finished(&edit, &QLineEdit::editingFinished);
        edit.setText(QStringLiteral("abc　ｶﾞ"));
        leave(edit);
        EXPECT_EQ(edit.text(), shown);
        EXPECT_EQ(finished.count(), 1); // the usual exit handling ran as well
    }
}

TEST(TqJpEdit, PopupOrAnotherWindowIsNotLeaving) {
    // With these reasons the user may come back to the field and go on typing, so the text must
    // stay as entered.
    for (auto reason : {Qt::PopupFocusReason, Qt::ActiveWindowFocusReason}) {
        TqJpEdit edit;
        edit.setTextType(TqJpEditType::UniCase);
        edit.setText(QStringLiteral("abc"));
        leave(edit, reason);
        EXPECT_EQ(edit.text(), QStringLiteral("abc"));
    }
}

TEST(TqJpEdit, NewTextTypeRunsTheChangeStepOnce) {
    TqJpEdit edit;
    edit.setText(QStringLiteral("ab"));
    edit.setTextType(TqJpEditType::UniCase);
    EXPECT_EQ(edit.text(), QStringLiteral("ab")); // no key pressed: nothing remembered, nothing converted
    // Back to None, so that the key press below converts nothing itself and the later UniCase is a
    // real change of type.
    edit.setTextType(TqJpEditType::None);
    // A key press that changes nothing (the text is full) leaves the caret remembered ...
    edit.setMaxLength(2);
    edit.setCursorPosition(1);
    // The text already has its two characters, so the c is refused. The text does not change, and
    // the change step that would clear the remembered caret does not run.
    QTest::keyClicks(&edit, QStringLiteral("c"));
    EXPECT_EQ(edit.caretMemory(), 1);
    // ... so the new type converts at once, and the caret returns to where it was.
    edit.setTextType(TqJpEditType::UniCase);
    // The conversion covers the whole text, including the b behind the caret.
    EXPECT_EQ(edit.text(), QStringLiteral("AB"));
    EXPECT_EQ(edit.cursorPosition(), 1);
    EXPECT_EQ(edit.caretMemory(), -1);
}

} // namespace
