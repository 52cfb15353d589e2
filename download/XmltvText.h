// Texts of XMLTV documents as listing texts: Unicode to Shift-JIS where no
// character vanishes or turns into a broken byte. The squared symbols that
// broadcast guides put into titles become the bracketed markers the listing
// site's images give ("🈞" → "[再]"), other characters Shift-JIS cannot hold a
// readable stand-in.
#pragma once

#include "platform/SjisText.h"

#include <QString>
#include <string>
#include <string_view>

namespace xmltvText {

// The bracketed marker of a guide symbol ("[再]", "[文字]", "[HV]"), or an empty
// text when c is not one of the squared or enclosed guide symbols.
QString symbolMarker(char32_t c);

// A Shift-JIS form of one character CP932 cannot encode: the stand-in every
// text box and file of the program uses (sjisStandIn).
inline QString standIn(char32_t c) {
    return sjisStandIn(c);
}

// The whole text as Shift-JIS: guide symbols replaced by their markers where
// they stand (a title "ニュース🈞" gives "ニュース[再]", as the site has it), line
// breaks, tabs and other control characters turned into one blank, the
// characters CP932 cannot hold replaced by their stand-ins, then the blanks at
// both ends trimmed. Not yet normalised.
std::string toListingSjis(const QString& text);
// The same of well-formed UTF-8 (as a reader checked it), without the UTF-16 text in between.
std::string utf8ToListingSjis(std::string_view utf8);
// Whether toListingSjis has its table of the converter's bytes (else it calls the converter).
bool hasConversionTable();

} // namespace xmltvText
