// What the print module does: Qt's printer, print dialog and preview.
#include "view/ListingPrint.h"
#include "view/PrintModule.h"

#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace printModule {
namespace {

// Each dialog call makes a printer of its own and puts the given page on it, so nothing chosen in
// one dialog carries over to the next.
class QtPrinting final : public Printing {
public:
    void printWithDialog(QWidget* parent, const PrintPage& page, const QString& docName,
                         const Paint& paint) override {
        QPrinter printer(QPrinter::HighResolution);
        // Done before the dialog is made, so that it opens with the user's page already set.
        listingprint::applyPage(page, printer);
        printer.setDocName(docName);
        QPrintDialog dialog(&printer, parent);
        dialog.setWindowTitle(QStringLiteral("印刷"));
        if (dialog.exec() == QDialog::Accepted) paint(printer);
    }
    void preview(QWidget* parent, const PrintPage& page, const Paint& paint) override {
        QPrinter printer(QPrinter::HighResolution);
        listingprint::applyPage(page, printer);
        QPrintPreviewDialog dialog(&printer, parent);
        dialog.setWindowTitle(QStringLiteral("印刷プレビュー"));
        // The preview asks for its pages again when the page set-up changes, so paint must be able
        // to run more than once. Holding it by reference works because exec returns only after the
        // dialog has closed.
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                         [&paint](QPrinter* p) { paint(*p); });
        dialog.exec();
    }
    QString print(const QByteArray& html, const QFont& font, QPrinter& printer) override {
        // The result is turned round: an empty string means success. Only PDF output can fail in
        // listingprint::print, so there is a file name to return.
        return listingprint::print(html, font, printer) ? QString() : printer.outputFileName();
    }
};

} // namespace

// The caller owns the object.
Printing* makePrinting() {
    return new QtPrinting;
}

int moduleVersion() {
    return kVersion;
}

} // namespace printModule
