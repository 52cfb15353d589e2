// The listing-data settings dialog: where listing data is kept and how it is
// fetched, the weekly automatic download, and the deletion of stored data
// between two dates.
#pragma once

#include "download/DataSettings.h"
#include "ui/WindowKit.h"

#include <QDialog>
#include <QList>
#include <functional>
#include <memory>

struct AppContext;
class TTVGuide;
class TqFormSet;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStatusBar;

class TFormDataGet : public QDialog, private datasettings::DeletionView {
    Q_OBJECT
public:
    explicit TFormDataGet(AppContext& ctx, QWidget* parent = nullptr);
    ~TFormDataGet() override;

    TTVGuide& settings() { return *m_settings; }
    // What the folder chooser returns; an empty text when the user cancels. Tests replace it.
    void setFolderChooser(std::function<QString()> chooser) { m_chooseFolder = std::move(chooser); }
    // What the XMLTV file chooser returns for the folder it opens in; empty when cancelled.
    void setXmltvFileChooser(std::function<QString(const QString&)> chooser) {
        m_chooseXmltvFile = std::move(chooser);
    }
    bool deleting() const { return m_deleting; }
    QString statusText() const;

    // Handlers, public so that tests can run them as the events do.
    void ButtonPathClick();
    void ButtonDelClick();
    void ButtonXmltvClick();
    void ButtonOKClick();
    void Button2Click();

    QLineEdit* EditDataPath() const { return m_editDataPath; }
    QCheckBox* CheckNoDLL() const { return m_checkNoDLL; }
    QListWidget* ListArea() const { return m_listArea; }
    QLineEdit* EditURL() const { return m_editURL; }
    QLineEdit* EditProxy() const { return m_editProxy; }
    QLineEdit* EditPort() const { return m_editPort; }
    QLineEdit* EditTimeOut() const { return m_editTimeOut; }
    QLineEdit* EditWeeks() const { return m_editWeeks; }
    QCheckBox* CheckSkip() const { return m_checkSkip; }
    QCheckBox* CheckAutoDLL() const { return m_checkAutoDLL; }
    QComboBox* ComboWeek() const { return m_comboWeek; }
    QLineEdit* MaskEditTime() const { return m_maskEditTime; }
    QDateEdit* DateTimeStart() const { return m_dateTimeStart; }
    QDateEdit* DateTimeEnd() const { return m_dateTimeEnd; }
    QComboBox* ComboSource() const { return m_comboSource; }
    QLineEdit* EditXmltv() const { return m_editXmltv; }
    QPushButton* ButtonXmltv() const { return m_buttonXmltv; }
    QComboBox* ComboXmltvArea() const { return m_comboXmltvArea; }
    QPushButton* ButtonDel() const { return m_buttonDel; }
    QPushButton* ButtonOK() const { return m_buttonOK; }
    QPushButton* Button2() const { return m_button2; }
    QProgressBar* ProgressBar() const { return m_progressBar; }

protected:
    void reject() override;

private:
    void buildControls();
    void FormCreate();
    void finishClosing();
    void copyAutoToLive();

    void EditDataPathChange();
    void EditURLChange();
    void ListAreaClick();
    void CheckNoDLLClick();
    void CheckAutoDLLClick();
    void ComboWeekChange(int index);
    void MaskEditTimeChange();
    void ComboSourceChange(int index);

    void showStatus(const QString& text) override;
    void showProgress(int percent) override;
    void pump() override;
    bool cancelled() const override { return m_cancel; }
    void finished() override;

    AppContext& m_ctx;
    OpenFlagHold m_flag;
    std::unique_ptr<TTVGuide> m_settings;
    // The live values as the dialog found them, put back when it closes without saving.
    int m_liveDaysBefore = 0;
    double m_liveTimeBefore = 0;
    bool m_cancel = false;
    bool m_deleting = false;
    bool m_closed = false;
    bool m_saved = false;
    std::function<QString()> m_chooseFolder;
    std::function<QString(const QString&)> m_chooseXmltvFile;
    TqFormSet* m_qFormSet1 = nullptr;

    QLineEdit* m_editDataPath = nullptr;
    QPushButton* m_buttonPath = nullptr;
    QCheckBox* m_checkNoDLL = nullptr;
    QListWidget* m_listArea = nullptr;
    QLineEdit* m_editURL = nullptr;
    QLineEdit* m_editProxy = nullptr;
    QLineEdit* m_editPort = nullptr;
    QLineEdit* m_editTimeOut = nullptr;
    QLineEdit* m_editWeeks = nullptr;
    QCheckBox* m_checkSkip = nullptr;
    QCheckBox* m_checkAutoDLL = nullptr;
    QComboBox* m_comboWeek = nullptr;
    QLineEdit* m_maskEditTime = nullptr;
    QComboBox* m_comboSource = nullptr;
    QLineEdit* m_editXmltv = nullptr;
    QPushButton* m_buttonXmltv = nullptr;
    QComboBox* m_comboXmltvArea = nullptr;
    QList<QWidget*> m_xmltvControls; // enabled only when XMLTV is the source
    QDateEdit* m_dateTimeStart = nullptr;
    QDateEdit* m_dateTimeEnd = nullptr;
    QPushButton* m_buttonDel = nullptr;
    QPushButton* m_buttonOK = nullptr;
    QPushButton* m_button2 = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QStatusBar* m_statusBar1 = nullptr;
    QLabel* m_statusText = nullptr;
};
