// Maps the Windows font names the settings carry ("ＭＳ ゴシック", "ＭＳ Ｐゴシック" ...)
// to the installed Japanese Noto fonts, through a fontconfig alias file shipped
// with the program. Nothing is installed into the system.
#pragma once

#include <QString>
#include <functional>

// Call before the QApplication is created. Makes fontconfig read the system's
// configuration followed by the alias file; does nothing when the alias file
// cannot be found or the user already points FONTCONFIG_FILE elsewhere.
void installFontAliases();

// The shipped alias file: beside the executable (fonts/), in an installed
// share folder, or in the source tree; empty when none exists.
QString fontAliasFile(const QString& executableDir);
// The fontconfig file that includes base (the system's fonts.conf) and then aliasFile.
QString fontConfigText(const QString& base, const QString& aliasFile);

// Reads the font configuration (the system's and the alias file) now, as the toolkit's font
// database does before its first text; the configuration is kept for the process, so the
// toolkit then finds it ready. For a thread beside the start-up, after installFontAliases:
// a text measured while it still reads would read the configuration a second time.
void loadFontConfig();

// Unattended off the screen, before the application object: nobody sees a glyph, so the system's
// font configuration (dozens of files to parse, caches to map) is left unread and an empty one
// stands in; the windows measure and paint their texts with the toolkit's stand-in glyphs.
void useEmptyFontConfig();

// The wait for a read started beside the start-up: the start-up sets it, and a window calls
// waitForFontConfig just before its first control that measures text, so that its other
// controls are made meanwhile. Without a wait set, or after the first call, it returns at once.
void setFontConfigWait(std::function<void()> wait);
void waitForFontConfig();
