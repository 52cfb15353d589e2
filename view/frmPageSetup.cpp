/*
 * Fills a page set-up dialog from a PrintPage and reads the choice back out of its controls. The
 * constructor copies the given page into the widgets and keeps no link to it, so nothing changes
 * for the caller until it takes page(), normally after the dialog was accepted. page() reads the
 * controls as they stand at the call, so it would return edited values after Cancel as well.
 */
#include "view/frmPageSetup.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <utility>

TFormPageSetup::TFormPageSetup(const PrintPage& page, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormPageSetup"));
    setWindowTitle(QStringLiteral("ページ設定"));
    auto* layout = new QVBoxLayout(this);

    auto* paper = new QFormLayout;
    m_size = new QComboBox;
    m_size->setObjectName(QStringLiteral("ComboPaper"));
    m_size->setAccessibleName(QStringLiteral("用紙サイズ"));
    // The sizes a Japanese office uses, by the keys the printer knows them by ("B5" is JIS B5).
    for (const auto& [key, label] :
         {std::pair{"A3", "A3"}, std::pair{"A4", "A4"}, std::pair{"A5", "A5"}, std::pair{"B4", "B4 (JIS)"},
          std::pair{"B5", "B5 (JIS)"}, std::pair{"Letter", "Letter"}, std::pair{"Legal", "Legal"}})
        m_size->addItem(QString::fromLatin1(label), QString::fromLatin1(key));
    // A size outside the list is added under its own key. Without it the findData below would give
    // -1, no entry would be current, and page() would return an empty page size.
    if (m_size->findData(page.pageSize) < 0) m_size->addItem(page.pageSize, page.pageSize);
    m_size->setCurrentIndex(m_size->findData(page.pageSize));
    paper->addRow(QStringLiteral("用紙サイズ(&S):"), m_size);
    layout->addLayout(paper);

    auto* orientation = new QGroupBox(QStringLiteral("印刷の向き"));
    auto* row = new QHBoxLayout(orientation);
    m_portrait = new QRadioButton(QStringLiteral("縦(&P)"));
    m_landscape = new QRadioButton(QStringLiteral("横(&L)"));
    m_portrait->setObjectName(QStringLiteral("RadioPortrait"));
    m_landscape->setObjectName(QStringLiteral("RadioLandscape"));
    (page.landscape ? m_landscape : m_portrait)->setChecked(true);
    // Joining the group box's layout gives both buttons one parent, which makes them exclude each
    // other; page() can therefore read m_landscape alone.
    row->addWidget(m_portrait);
    row->addWidget(m_landscape);
    layout->addWidget(orientation);

    auto* margins = new QGroupBox(QStringLiteral("余白 (mm)"));
    auto* form = new QFormLayout(margins);
    const char* const names[] = {"左(&F):", "上(&T):", "右(&R):", "下(&B):"};
    const char* const accessible[] = {"左の余白", "上の余白", "右の余白", "下の余白"};
    for (size_t i = 0; i < 4; ++i) {
        auto* box = new QSpinBox;
        // The range comes before the value: a spin box starts with 0 to 99, so a margin of 100
        // would be cut to 99.
        box->setRange(0, 100);
        box->setSuffix(QStringLiteral(" mm"));
        box->setValue(page.marginsMm[i]);
        box->setAccessibleName(QString::fromUtf8(accessible[i]));
        m_margins[i] = box;
        form->addRow(QString::fromUtf8(names[i]), box);
    }
    layout->addWidget(margins);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

PrintPage TFormPageSetup::page() const {
    PrintPage p;
    p.pageSize = m_size->currentData().toString();
    p.landscape = m_landscape->isChecked();
    for (size_t i = 0; i < 4; ++i)
        p.marginsMm[i] = m_margins[i]->value();
    return p;
}
