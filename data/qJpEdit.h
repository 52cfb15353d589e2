// TqJpEdit: a single-line edit that converts what the user types into
// full-width, half-width or the uniform-case form (the search box).
#pragma once

#include <QLineEdit>

enum class TqJpEditType { None, Zenkaku, Hankaku, UniCase };

class TqJpEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(TqJpEditType TextType READ textType WRITE setTextType)

public:
    explicit TqJpEdit(QWidget* parent = nullptr);

    TqJpEditType textType() const { return m_textType; }
    // A new value runs the text-change step once.
    void setTextType(TqJpEditType type);

    // Caret position remembered at the last key press; -1 when empty.
    int caretMemory() const { return m_caretMemory; }

    // `text` converted by TextType (None: unchanged).
    QString convertedText(const QString& text) const;

signals:
    // Emitted for every change of the text (typed or set) before the conversion
    // runs, so a handler sees the text as it was typed. Handlers connected to
    // textChanged see it the same way: the conversion is kept the last
    // receiver of textChanged.
    void Change(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void connectNotify(const QMetaMethod& signal) override;

private:
    void textChangeStep(const QString& text);

    TqJpEditType m_textType = TqJpEditType::None;
    int m_caretMemory = -1;
    bool m_typing = false;
    QMetaObject::Connection m_step;
    bool m_reconnecting = false;
};
