// The program entry: the application's name first, then the single-instance
// lock, which is held until the top window has closed.
#include "app/Startup.h"
#include "platform/QfuncLib.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("Plumora"));
    // Another instance runs (or the lock cannot be made): end without a word.
    if (!OpenSingleInstance(QStringLiteral("Plumora"))) return 0;
    const int status = runPlumora(argc, argv);
    CloseSingleInstance();
    return status;
}
