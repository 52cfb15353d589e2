// The about box: the program's icon, product name, version and rights holder
// from its version information, and a link to its home page.
#pragma once

#include "about/VersionInfo.h"
#include "settings/WindowKit.h"

#include <QDialog>
#include <QSize>
#include <QTimer>

struct AppContext;
class QLabel;
class QPushButton;

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    // Reads the version information of programFile (the running program when empty).
    explicit TAboutForm(AppContext& ctx, QWidget* parent = nullptr, const QString& programFile = QString());

    const TVersion& version() const { return m_version; }
    QLabel* ImageMain() const { return m_imageMain; }
    QLabel* LabelTitle() const { return m_labelTitle; }
    QLabel* LabelVersion() const { return m_labelVersion; }
    QLabel* LabelCopyLeft() const { return m_labelCopyLeft; }
    QLabel* Label2() const { return m_label2; }
    QLabel* Label3() const { return m_label3; }
    // Shown when the link could not be opened.
    QLabel* LabelOpenError() const { return m_labelOpenError; }
    QPushButton* BtnCancel() const { return m_btnCancel; }

    // Handlers, public so that tests can run them as the events do.
    void Label3Click();
    void BtnCancelClick();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void FormCreate(const QString& programFile);
    void centre();
    void watchFrame();

    AppContext& m_ctx;
    OpenFlagHold m_flag;
    TVersion m_version;
    QLabel* m_imageMain = nullptr;
    QLabel* m_labelTitle = nullptr;
    QLabel* m_labelVersion = nullptr;
    QLabel* m_labelCopyLeft = nullptr;
    QLabel* m_label2 = nullptr;
    QLabel* m_label3 = nullptr;
    QLabel* m_labelOpenError = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QTimer m_frameWatch;
    QSize m_centredSize;
    int m_frameChecks = 0;
};

// The program's icon in every size it is made in.
QIcon programIcon();
