// The export settings dialog "スケジュール設定": where programmes are saved
// (calendar or export file), the calendar's confirmation and reminder, the
// export file, and the span of the periodic scan. Saves only on "OK".
#pragma once

#include "ui/WindowKit.h"

#include <QDialog>
#include <functional>
#include <memory>

struct AppContext;
class TTVGuide;
class QButtonGroup;
class QCheckBox;
class QFileDialog;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TFormOutLook : public QDialog {
    Q_OBJECT
public:
    explicit TFormOutLook(AppContext& ctx, QWidget* parent = nullptr);
    ~TFormOutLook() override;

    TTVGuide& settings() { return *m_settings; }

    // Handlers, public so that tests can run them as the events do.
    void RadioSaveClick();
    void CheckDisplayClick();
    void CheckAlarmClick();
    void EditMinitsChange();
    void EditDaysChange();
    void EditCsvFileChange();
    void ButtonSaveClick();
    void ButtonOKClick();
    void Button1Click();

    // Runs the file chooser in a folder with a preset name; the chosen path, empty when cancelled.
    // Tests replace it; by default it runs SaveDialog1.
    std::function<QString(const QString& folder, const QString& preset)> chooseFile;

    QGroupBox* RadioSave() const { return m_radioSave; }
    QRadioButton* RadioSaveItem(int index) const;
    int RadioSaveIndex() const;
    QGroupBox* GroupBox2() const { return m_groupBox2; }
    QGroupBox* GroupBox3() const { return m_groupBox3; }
    QCheckBox* CheckDisplay() const { return m_checkDisplay; }
    QCheckBox* CheckAlarm() const { return m_checkAlarm; }
    QLineEdit* EditMinits() const { return m_editMinits; }
    QLineEdit* EditCsvFile() const { return m_editCsvFile; }
    QPushButton* ButtonSave() const { return m_buttonSave; }
    QLineEdit* EditDays() const { return m_editDays; }
    QPushButton* ButtonOK() const { return m_buttonOK; }
    QPushButton* Button1() const { return m_button1; }
    QFileDialog* SaveDialog1() const { return m_saveDialog1; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void buildControls();
    void FormCreate();
    void showGroupOf(int saveType);

    AppContext& m_ctx;
    OpenFlagHold m_flag;
    int m_discardSink = 0;
    std::unique_ptr<TTVGuide> m_settings;
    bool m_closed = false;

    QGroupBox* m_radioSave = nullptr;
    QButtonGroup* m_radioButtons = nullptr;
    QGroupBox* m_groupBox2 = nullptr;
    QGroupBox* m_groupBox3 = nullptr;
    QCheckBox* m_checkDisplay = nullptr;
    QCheckBox* m_checkAlarm = nullptr;
    QLineEdit* m_editMinits = nullptr;
    QLineEdit* m_editCsvFile = nullptr;
    QPushButton* m_buttonSave = nullptr;
    QLineEdit* m_editDays = nullptr;
    QPushButton* m_buttonOK = nullptr;
    QPushButton* m_button1 = nullptr;
    QFileDialog* m_saveDialog1 = nullptr;
};
