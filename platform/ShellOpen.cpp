/*
 * Opens addresses and local files by one route, shellOpen, which turns down an invalid URL before
 * the desktop is asked.
 */
#include "platform/ShellOpen.h"

#include <QDesktopServices>

bool shellOpen(const QUrl& url) {
    return url.isValid() && QDesktopServices::openUrl(url);
}

bool shellOpenFile(const QString& path) {
    return shellOpen(QUrl::fromLocalFile(path));
}

QString noShellHandlerMessage(const QString& what, const QUrl& url) {
    const QString target = url.isLocalFile() ? url.toLocalFile() : url.toDisplayString();
    return QStringLiteral("%1を開くプログラムがありません（%2）").arg(what, target);
}
