// Start-up to the first painted listing, against a bare Qt window started the
// same way. Each measured start is a fresh process of this program in probe
// mode (PLUMORA_STARTUP_PROBE=main or bare) that ends at its first paint.
#include "data/Areas.h"
#include "platform/AppContext.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/ErrorSink.h"
#include "platform/Registry.h"
#include "settings/UnitTVG.h"
#include "view/FontAliases.h"
#include "view/frmMain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Quits the application at the first paint of the watched widget.
class FirstPaintQuit : public QObject {
public:
    // The event is passed on, so the widget still paints. The quit is queued and runs from the
    // event loop after the paint has returned; further paints before then just queue it again.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return QObject::eventFilter(o, e);
    }
};

int probeMain(int argc, char** argv) {
    installFontAliases();
    QApplication app(argc, argv);
    RegistryStore registry(appPaths::registryFile());
    SystemClock clock;
    ErrorSinks errors;
    AppContext ctx{registry, clock, errors, QString(), appPaths::dataDir(), appPaths::periodicListFile()};
    TFormTVS window(ctx);
    // The context is given its main window before the window is shown and the event loop starts.
    ctx.mainWindow = &window;
    // Queued, so the paint that emits the signal completes before the application quits.
    QObject::connect(&window, &TFormTVS::firstPaint, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    window.show();
    return app.exec();
}

// Takes the same steps as probeMain around a plain window, font aliases included, so that the
// difference between the two is the program's own work.
int probeBare(int argc, char** argv) {
    installFontAliases();
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Plumora"));
    window.setCentralWidget(new QLabel(QStringLiteral("番組表"), &window));
    window.resize(502, 399);
    FirstPaintQuit quit;
    // Qt delivers paint events to each widget separately, so the filter sits on the label, whose
    // painting means that the content is up.
    window.centralWidget()->installEventFilter(&quit);
    window.show();
    return app.exec();
}

// A profile with today's day file for Tokyo: 1,000 lines, or PLUMORA_STARTUP_LINES.
void prepareProfile(const QString& home) {
    // A value that is not a number reads as 0 and leaves the day files empty.
    const int lines = qEnvironmentVariableIsSet("PLUMORA_STARTUP_LINES")
                          ? qEnvironmentVariableIntValue("PLUMORA_STARTUP_LINES")
                          : 1000;
    // This has to match the XDG_DATA_HOME that runProbe sets, or the probe would not find the
    // files.
    const QString data = home + QStringLiteral("/.local/share/plumora/");
    SystemClock clock;
    // The listing day is taken two hours behind the clock: at 01:30 it is still yesterday. The day
    // after is written as well.
    const double day = dt::dateOf(clock.now() - 2.0 / 24.0);
    for (double d : {day, day + 1}) {
        std::string bytes;
        for (int i = 0; i < lines; ++i) {
            const double s = d + dt::encodeTime(1, 0) + (i / 10) * 14.0 / 1440.0;
            char line[200];
            std::snprintf(line, sizeof line, "STATION%02d,%s,%s,TITLE %04d,DETAIL %04d,%06d\r\n", i % 10,
                          dt::formatYmdHn(s).c_str(), dt::formatYmdHn(s + 14.0 / 1440.0).c_str(), i, i, i);
            bytes += line;
        }
        QDir().mkpath(areas::areaFolder(data, 12));
        QFile f(areas::dayFile(data, 12, d));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
}

// Returns the milliseconds from starting the probe to its exit, so the shut-down after the first
// paint is included. Home and the XDG folders all point into the temporary profile, which keeps
// the user's own settings out of it.
double runProbe(const QString& self, const QString& mode, const QString& home) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PLUMORA_STARTUP_PROBE"), mode);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(self, {});
    // A probe that never paints is given up after 60 seconds and counts as about 60,000 ms;
    // QProcess kills it on destruction.
    p.waitForFinished(60000);
    return t.nsecsElapsed() / 1e6;
}

void BM_StartupToFirstPaint(benchmark::State& state) {
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/plumora-startup-XXXXXX"));
    prepareProfile(home.path());
    const QString self = QString::fromLocal8Bit(qgetenv("PLUMORA_STARTUP_SELF"));
    double bare = 0, main = 0;
    runProbe(self, QStringLiteral("main"), home.path()); // warm the caches and write the settings once
    // The two kinds of start alternate, so a change in the machine's load falls on both.
    for (auto _ : state) {
        bare += runProbe(self, QStringLiteral("bare"), home.path());
        main += runProbe(self, QStringLiteral("main"), home.path());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["bare_ms"] = bare / n;
    state.counters["main_ms"] = main / n;
    state.counters["ratio"] = main / bare;
}
// The count is fixed because each iteration starts two processes: 20 measured starts after the one
// that warms up.
BENCHMARK(BM_StartupToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    // The mode is tested before anything else, so a probe does not carry the benchmark library's
    // set-up in its time.
    const QByteArray probe = qgetenv("PLUMORA_STARTUP_PROBE");
    if (probe == "main") return probeMain(argc, argv);
    if (probe == "bare") return probeBare(argc, argv);
    // The probes are this same program; find it before anything changes the working folder.
    char self[4096];
    // readlink does not terminate the text, so one byte is kept back for the zero. On failure it
    // returns -1 and the variable stays as it was.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        setenv("PLUMORA_STARTUP_SELF", self, 1);
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
