#include "download/frmDLL.h"

#include "platform/AppContext.h"
#include "platform/Clock.h"
#include "platform/ErrorSink.h"
#include "platform/EventPump.h"
#include "platform/HttpCli.h"
#include "platform/PowerNotices.h"
#include "platform/RunOutcome.h"
#include "platform/Tones.h"
#include "ui/MainLink.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <exception>

TFormDLL::TFormDLL(AppContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_ctx(ctx), m_settings(ctx) {
    setWindowTitle(QStringLiteral("TVガイドをダウンロード中"));
    setFixedSize(340, 102);

    m_labelWord = new QLabel(this);
    m_labelWord->setGeometry(8, 8, 324, 16);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setAccessibleName(QStringLiteral("ダウンロードの進み具合"));
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    m_progressTimer = new QTimer(this);
    m_progressTimer->setSingleShot(true);
    connect(m_progressTimer, &QTimer::timeout, this, &TFormDLL::applyProgress);
    m_progressBar->setGeometry(8, 28, 324, 16);
    m_button1 = new QPushButton(QStringLiteral("キャンセル"), this);
    m_button1->setGeometry(132, 52, 76, 24);
    connect(m_button1, &QPushButton::clicked, this, &TFormDLL::Button1Click);
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &TFormDLL::Button1Click);
    m_statusBar1 = new QStatusBar(this);
    m_statusBar1->setSizeGripEnabled(false);
    m_statusBar1->setGeometry(0, 102 - 20, 340, 20);
    m_statusText = new QLabel(m_statusBar1);
    m_statusBar1->addWidget(m_statusText, 1);

    m_settings.LoadSettings();
    m_span = downloadDaySpan(ctx.clock.now(), m_settings.DLLWeeks);

    m_httpCli1 = std::make_unique<THttpCli>();
    m_run = std::make_unique<DownloadRun>(DownloadSettings::fromGuide(m_settings), m_span, ctx.clock,
                                          static_cast<DownloadView&>(*this), *m_httpCli1);

    m_openFlag.emplace(ctx.interactive() ? ctx.mainWindow : nullptr, OpenFlag::Download);
    m_errorSink = ctx.errors.push([this](const QString& message) { showStatus(message); });
    if (ctx.power)
        connect(ctx.power, &PowerNotices::suspendRequested, this, [this] {
            noteCancel(QStringLiteral("the system is about to suspend"));
            m_run->Cancel();
        });
}

TFormDLL::~TFormDLL() {
    m_ctx.errors.remove(m_errorSink);
}

QString TFormDLL::statusText() const {
    return m_statusText->text();
}
QString TFormDLL::statusHint() const {
    return m_statusBar1->toolTip();
}
QString TFormDLL::labelText() const {
    return m_labelWord->text();
}
int TFormDLL::progress() const {
    return m_progress;
}

void TFormDLL::showProgress(int percent) {
    m_progress = percent;
    constexpr int kFrameMs = 16;
    // The first and the last value, and any after a quiet frame, show at once.
    if (!m_progressShown.isValid() || m_progressShown.elapsed() >= kFrameMs || percent == 0 ||
        percent == m_progressBar->maximum()) {
        applyProgress();
    } else if (!m_progressTimer->isActive()) {
        m_progressTimer->start(kFrameMs - static_cast<int>(m_progressShown.elapsed()));
    }
}

void TFormDLL::applyProgress() {
    m_progressTimer->stop();
    m_progressBar->setValue(m_progress);
    m_progressShown.start();
}
void TFormDLL::showLabel(const QString& text) {
    m_labelWord->setText(text);
}
void TFormDLL::showStatus(const QString& text) {
    m_statusText->setText(text);
}
void TFormDLL::showStatusHint(const QString& text) {
    m_statusBar1->setToolTip(text);
    m_statusText->setToolTip(text);
}
void TFormDLL::showCaption(const QString& text) {
    setWindowTitle(text);
}

void TFormDLL::showEvent(QShowEvent* event) {
    centreOnScreen(*this);
    QWidget::showEvent(event);
}

void TFormDLL::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    FormPaint();
}

void TFormDLL::FormPaint() {
    if (m_started) return;
    m_started = true;
    // Out of the paint handler: the run processes events for minutes.
    QTimer::singleShot(0, this, &TFormDLL::runAll);
}

void TFormDLL::runAll() {
    bool failed = false;
    QString message;
    m_running = true;
    try {
        m_run->Run();
    } catch (const std::exception& e) {
        failed = true;
        message = QString::fromUtf8(e.what());
        // The unattended modes say it in their summary line.
        if (!m_ctx.outcome) qWarning("plumora: download run ended: %s", e.what());
    }
    m_running = false;
    reportOutcome(failed, message);
    MainLink* main = m_ctx.interactive() ? m_ctx.mainWindow : nullptr;
    const bool tellMain = m_run->dayFilesChanged() && main && main->widget();
    if (!failed && m_ctx.interactive() && m_ctx.tones) m_ctx.tones->playCompletion();
    close();
    // As an error that no handler caught: it reaches the window after the
    // run has closed it, so the status line keeps the error's text.
    if (failed) m_ctx.errors.report(message);
    // Closing an already hidden window does not close it again, so the
    // deletion held back during the run is made here.
    if (m_deleteWhenDone) deleteLater();
    // The main window reads its listing anew once this window is gone (reading
    // processes events, which may delete this window).
    if (tellMain) QTimer::singleShot(0, main->widget(), [main] { main->dayFilesRebuilt(); });
}

void TFormDLL::reportOutcome(bool failed, const QString& error) {
    RunOutcome* outcome = m_ctx.outcome;
    if (!outcome) return;
    const DownloadTally& t = m_run->tally();
    outcome->counts = QStringLiteral("%1 pages fetched, %2 failed, %3 skipped, %4 day files written")
                          .arg(t.fetched)
                          .arg(t.failed)
                          .arg(t.skipped)
                          .arg(t.dayFiles);
    outcome->failures = t.failed;
    if (failed)
        outcome->endEarly(RunOutcome::Ending::Error, error);
    else if (m_run->timedOut())
        outcome->endEarly(RunOutcome::Ending::TimeLimit,
                          QStringLiteral("%1 s on %2").arg(m_settings.TimeOut).arg(m_run->timedOutAddress()));
    else if (m_run->cancelled())
        outcome->endEarly(RunOutcome::Ending::Cancelled,
                          m_cancelReason.isEmpty() ? QStringLiteral("cancelled") : m_cancelReason);
}

void TFormDLL::noteCancel(const QString& reason) {
    if (m_running && m_cancelReason.isEmpty()) m_cancelReason = reason;
}

void TFormDLL::Button1Click() {
    noteCancel(QStringLiteral("the cancel button"));
    m_run->CancelAndAbort();
    close();
}

void TFormDLL::closeEvent(QCloseEvent* event) {
    // Closing from the close box ends a pending request as the button does,
    // so that the window never waits out a slow page after being closed.
    noteCancel(QStringLiteral("the window was closed"));
    m_run->CancelAndAbort();
    showStatus(QStringLiteral("中断処理中..."));
    // A window closed while its run is still on the stack must outlive the run:
    // a deletion asked for by closing waits for the run's own close.
    if (m_running && testAttribute(Qt::WA_DeleteOnClose)) {
        setAttribute(Qt::WA_DeleteOnClose, false);
        m_deleteWhenDone = true;
    }
    processPendingEvents();
    if (m_openFlag) m_openFlag->release();
    event->accept();
}
