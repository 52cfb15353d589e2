// Where the program keeps its files on Linux (XDG folders).
#pragma once

#include <QString>

namespace appPaths {
QString configDir();        // $XDG_CONFIG_HOME/plumora/ (default ~/.config/plumora/)
QString registryFile();     // configDir() + "registry.reg"
QString dataDir();          // $XDG_DATA_HOME/plumora/ (default ~/.local/share/plumora/), final separator
QString periodicListFile(); // dataDir() + "plumora.ini"
QString calendarDir();      // dataDir() + "calendar/"
QString runtimeDir();       // $XDG_RUNTIME_DIR/, or the temporary folder without it; final separator
QString tempDir();          // QDir::tempPath() with a final separator
} // namespace appPaths
