/*
 * Rejects invalid URLs and passes the rest to Qt's desktop services.
 */
#include "platform/ShellOpen.h"

#include <QDesktopServices>

bool shellOpen(const QUrl& url) {
    return url.isValid() && QDesktopServices::openUrl(url);
}

bool shellOpenFile(const QString& path) {
    return shellOpen(QUrl::fromLocalFile(path));
}
