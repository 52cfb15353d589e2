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

// What the user is told when shellOpen found no handler: what was to be opened
// ("番組表", "ホームページ") and the file or address, as the calendar says it.
QString noShellHandlerMessage(const QString& what, const QUrl& url);
