// The main window's listing as the user sees it, written out: an HTML page
// with a table in the grid's colours for any browser, and a Shift-JIS CSV file
// with CR LF that a Japanese spreadsheet opens as it opens the export file.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace listingexport {

struct Cell {
    QString text;
    unsigned color = 0; // text colour, 0x00BBGGRR as the settings hold it
};

// The shown rows and columns, left to right as the grid shows them.
struct Shown {
    QString heading; // what is shown: area, day and hour
    QStringList captions;
    std::vector<std::vector<Cell>> rows;
};

// "&", "<", ">", '"' and "'" as character references.
QString escapeHtml(const QString& text);
// A whole UTF-8 HTML page (well-formed as XML as well) with one <table>.
QByteArray html(const Shown& shown);

// One CSV field of Shift-JIS text: quoted, with its quotes doubled, when it holds ",", '"',
// CR or LF; written as it is otherwise.
std::string csvField(const std::string& sjis);
// The caption line, then one line a row, Shift-JIS, every line ending in CR LF.
QByteArray csv(const Shown& shown);

// The file name the chooser offers: 番組表_東京_20260415.html (area, listing day).
QString suggestedName(const QString& areaName, double day, const QString& suffix);

// Writes bytes to path in one step (the old file stays until the new one is whole);
// on failure the message for the user is in error.
bool writeFile(const QString& path, const QByteArray& bytes, QString& error);

} // namespace listingexport
