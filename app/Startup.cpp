#include "app/Startup.h"

#include "app/PlumoraApplication.h"
#include "download/frmDLL.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/ErrorSink.h"
#include "platform/PowerNotices.h"
#include "platform/Registry.h"
#include "platform/Tones.h"
#include "platform/VdirCalendar.h"
#include "search/frmApoin.h"
#include "settings/AppContext.h"
#include "settings/UnitTVG.h"
#include "view/FontAliases.h"
#include "view/frmMain.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <memory>

namespace {

// Ends the event loop once the top window has closed. Other windows may stay
// hidden, so "the last window closed" is not the sign.
class TopWindowWatch final : public QObject {
public:
    explicit TopWindowWatch(QWidget* top) : QObject(top), m_top(top) { top->installEventFilter(this); }

    // A window that closed while it was being shown (before the loop ran) ends the loop too.
    void checkSoon() {
        QTimer::singleShot(0, this, [this] {
            if (!m_top || !m_top->isVisible()) QCoreApplication::quit();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_top) return false;
        // The close handler may refuse, or process events before the window hides:
        // look again once it is hidden.
        if (event->type() == QEvent::Close) {
            m_closing = true;
            checkSoon();
        } else if (event->type() == QEvent::Hide && m_closing) {
            checkSoon();
        }
        return false;
    }

private:
    QPointer<QWidget> m_top;
    bool m_closing = false;
};

std::unique_ptr<QWidget> createTopWindow(RunMode mode, AppContext& ctx) {
    switch (mode) {
    case RunMode::Download:
        return std::make_unique<TFormDLL>(ctx);
    case RunMode::Scan:
        return std::make_unique<TFormApp>(ctx);
    case RunMode::Main: {
        auto main = std::make_unique<TFormTVS>(ctx);
        ctx.mainWindow = main.get();
        return main;
    }
    }
    return nullptr;
}

} // namespace

RunMode runModeOf(const QString& firstArgument) {
    const QString a = firstArgument.trimmed().toUpper();
    if (a == QLatin1String("/D")) return RunMode::Download;
    if (a == QLatin1String("/A")) return RunMode::Scan;
    return RunMode::Main;
}

int runPlumora(int& argc, char** argv) {
    installFontAliases();
    ErrorSinks errors;
    PlumoraApplication app(argc, argv, errors);
    app.setQuitOnLastWindowClosed(false);

    // The framework has taken its own options out, so this is the program's first argument.
    const QStringList args = QCoreApplication::arguments();
    const QString first = args.size() > 1 ? args[1].trimmed() : QString();

    RegistryStore registry(appPaths::registryFile());
    SystemClock clock;
    QtTones tones;
    LogindPowerNotices power;
    AppContext ctx{registry, clock, errors, first, appPaths::dataDir(), appPaths::periodicListFile()};
    ctx.tones = &tones;
    ctx.power = &power;
    VdirCalendar calendar(
        VdirCalendar::configuredFolder(registry, TTVGuide::settingsKey(), appPaths::calendarDir()));
    ctx.automation = &calendar;

    std::unique_ptr<QWidget> top;
    try {
        top = createTopWindow(runModeOf(first), ctx);
        auto* watch = new TopWindowWatch(top.get());
        top->show();
        watch->checkSoon();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Plumora: %s\n", e.what());
        return 1;
    }
    const QPointer<QWidget> alive(top.get());
    app.exec();
    ctx.mainWindow = nullptr;
    // A top window that deleted itself on closing is gone already.
    if (!alive) (void)top.release();
    top.reset();
    return 0;
}
