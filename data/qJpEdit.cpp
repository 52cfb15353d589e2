#include "data/qJpEdit.h"

#include "data/qNString.h"
#include "platform/SjisText.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMetaMethod>

namespace {

// True for the key presses that the edit sees as typed characters (VCL's
// KeyPress): anything that yields a character, and paste and cut, which
// arrive as control characters there. Backspace does not count.
bool isCharacterKey(QKeyEvent* event) {
    if (event->key() == Qt::Key_Backspace) return false;
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)) return true;
    const QString text = event->text();
    return !text.isEmpty() && text != QStringLiteral("\b");
}

} // namespace

TqJpEdit::TqJpEdit(QWidget* parent) : QLineEdit(parent) {
    m_reconnecting = true; // our own connection needs no moving
    m_step = connect(this, &QLineEdit::textChanged, this, &TqJpEdit::textChangeStep);
    m_reconnecting = false;
}

void TqJpEdit::connectNotify(const QMetaMethod& signal) {
    QLineEdit::connectNotify(signal);
    if (m_reconnecting || signal != QMetaMethod::fromSignal(&QLineEdit::textChanged)) return;
    // A handler on textChanged must see the text before the conversion, as an
    // edit's change handler does: move the conversion behind it.
    m_reconnecting = true;
    disconnect(m_step);
    m_step = connect(this, &QLineEdit::textChanged, this, &TqJpEdit::textChangeStep);
    m_reconnecting = false;
}

void TqJpEdit::setTextType(TqJpEditType type) {
    if (type == m_textType) return;
    m_textType = type;
    textChangeStep(text());
}

QString TqJpEdit::convertedText(const QString& text) const {
    std::string (*convert)(std::string_view) = nullptr;
    switch (m_textType) {
    case TqJpEditType::None:
        return text;
    case TqJpEditType::Zenkaku:
        convert = ToZenkaku;
        break;
    case TqJpEditType::Hankaku:
        convert = ToHankaku;
        break;
    case TqJpEditType::UniCase:
        convert = ToUniCase;
        break;
    }
    return sjisToQString(convert(qStringToSjis(text)));
}

void TqJpEdit::keyPressEvent(QKeyEvent* event) {
    if (isCharacterKey(event)) m_caretMemory = cursorPosition();
    const bool wasTyping = m_typing;
    m_typing = true;
    QLineEdit::keyPressEvent(event);
    m_typing = wasTyping;
}

void TqJpEdit::inputMethodEvent(QInputMethodEvent* event) {
    // A committed composition is the input method's way of typing characters.
    if (!event->commitString().isEmpty()) m_caretMemory = cursorPosition();
    const bool wasTyping = m_typing;
    m_typing = true;
    QLineEdit::inputMethodEvent(event);
    m_typing = wasTyping;
}

void TqJpEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Only a real move of the focus is leaving the control, not a popup menu
    // or another window coming to the front.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason) return;
    if (m_textType == TqJpEditType::None) return;
    const QString converted = convertedText(text());
    if (converted != text()) setText(converted);
}

void TqJpEdit::textChangeStep(const QString& current) {
    emit Change(current);
    if (m_caretMemory == -1) return;
    const QString converted = convertedText(current);
    if (converted != current) {
        m_caretMemory = cursorPosition() + static_cast<int>(converted.size() - current.size());
        // Setting the text is not typing, even inside a key press.
        const bool wasTyping = m_typing;
        m_typing = false;
        setText(converted);
        m_typing = wasTyping;
        return;
    }
    // Text that was set (not typed) leaves the caret where setting put it, so
    // it goes back to where the user was typing.
    if (!m_typing || cursorPosition() == 0) setCursorPosition(m_caretMemory);
    m_caretMemory = -1;
}
