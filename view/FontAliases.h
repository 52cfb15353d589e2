// Maps the Windows font names the settings carry ("ＭＳ ゴシック", "ＭＳ Ｐゴシック" ...)
// to the installed Japanese Noto fonts, through a fontconfig alias file shipped
// with the program. Nothing is installed into the system.
#pragma once

#include <QString>
#include <thread>

// Call before the QApplication is created. Makes fontconfig read the system's
// configuration followed by the alias file; does nothing when the alias file
// cannot be found or the user already points FONTCONFIG_FILE elsewhere.
void installFontAliases();

// The shipped alias file: beside the executable (fonts/), in an installed
// share folder, or in the source tree; empty when none exists.
QString fontAliasFile(const QString& executableDir);
// The fontconfig file that includes base (the system's fonts.conf) and then aliasFile.
QString fontConfigText(const QString& base, const QString& aliasFile);

// Reads the font configuration (the system's and the alias file) on a thread of its own, so
// that the parse overlaps the rest of the start-up instead of delaying the first measured text.
// Call after installFontAliases; join the thread before the first widget is made: a text
// measured while the thread still parses would parse the configuration a second time.
std::jthread loadFontConfigInBackground();
