// Opens and closes windows carrying a TqFormSet on a real display, as a user
// reopens them, and prints where each round left them. Run by the placement
// test under Xvfb with a window manager; not a test by itself.
//
//   placement_probe REGISTRY main|early|dialog|fixed normal|maximised ROUNDS
//
// "early" is the main window calling RestorePlacement itself before it is
// shown; "fixed" is a dialog of a fixed size, which restores only its place.
//
// Round 0 opens the window without stored values, puts it where the user
// would (a place and size of its own, or maximised) and closes it; every later
// round opens a new window, lets the window manager frame it and closes it.
// Each round prints "round frameX frameY frameW frameH state storedTop
// storedLeft storedWidth storedHeight storedState".
#include "platform/Registry.h"
#include "settings/qFormSet.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <memory>

namespace {

const QString kKey = QStringLiteral("\\Software\\Korvane\\Plumora");

void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Until the window manager has framed the window and nothing moves for a while.
bool settle(QWidget& w) {
    QElapsedTimer t;
    t.start();
    QRect last;
    qint64 stableSince = 0;
    while (t.elapsed() < 15000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        const QRect now = w.frameGeometry();
        const bool framed = w.isVisible() && now != w.geometry();
        if (now != last || !framed) {
            last = now;
            stableSince = t.elapsed();
        } else if (t.elapsed() - stableSince > 300) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<QWidget> makeWindow(bool dialog, bool fixed, RegistryStore& store) {
    std::unique_ptr<QWidget> w;
    QString suffix;
    if (dialog) {
        auto d = std::make_unique<QDialog>();
        d->setWindowTitle(QStringLiteral("番組データ設定"));
        d->resize(360, 240);
        if (fixed) d->setFixedSize(360, 240);
        w = std::move(d);
        suffix = QStringLiteral("GD");
    } else {
        auto m = std::make_unique<QMainWindow>();
        m->setWindowTitle(QStringLiteral("Plumora"));
        m->menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
        m->setCentralWidget(new QWidget);
        m->statusBar()->showMessage(QStringLiteral("準備完了"));
        m->resize(640, 480);
        w = std::move(m);
        suffix = QStringLiteral("1");
    }
    auto* set = new TqFormSet(w.get(), store);
    set->setFormName(QStringLiteral("Plumora"));
    set->setTopName(QStringLiteral("Top") + suffix);
    set->setLeftName(QStringLiteral("Left") + suffix);
    set->setWidthName(QStringLiteral("Width") + suffix);
    set->setHeightName(QStringLiteral("Height") + suffix);
    set->setWindowStateName(QStringLiteral("WindowState") + suffix);
    set->setEnabled(true);
    return w;
}

void report(int round, const QRect& f, bool max, RegistryStore& store, bool dialog) {
    const QString s = dialog ? QStringLiteral("GD") : QStringLiteral("1");
    qint32 v[5] = {-1, -1, -1, -1, -1};
    if (auto key = store.openForReading(kKey)) {
        const QString names[5] = {QStringLiteral("Top"), QStringLiteral("Left"), QStringLiteral("Width"),
                                  QStringLiteral("Height"), QStringLiteral("WindowState")};
        for (int i = 0; i < 5; ++i) {
            quint32 d = 0;
            if (key->readDword(names[i] + s, d) == RegistryKey::Read::Ok) v[i] = static_cast<qint32>(d);
        }
    }
    std::printf("%d %d %d %d %d %d %d %d %d %d %d\n", round, f.x(), f.y(), f.width(), f.height(), max ? 2 : 0,
                v[0], v[1], v[2], v[3], v[4]);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 5) return 2;
    RegistryStore store(QString::fromLocal8Bit(argv[1]));
    const bool fixed = qstrcmp(argv[2], "fixed") == 0;
    const bool early = qstrcmp(argv[2], "early") == 0;
    const bool dialog = fixed || qstrcmp(argv[2], "dialog") == 0;
    const bool maximised = qstrcmp(argv[3], "maximised") == 0;
    const int rounds = std::atoi(argv[4]);
    for (int round = 0; round <= rounds; ++round) {
        std::unique_ptr<QWidget> w = makeWindow(dialog, fixed, store);
        if (early)
            w->findChild<TqFormSet*>()->RestorePlacement();
        else
            w->show();
        if (!settle(*w)) {
            std::fprintf(stderr, "the window was never framed by a window manager\n");
            return 3;
        }
        if (round == 0) {
            if (maximised) {
                w->showMaximized();
            } else {
                w->move(173, 141);
                if (!dialog) w->resize(700, 500);
            }
            pump(100);
            settle(*w);
        }
        const QRect frame = w->windowHandle()->frameGeometry();
        const bool max = w->isMaximized();
        w->close();
        pump(50);
        report(round, frame, max, store, dialog);
    }
    return 0;
}
