// The program entry: the application's name first, then the single-instance
// lock, which is held until the top window has closed.
#include "app/Startup.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("Plumora"));
    return startPlumora(argc, argv);
}
