// The listing grid: its texts and sizes, the caption strip, the current cell
// and the selection rule, options, column moves and input.
#include "view/StrCGrid.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>

namespace {

const QString kCellOutOfGrid = QStringLiteral("ｾﾙ位置がｸﾞﾘｯﾄﾞの範囲を超えました。");
const QString kFontNotInFonts =
    QStringLiteral("CellParams で指定されたフォント名が Fonts に登録されていません");

} // namespace

// ---------------------------------------------------------------------------
// The texts, for the view and for assistive technology (row 0 also as the
// column headers, which is what a screen reader announces for each cell).

class SCGModel : public QAbstractTableModel {
public:
    explicit SCGModel(TStrColGrid* grid) : QAbstractTableModel(grid), m_grid(grid) {}

    // A valid parent would mean children under a cell; a table has none, so the answer is 0 there
    // and the size only for the root. columnCount keeps the same rule.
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
    // An edit from the in-place editor goes through the grid's SetCells, which ends in setText, so
    // a typed text and one set by the program are stored and announced on the same path.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!index.isValid() || role != Qt::EditRole) return false;
        m_grid->SetCells(index.column(), index.row(), value.toString());
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // The options in force belong to the current cell, so a parameter with its own options can
        // switch editing on or off as the current cell moves. Fixed cells stay read-only whatever
        // the options say.
        if ((m_grid->EffectiveOptions() & goEditing) && !m_grid->IsFixedCell(index.column(), index.row()))
            f |= Qt::ItemIsEditable;
        return f;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
        // Without a fixed row, row 0 is an ordinary cell of the table, so the columns then have no
        // header text.
        if (orientation == Qt::Horizontal) return m_grid->FixedRows() > 0 ? text(section, 0) : QString();
        return QString::number(section);
    }

    // The texts lie row by row: with 5 columns, column 2 of row 3 is at 3 * 5 + 2 = 17. A position
    // outside the table gives an empty string, which Cells passes on to its callers.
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
        // Row 0 also serves as the header text, so the header has to hear of the change as well.
        if (row == 0) emit headerDataChanged(Qt::Horizontal, col, col);
    }
    void resize(int cols, int rows) {
        // The new array is filled while m_cols still holds the old column count, because text()
        // finds the old cells with it. Going from 5 to 3 columns, column 1 of row 2 moves from
        // index 11 to index 7. Cells outside the common area are dropped, and new ones start
        // empty.
        std::vector<QString> cells(static_cast<size_t>(cols) * static_cast<size_t>(rows));
        for (int r = 0; r < std::min(rows, m_rows); ++r)
            for (int c = 0; c < std::min(cols, m_cols); ++c)
                cells[static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c)] =
                    text(c, r);
        beginResetModel();
        m_cells = std::move(cells);
        m_cols = cols;
        m_rows = rows;
        endResetModel();
    }
    // Takes one text out of each row and closes the gap by rotating the stretch between the two
    // places. With A B C D E, moving 1 to 3 gives A C D B E, and moving 3 to 1 gives A D B C E.
    // Both indexes must be valid; MoveColumn checks them before calling.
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
class SCGHeader : public QHeaderView {
public:
    explicit SCGHeader(TStrColGrid* grid) : QHeaderView(Qt::Horizontal, grid), m_grid(grid) {}

    // The table places the strip itself and takes only the height from here. The base hint
    // would measure every caption in bold, loading bold faces the strip never draws.
    QSize sizeHint() const override { return QSize(length(), m_height); }
    // Called at the end of updateSectionSizes with row 0's height plus its line. updateGeometry
    // makes the table ask sizeHint again and lay the strip out anew.
    void setStripHeight(int h) {
        m_height = h;
        setFixedHeight(h);
        updateGeometry();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The strip is a widget of its own and can be painted without the cells below it, so
        // BeforeDraw has to run here too.
        if (m_grid->BeforeDraw) m_grid->BeforeDraw(m_grid);
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), colorToQColor(m_grid->Color()));
        // Painting starts at the section under the left edge, so columns scrolled out to the left
        // cost nothing. With no section there, the background fill is all that is drawn.
        const int first = visualIndexAt(0);
        if (first < 0) return;
        for (int v = first; v < count(); ++v) {
            const int logical = logicalIndex(v);
            const int x = sectionViewportPosition(logical);
            // The positions grow with the visual index, so nothing after the first section beyond
            // the right edge can be visible.
            if (x > viewport()->width()) break;
            if (isSectionHidden(logical)) continue;
            m_grid->paintSection(&painter, logical, 0, QRect(x, 0, sectionSize(logical), height()));
        }
    }

private:
    TStrColGrid* m_grid;
    // The default row height of 24 plus one pixel for the line, the same sum updateSectionSizes
    // works out later.
    int m_height = 25;
};

// The in-place editor takes the current cell's named font, or the grid's.
class SCGDelegate : public QStyledItemDelegate {
public:
    explicit SCGDelegate(TStrColGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    // Only the rectangle is taken from the style option. Selection and focus are not read from it,
    // since this grid keeps its own selection.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        m_grid->paintSection(painter, index.column(), index.row(), option.rect);
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        TSCGCellParam* p = m_grid->FindCellParam(index.column(), index.row());
        // A name without an entry falls back to the grid's font here, whereas fontOf raises an
        // error for it when the cell is about to become current.
        TSCGCellFont* f = (p && !p->FontName().isEmpty()) ? m_grid->Fonts().Find(p->FontName()) : nullptr;
        if (editor) editor->setFont(f ? f->Font() : m_grid->font());
        return editor;
    }

private:
    TStrColGrid* m_grid;
};

// Every move of the current cell asks the grid first; the grid keeps its own
// selection rectangle, so the view's item selection stays unused.
class SCGSelectionModel : public QItemSelectionModel {
public:
    SCGSelectionModel(QAbstractItemModel* model, TStrColGrid* grid)
        : QItemSelectionModel(model, grid), m_grid(grid) {}

    // Moves started by the view (keys, clicks) arrive here. The flags are dropped in favour of
    // NoUpdate. When acceptCurrent refuses, the base is not called, so the view's current index
    // stays on the old cell.
    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags) override {
        // m_internal is set by syncViewCurrent: the grid has already decided, and the view just
        // has to follow. Asking again would run the selection rule and its events a second time.
        if (m_grid->m_internal || !index.isValid()) {
            QItemSelectionModel::setCurrentIndex(index, NoUpdate);
            return;
        }
        if (index.column() == m_grid->Col() && index.row() == m_grid->Row()) {
            QItemSelectionModel::setCurrentIndex(index, NoUpdate);
            return;
        }
        if (m_grid->acceptCurrent(index.column(), index.row()))
            QItemSelectionModel::setCurrentIndex(index, NoUpdate);
    }
    // Left empty so that the view cannot build an item selection beside the rectangle that
    // Selection() works out.
    void select(const QItemSelection&, QItemSelectionModel::SelectionFlags) override {}
    void select(const QModelIndex&, QItemSelectionModel::SelectionFlags) override {}

private:
    TStrColGrid* m_grid;
};

// ---------------------------------------------------------------------------
// The grid

TStrColGrid::TStrColGrid(QWidget* parent)
    : QTableView(parent), m_model(new SCGModel(this)), m_header(new SCGHeader(this)),
      m_focusCellColor(systemColor(clHighlight)), m_focusCellFontColor(systemColor(clHighlightText)),
      m_options(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect),
      m_color(systemColor(clWindow)), m_fixedColor(systemColor(clBtnFace)),
      m_fontColor(systemColor(clWindowText)) {
    m_effectiveOptions = m_options;
    setModel(m_model);
    // setModel installs a selection model of its own, so this one has to come after it to stay in
    // place.
    setSelectionModel(new SCGSelectionModel(m_model, this));
    setHorizontalHeader(m_header);
    setItemDelegate(new SCGDelegate(this));
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    // The style's default minimum is larger than a narrow row or column may need. A width or
    // height of 0 with a line still makes a section of 1 pixel.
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
    // The Base colour fills the part of the viewport that no cell covers, so it has to match the
    // grid's own background; SetColor keeps the two together.
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, colorToQColor(m_color));
    viewport()->setPalette(pal);

    // The size lists are filled before the model grows, so that every index below ColCount or
    // RowCount has an entry. updateSectionSizes reads them without a check.
    m_colWidths.assign(5, m_defaultColWidth);
    m_rowHeights.assign(5, m_defaultRowHeight);
    m_model->resize(5, 5);
    applyOptions();
    updateSectionSizes();
    // Puts the view on the starting cell, column 1 of row 1, without asking OnSelectCell or
    // running change events.
    syncViewCurrent();
}

TStrColGrid::~TStrColGrid() {
    // From here on SelectCell stops right after OnSelectCell: it looks up no parameters and runs
    // no change events.
    m_destroying = true;
}

// --- the platform string grid ----------------------------------------------

QString TStrColGrid::Cells(int col, int row) const {
    return m_model->text(col, row);
}

void TStrColGrid::SetCells(int col, int row, const QString& text) {
    m_model->setText(col, row, text);
}

int TStrColGrid::ColCount() const {
    return m_model->columnCount();
}

int TStrColGrid::RowCount() const {
    return m_model->rowCount();
}

void TStrColGrid::SetColCount(int n) {
    // At least one column always remains, because row 0 and the last column are used elsewhere
    // without a check for an empty table.
    n = std::max(n, 1);
    if (n == ColCount()) return;
    m_colWidths.resize(static_cast<size_t>(n), m_defaultColWidth);
    m_model->resize(n, RowCount());
    // Leaves at least one ordinary column for the current cell, and clampCurrent relies on that.
    // With n = 1 the fixed count becomes 0, and it does not come back by itself when columns are
    // added again.
    m_fixedCols = std::min(m_fixedCols, n - 1);
    updateSectionSizes();
    clampCurrent();
}

void TStrColGrid::SetRowCount(int n) {
    n = std::max(n, 1);
    if (n == RowCount()) return;
    m_rowHeights.resize(static_cast<size_t>(n), m_defaultRowHeight);
    m_model->resize(ColCount(), n);
    // This has to come before updateSectionSizes, which decides from the fixed count whether row 0
    // is in the strip. Cut down to one row, the grid has no fixed row, the strip goes away and row
    // 0 shows as an ordinary row.
    m_fixedRows = std::min(m_fixedRows, n - 1);
    updateSectionSizes();
    clampCurrent();
}

// A new number of fixed columns or rows starts again at the first ordinary
// cell, scrolled to the top left, as the platform grid does; the same number
// again changes nothing (the main window re-asserts one fixed row on every resize).
void TStrColGrid::SetFixedCols(int n) {
    n = std::clamp(n, 0, ColCount() - 1);
    if (n == m_fixedCols) return;
    m_fixedCols = n;
    restartAtTopLeft();
}

void TStrColGrid::SetFixedRows(int n) {
    n = std::clamp(n, 0, RowCount() - 1);
    if (n == m_fixedRows) return;
    m_fixedRows = n;
    // Needed for rows but not for fixed columns: going from 0 to 1 or back moves row 0 between the
    // table and the strip.
    updateSectionSizes();
    restartAtTopLeft();
}

// Sets the position directly, without SelectCell, so no change events run and OnSelectCell cannot
// refuse. The previous cell is set too, so that the next move reports this cell as the old one.
void TStrColGrid::restartAtTopLeft() {
    m_curCol = m_anchorCol = m_prevCol = m_fixedCols;
    m_curRow = m_anchorRow = m_prevRow = m_fixedRows;
    syncViewCurrent();
    scrollToTop();
    horizontalScrollBar()->setValue(0);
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
    // Overwrites the width of each column, also those set one by one before; a width of its own
    // has to be set after the default.
    std::fill(m_colWidths.begin(), m_colWidths.end(), m_defaultColWidth);
    updateSectionSizes();
}

void TStrColGrid::SetDefaultRowHeight(int height) {
    m_defaultRowHeight = std::max(height, 0);
    std::fill(m_rowHeights.begin(), m_rowHeights.end(), m_defaultRowHeight);
    updateSectionSizes();
}

void TStrColGrid::SetCol(int col) {
    SetCurrentCell(col, m_curRow);
}

void TStrColGrid::SetRow(int row) {
    SetCurrentCell(m_curCol, row);
}

// A move asked for by the program: acceptCurrent decides and stores it, then the view follows. A
// cell outside the grid, or the one already current, is ignored without any event.
void TStrColGrid::SetCurrentCell(int col, int row) {
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return;
    if (col == m_curCol && row == m_curRow) return;
    if (acceptCurrent(col, row)) syncViewCurrent();
}

// With the anchor at column 1, row 2 and the current cell at column 3, row 5, the result runs from
// left 1, top 2 to right 3, bottom 5. Both corners belong to it, so width() is the number of
// columns, here 3.
QRect TStrColGrid::Selection() const {
    const TGridOptions o = m_effectiveOptions;
    int top = m_curRow, bottom = m_curRow, left = m_curCol, right = m_curCol;
    if (o & goRangeSelect) {
        top = std::min(m_anchorRow, m_curRow);
        bottom = std::max(m_anchorRow, m_curRow);
        left = std::min(m_anchorCol, m_curCol);
        right = std::max(m_anchorCol, m_curCol);
    }
    // Comes after the range so that it replaces the columns alone; a range over several rows stays
    // several rows high.
    if (o & goRowSelect) {
        left = m_fixedCols;
        right = ColCount() - 1;
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Further fixed rows scroll with the others and may lie at the top edge. With 2 fixed rows and row
// 1 at the top, the answer is 2, the first ordinary row. When no row is at the top edge, the first
// ordinary row is given as well.
int TStrColGrid::TopRow() const {
    const int r = rowAt(0);
    return r < 0 ? m_fixedRows : std::max(r, m_fixedRows);
}

int TStrColGrid::ClientWidth() const {
    return viewport()->width();
}

QRect TStrColGrid::CellRect(int col, int row) const {
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return {};
    QRect section;
    // With a fixed row, row 0 is hidden in the table and has no visual rectangle there, so its
    // place is read from the strip.
    if (row == 0 && m_fixedRows > 0)
        section =
            QRect(m_header->sectionViewportPosition(col), 0, m_header->sectionSize(col), m_header->height());
    else
        section = visualRect(m_model->index(row, col));
    if (section.isEmpty()) return {};
    // The section includes the line pixels, so the size comes from the kept widths and heights: a
    // 64 pixel column with its line has a 65 pixel section and gives 64.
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

// Moves texts and widths together, so the two lists keep the same column order. The current cell
// and the cell parameters are addressed by position and stay where they are. ColumnMoved is not
// emitted here, only after a drag.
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
    // A parameter with its own mode goes before the grid's, so the new mode may take effect only
    // once another cell becomes current.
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
    // The grid's options are kept in any case, but a current cell with its own options stays in
    // force until the current cell moves on.
    m_effectiveOptions = p && p->OptionsEnabled() ? p->Options() : m_options;
    applyOptions();
}

// --- cell parameters ---------------------------------------------------------

void TStrColGrid::SetCellFontColor(int col, int row, TColor color) {
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) throw ESCGError(kCellOutOfGrid);
    // When a range already covers the cell, the colour changes for the whole range. Nothing is
    // repainted here; setting the cell's text afterwards does that.
    FindCellParam(col, row, true)->SetFontColor(color);
}

TSCGCellParam* TStrColGrid::FindCellParam(int col, int row, bool create) {
    // Going from the last to the first lets a parameter added later win over an earlier one that
    // covers the same cell.
    for (int i = m_cellParams.Count() - 1; i >= 0; --i)
        if (m_cellParams[i]->Covers(col, row)) return m_cellParams[i];
    if (!create) return nullptr;
    TSCGCellParam* p = m_cellParams.Add();
    p->SetCaption(QString());
    p->SetFontColor(m_fontColor);
    // A new parameter takes the grid's colours of this moment with both switched on, so the cell
    // keeps them when the grid's colours change later.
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

// --- the current cell --------------------------------------------------------

// The view itself turns the input method on only over an editable cell; the
// mode can then still turn it off, or ask for Latin input.
void TStrColGrid::applyImeMode(TImeMode mode) {
    // Remembered so that currentChanged can apply the mode again after the view has made its own
    // choice.
    m_activeIme = mode;
    if (mode == imDisable || mode == imClose) setAttribute(Qt::WA_InputMethodEnabled, false);
    setInputMethodHints(mode == imSAlpha || mode == imAlpha ? Qt::ImhPreferLatin : Qt::ImhNone);
}

// Asks OnSelectCell, then puts the new cell's input mode and options in force and runs the change
// events. It does not move the current cell: acceptCurrent does that afterwards, so during such a
// move Col() and Row() still give the old cell inside the handlers.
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
    // Set before the events, so a handler that reads EffectiveOptions gets the new cell's options.
    m_effectiveOptions = n && n->OptionsEnabled() ? n->Options() : m_options;
    applyOptions();
    const int oc = m_prevCol, orow = m_prevRow;
    // Asking for the recorded cell again, as Loaded does, refreshes mode and options but runs no
    // events.
    if (col != oc || row != orow) {
        const bool colChanged = col != oc, rowChanged = row != orow;
        // The old cell's parameter is told first, then the new one's, then the grid. Moving from
        // row 2 to row 5 in the same column runs the cell and row events but no column events. If
        // one range covers both cells, it gets its exit and its enter events.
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
    // Recorded after the events, as the starting point of the next move.
    m_prevCol = col;
    m_prevRow = row;
    return answer;
}

// Both ways of moving the current cell meet here: SetCurrentCell for the program and
// SCGSelectionModel for the view. It changes the grid's own position alone; the caller then brings
// the view's index into line.
bool TStrColGrid::acceptCurrent(int col, int row) {
    if (IsFixedCell(col, row)) return false;
    if (!SelectCell(col, row)) return false;
    // Read after SelectCell, so the new cell's options decide whether a range may grow.
    const bool extend = (m_effectiveOptions & goRangeSelect) && (m_mouseSelecting || m_extendSelection);
    m_curCol = col;
    m_curRow = row;
    // A plain move brings the anchor along and leaves one cell selected. With Shift or a drag the
    // anchor stays, and the range spans from it to the new cell.
    if (!extend) {
        m_anchorCol = col;
        m_anchorRow = row;
    }
    // Tells mouseReleaseEvent that Click has already been emitted for this press.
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
    // The fixed counts are below the column and row counts, so the lower bound cannot pass the
    // upper one. With the current column at 4 and the count cut to 3, the column becomes 2. No
    // events run, and a selected range shrinks to this one cell.
    const int col = std::clamp(m_curCol, m_fixedCols, ColCount() - 1);
    const int row = std::clamp(m_curRow, m_fixedRows, RowCount() - 1);
    m_curCol = m_anchorCol = col;
    m_curRow = m_anchorRow = row;
    // The recorded previous cell is replaced only if it no longer exists, so that the next move
    // does not report a cell outside the grid.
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
    // Making the previous cell equal to the current one lets SelectCell apply mode, font check and
    // options without running change events.
    m_prevCol = m_curCol;
    m_prevRow = m_curRow;
    SelectCell(m_curCol, m_curRow);
    viewport()->update();
    m_header->viewport()->update();
}

void TStrColGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // Has to follow the base call, which may have turned the input method on for an editable cell.
    applyImeMode(m_activeIme);
    viewport()->update();
    // The state is checked so that an editor already open is not asked to open again.
    if ((m_effectiveOptions & goEditing) && (m_effectiveOptions & goAlwaysShowEditor) && current.isValid() &&
        state() != QAbstractItemView::EditingState)
        edit(current);
}

// The base may land on a fixed cell, which acceptCurrent would refuse, leaving the key without
// effect. With one fixed column, a move to column 0 is turned into column 1.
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
    // The line options add a pixel to each section, so a change of options can change the sizes.
    updateSectionSizes();
    viewport()->update();
}

void TStrColGrid::updateSectionSizes() {
    if (!m_header) return;
    const int vline = (m_effectiveOptions & goVertLine) ? GridLineWidth() : 0;
    const int hline = (m_effectiveOptions & goHorzLine) ? GridLineWidth() : 0;
    // While this is set, onSectionResized ignores the signals caused here; otherwise they would be
    // written back as if the user had dragged a border.
    m_sizing = true;
    for (int c = 0; c < ColCount(); ++c) {
        const int want = m_colWidths[static_cast<size_t>(c)] + vline;
        if (m_header->sectionSize(c) != want) m_header->resizeSection(c, want);
    }
    // Comes before the loop, so that each row's own height is applied last. The minimum of 1
    // covers a default height of 0 without lines.
    verticalHeader()->setDefaultSectionSize(std::max(1, m_defaultRowHeight + hline));
    for (int r = 0; r < RowCount(); ++r) {
        const int want = m_rowHeights[static_cast<size_t>(r)] + hline;
        if (verticalHeader()->sectionSize(r) != want) verticalHeader()->resizeSection(r, want);
    }
    m_sizing = false;
    const bool strip = m_fixedRows > 0;
    // Row 0 is hidden in the table while the strip draws it, or it would appear twice; without a
    // fixed row it is shown again.
    for (int r = 0; r < RowCount(); ++r)
        setRowHidden(r, strip && r == 0);
    m_header->setVisible(strip);
    m_header->setStripHeight(RowHeights(0) + hline);
}

void TStrColGrid::onSectionResized(int logical, int, int newSize) {
    if (m_sizing || logical < 0 || logical >= ColCount()) return;
    const int vline = (m_effectiveOptions & goVertLine) ? GridLineWidth() : 0;
    // The reverse of updateSectionSizes: a section dragged to 80 pixels with vertical lines on
    // keeps a width of 79.
    m_colWidths[static_cast<size_t>(logical)] = std::max(0, newSize - vline);
}

void TStrColGrid::onSectionMoved(int, int oldVisual, int newVisual) {
    // Putting the section back emits sectionMoved once more; without this guard the handler would
    // call itself.
    if (m_moving) return;
    // The texts move with the column, so column numbers stay visual positions.
    m_moving = true;
    m_header->moveSection(newVisual, oldVisual);
    m_moving = false;
    // Dragging column 1 to place 3 leaves the header in the order 0 2 3 1 4. It has been put back
    // to 0 1 2 3 4 by now, and the texts and widths move instead.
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
    // Shift counts only during the base call, in which the view moves the current cell through the
    // selection model and acceptCurrent reads the flag.
    m_extendSelection = event->modifiers() & Qt::ShiftModifier;
    QTableView::mousePressEvent(event);
    m_extendSelection = false;
    // Set after the base call, so that the press itself starts a new range at the clicked cell;
    // only the moves that follow extend it.
    m_mouseSelecting = event->button() == Qt::LeftButton;
}

void TStrColGrid::keyPressEvent(QKeyEvent* event) {
    m_extendSelection = event->modifiers() & Qt::ShiftModifier;
    QTableView::keyPressEvent(event);
    m_extendSelection = false;
}

void TStrColGrid::mouseMoveEvent(QMouseEvent* event) {
    // The drag is handled here and not passed on, so the view starts no dragging of its own.
    // Moving within one cell has no effect, because SetCurrentCell ignores the current cell, and a
    // place without a cell leaves the range as it is.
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
    // A press that moved the current cell has already emitted Click in acceptCurrent. This covers
    // the other presses, such as one on the current cell, so that a simple click gives one signal.
    if (!m_movedDuringPress && event->button() == Qt::LeftButton) emit Click();
    m_movedDuringPress = false;
}

void TStrColGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit DblClick();
}

bool TStrColGrid::viewportEvent(QEvent* event) {
    // Answered here without passing the event on, so the grid's one tooltip is used and the view
    // does not ask the cells for theirs.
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
