/*
 * Carries the page set-up between a PrintPage and Qt's printer in both directions, and lays the
 * listing's HTML out as a document to print. Printing takes the page from the printer it is given,
 * so applyPage has to run before print. Both directions use the margin order left, top, right,
 * bottom and must change together.
 */
#include "view/ListingPrint.h"

#include <QFileInfo>
#include <QFont>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QTextDocument>

namespace listingprint {

void applyPage(const PrintPage& page, QPrinter& printer) {
    // A size name Qt does not know (a hand-edited value) prints on A4.
    QPageSize size(QPageSize::A4);
    // Looks the size up by comparing keys over Qt's whole range of ids. The comparison minds case,
    // so "a5" matches nothing and leaves A4.
    for (int id = 0; id <= QPageSize::LastPageSize; ++id)
        if (QPageSize::key(static_cast<QPageSize::PageSizeId>(id)) == page.pageSize)
            size = QPageSize(static_cast<QPageSize::PageSizeId>(id));
    printer.setPageSize(size);
    printer.setPageOrientation(page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setPageMargins(
        QMarginsF(page.marginsMm[0], page.marginsMm[1], page.marginsMm[2], page.marginsMm[3]),
        QPageLayout::Millimeter);
}

PrintPage pageOf(const QPrinter& printer) {
    const QPageLayout layout = printer.pageLayout();
    PrintPage page;
    page.pageSize = layout.pageSize().key();
    page.landscape = layout.orientation() == QPageLayout::Landscape;
    const QMarginsF m = layout.margins(QPageLayout::Millimeter);
    // PrintPage holds whole millimetres, so a margin of 12.7 reads back as 13.
    page.marginsMm[0] = qRound(m.left());
    page.marginsMm[1] = qRound(m.top());
    page.marginsMm[2] = qRound(m.right());
    page.marginsMm[3] = qRound(m.bottom());
    return page;
}

bool print(const QByteArray& html, const QFont& font, QPrinter& printer) {
    QTextDocument document;
    QFont f = font;
    // A point size prints the same on every printer; a pixel size would not.
    if (f.pointSizeF() <= 0) f.setPointSize(10);
    document.setDefaultFont(f);
    document.setHtml(QString::fromUtf8(html));
    document.print(&printer);
    // Only PDF output leaves a file to look at; for other output true means no more than that the
    // document was handed over. A missing or empty PDF counts as a failure.
    if (printer.outputFormat() != QPrinter::PdfFormat) return true;
    const QFileInfo written(printer.outputFileName());
    return written.isFile() && written.size() > 0;
}

} // namespace listingprint
