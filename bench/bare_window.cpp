// The baseline of the start-up benchmark: the least a Qt 6 program does to put a
// window like the main window on screen (a main window of the same size holding a
// table of the listing grid's size, on the same platform). Started as the program
// is, it prints the wall clock at its first paint, in nanoseconds since the epoch
// ("first-paint N"), and ends.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTableWidget>
#include <chrono>
#include <cstdio>

namespace {

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && !m_done) {
            m_done = true;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
            std::printf("first-paint %lld\n", static_cast<long long>(ns));
            std::fflush(stdout);
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return QObject::eventFilter(o, e);
    }

private:
    bool m_done = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Plumora"));
    // The listing grid: six columns and the default row count, every cell filled.
    auto* table = new QTableWidget(30, 6, &window);
    for (int r = 0; r < 30; ++r)
        for (int c = 0; c < 6; ++c)
            table->setItem(r, c, new QTableWidgetItem(QStringLiteral("番組 %1").arg(r * 6 + c)));
    window.setCentralWidget(table);
    window.resize(502, 399);
    FirstPaint probe;
    table->viewport()->installEventFilter(&probe);
    window.show();
    return app.exec();
}
