// Printing the shown listing: one table in the program's font on the page the
// user set up, through Qt's printer (a printer, a PDF file or the preview).
#pragma once

#include "view/PrintPage.h"

#include <QByteArray>

class QFont;
class QPrinter;

namespace listingprint {

// Puts the page set-up on the printer, and reads it back.
void applyPage(const PrintPage& page, QPrinter& printer);
PrintPage pageOf(const QPrinter& printer);

// Prints the listing's HTML (listingexport::html) in font (the grid's, so Japanese shows as on
// the screen). False when a PDF file was asked for and none could be written.
bool print(const QByteArray& html, const QFont& font, QPrinter& printer);

} // namespace listingprint
