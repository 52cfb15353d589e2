// The shell's "open": hands a file or an address to the desktop's handler for
// it (the browser for pages), shown normally, without waiting. Never a shell
// command line, so nothing in the path or address is run.
#pragma once

#include <QString>
#include <QUrl>

// False when the desktop has no handler or refused it; a missing file is the
// handler's to report.
bool shellOpen(const QUrl& url);
bool shellOpenFile(const QString& path);
