#include "data/qJpEdit.h"

TqJpEdit::TqJpEdit(QWidget* parent) : QLineEdit(parent) {}
void TqJpEdit::setTextType(TqJpEditType type) { m_textType = type; }
QString TqJpEdit::convertedText(const QString& text) const { return text; }
void TqJpEdit::keyPressEvent(QKeyEvent* event) { QLineEdit::keyPressEvent(event); }
void TqJpEdit::inputMethodEvent(QInputMethodEvent* event) { QLineEdit::inputMethodEvent(event); }
void TqJpEdit::focusOutEvent(QFocusEvent* event) { QLineEdit::focusOutEvent(event); }
void TqJpEdit::textChangeStep(const QString&) {}
