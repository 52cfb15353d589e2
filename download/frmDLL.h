// The download run window: a small progress window that fetches the listing
// pages of the selected areas, rebuilds their day files and closes itself.
#pragma once

#include "download/DownloadRun.h"
#include "settings/UnitTVG.h"
#include "ui/WindowKit.h"

#include <QElapsedTimer>
#include <QWidget>
#include <memory>
#include <optional>

struct AppContext;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;
class THttpCli;

class TFormDLL : public QWidget, private DownloadView {
    Q_OBJECT
public:
    explicit TFormDLL(AppContext& ctx, QWidget* parent = nullptr);
    ~TFormDLL() override;

    const DaySpan& daySpan() const { return m_span; }
    bool started() const { return m_started; }
    DownloadRun& run() { return *m_run; }
    QString statusText() const;
    QString statusHint() const;
    QString labelText() const;
    int progress() const;
    QLabel* LabelWord() const { return m_labelWord; }
    QProgressBar* ProgressBar() const { return m_progressBar; }
    QPushButton* Button1() const { return m_button1; }
    QStatusBar* StatusBar1() const { return m_statusBar1; }
    THttpCli& HttpCli1() const { return *m_httpCli1; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormPaint();
    void Button1Click();
    void runAll();
    void reportOutcome(bool failed, const QString& error);
    void noteCancel(const QString& reason);

    void showProgress(int percent) override;
    void applyProgress();
    void showLabel(const QString& text) override;
    void showStatus(const QString& text) override;
    void showStatusHint(const QString& text) override;
    void showCaption(const QString& text) override;

    AppContext& m_ctx;
    TTVGuide m_settings;
    DaySpan m_span;
    QLabel* m_labelWord = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QPushButton* m_button1 = nullptr;
    QStatusBar* m_statusBar1 = nullptr;
    QLabel* m_statusText = nullptr;
    std::unique_ptr<THttpCli> m_httpCli1;
    std::unique_ptr<DownloadRun> m_run;
    bool m_started = false;
    std::optional<OpenFlagHold> m_openFlag;
    bool m_running = false;
    bool m_deleteWhenDone = false;
    QString m_cancelReason; // what cancelled the running run, for the unattended summary
    int m_errorSink = 0;
    // The bar repaints at once on every change, so a fast run hands it at most
    // one value a frame; the newest is kept and shown when the frame is due.
    int m_progress = 0;
    QTimer* m_progressTimer = nullptr;
    QElapsedTimer m_progressShown;
};
