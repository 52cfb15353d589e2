#include "app/Startup.h"

#include "app/CommandLine.h"
#include "app/Headless.h"
#include "app/PlumoraApplication.h"
#include "app/RunSummary.h"
#include "app/SideTask.h"
#include "app/StopSignals.h"
#include "download/XmltvExport.h"
#include "download/frmDLL.h"
#include "export/frmAppointment.h"
#include "platform/AppContext.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/ErrorSink.h"
#include "platform/LazyCalendar.h"
#include "platform/PowerNotices.h"
#include "platform/QfuncLib.h"
#include "platform/Registry.h"
#include "platform/RunOutcome.h"
#include "platform/SessionBus.h"
#include "platform/Tones.h"
#include "search/frmApoin.h"
#include "settings/UnitTVG.h"
#include "view/FontAliases.h"
#include "view/WindowAccessibility.h"
#include "view/frmMain.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImageReader>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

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
    case RunMode::Xmltv:
        break;
    case RunMode::Main: {
        auto main = std::make_unique<TFormTVS>(ctx);
        ctx.mainWindow = main.get();
        return main;
    }
    }
    return nullptr;
}

// "/XMLTV [file]": the listings of the download areas and span as one XMLTV document (default
// plumora.xml in the working folder); no window, the outcome told as the other modes tell theirs.
void runXmltvExport(AppContext& ctx, const QString& path, RunOutcome& outcome) {
    TTVGuide settings(ctx);
    settings.LoadSettings();
    const QString target = path.isEmpty() ? QStringLiteral("plumora.xml") : path;
    const XmltvExportChoice c = XmltvExportChoiceOf(settings, ctx.clock.now());
    // No event loop runs here: the export asks the signal flag itself between day files.
    if (StopSignals::received()) {
        outcome.endEarly(RunOutcome::Ending::Signal, StopSignals::signalName(StopSignals::received()));
        return;
    }
    const XmltvExportResult r = ExportXmltvFile(settings.DataPath, c.areas, c.first, c.last, target,
                                                [] { return StopSignals::received() != 0; });
    if (r.stopped) {
        outcome.endEarly(RunOutcome::Ending::Signal, StopSignals::signalName(StopSignals::received()));
        return;
    }
    if (!r.ok) {
        outcome.endEarly(RunOutcome::Ending::Error, r.error);
        return;
    }
    outcome.counts = QStringLiteral("%1 channels, %2 programmes from %3 day files written to %4")
                         .arg(r.channels)
                         .arg(r.programmes)
                         .arg(r.dayFiles)
                         .arg(target);
}

// Turns the window's paints off once its first has been delivered: the first starts the work of
// the unattended windows, from their paint handler, before any later event can run.
class FirstPaintOnly final : public QObject {
public:
    explicit FirstPaintOnly(QWidget* window) : QObject(window), m_window(window) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::Paint) {
            m_window->removeEventFilter(this);
            QWidget* w = m_window;
            QTimer::singleShot(0, w, [w] { w->setUpdatesEnabled(false); });
            deleteLater();
        }
        return false;
    }

private:
    QWidget* m_window;
};

// The unattended run's end once its summary line is out. Everything it owes is done by then:
// the day files and calendar items written, synced and in place, the settings written as their
// keys closed (with the windows), the line on stderr. What the return would still do (freeing
// memory, the application object's and the libraries' teardown) nobody waits for, so the process
// ends here with the run's status. Builds that check memory at the exit take the long way.
int endUnattendedRun(int status) {
#if !defined(__SANITIZE_ADDRESS__)
    std::fflush(nullptr);
    CloseSingleInstance();
    std::_Exit(status);
#else
    return status;
#endif
}

} // namespace

void paintFirstTimeOnly(QWidget& window) {
    new FirstPaintOnly(&window);
}

void putLastInEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return;
    const std::string kept(value);
    unsetenv(name);
    setenv(name, kept.c_str(), 1);
}

RunMode runModeOf(const QString& firstArgument) {
    const QString a = firstArgument.trimmed().toUpper();
    if (a == QLatin1String("/D")) return RunMode::Download;
    if (a == QLatin1String("/A")) return RunMode::Scan;
    if (a == QLatin1String("/XMLTV")) return RunMode::Xmltv;
    return RunMode::Main;
}

int runPlumora(int& argc, char** argv) {
    // The framework takes its own options out of the command line; the program's first
    // argument is the one after them.
    const QString first = headless::firstProgramArgument(argc, argv);
    const RunMode mode = runModeOf(first);
    const bool unattended = mode != RunMode::Main;
    if (unattended) {
        // A timer or a server has no display: the windows are made all the same, off the screen.
        headless::chooseOffscreenWithoutDisplay(argc, argv);
    } else if (!headless::platformNamed(argc, argv) && !headless::displayReachable()) {
        std::fprintf(stderr, "Plumora: no display to show the window on (DISPLAY, WAYLAND_DISPLAY)\n");
        return 1;
    }

    sessionbus::neverAutolaunch();
    StopSignals::install(); // as early as can be (startPlumora); here for callers that start here
    // An unattended run off the screen shows no text to anyone: it needs no font set-up. On a
    // display its windows are seen (the progress, the confirmation), so they get the fonts.
    const QByteArray qpa = qgetenv("QT_QPA_PLATFORM");
    const bool unseen = unattended && (qpa.startsWith("offscreen") || qpa.startsWith("minimal"));
    // The font configuration is read beside the application's set-up; the windows wait for it
    // (waitForFontConfig), and no wait outlives the run.
    std::optional<SideTask> fontConfig;
    const auto noWaitAfterwards = qScopeGuard([] { setFontConfigWait(nullptr); });
    if (!unseen) {
        installFontAliases();
        putLastInEnvironment("DESKTOP_STARTUP_ID");
        putLastInEnvironment("XDG_ACTIVATION_TOKEN");
        fontConfig.emplace(loadFontConfig);
        setFontConfigWait([&fontConfig] { fontConfig->join(); });
    } else {
        useEmptyFontConfig();
    }
    ErrorSinks errors;
    PlumoraApplication app(argc, argv, errors);
    // The first image the window reads (the menu bar's own icon) makes the toolkit load every
    // image format plugin; a thread does it meanwhile. The program's icon is read the same way.
    std::optional<SideTask> imagePlugins;
    if (!unattended)
        imagePlugins.emplace([] { QImageReader(QStringLiteral(":/icons/16/plumora.png")).format(); });
    // Every window, the unattended modes' too, reads as a window to assistive technology.
    installWindowAccessibility();
    app.setQuitOnLastWindowClosed(false);
    StopSignals stops;

    RegistryStore registry(appPaths::registryFile());
    // Nobody sees a window in these modes: a settings file read only in part is said once here.
    if (unattended)
        if (const QString problem = registry.readProblem(); !problem.isEmpty())
            std::fprintf(stderr, "Plumora: %s\n", problem.toUtf8().constData());
    SystemClock clock;
    AudioTones tones;
    LogindPowerNotices power;
    AppContext ctx{registry, clock, errors, first, appPaths::dataDir(), appPaths::periodicListFile()};
    ctx.tones = &tones;
    ctx.power = &power;
    LazyCalendar calendar(
        LazyCalendar::configuredFolder(registry, TTVGuide::settingsKey(), appPaths::calendarDir()));
    ctx.automation = &calendar;
    // The confirmation before saving is Plumora's own window. Without a display no one can
    // be asked: "display" then saves nothing and the run says why.
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        calendar.setConfirm(
            [](AppointmentDraft& draft) { return confirmAppointment(draft, QApplication::activeWindow()); });

    RunOutcome outcome;
    int lastResort = 0;
    if (unattended) {
        ctx.outcome = &outcome;
        // What no window takes (before the top window exists, after it has gone) ends the run as an error.
        lastResort = errors.push([&outcome](const QString& message) {
            if (outcome.ending == RunOutcome::Ending::Finished)
                outcome.endEarly(RunOutcome::Ending::Error, message);
        });
    }
    // The signal that closed the top window while it worked; 0 when none did.
    int stoppedBy = 0;
    const auto finish = [&]() -> int {
        if (lastResort) errors.remove(lastResort);
        if (!unattended) return 0;
        // The window saw only its closing; an error it met on the way is what the line tells.
        if (stoppedBy && (outcome.ending == RunOutcome::Ending::Finished ||
                          outcome.ending == RunOutcome::Ending::Cancelled))
            outcome.endEarly(RunOutcome::Ending::Signal, StopSignals::signalName(stoppedBy));
        std::fprintf(stderr, "%s\n", summaryLine(mode, outcome).toUtf8().constData());
        calendar.release();
        return endUnattendedRun(exitStatusOf(outcome));
    };

    if (mode == RunMode::Xmltv) {
        const QStringList args = QCoreApplication::arguments();
        try {
            runXmltvExport(ctx, args.size() > 2 ? args[2] : QString(), outcome);
        } catch (const std::exception& e) {
            outcome.endEarly(RunOutcome::Ending::Error, QString::fromUtf8(e.what()));
        }
        return finish();
    }

    std::unique_ptr<QWidget> top;
    QPointer<QWidget> shownTop; // null until shown, and once the window has deleted itself
    bool shown = false;
    // A stop closes the top window as its close box would: the run stops at its next step and
    // cleans up as for a cancel, the main window saves what it saves on closing. A window that
    // has closed already has done its work, and the request changes nothing.
    QObject::connect(&stops, &StopSignals::stopRequested, &stops, [&](int sig) {
        if (shown && (!shownTop || !shownTop->isVisible())) return;
        stoppedBy = sig;
        if (shown) shownTop->close();
    });
    try {
        // The main window waits itself, once the controls that need no text are made.
        if (mode != RunMode::Main) waitForFontConfig();
        top = createTopWindow(mode, ctx);
        waitForFontConfig();
        if (unattended && (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")))
            paintFirstTimeOnly(*top);
        auto* watch = new TopWindowWatch(top.get());
        top->show();
        shownTop = top.get();
        shown = true;
        if (stoppedBy) top->close();
        watch->checkSoon();
    } catch (const std::exception& e) {
        if (!unattended) {
            std::fprintf(stderr, "Plumora: %s\n", e.what());
            return 1;
        }
        outcome.endEarly(RunOutcome::Ending::Error, QString::fromUtf8(e.what()));
        top.reset();
        return finish();
    }
    const QPointer<QWidget> alive(top.get());
    app.exec();
    ctx.mainWindow = nullptr;
    // A top window that deleted itself on closing is gone already.
    if (!alive) (void)top.release();
    top.reset();
    ctx.outcome = nullptr;
    return finish();
}

int startPlumora(int& argc, char** argv) {
    // --help, --version and an unknown option are answered at once, with no display and
    // whether or not another instance runs.
    if (const int status = cli::answer(headless::firstProgramArgument(argc, argv)); status >= 0)
        return status;
    const RunMode mode = runModeOf(headless::firstProgramArgument(argc, argv));
    // From the start: the one line at the end is all an unattended run says.
    if (mode != RunMode::Main) headless::silenceQtMessages();
    // From here a stop from the system is a cancel, in every mode (StopSignals.h).
    StopSignals::install();
    if (!OpenSingleInstance(QStringLiteral("Plumora"))) {
        // Failing to make the lock counts as a running instance.
        if (mode == RunMode::Main) return 0;
        std::fprintf(stderr, "%s\n", anotherInstanceLine(mode).toUtf8().constData());
        return exitStatus::kAnotherInstance;
    }
    const int status = runPlumora(argc, argv);
    CloseSingleInstance();
    return status;
}
