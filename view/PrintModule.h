// Printing and its preview as the main window reaches them: Qt's print support
// and the dialogs are in the print module, loaded when 印刷 or 印刷プレビュー is
// first chosen, so a start maps none of them.
#pragma once

#include "view/PrintPage.h"

#include <QByteArray>
#include <QString>
#include <functional>

class QFont;
class QPrinter;
class QWidget;

namespace printModule {

// Bumped whenever Printing changes, so that a stale module is refused.
inline constexpr int kVersion = 1;
inline constexpr const char* kFile = "plumora_print.so";
inline constexpr const char* kEntry = "plumora_print_create";

class Printing {
public:
    using Paint = std::function<void(QPrinter& printer)>;
    virtual ~Printing() = default;
    // The system's print dialog for a printer on page; paint prints on it when the user accepts.
    virtual void printWithDialog(QWidget* parent, const PrintPage& page, const QString& docName,
                                 const Paint& paint) = 0;
    // The preview of what paint prints on page.
    virtual void preview(QWidget* parent, const PrintPage& page, const Paint& paint) = 0;
    // Prints the HTML document in font; empty when done, otherwise the file that could not be written.
    virtual QString print(const QByteArray& html, const QFont& font, QPrinter& printer) = 0;
};

using Make = Printing* (*)();

// The module's printing, loaded on the first call and kept; nullptr with the reason in *error.
Printing* printing(QString* error);
// Tests only: ends what was handed out; the next call loads again.
void forgetForTests();

} // namespace printModule
