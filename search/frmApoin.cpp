#include "search/frmApoin.h"

#include "export/SaveProgramme.h"
#include "platform/AppContext.h"
#include "platform/Clock.h"
#include "platform/ErrorSink.h"
#include "platform/EventPump.h"
#include "platform/RunOutcome.h"
#include "platform/Tones.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <exception>

TFormApp::TFormApp(AppContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_ctx(ctx), m_interactive(ctx.interactive()), m_settings(ctx),
      m_openFlag(m_interactive ? ctx.mainWindow : nullptr, OpenFlag::Scan), m_askRetry(&askRetry) {
    setWindowTitle(QStringLiteral("定期的な予定の検索"));
    setFixedSize(349, 81);

    m_labelWord = new QLabel(this);
    m_labelWord->setObjectName(QStringLiteral("LabelWord"));
    m_labelWord->setGeometry(8, 8, 333, 16);
    m_progressBar1 = new QProgressBar(this);
    m_progressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    m_progressBar1->setAccessibleName(QStringLiteral("検索の進み具合"));
    m_progressBar1->setRange(0, 100);
    m_progressBar1->setValue(0);
    m_progressBar1->setTextVisible(false);
    m_progressBar1->setGeometry(8, 28, 333, 16);
    m_buttonCancel = new QPushButton(QStringLiteral("キャンセル"), this);
    m_buttonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    m_buttonCancel->setGeometry(136, 50, 76, 24);
    connect(m_buttonCancel, &QPushButton::clicked, this, &TFormApp::ButtonCancelClick);
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &TFormApp::ButtonCancelClick);

    m_qorOutlookA = std::make_unique<TQorOutlookAppointment>(ctx);
    m_qorOutlookA->showNotice = noticeBox(ctx);
    applyAppointmentPreset(*m_qorOutlookA, AppointmentPreset::Scan);

    FormCreate();
}

TFormApp::~TFormApp() {
    releaseErrorSink();
}

void TFormApp::FormCreate() {
    // Errors no handler caught are shown in the label from now on.
    m_errorSink = m_ctx.errors.push([this](const QString& message) { m_labelWord->setText(message); });
    loadSettingsOrDefaults(m_settings);
    m_scan = std::make_unique<PeriodicScan>(
        ScanSettings::from(m_settings, m_ctx.clock.now(), m_interactive, m_ctx.periodicListPath),
        static_cast<ScanView&>(*this), static_cast<ProgrammeSaver&>(*this));
}

void TFormApp::releaseErrorSink() {
    if (!m_errorSink) return;
    m_ctx.errors.remove(m_errorSink);
    m_errorSink = 0;
}

void TFormApp::showEvent(QShowEvent* event) {
    centreOnScreen(*this);
    QWidget::showEvent(event);
}

void TFormApp::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    FormPaint();
}

void TFormApp::FormPaint() {
    if (m_started) return;
    m_started = true;
    // Out of the paint handler: the scan processes events for as long as it runs.
    QTimer::singleShot(0, this, &TFormApp::runScan);
}

void TFormApp::runScan() {
    m_running = true;
    const ScanOutcome& result = m_scan->run();
    processPendingEvents();
    m_running = false;
    m_finished = true;
    reportOutcome(result);
    if (m_interactive && m_ctx.tones) m_ctx.tones->playCompletion();
    if (result.end == ScanOutcome::End::Failed) m_labelWord->setText(result.error);
    close();
    // Once the scan has closed, errors go back to where they went before it opened
    // (the main window's status bar), where someone can see them.
    releaseErrorSink();
    if (result.end == ScanOutcome::End::Failed) m_ctx.errors.report(result.error);
    // A rule that could not be used found nothing: the one who started the scan is told which.
    if (m_interactive)
        for (const ScanOutcome::RuleProblem& r : result.ruleProblems)
            m_ctx.errors.report(
                QStringLiteral("定期的な番組「%1」の規則を使えません: %2").arg(r.condition, r.reason));
    // Closing an already hidden window does not close it again, so the deletion
    // held back while the scan ran is made here.
    if (m_deleteWhenDone) deleteLater();
}

void TFormApp::reportOutcome(const ScanOutcome& result) {
    RunOutcome* outcome = m_ctx.outcome;
    if (!outcome) return;
    outcome->counts = result.counts();
    // A periodic list that is there but cannot be used is a failure of the run; a missing one is named.
    outcome->failures = result.failures();
    outcome->why = result.note();
    if (result.end == ScanOutcome::End::Cancelled)
        outcome->endEarly(RunOutcome::Ending::Cancelled, QStringLiteral("the scan was cancelled"));
    else if (result.end == ScanOutcome::End::Failed)
        outcome->endEarly(RunOutcome::Ending::Error, result.error);
}

void TFormApp::ButtonCancelClick() {
    close();
}

void TFormApp::closeEvent(QCloseEvent* event) {
    m_scan->cancel();
    // A window closed while its scan is still on the stack must outlive the scan.
    if (m_running && testAttribute(Qt::WA_DeleteOnClose)) {
        setAttribute(Qt::WA_DeleteOnClose, false);
        m_deleteWhenDone = true;
    }
    m_openFlag.release();
    if (!m_running) releaseErrorSink();
    event->accept();
}

void TFormApp::showProgress(int percent) {
    m_progressBar1->setValue(percent);
}

void TFormApp::showLabel(const QString& text) {
    m_labelWord->setText(text);
}

void TFormApp::pump() {
    if (!pumpDue(m_pumpClock)) return;
    processPendingEvents();
    m_pumpClock.start();
}

void TFormApp::save(const TPlumorale& programme) {
    const int before = m_ctx.automation ? m_ctx.automation->discarded() : 0;
    m_lastDiscarded = false;
    SaveProgramme(*m_qorOutlookA, m_settings, programme);
    m_lastDiscarded = m_ctx.automation && m_ctx.automation->discarded() > before;
}

bool TFormApp::lastSaveDiscarded() const {
    return m_lastDiscarded;
}

bool TFormApp::retry(const QString& message) {
    return m_askRetry && m_askRetry(this, message);
}
