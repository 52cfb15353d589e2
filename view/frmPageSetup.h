// ページ設定: the paper, its orientation and the margins the listing prints
// with. A dialog of the program's own, since Qt's works only on printers of the
// system's print service and printing to a PDF file needs the set-up as well.
#pragma once

#include "view/PrintPage.h"

#include <QDialog>
#include <array>

class QComboBox;
class QRadioButton;
class QSpinBox;

class TFormPageSetup final : public QDialog {
    Q_OBJECT
public:
    explicit TFormPageSetup(const PrintPage& page, QWidget* parent = nullptr);

    // The choice shown in the controls.
    PrintPage page() const;

    QComboBox* sizeBox() const { return m_size; }
    QRadioButton* landscapeButton() const { return m_landscape; }
    QSpinBox* marginBox(int side) const { return m_margins[static_cast<size_t>(side)]; }

private:
    QComboBox* m_size = nullptr;
    QRadioButton* m_portrait = nullptr;
    QRadioButton* m_landscape = nullptr;
    std::array<QSpinBox*, 4> m_margins{};
};
