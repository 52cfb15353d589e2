/*
 * Turns a listing held in memory into the bytes of an HTML page or a CSV file, and puts finished
 * bytes on disk. Both formats walk the same structure of captions and rows, but only the page uses
 * the heading and the cell colours. Each document is built whole before writeFile sees it, so
 * building and saving stay separate steps and no state is kept between calls.
 */
#include "view/ListingExport.h"

#include "platform/DateTime.h"
#include "platform/SjisText.h"

#include <QSaveFile>

namespace listingexport {

QString escapeHtml(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

namespace {

// Red sits in the low byte, so the bytes come out in reverse order: 0x00FF8000 gives r 00, g 80, b
// ff and so "#0080ff". The zero padding keeps six digits, and bits above the low 24 are masked
// away.
QString cssColor(unsigned bgr) {
    const unsigned r = bgr & 0xFF, g = (bgr >> 8) & 0xFF, b = (bgr >> 16) & 0xFF;
    return QStringLiteral("#%1%2%3")
        .arg(r, 2, 16, QLatin1Char('0'))
        .arg(g, 2, 16, QLatin1Char('0'))
        .arg(b, 2, 16, QLatin1Char('0'));
}

// Line breaks in a detail stay visible in the cell.
QString cellHtml(const QString& text) {
    // Escaping has to come first; done later it would turn the inserted <br/> into visible text.
    QString t = escapeHtml(text);
    // CR LF is folded before a lone CR, so "a\r\nb" gives one <br/> and not two.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    t.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
    return t;
}

} // namespace

QByteArray html(const Shown& shown) {
    QString out;
    // Escaped without cellHtml, because the text also goes into <title>, where a <br/> would show
    // as text.
    const QString title = escapeHtml(shown.heading);
    out +=
        QLatin1String("<!DOCTYPE html>\n<html lang=\"ja\" xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n");
    out += QLatin1String("<meta charset=\"utf-8\"/>\n<title>") + title + QLatin1String("</title>\n");
    out +=
        // pre-wrap: the start column's "  　05分" lines up under the hour only with its blanks.
        QLatin1String("<style>table{border-collapse:collapse}th,td{border:1px solid #c0c0c0;"
                      "padding:2px 6px;text-align:left;vertical-align:top;white-space:pre-wrap}"
                      "th{background:#f0f0f0}</style>\n");
    out += QLatin1String("</head>\n<body>\n<h1>") + title + QLatin1String("</h1>\n<table>\n<thead><tr>");
    for (const QString& c : shown.captions)
        out += QLatin1String("<th>") + cellHtml(c) + QLatin1String("</th>");
    out += QLatin1String("</tr></thead>\n<tbody>\n");
    for (const auto& row : shown.rows) {
        out += QLatin1String("<tr>");
        for (const Cell& cell : row)
            out += QLatin1String("<td style=\"color:") + cssColor(cell.color) + QLatin1String("\">") +
                   cellHtml(cell.text) + QLatin1String("</td>");
        out += QLatin1String("</tr>\n");
    }
    out += QLatin1String("</tbody>\n</table>\n</body>\n</html>\n");
    // The encoding has to agree with the charset the page declares in its head.
    return out.toUtf8();
}

std::string csvField(const std::string& sjis) {
    // None of these bytes is ever a trail byte of Shift-JIS, so a byte scan is safe; the
    // test is made after the conversion, since a look-alike may be one of them.
    if (sjis.find_first_of(",\"\r\n") == std::string::npos) return sjis;
    // The field a"b becomes "a""b": one quote opens, the inner one is doubled, one closes.
    std::string out = "\"";
    for (const char c : sjis) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

QByteArray csv(const Shown& shown) {
    std::string out;
    const auto line = [&out](const QStringList& fields) {
        for (qsizetype i = 0; i < fields.size(); ++i) {
            // The comma goes before each field but the first, so no line ends in one; an empty
            // list still gives a bare CR LF.
            if (i) out += ',';
            out += csvField(qStringToSjis(fields[i]));
        }
        out += "\r\n";
    };
    line(shown.captions);
    for (const auto& row : shown.rows) {
        QStringList fields;
        for (const Cell& cell : row)
            fields << cell.text;
        line(fields);
    }
    return QByteArray::fromStdString(out);
}

// The suffix comes without its dot. Month and day are padded to two digits, so 5 April 2026 gives
// 20260405 and names sort by date.
QString suggestedName(const QString& areaName, double day, const QString& suffix) {
    const dt::Parts p = dt::decode(day);
    return QStringLiteral("番組表_%1_%2%3%4.%5")
        .arg(areaName)
        .arg(p.year, 4, 10, QLatin1Char('0'))
        .arg(p.month, 2, 10, QLatin1Char('0'))
        .arg(p.day, 2, 10, QLatin1Char('0'))
        .arg(suffix);
}

bool writeFile(const QString& path, const QByteArray& bytes, QString& error) {
    QSaveFile file(path);
    // The tests run in this order and stop at the first failure. After a short write commit is not
    // reached, and QSaveFile then drops its temporary file and leaves the old one in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error = QStringLiteral("「%1」に保存できません: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace listingexport
