// The program's optional parts that start-up does not need (the network
// transports, ...) live in modules of their own, loaded at their first use so
// that the libraries behind them are not mapped at every start. A module is
// looked for only in folders derived from the program's own location, never
// from the environment, the settings or any data.
#pragma once

#include <QString>
#include <QStringList>

namespace modules {

// The entry point `entry` of the module file `file` (e.g. "plumora_net.so"),
// loaded once and kept for the rest of the run. The module must also export
// `int plumora_module_version()` returning `version`. nullptr with the reason
// in *error (naming the module and the loader's message) when it cannot be had.
void* entryPoint(const char* file, const char* entry, int version, QString* error);

// The folders looked in, first match wins.
QStringList searchFolders();

// Tests only: look in this one folder instead (empty: back to the usual ones);
// modules already loaded stay loaded unless forgotten.
void setFolderForTests(const QString& folder);
void forgetForTests();

} // namespace modules
