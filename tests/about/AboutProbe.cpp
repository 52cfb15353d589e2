// Shows a main window and the about box over it on a real display and prints
// where their frames came to rest. Run by the about box's window-manager test
// under Xvfb with openbox; not a test by itself.
//
//   about_probe REGISTRY
//
// Prints "mainX mainY mainW mainH boxX boxY boxW boxH" (frames) once the box
// has been framed and nothing has moved for a while; with PROBE_DEBUG set, every
// frame on the way to stderr.
#include "about/UAbout.h"
#include "platform/AppContext.h"
#include "platform/Clock.h"
#include "platform/ErrorSink.h"
#include "platform/Registry.h"
#include "tests/about/StandInMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <cstdio>

namespace {

// Until the window manager has framed the window and nothing moves for a while.
bool settle(QWidget& w) {
    QElapsedTimer t;
    t.start();
    QRect last;
    qint64 stableSince = 0;
    while (t.elapsed() < 15000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        const QRect now = w.windowHandle() ? w.windowHandle()->frameGeometry() : QRect();
        const bool framed = w.isVisible() && now != w.geometry();
        if (now != last || !framed) {
            if (now != last && qEnvironmentVariableIsSet("PROBE_DEBUG"))
                std::fprintf(stderr, "%lld %d,%d %dx%d inner %d,%d\n", t.elapsed(), now.x(), now.y(),
                             now.width(), now.height(), w.geometry().x(), w.geometry().y());
            last = now;
            stableSince = t.elapsed();
        } else if (t.elapsed() - stableSince > 1500) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) return 2;
    RegistryStore registry(QString::fromLocal8Bit(argv[1]));
    SystemClock clock;
    ErrorSinks errors;
    AppContext ctx{registry, clock, errors, QString(), QString(), QString()};
    StandInMain main(ctx);
    ctx.mainWindow = &main;
    main.window.setWindowTitle(QStringLiteral("Plumora"));
    main.window.resize(700, 500);
    main.window.move(160, 120);
    main.window.show();
    if (!settle(main.window)) {
        std::fprintf(stderr, "the main window was never framed by a window manager\n");
        return 3;
    }
    QPointer<TAboutForm> box = new TAboutForm(ctx, &main.window);
    box->show();
    if (!settle(*box)) {
        std::fprintf(stderr, "the about box was never framed by a window manager\n");
        return 3;
    }
    const QRect m = main.window.windowHandle()->frameGeometry(), b = box->windowHandle()->frameGeometry();
    std::printf("%d %d %d %d %d %d %d %d\n", m.x(), m.y(), m.width(), m.height(), b.x(), b.y(), b.width(),
                b.height());
    std::fflush(stdout);
    box->close();
    return 0;
}
