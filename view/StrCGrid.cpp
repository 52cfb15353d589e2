#include "view/StrCGrid.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFocusEvent>
#include <QFontInfo>
#include <QKeyEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>
#include <cstdlib>

namespace {

const QString kCellOutOfGrid = QStringLiteral("ｾﾙ位置がｸﾞﾘｯﾄﾞの範囲を超えました。");
const QString kBadRange = QStringLiteral("範囲が不正です");
const QString kColBelowZero = QStringLiteral(".Col の値が 0 を下まわりました");
const QString kRowBelowZero = QStringLiteral(".Row の値が 0 を下まわりました");
const QString kFontWidthRange = QStringLiteral(".FontWidth の値が範囲を超えました");
const QString kEmptyFontName = QStringLiteral("フォント名は空にできません");
const QString kFontNameUsed = QStringLiteral("このフォント名はすでに使用されています");
const QString kFontNotInFonts = QStringLiteral("CellParams で指定されたフォント名が Fonts に登録されていません");

int rightOf(const QRect& r) { return r.x() + r.width(); }
int bottomOf(const QRect& r) { return r.y() + r.height(); }

// The inverse of a pixel for the dotted frame; white or black where the
// inverse would hardly differ from the pixel (mid greys).
QRgb frameColor(QRgb px) {
    const int r = qRed(px), g = qGreen(px), b = qBlue(px);
    const int ir = 255 - r, ig = 255 - g, ib = 255 - b;
    if (std::abs(r - ir) + std::abs(g - ig) + std::abs(b - ib) >= 24) return qRgb(ir, ig, ib);
    const TColor asNumber = static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
    return asNumber < 12632257u ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
}

// Lines of a cell text: breaks at CR, LF or CR LF; a break at the very end adds no line.
QStringList splitLines(const QString& text) {
    QStringList lines;
    QString cur;
    const int n = static_cast<int>(text.size());
    for (int i = 0; i < n; ++i) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n')) {
            lines << cur;
            cur.clear();
            if (ch == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) ++i;
        } else {
            cur += ch;
        }
    }
    if (!cur.isEmpty() || lines.isEmpty()) lines << cur;
    return lines;
}

} // namespace

// ---------------------------------------------------------------------------

QColor colorToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

TColor qColorToColor(const QColor& c) {
    return static_cast<TColor>(c.red()) | (static_cast<TColor>(c.green()) << 8) |
           (static_cast<TColor>(c.blue()) << 16);
}

TColor systemColor(TSystemColor which) {
    const QPalette pal = QApplication::palette();
    switch (which) {
    case clWindow: return qColorToColor(pal.color(QPalette::Base));
    case clWindowText: return qColorToColor(pal.color(QPalette::Text));
    case clHighlight: return qColorToColor(pal.color(QPalette::Highlight));
    case clHighlightText: return qColorToColor(pal.color(QPalette::HighlightedText));
    case clBtnFace: return qColorToColor(pal.color(QPalette::Button));
    case clBtnHighlight: return qColorToColor(pal.color(QPalette::Light));
    case clBtnShadow: return qColorToColor(pal.color(QPalette::Dark));
    }
    return clBlack;
}

ESCGError::ESCGError(const QString& message) : std::runtime_error(message.toStdString()) {}

// ---------------------------------------------------------------------------
// Canvas

namespace {

// Text metrics as the Windows fonts of the settings have them. The Japanese
// fonts that stand in for them here (Noto CJK) reserve far more space above
// and below the em box, which would push the text down and cut it off in rows
// sized for those fonts; their ascent and descent are therefore capped near the
// em box (0.88 and 0.24 of the pixel size), which leaves ordinary fonts as they are.
struct TextMetrics {
    int ascent;
    int height;
};

TextMetrics textMetrics(const QFont& font) {
    const QFontMetrics fm(font);
    const int px = QFontInfo(font).pixelSize();
    const int ascent = std::min(fm.ascent(), qRound(px * 0.88));
    const int descent = std::min(fm.descent(), qRound(px * 0.24));
    return {ascent, ascent + descent};
}

} // namespace

void TSCGCanvas::FillRect(const QRect& r) {
    if (!painter || state.brushStyle == Qt::NoBrush) return;
    painter->fillRect(r, QBrush(colorToQColor(state.brushColor), state.brushStyle));
}

void TSCGCanvas::FillRectWith(const QRect& r, const QBrush& brush) {
    if (painter) painter->fillRect(r, brush);
}

void TSCGCanvas::TextOut(int x, int y, const QString& text, const QRect& clip) {
    if (!painter || text.isEmpty()) return;
    painter->save();
    painter->setClipRect(clip, Qt::IntersectClip);
    painter->setFont(state.font);
    painter->setPen(colorToQColor(state.fontColor));
    painter->setBackgroundMode(Qt::TransparentMode);
    painter->drawText(QPoint(x, y + textMetrics(state.font).ascent), text);
    painter->restore();
}

int TSCGCanvas::TextWidth(const QString& text) const { return QFontMetrics(state.font).horizontalAdvance(text); }

int TSCGCanvas::TextHeight(const QString&) const { return textMetrics(state.font).height; }

void TSCGCanvas::HorzLine(int x1, int x2, int y, TColor c) {
    if (painter && x2 > x1) painter->fillRect(QRect(x1, y, x2 - x1, 1), colorToQColor(c));
}

void TSCGCanvas::VertLine(int x, int y1, int y2, TColor c) {
    if (painter && y2 > y1) painter->fillRect(QRect(x, y1, 1, y2 - y1), colorToQColor(c));
}

// ---------------------------------------------------------------------------
// Named fonts

TSCGCellFont::TSCGCellFont(TStrColGrid* grid)
    : m_grid(grid), m_font(grid->font()), m_fontColor(grid->FontColor()) {}

void TSCGCellFont::SetFont(const QFont& font) {
    m_font = font;
    m_grid->viewport()->update();
}

void TSCGCellFont::SetName(const QString& name) {
    if (name == m_name) return;
    if (name.isEmpty()) throw ESCGError(kEmptyFontName);
    if (m_grid->Fonts().Find(name)) throw ESCGError(kFontNameUsed);
    const QString old = m_name;
    m_name = name;
    TSCGCellParams& params = m_grid->CellParams();
    for (int i = 0; i < params.Count(); ++i)
        if (!old.isEmpty() && params[i]->m_fontName == old) params[i]->m_fontName = name;
}

QString TSCGCellFont::DisplayName() const {
    return QString::asprintf("%s( %s, %d )", m_name.toUtf8().constData(), m_font.family().toUtf8().constData(),
                             m_font.pointSize());
}

int TSCGCellFont::Index() const {
    const TSCGCellFonts& fonts = m_grid->Fonts();
    for (int i = 0; i < fonts.Count(); ++i)
        if (fonts[i] == this) return i;
    return -1;
}

TSCGCellFont* TSCGCellFonts::Add() {
    auto font = std::unique_ptr<TSCGCellFont>(new TSCGCellFont(m_grid));
    // The count after adding, as the name's number; moved on past a name
    // already taken (after deletions) so that names stay unique.
    int n = Count() + 1;
    while (Find(QStringLiteral("フォント") + QString::number(n))) ++n;
    font->m_name = QStringLiteral("フォント") + QString::number(n);
    m_items.push_back(std::move(font));
    return m_items.back().get();
}

void TSCGCellFonts::Delete(int index) {
    const QString name = Items(index)->Name();
    TSCGCellParams& params = m_grid->CellParams();
    for (int i = 0; i < params.Count(); ++i)
        if (params[i]->m_fontName == name) params[i]->m_fontName.clear();
    m_items.erase(m_items.begin() + index);
    m_grid->viewport()->update();
}

void TSCGCellFonts::Clear() {
    while (Count() > 0) Delete(Count() - 1);
}

TSCGCellFont* TSCGCellFonts::Find(const QString& name) const {
    const int i = IndexOf(name);
    return i < 0 ? nullptr : Items(i);
}

int TSCGCellFonts::IndexOf(const QString& name) const {
    for (int i = 0; i < Count(); ++i)
        if (m_items[static_cast<size_t>(i)]->Name() == name) return i;
    return -1;
}

// ---------------------------------------------------------------------------
// Cell parameters

TSCGCellParam::TSCGCellParam(TStrColGrid* grid)
    : m_grid(grid), m_cellColor(systemColor(clWindow)), m_fontColor(systemColor(clWindowText)),
      m_options(grid->Options()) {}

void TSCGCellParam::checkRange(int col, int colMax, int row, int rowMax) const {
    if (m_grid->IsLoading()) return;
    if (colMax < col || rowMax < row) throw ESCGError(kBadRange);
}

void TSCGCellParam::SetCol(int col) {
    if (col < 0) throw ESCGError(DisplayName() + kColBelowZero);
    if (m_rangeEnabled) checkRange(col, m_colMax, m_row, m_rowMax);
    m_col = col;
}

void TSCGCellParam::SetColMax(int colMax) {
    if (m_rangeEnabled) checkRange(m_col, colMax, m_row, m_rowMax);
    m_colMax = colMax;
}

void TSCGCellParam::SetRow(int row) {
    if (row < 0) throw ESCGError(DisplayName() + kRowBelowZero);
    if (m_rangeEnabled) checkRange(m_col, m_colMax, row, m_rowMax);
    m_row = row;
}

void TSCGCellParam::SetRowMax(int rowMax) {
    if (m_rangeEnabled) checkRange(m_col, m_colMax, m_row, rowMax);
    m_rowMax = rowMax;
}

void TSCGCellParam::SetRangeEnabled(bool on) {
    if (on) checkRange(m_col, m_colMax, m_row, m_rowMax);
    m_rangeEnabled = on;
}

void TSCGCellParam::SetFontWidth(int n) {
    if (n < 0) throw ESCGError(DisplayName() + kFontWidthRange);
    m_fontWidth = n;
}

void TSCGCellParam::SetFontName(const QString& name) {
    m_fontName = (name.isEmpty() || m_grid->Fonts().Find(name)) ? name : QString();
}

QString TSCGCellParam::DisplayName() const {
    return QString::asprintf("%s (%3d,%3d)-(%3d,%3d)", m_name.toUtf8().constData(), m_col, m_row, m_colMax,
                             m_rowMax);
}

int TSCGCellParam::Index() const {
    TSCGCellParams& params = m_grid->CellParams();
    for (int i = 0; i < params.Count(); ++i)
        if (params[i] == this) return i;
    return -1;
}

bool TSCGCellParam::Covers(int col, int row) const {
    if (m_rangeEnabled) return m_col <= col && col <= m_colMax && m_row <= row && row <= m_rowMax;
    return m_col == col && m_row == row;
}

TSCGCellParam* TSCGCellParams::Add() {
    auto p = std::unique_ptr<TSCGCellParam>(new TSCGCellParam(m_grid));
    m_items.push_back(std::move(p));
    m_items.back()->m_name = QStringLiteral("パラメータ") + QString::number(Count());
    return m_items.back().get();
}

void TSCGCellParams::Delete(int index) { m_items.erase(m_items.begin() + index); }

void TSCGCellParams::Clear() { m_items.clear(); }

// ---------------------------------------------------------------------------
// The texts, for the view and for assistive technology (row 0 also as the
// column headers, which is what a screen reader announces for each cell).

class TSCGModel : public QAbstractTableModel {
public:
    explicit TSCGModel(TStrColGrid* grid) : QAbstractTableModel(grid), m_grid(grid) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : m_rows;
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : m_cols;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::AccessibleTextRole)
            return text(index.column(), index.row());
        return {};
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!index.isValid() || role != Qt::EditRole) return false;
        m_grid->SetCells(index.column(), index.row(), value.toString());
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if ((m_grid->EffectiveOptions() & goEditing) && !m_grid->IsFixedCell(index.column(), index.row()))
            f |= Qt::ItemIsEditable;
        return f;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
        if (orientation == Qt::Horizontal) return m_grid->FixedRows() > 0 ? text(section, 0) : QString();
        return QString::number(section);
    }

    QString text(int col, int row) const {
        if (col < 0 || row < 0 || col >= m_cols || row >= m_rows) return {};
        return m_cells[static_cast<size_t>(row) * static_cast<size_t>(m_cols) + static_cast<size_t>(col)];
    }
    void setText(int col, int row, const QString& t) {
        if (col < 0 || row < 0 || col >= m_cols || row >= m_rows) return;
        // The same text still repaints: a colour set just before must show.
        m_cells[static_cast<size_t>(row) * static_cast<size_t>(m_cols) + static_cast<size_t>(col)] = t;
        const QModelIndex i = index(row, col);
        emit dataChanged(i, i, {Qt::DisplayRole});
        if (row == 0) emit headerDataChanged(Qt::Horizontal, col, col);
    }
    void resize(int cols, int rows) {
        std::vector<QString> cells(static_cast<size_t>(cols) * static_cast<size_t>(rows));
        for (int r = 0; r < std::min(rows, m_rows); ++r)
            for (int c = 0; c < std::min(cols, m_cols); ++c)
                cells[static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c)] = text(c, r);
        beginResetModel();
        m_cells = std::move(cells);
        m_cols = cols;
        m_rows = rows;
        endResetModel();
    }
    void moveColumn(int from, int to) {
        for (int r = 0; r < m_rows; ++r) {
            auto first = m_cells.begin() + static_cast<std::ptrdiff_t>(r) * m_cols;
            if (from < to)
                std::rotate(first + from, first + from + 1, first + to + 1);
            else
                std::rotate(first + to, first + from, first + from + 1);
        }
        emit dataChanged(index(0, 0), index(m_rows - 1, m_cols - 1), {Qt::DisplayRole});
        emit headerDataChanged(Qt::Horizontal, 0, m_cols - 1);
    }

private:
    TStrColGrid* m_grid;
    int m_cols = 0;
    int m_rows = 0;
    std::vector<QString> m_cells;
};

// Row 0, drawn by the grid's own cell drawing in a strip that stays in view.
class TSCGHeader : public QHeaderView {
public:
    explicit TSCGHeader(TStrColGrid* grid) : QHeaderView(Qt::Horizontal, grid), m_grid(grid) {}

    QSize sizeHint() const override {
        QSize s = QHeaderView::sizeHint();
        s.setHeight(m_height);
        return s;
    }
    void setStripHeight(int h) {
        m_height = h;
        setFixedHeight(h);
        updateGeometry();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_grid->BeforeDraw) m_grid->BeforeDraw(m_grid);
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), colorToQColor(m_grid->Color()));
        const int first = visualIndexAt(0);
        if (first < 0) return;
        for (int v = first; v < count(); ++v) {
            const int logical = logicalIndex(v);
            const int x = sectionViewportPosition(logical);
            if (x > viewport()->width()) break;
            if (isSectionHidden(logical)) continue;
            m_grid->paintSection(&painter, logical, 0, QRect(x, 0, sectionSize(logical), height()));
        }
    }

private:
    TStrColGrid* m_grid;
    int m_height = 25;
};

// The in-place editor takes the current cell's named font, or the grid's.
class TSCGDelegate : public QStyledItemDelegate {
public:
    explicit TSCGDelegate(TStrColGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        m_grid->paintSection(painter, index.column(), index.row(), option.rect);
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        TSCGCellParam* p = m_grid->FindCellParam(index.column(), index.row());
        TSCGCellFont* f = (p && !p->FontName().isEmpty()) ? m_grid->Fonts().Find(p->FontName()) : nullptr;
        if (editor) editor->setFont(f ? f->Font() : m_grid->font());
        return editor;
    }

private:
    TStrColGrid* m_grid;
};

// Every move of the current cell asks the grid first; the grid keeps its own
// selection rectangle, so the view's item selection stays unused.
class TSCGSelectionModel : public QItemSelectionModel {
public:
    TSCGSelectionModel(QAbstractItemModel* model, TStrColGrid* grid) : QItemSelectionModel(model, grid), m_grid(grid) {}

    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags) override {
        if (m_grid->m_internal || !index.isValid()) {
            QItemSelectionModel::setCurrentIndex(index, NoUpdate);
            return;
        }
        if (index.column() == m_grid->Col() && index.row() == m_grid->Row()) {
            QItemSelectionModel::setCurrentIndex(index, NoUpdate);
            return;
        }
        if (m_grid->acceptCurrent(index.column(), index.row())) QItemSelectionModel::setCurrentIndex(index, NoUpdate);
    }
    void select(const QItemSelection&, QItemSelectionModel::SelectionFlags) override {}
    void select(const QModelIndex&, QItemSelectionModel::SelectionFlags) override {}

private:
    TStrColGrid* m_grid;
};

// ---------------------------------------------------------------------------
// The grid

TStrColGrid::TStrColGrid(QWidget* parent)
    : QTableView(parent), m_model(new TSCGModel(this)), m_header(new TSCGHeader(this)),
      m_focusCellColor(systemColor(clHighlight)), m_focusCellFontColor(systemColor(clHighlightText)),
      m_options(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect),
      m_color(systemColor(clWindow)), m_fixedColor(systemColor(clBtnFace)), m_fontColor(systemColor(clWindowText)) {
    m_effectiveOptions = m_options;
    setModel(m_model);
    setSelectionModel(new TSCGSelectionModel(m_model, this));
    setHorizontalHeader(m_header);
    setItemDelegate(new TSCGDelegate(this));
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    m_header->setMinimumSectionSize(1);
    m_header->setHighlightSections(false);
    m_header->setSectionsClickable(false);
    m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_header->setStretchLastSection(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(m_header, &QHeaderView::sectionResized, this, &TStrColGrid::onSectionResized);
    connect(m_header, &QHeaderView::sectionMoved, this, &TStrColGrid::onSectionMoved);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, colorToQColor(m_color));
    viewport()->setPalette(pal);

    m_colWidths.assign(5, m_defaultColWidth);
    m_rowHeights.assign(5, m_defaultRowHeight);
    m_model->resize(5, 5);
    applyOptions();
    updateSectionSizes();
    syncViewCurrent();
}

TStrColGrid::~TStrColGrid() { m_destroying = true; }

// --- the platform string grid ----------------------------------------------

QString TStrColGrid::Cells(int col, int row) const { return m_model->text(col, row); }

void TStrColGrid::SetCells(int col, int row, const QString& text) { m_model->setText(col, row, text); }

int TStrColGrid::ColCount() const { return m_model->columnCount(); }

int TStrColGrid::RowCount() const { return m_model->rowCount(); }

void TStrColGrid::SetColCount(int n) {
    n = std::max(n, 1);
    if (n == ColCount()) return;
    m_colWidths.resize(static_cast<size_t>(n), m_defaultColWidth);
    m_model->resize(n, RowCount());
    m_fixedCols = std::min(m_fixedCols, n - 1);
    updateSectionSizes();
    clampCurrent();
}

void TStrColGrid::SetRowCount(int n) {
    n = std::max(n, 1);
    if (n == RowCount()) return;
    m_rowHeights.resize(static_cast<size_t>(n), m_defaultRowHeight);
    m_model->resize(ColCount(), n);
    m_fixedRows = std::min(m_fixedRows, n - 1);
    updateSectionSizes();
    clampCurrent();
}

void TStrColGrid::SetFixedCols(int n) {
    m_fixedCols = std::clamp(n, 0, ColCount() - 1);
    clampCurrent();
    viewport()->update();
}

void TStrColGrid::SetFixedRows(int n) {
    m_fixedRows = std::clamp(n, 0, RowCount() - 1);
    updateSectionSizes();
    clampCurrent();
    viewport()->update();
}

int TStrColGrid::ColWidths(int col) const {
    return col >= 0 && col < ColCount() ? m_colWidths[static_cast<size_t>(col)] : 0;
}

void TStrColGrid::SetColWidths(int col, int width) {
    if (col < 0 || col >= ColCount()) return;
    m_colWidths[static_cast<size_t>(col)] = std::max(width, 0);
    updateSectionSizes();
}

int TStrColGrid::RowHeights(int row) const {
    return row >= 0 && row < RowCount() ? m_rowHeights[static_cast<size_t>(row)] : 0;
}

void TStrColGrid::SetRowHeights(int row, int height) {
    if (row < 0 || row >= RowCount()) return;
    m_rowHeights[static_cast<size_t>(row)] = std::max(height, 0);
    updateSectionSizes();
}

void TStrColGrid::SetDefaultColWidth(int width) {
    m_defaultColWidth = std::max(width, 0);
    std::fill(m_colWidths.begin(), m_colWidths.end(), m_defaultColWidth);
    updateSectionSizes();
}

void TStrColGrid::SetDefaultRowHeight(int height) {
    m_defaultRowHeight = std::max(height, 0);
    std::fill(m_rowHeights.begin(), m_rowHeights.end(), m_defaultRowHeight);
    updateSectionSizes();
}

void TStrColGrid::SetCol(int col) { SetCurrentCell(col, m_curRow); }

void TStrColGrid::SetRow(int row) { SetCurrentCell(m_curCol, row); }

void TStrColGrid::SetCurrentCell(int col, int row) {
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return;
    if (col == m_curCol && row == m_curRow) return;
    if (acceptCurrent(col, row)) syncViewCurrent();
}

QRect TStrColGrid::Selection() const {
    const TGridOptions o = m_effectiveOptions;
    int top = m_curRow, bottom = m_curRow, left = m_curCol, right = m_curCol;
    if (o & goRangeSelect) {
        top = std::min(m_anchorRow, m_curRow);
        bottom = std::max(m_anchorRow, m_curRow);
        left = std::min(m_anchorCol, m_curCol);
        right = std::max(m_anchorCol, m_curCol);
    }
    if (o & goRowSelect) {
        left = m_fixedCols;
        right = ColCount() - 1;
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

int TStrColGrid::TopRow() const {
    const int r = rowAt(0);
    return r < 0 ? m_fixedRows : std::max(r, m_fixedRows);
}

int TStrColGrid::ClientWidth() const { return viewport()->width(); }

QRect TStrColGrid::CellRect(int col, int row) const {
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return {};
    QRect section;
    if (row == 0 && m_fixedRows > 0)
        section = QRect(m_header->sectionViewportPosition(col), 0, m_header->sectionSize(col), m_header->height());
    else
        section = visualRect(m_model->index(row, col));
    if (section.isEmpty()) return {};
    return QRect(section.topLeft(), QSize(ColWidths(col), RowHeights(row)));
}

void TStrColGrid::SetColor(TColor c) {
    m_color = c;
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, colorToQColor(c));
    viewport()->setPalette(pal);
    viewport()->update();
    m_header->viewport()->update();
}

void TStrColGrid::SetFixedColor(TColor c) {
    m_fixedColor = c;
    viewport()->update();
    m_header->viewport()->update();
}

void TStrColGrid::SetFontColor(TColor c) {
    m_fontColor = c;
    viewport()->update();
    m_header->viewport()->update();
}

void TStrColGrid::SetDefaultDrawing(bool on) {
    m_defaultDrawing = on;
    viewport()->update();
    m_header->viewport()->update();
}

void TStrColGrid::SetCtl3D(bool on) {
    m_ctl3D = on;
    viewport()->update();
    m_header->viewport()->update();
}

void TStrColGrid::MoveColumn(int from, int to) {
    const int n = ColCount();
    if (from < 0 || to < 0 || from >= n || to >= n || from == to) return;
    m_model->moveColumn(from, to);
    auto first = m_colWidths.begin();
    if (from < to)
        std::rotate(first + from, first + from + 1, first + to + 1);
    else
        std::rotate(first + to, first + from, first + from + 1);
    updateSectionSizes();
    viewport()->update();
    m_header->viewport()->update();
}

// --- this control's properties ---------------------------------------------

void TStrColGrid::SetAlignment(TAlignment a) {
    m_alignment = a;
    viewport()->update();
}

void TStrColGrid::SetFixedAlignment(TAlignment a) {
    m_fixedAlignment = a;
    viewport()->update();
    m_header->viewport()->update();
}

void TStrColGrid::SetFixedLayout(TTextLayout l) {
    m_fixedLayout = l;
    viewport()->update();
    m_header->viewport()->update();
}

void TStrColGrid::SetFocusDraw(bool on) {
    m_focusDraw = on;
    viewport()->update();
}

void TStrColGrid::SetFocusCellColor(TColor c) {
    m_focusCellColor = c;
    viewport()->update();
}

void TStrColGrid::SetFocusCellFontColor(TColor c) {
    m_focusCellFontColor = c;
    viewport()->update();
}

void TStrColGrid::SetFocusCellFontColorEnabled(bool on) {
    m_focusCellFontColorEnabled = on;
    viewport()->update();
}

void TStrColGrid::SetImeMode(TImeMode m) {
    m_imeMode = m;
    TSCGCellParam* p = FindCellParam(m_curCol, m_curRow);
    applyImeMode(p && p->ImeModeEnabled() ? p->ImeMode() : m_imeMode);
}

void TStrColGrid::SetLayout(TTextLayout l) {
    m_layout = l;
    viewport()->update();
}

void TStrColGrid::SetOptions(TGridOptions o) {
    m_options = o;
    TSCGCellParam* p = FindCellParam(m_curCol, m_curRow);
    m_effectiveOptions = p && p->OptionsEnabled() ? p->Options() : m_options;
    applyOptions();
}

// --- cell parameters ---------------------------------------------------------

void TStrColGrid::SetCellFontColor(int col, int row, TColor color) {
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) throw ESCGError(kCellOutOfGrid);
    FindCellParam(col, row, true)->SetFontColor(color);
}

TSCGCellParam* TStrColGrid::FindCellParam(int col, int row, bool create) {
    for (int i = m_cellParams.Count() - 1; i >= 0; --i)
        if (m_cellParams[i]->Covers(col, row)) return m_cellParams[i];
    if (!create) return nullptr;
    TSCGCellParam* p = m_cellParams.Add();
    p->SetCaption(QString());
    p->SetFontColor(m_fontColor);
    p->SetCellColor(IsFixedCell(col, row) ? m_fixedColor : m_color);
    p->SetCellColorEnabled(true);
    p->SetFontColorEnabled(true);
    p->SetCol(col);
    p->SetRow(row);
    return p;
}

TSCGCellFont* TStrColGrid::fontOf(TSCGCellParam* param) const {
    if (!param || param->FontName().isEmpty()) return nullptr;
    TSCGCellFont* f = m_fonts.Find(param->FontName());
    if (!f) throw ESCGError(kFontNotInFonts);
    return f;
}

// --- drawing -------------------------------------------------------------------

bool TStrColGrid::gridHasFocus() const {
    const QWidget* fw = QApplication::focusWidget();
    return fw && (fw == this || isAncestorOf(fw));
}

TGridDrawState TStrColGrid::CellDrawState(int col, int row) const {
    TGridDrawState s;
    if (IsFixedCell(col, row)) return s | gdFixed;
    if (Selection().contains(col, row)) s |= gdSelected;
    if (col == m_curCol && row == m_curRow && gridHasFocus()) s |= gdFocused;
    return s;
}

bool TStrColGrid::ApplyFocusColors(TSCGCellParam* param, TGridDrawState state) {
    const TGridOptions o = param && param->OptionsEnabled() ? param->Options() : m_effectiveOptions;
    const bool applies = (gridHasFocus() || m_focusDraw) && (state & gdSelected) &&
                         ((o & goDrawFocusSelected) || !(state & gdFocused) || (o & goRowSelect));
    if (!applies) return false;
    m_canvas.state.brushColor = m_focusCellColor;
    m_canvas.state.brushStyle = Qt::SolidPattern;
    if (m_focusCellFontColorEnabled)
        m_canvas.state.fontColor = m_focusCellFontColor;
    else if (param && param->FontColorEnabled())
        m_canvas.state.fontColor = param->FontColor();
    return true;
}

void TStrColGrid::PrepareCellCanvas(int col, int row, bool drawFocus, TSCGCellParam* param, TGridDrawState state) {
    TSCGCanvas::State& cs = m_canvas.state;
    const QRect r = m_canvas.cellRect;
    const bool fixed = IsFixedCell(col, row);
    TSCGCellFont* f = fontOf(param);
    cs.font = f ? f->Font() : font();
    cs.fontColor = f ? f->FontColor() : m_fontColor;
    if (fixed) drawFocus = false;
    if (!param && fixed) {
        cs.brushColor = m_fixedColor;
        cs.brushStyle = Qt::SolidPattern;
        m_canvas.FillRect(r);
    } else {
        if (drawFocus) {
            ApplyFocusColors(param, state);
            m_canvas.FillRect(r);
        } else {
            cs.brushColor = param && param->CellColorEnabled() ? param->CellColor() : (fixed ? m_fixedColor : m_color);
            cs.brushStyle = Qt::SolidPattern;
            m_canvas.FillRect(r);
            if (param && param->FontColorEnabled())
                cs.fontColor = param->FontColor();
            else if (!param)
                cs.fontColor = m_fontColor;
        }
        // An outline-less rectangle one pixel larger covers exactly the cell.
        if (param && param->BrushEnabled()) m_canvas.FillRectWith(r, param->Brush());
    }
    cs.brushStyle = Qt::NoBrush;
    cs.penStyle = Qt::SolidLine;
    cs.penWidth = 1;
    cs.penColor = cs.brushColor;
}

QString TStrColGrid::cellTextToDraw(int col, int row, const QRect& rect, TSCGCellParam* param) {
    const QString t = Cells(col, row);
    QString text = t;
    bool reset = true;
    if (param) {
        const QString c = param->Caption();
        const QString crlf = QStringLiteral("\r\n");
        switch (param->CaptionType()) {
        case ctCaption: text = c.isEmpty() ? t : c; break;
        case ctCellText: text = t.isEmpty() ? c : t; break;
        case ctHeader: text = c + t; break;
        case ctFooter: text = t + c; break;
        // An empty cell text still gets its own (empty) lower line, so the
        // caption keeps the upper half.
        case ctTop: text = c + crlf + t + (t.isEmpty() ? crlf : QString()); break;
        case ctBottom: text = t + crlf + c; break;
        }
        if (param->OnOutCellText) param->OnOutCellText(param, this, rect, col, row, c, text, reset);
    } else if (OnOutCellText) {
        OnOutCellText(this, this, rect, col, row, objectName(), text, reset);
    }
    if (reset)
        m_canvas.state = m_drawState;
    else
        m_drawState = m_canvas.state;
    return text;
}

void TStrColGrid::DrawCell(int col, int row, const QRect& rect, TGridDrawState state) {
    m_canvas.cellRect = rect;
    if (m_defaultDrawing) {
        defaultDrawCell(col, row, rect, state);
        return;
    }
    TSCGCellParam* p = FindCellParam(col, row);
    const TGridOptions o = p && p->OptionsEnabled() ? p->Options() : m_effectiveOptions;
    PrepareCellCanvas(col, row, false, p, state);
    const bool focus = ApplyFocusColors(p, state);
    m_drawState = m_canvas.state;
    const bool fixed = IsFixedCell(col, row);
    const int repeat = p ? p->FontWidth() : 1;
    const TAlignment al = p ? p->Alignment() : (fixed ? m_fixedAlignment : m_alignment);
    const TTextLayout lay = p ? p->Layout() : (fixed ? m_fixedLayout : m_layout);
    const QString text = cellTextToDraw(col, row, rect, p);
    if (focus) {
        m_canvas.state.brushStyle = Qt::SolidPattern;
        m_canvas.FillRect(rect);
        m_canvas.state.brushStyle = Qt::NoBrush;
    }
    drawTextLines(col, row, rect, state, p, o, text, al, lay, repeat);
    drawCellEvents(col, row, rect, state, p);
    if (fixed && m_ctl3D) draw3DBorder(rect);
}

void TStrColGrid::drawTextLines(int col, int row, const QRect& rect, TGridDrawState state, TSCGCellParam* p,
                                TGridOptions options, const QString& text, TAlignment alignment,
                                TTextLayout layout, int repeat) {
    const QStringList lines = splitLines(text);
    const int n = static_cast<int>(lines.size());
    const int h = rect.height() / n;
    const bool fixed = IsFixedCell(col, row);
    for (int i = 0; i < n; ++i) {
        const int top = rect.y() + h * i;
        const int bottom = i == n - 1 ? bottomOf(rect) : rect.y() + h * (i + 1);
        const QRect line(rect.x(), top, rect.width(), bottom - top);
        QString s = lines[i];
        TAlignment al = alignment;
        TTextLayout lay = layout;
        bool inner = (options & goHorzLine) != 0;
        if (OnDrawTextOneLine) {
            m_canvas.state = m_drawState;
            OnDrawTextOneLine(this, this, line, col, row, i, state, s, al, lay, inner);
        }
        if (p && p->OnDrawTextOneLine) {
            m_canvas.state = m_drawState;
            p->OnDrawTextOneLine(p, this, line, col, row, i, state, s, al, lay, inner);
        }
        const int tw = m_canvas.TextWidth(s);
        const int th = m_canvas.TextHeight(s);
        int x = rect.x() + 2;
        if (al == taRightJustify) x = rightOf(rect) - tw - 2;
        if (al == taCenter) x = rect.x() + (rect.width() - tw) / 2;
        int y = line.y() + 2;
        if (lay == tlCenter) y = line.y() + (line.height() - th) / 2 + 1;
        if (lay == tlBottom) y = bottomOf(line) - th - 1;
        for (int k = 0; k < repeat; ++k) m_canvas.TextOut(x + k, y, s, line);
        if (inner) {
            if (i > 0)
                m_canvas.HorzLine(line.x(), rightOf(line), line.y(),
                                  fixed && m_ctl3D ? systemColor(clBtnHighlight) : clSilver);
            if (fixed && i < n - 1) m_canvas.HorzLine(line.x(), rightOf(line), bottomOf(line) - 1, systemColor(clBtnShadow));
        }
    }
}

void TStrColGrid::drawCellEvents(int col, int row, const QRect& rect, TGridDrawState state, TSCGCellParam* p) {
    if (OnDrawCell) OnDrawCell(this, col, row, rect, state);
    if (p && p->OnDrawCell) p->OnDrawCell(p, this, col, row, rect, state);
}

void TStrColGrid::draw3DBorder(const QRect& r) {
    const TColor light = systemColor(clBtnHighlight);
    m_canvas.HorzLine(r.x(), rightOf(r), r.y(), light);
    m_canvas.VertLine(r.x(), r.y(), bottomOf(r), light);
    m_canvas.HorzLine(r.x(), rightOf(r), bottomOf(r) - 1, clGray);
    m_canvas.VertLine(rightOf(r) - 1, r.y(), bottomOf(r), clGray);
}

// What the platform grid draws by itself: background, highlighted selection,
// the text at 2 pixels from the left and the top.
void TStrColGrid::defaultDrawCell(int col, int row, const QRect& rect, TGridDrawState state) {
    TSCGCanvas::State& cs = m_canvas.state;
    cs.font = font();
    cs.brushStyle = Qt::SolidPattern;
    const bool selected = (state & gdSelected) && (gridHasFocus() || (m_effectiveOptions & goDrawFocusSelected));
    if (state & gdFixed) {
        cs.brushColor = m_fixedColor;
        cs.fontColor = m_fontColor;
    } else if (selected && !((state & gdFocused) && !(m_effectiveOptions & (goDrawFocusSelected | goRowSelect)))) {
        cs.brushColor = systemColor(clHighlight);
        cs.fontColor = systemColor(clHighlightText);
    } else {
        cs.brushColor = m_color;
        cs.fontColor = m_fontColor;
    }
    m_canvas.FillRect(rect);
    m_canvas.TextOut(rect.x() + 2, rect.y() + 2, Cells(col, row), rect);
    if (OnDrawCell) OnDrawCell(this, col, row, rect, state);
}

void TStrColGrid::drawGridLines(QPainter* painter, int col, int row, const QRect& section, const QRect& cell) {
    const bool fixed = IsFixedCell(col, row);
    const TGridOptions o = m_effectiveOptions;
    const bool vert = fixed ? (o & goFixedVertLine) : (o & goVertLine);
    const bool horz = fixed ? (o & goFixedHorzLine) : (o & goHorzLine);
    const QColor lineColor = colorToQColor(fixed ? clBlack : clSilver);
    const QColor gap = colorToQColor(fixed ? m_fixedColor : m_color);
    if (rightOf(section) > rightOf(cell))
        painter->fillRect(QRect(rightOf(cell), section.y(), rightOf(section) - rightOf(cell), section.height()),
                          vert ? lineColor : gap);
    if (bottomOf(section) > bottomOf(cell))
        painter->fillRect(QRect(section.x(), bottomOf(cell), section.width(), bottomOf(section) - bottomOf(cell)),
                          horz ? lineColor : gap);
}

bool TStrColGrid::needsFocusFrame(int col, int row, TSCGCellParam* p) const {
    if (!gridHasFocus() || IsFixedCell(col, row) || m_defaultDrawing) return false;
    const TGridOptions o = p && p->OptionsEnabled() ? p->Options() : m_effectiveOptions;
    if (o & goRowSelect) return row == m_curRow;
    return col == m_curCol && row == m_curRow;
}

void TStrColGrid::drawFocusFrame(QImage& image, const QRect& r, int col, int, TSCGCellParam* p) {
    const TGridOptions o = p && p->OptionsEnabled() ? p->Options() : m_effectiveOptions;
    bool left = true, right = true;
    if (o & goRowSelect) {
        left = col == (p && p->OptionsEnabled() ? p->Col() : m_fixedCols);
        right = col == (p && p->OptionsEnabled() ? p->ColMax() : ColCount() - 1);
    }
    const qreal dpr = image.devicePixelRatio();
    const int scale = std::max(1, qRound(dpr));
    auto invert = [&](int x, int y) {
        const int dx = x * scale, dy = y * scale;
        if (dx < 0 || dy < 0 || dx >= image.width() || dy >= image.height()) return;
        const QRgb c = frameColor(image.pixel(dx, dy));
        for (int j = 0; j < scale; ++j)
            for (int i = 0; i < scale; ++i)
                if (dx + i < image.width() && dy + j < image.height()) image.setPixel(dx + i, dy + j, c);
    };
    for (int x = r.x(); x < rightOf(r); x += 2) {
        invert(x, r.y());
        invert(x, bottomOf(r) - 1);
    }
    const int count = (r.height() - 2) / 2;
    for (int k = 1; k <= count; ++k) {
        const int y = r.y() + 2 * k;
        if (left) invert(r.x(), y);
        if (right) invert(rightOf(r) - 1, y);
    }
}

void TStrColGrid::paintSection(QPainter* painter, int col, int row, const QRect& section) {
    const QRect cell(section.topLeft(), QSize(std::min(ColWidths(col), section.width()),
                                             std::min(RowHeights(row), section.height())));
    const TGridDrawState state = CellDrawState(col, row);
    TSCGCellParam* p = FindCellParam(col, row);
    const bool frame = needsFocusFrame(col, row, p);
    QImage image;
    QPainter imagePainter;
    if (frame) {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        image = QImage(cell.size() * dpr, QImage::Format_RGB32);
        image.setDevicePixelRatio(dpr);
        imagePainter.begin(&image);
        imagePainter.translate(-cell.topLeft());
        m_canvas.painter = &imagePainter;
    } else {
        painter->save();
        painter->setClipRect(cell, Qt::IntersectClip);
        m_canvas.painter = painter;
    }
    try {
        DrawCell(col, row, cell, state);
    } catch (const ESCGError&) {
        // A parameter naming a font that is not in Fonts: the cell stays blank.
        m_canvas.painter->fillRect(cell, colorToQColor(IsFixedCell(col, row) ? m_fixedColor : m_color));
    }
    m_canvas.painter = nullptr;
    if (frame) {
        imagePainter.end();
        drawFocusFrame(image, QRect(QPoint(0, 0), cell.size()), col, row, p);
        painter->drawImage(cell.topLeft(), image);
    } else {
        painter->restore();
    }
    drawGridLines(painter, col, row, section, cell);
}

void TStrColGrid::paintEvent(QPaintEvent* event) {
    if (BeforeDraw) BeforeDraw(this);
    QTableView::paintEvent(event);
}

// --- the current cell --------------------------------------------------------

// The view itself turns the input method on only over an editable cell; the
// mode can then still turn it off, or ask for Latin input.
void TStrColGrid::applyImeMode(TImeMode mode) {
    m_activeIme = mode;
    if (mode == imDisable || mode == imClose) setAttribute(Qt::WA_InputMethodEnabled, false);
    setInputMethodHints(mode == imSAlpha || mode == imAlpha ? Qt::ImhPreferLatin : Qt::ImhNone);
}

bool TStrColGrid::SelectCell(int col, int row) {
    bool answer = true;
    if (OnSelectCell) OnSelectCell(this, col, row, answer);
    // A refused move runs no events and leaves the previous cell recorded.
    if (m_destroying || !answer) return answer;
    TSCGCellParam* n = FindCellParam(col, row);
    TSCGCellParam* o = FindCellParam(m_prevCol, m_prevRow);
    applyImeMode(n && n->ImeModeEnabled() ? n->ImeMode() : m_imeMode);
    // The in-place editor closes when the cell changes and the next one is
    // created with the new cell's font; a font name that is not in Fonts is
    // refused here already.
    fontOf(n);
    m_effectiveOptions = n && n->OptionsEnabled() ? n->Options() : m_options;
    applyOptions();
    const int oc = m_prevCol, orow = m_prevRow;
    if (col != oc || row != orow) {
        const bool colChanged = col != oc, rowChanged = row != orow;
        if (o) {
            if (o->OnExitCell) o->OnExitCell(o, this, oc, orow, col, row);
            if (colChanged && o->OnExitCol) o->OnExitCol(o, this, oc, col);
            if (rowChanged && o->OnExitRow) o->OnExitRow(o, this, orow, row);
        }
        if (n) {
            if (n->OnEnterCell) n->OnEnterCell(n, this, oc, orow, col, row);
            if (colChanged && n->OnEnterCol) n->OnEnterCol(n, this, oc, col);
            if (rowChanged && n->OnEnterRow) n->OnEnterRow(n, this, orow, row);
        }
        if (OnCellChanged) OnCellChanged(this, oc, orow, col, row);
        if (colChanged && OnColChanged) OnColChanged(this, oc, col);
        if (rowChanged && OnRowChanged) OnRowChanged(this, orow, row);
    }
    m_prevCol = col;
    m_prevRow = row;
    return answer;
}

bool TStrColGrid::acceptCurrent(int col, int row) {
    if (IsFixedCell(col, row)) return false;
    if (!SelectCell(col, row)) return false;
    const bool extend = (m_effectiveOptions & goRangeSelect) &&
                        (m_mouseSelecting || m_extendSelection);
    m_curCol = col;
    m_curRow = row;
    if (!extend) {
        m_anchorCol = col;
        m_anchorRow = row;
    }
    m_movedDuringPress = true;
    viewport()->update();
    emit Click();
    return true;
}

void TStrColGrid::syncViewCurrent() {
    m_internal = true;
    if (m_curRow < RowCount() && m_curCol < ColCount())
        selectionModel()->setCurrentIndex(m_model->index(m_curRow, m_curCol), QItemSelectionModel::NoUpdate);
    m_internal = false;
}

void TStrColGrid::clampCurrent() {
    const int col = std::clamp(m_curCol, m_fixedCols, ColCount() - 1);
    const int row = std::clamp(m_curRow, m_fixedRows, RowCount() - 1);
    m_curCol = m_anchorCol = col;
    m_curRow = m_anchorRow = row;
    if (m_prevCol >= ColCount() || m_prevRow >= RowCount()) {
        m_prevCol = col;
        m_prevRow = row;
    }
    syncViewCurrent();
    viewport()->update();
}

void TStrColGrid::Loaded() {
    m_loading = false;
    m_canvas.state.font = font();
    m_prevCol = m_curCol;
    m_prevRow = m_curRow;
    SelectCell(m_curCol, m_curRow);
    viewport()->update();
    m_header->viewport()->update();
}

void TStrColGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    applyImeMode(m_activeIme);
    viewport()->update();
    if ((m_effectiveOptions & goEditing) && (m_effectiveOptions & goAlwaysShowEditor) && current.isValid() &&
        state() != QAbstractItemView::EditingState)
        edit(current);
}

QModelIndex TStrColGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    QModelIndex i = QTableView::moveCursor(action, modifiers);
    if (!i.isValid()) return i;
    const int col = std::max(i.column(), m_fixedCols);
    const int row = std::max(i.row(), m_fixedRows);
    return m_model->index(row, col);
}

// --- options and sizes -------------------------------------------------------

void TStrColGrid::applyOptions() {
    const TGridOptions o = m_effectiveOptions;
    setSelectionBehavior(o & goRowSelect ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    m_header->setSectionResizeMode(o & goColSizing ? QHeaderView::Interactive : QHeaderView::Fixed);
    m_header->setSectionsMovable(o & goColMoving);
    verticalHeader()->setSectionResizeMode(o & goRowSizing ? QHeaderView::Interactive : QHeaderView::Fixed);
    setEditTriggers(o & goEditing ? (QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                     QAbstractItemView::AnyKeyPressed)
                                  : QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(o & goTabs);
    verticalScrollBar()->setTracking(o & goThumbTracking);
    horizontalScrollBar()->setTracking(o & goThumbTracking);
    updateSectionSizes();
    viewport()->update();
}

void TStrColGrid::updateSectionSizes() {
    if (!m_header) return;
    const int vline = (m_effectiveOptions & goVertLine) ? GridLineWidth() : 0;
    const int hline = (m_effectiveOptions & goHorzLine) ? GridLineWidth() : 0;
    m_sizing = true;
    for (int c = 0; c < ColCount(); ++c) {
        const int want = m_colWidths[static_cast<size_t>(c)] + vline;
        if (m_header->sectionSize(c) != want) m_header->resizeSection(c, want);
    }
    verticalHeader()->setDefaultSectionSize(std::max(1, m_defaultRowHeight + hline));
    for (int r = 0; r < RowCount(); ++r) {
        const int want = m_rowHeights[static_cast<size_t>(r)] + hline;
        if (verticalHeader()->sectionSize(r) != want) verticalHeader()->resizeSection(r, want);
    }
    m_sizing = false;
    const bool strip = m_fixedRows > 0;
    for (int r = 0; r < RowCount(); ++r) setRowHidden(r, strip && r == 0);
    m_header->setVisible(strip);
    m_header->setStripHeight(RowHeights(0) + hline);
}

void TStrColGrid::onSectionResized(int logical, int, int newSize) {
    if (m_sizing || logical < 0 || logical >= ColCount()) return;
    const int vline = (m_effectiveOptions & goVertLine) ? GridLineWidth() : 0;
    m_colWidths[static_cast<size_t>(logical)] = std::max(0, newSize - vline);
}

void TStrColGrid::onSectionMoved(int, int oldVisual, int newVisual) {
    if (m_moving) return;
    // The texts move with the column, so column numbers stay visual positions.
    m_moving = true;
    m_header->moveSection(newVisual, oldVisual);
    m_moving = false;
    MoveColumn(oldVisual, newVisual);
    emit ColumnMoved(oldVisual, newVisual);
}

// --- input -------------------------------------------------------------------

void TStrColGrid::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    viewport()->update();
}

void TStrColGrid::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void TStrColGrid::mousePressEvent(QMouseEvent* event) {
    m_mouseSelecting = false;
    m_movedDuringPress = false;
    m_extendSelection = event->modifiers() & Qt::ShiftModifier;
    QTableView::mousePressEvent(event);
    m_extendSelection = false;
    m_mouseSelecting = event->button() == Qt::LeftButton;
}

void TStrColGrid::keyPressEvent(QKeyEvent* event) {
    m_extendSelection = event->modifiers() & Qt::ShiftModifier;
    QTableView::keyPressEvent(event);
    m_extendSelection = false;
}

void TStrColGrid::mouseMoveEvent(QMouseEvent* event) {
    if (m_mouseSelecting && (m_effectiveOptions & goRangeSelect) && (event->buttons() & Qt::LeftButton)) {
        const QModelIndex i = indexAt(event->position().toPoint());
        if (i.isValid()) SetCurrentCell(i.column(), i.row());
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void TStrColGrid::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    m_mouseSelecting = false;
    if (!m_movedDuringPress && event->button() == Qt::LeftButton) emit Click();
    m_movedDuringPress = false;
}

void TStrColGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit DblClick();
}

bool TStrColGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (m_showHint && !toolTip().isEmpty())
            QToolTip::showText(help->globalPos(), toolTip(), viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QTableView::viewportEvent(event);
}
