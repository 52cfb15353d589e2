// The periodic programme scan window: a small progress window that runs the
// scan at its first paint, saves every programme found and closes itself.
#pragma once

#include "export/QorOutlookAppointment.h"
#include "search/PeriodicScan.h"
#include "settings/UnitTVG.h"
#include "ui/WindowKit.h"

#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <memory>

struct AppContext;
class QLabel;
class QProgressBar;
class QPushButton;

class TFormApp : public QWidget, private ScanView, private ProgrammeSaver {
    Q_OBJECT
public:
    explicit TFormApp(AppContext& ctx, QWidget* parent = nullptr);
    ~TFormApp() override;

    // The retry box of a failed save; tests hand in their own answer.
    using RetryAsker = std::function<bool(QWidget* parent, const QString& message)>;
    void setRetryAsker(RetryAsker asker) { m_askRetry = std::move(asker); }

    // How the scan went: programmes found, saved, failed, or why it ended early.
    const ScanOutcome& outcome() const { return m_scan->outcome(); }
    bool started() const { return m_started; }
    bool finished() const { return m_finished; }
    bool interactive() const { return m_interactive; }
    const TTVGuide& settings() const { return m_settings; }
    const ScanDays& days() const { return m_scan->days(); }

    QLabel* LabelWord() const { return m_labelWord; }
    QProgressBar* ProgressBar1() const { return m_progressBar1; }
    QPushButton* ButtonCancel() const { return m_buttonCancel; }
    TQorOutlookAppointment& QorOutlookA() const { return *m_qorOutlookA; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormPaint();
    void ButtonCancelClick();
    void runScan();
    // The unattended modes' summary line and exit status.
    void reportOutcome(const ScanOutcome& result);
    void releaseErrorSink();

    void showProgress(int percent) override;
    void showLabel(const QString& text) override;
    void pump() override;
    void save(const TPlumorale& programme) override;
    bool retry(const QString& message) override;
    bool lastSaveDiscarded() const override;

    AppContext& m_ctx;
    QLabel* m_labelWord = nullptr;
    QProgressBar* m_progressBar1 = nullptr;
    QPushButton* m_buttonCancel = nullptr;
    // The appointment component with the scan's presets.
    std::unique_ptr<TQorOutlookAppointment> m_qorOutlookA;
    bool m_interactive = false;
    TTVGuide m_settings;
    OpenFlagHold m_openFlag;
    std::unique_ptr<PeriodicScan> m_scan;
    RetryAsker m_askRetry;
    bool m_lastDiscarded = false;
    int m_errorSink = 0;
    bool m_started = false;
    bool m_running = false;
    bool m_finished = false;
    bool m_deleteWhenDone = false;
    QElapsedTimer m_pumpClock;
};
