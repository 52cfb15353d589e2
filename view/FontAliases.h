// Maps the Windows font names the settings carry to an installed Japanese font.
#pragma once

// Call before the QApplication is created.
void installFontAliases();
