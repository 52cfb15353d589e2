// The display settings dialog: the grid's font and colours, row height, row
// count, refresh interval, which programmes show, and the hidden stations.
#pragma once

#include "ui/WindowKit.h"

#include <QDialog>
#include <memory>
#include <optional>

struct AppContext;
class TTVGuide;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

class TFormDisp : public QDialog {
    Q_OBJECT
public:
    explicit TFormDisp(AppContext& ctx, QWidget* parent = nullptr);
    ~TFormDisp() override;

    TTVGuide& settings() { return *m_settings; }

    // Handlers, public so that tests can run them as the events do.
    void ComboAreaChange();
    void ButtonAddClick();
    void ButtonDelClick();
    void ButtonOKClick();
    // What the font and colour choosers do once the user has confirmed.
    void fontChosen(const QFont& font, quint32 color);
    void colorChosen(int button, quint32 color);

    QPushButton* Button(int index) const; // 1 to 4
    QLineEdit* EditHeight() const { return m_editHeight; }
    QLineEdit* EditRowCount() const { return m_editRowCount; }
    QLineEdit* EditDelay() const { return m_editDelay; }
    QCheckBox* CheckOverTime() const { return m_checkOverTime; }
    QCheckBox* CheckEndTime() const { return m_checkEndTime; }
    QCheckBox* CheckDefault() const { return m_checkDefault; }
    QComboBox* ComboArea() const { return m_comboArea; }
    QListWidget* ListBoxAdd() const { return m_listBoxAdd; }
    QListWidget* ListBoxDel() const { return m_listBoxDel; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void buildControls();
    void FormCreate();
    void showButtonColor(QPushButton* button, quint32 color);
    void Button1Click();
    void colorButtonClick(int button);
    void moveStation(QListWidget* from, QListWidget* to);

    AppContext& m_ctx;
    std::unique_ptr<TTVGuide> m_settings;
    // The view options as the dialog showed them when it opened.
    bool m_shownOverTime = false;
    bool m_shownEndTime = false;
    bool m_shownDefaultTV = false;
    std::optional<OpenFlagHold> m_openFlag;

    QPushButton* m_button1 = nullptr;
    QPushButton* m_button2 = nullptr;
    QPushButton* m_button3 = nullptr;
    QPushButton* m_button4 = nullptr;
    QLineEdit* m_editHeight = nullptr;
    QLineEdit* m_editRowCount = nullptr;
    QLineEdit* m_editDelay = nullptr;
    QCheckBox* m_checkOverTime = nullptr;
    QCheckBox* m_checkEndTime = nullptr;
    QCheckBox* m_checkDefault = nullptr;
    QComboBox* m_comboArea = nullptr;
    QListWidget* m_listBoxAdd = nullptr;
    QListWidget* m_listBoxDel = nullptr;
    QPushButton* m_buttonOK = nullptr;
    QPushButton* m_buttonCancel = nullptr;
};
