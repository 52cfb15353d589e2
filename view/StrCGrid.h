// The listing grid control: a string grid (columns x rows of texts, row 0 the
// caption row) that draws its cells itself and lets a cell, or a rectangle of
// cells, carry its own colours, named font, alignment, layout, repeat count,
// extra caption, grid options, input mode and events.
#pragma once

#include <QBrush>
#include <QColor>
#include <QFlags>
#include <QFont>
#include <QRect>
#include <QString>
#include <QTableView>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QPainter;
class QImage;
class TStrColGrid;
class TSCGCellParam;
class SCGModel;
class SCGHeader;

// ---------------------------------------------------------------------------
// Colours: 32-bit values 0x00BBGGRR (red in the low byte).
using TColor = quint32;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clNavy = 0x800000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clWhite = 0xFFFFFF;

QColor colorToQColor(TColor c);
TColor qColorToColor(const QColor& c);

// The system colours the grid's defaults come from, read from the application
// palette when asked (the desktop's theme stands in for the Windows scheme).
enum TSystemColor {
    clWindow,        // background of ordinary cells (palette Base)
    clWindowText,    // text of ordinary cells (palette Text)
    clHighlight,     // background of selected cells (palette Highlight)
    clHighlightText, // text of selected cells (palette HighlightedText)
    clBtnFace,       // background of fixed cells (palette Button)
    clBtnHighlight,  // light edge of 3-D borders (palette Light)
    clBtnShadow,     // dark edge of 3-D borders (palette Dark)
};
TColor systemColor(TSystemColor which);

// ---------------------------------------------------------------------------
// Kinds shared with the platform string grid.

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };

// Input-method mode of the grid window. On Linux imDisable and imClose turn the
// input method off for the grid, imSAlpha and imAlpha ask for Latin input, the
// others leave it on.
enum TImeMode {
    imDisable,
    imClose,
    imOpen,
    imDontCare,
    imSAlpha,
    imAlpha,
    imHira,
    imSKata,
    imKata,
    imChinese,
    imSHanguel,
    imHanguel
};

enum TGridOption : unsigned {
    goFixedVertLine = 1u << 0,     // vertical lines between fixed cells
    goFixedHorzLine = 1u << 1,     // horizontal lines between fixed cells
    goVertLine = 1u << 2,          // vertical lines between ordinary cells (1 pixel per column)
    goHorzLine = 1u << 3,          // horizontal lines between ordinary cells (1 pixel per row)
    goRangeSelect = 1u << 4,       // a rectangle of cells can be selected (shift or drag)
    goDrawFocusSelected = 1u << 5, // the focused cell is drawn selected too
    goRowSizing = 1u << 6,         // rows can be resized by mouse
    goColSizing = 1u << 7,         // columns can be resized by mouse
    goRowMoving = 1u << 8,         // rows can be moved by mouse (not offered here)
    goColMoving = 1u << 9,         // columns can be moved by dragging their caption cell
    goEditing = 1u << 10,          // cells can be edited in place
    goTabs = 1u << 11,             // Tab moves between cells
    goRowSelect = 1u << 12,        // the whole row is selected
    goAlwaysShowEditor = 1u << 13, // the editor opens as soon as a cell is current (with goEditing)
    goThumbTracking = 1u << 14,    // the grid scrolls while the thumb is dragged
};
Q_DECLARE_FLAGS(TGridOptions, TGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridOptions)

enum TGridDrawStateFlag : unsigned {
    gdSelected = 1u << 0, // the cell is in the selection
    gdFocused = 1u << 1,  // the cell is the current cell and the grid has the keyboard focus
    gdFixed = 1u << 2,    // the cell is in a fixed row or column
};
Q_DECLARE_FLAGS(TGridDrawState, TGridDrawStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridDrawState)

// How a cell parameter's Caption and the cell text combine when drawn.
enum TSCGCellCaptionType {
    ctCaption,  // the caption, or the cell text when the caption is empty
    ctCellText, // the cell text, or the caption when the cell text is empty
    ctHeader,   // caption followed by the cell text
    ctFooter,   // cell text followed by the caption
    ctTop,      // caption, a line break, the cell text
    ctBottom,   // cell text, a line break, the caption
};

// The errors the grid raises; what() is the message as UTF-8.
class ESCGError : public std::runtime_error {
public:
    explicit ESCGError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// ---------------------------------------------------------------------------
// Event types. A changeable argument is a non-const reference.

using TSCGCellChangedEvent =
    std::function<void(TStrColGrid* sender, int oldCol, int oldRow, int newCol, int newRow)>;
using TSCGColChangedEvent = std::function<void(TStrColGrid* sender, int oldCol, int newCol)>;
using TSCGRowChangedEvent = std::function<void(TStrColGrid* sender, int oldRow, int newRow)>;
using TSCGParamsCellChangedEvent = std::function<void(TSCGCellParam* sender, TStrColGrid* grid, int oldCol,
                                                      int oldRow, int newCol, int newRow)>;
using TSCGParamsColChangedEvent =
    std::function<void(TSCGCellParam* sender, TStrColGrid* grid, int oldCol, int newCol)>;
using TSCGParamsRowChangedEvent =
    std::function<void(TSCGCellParam* sender, TStrColGrid* grid, int oldRow, int newRow)>;
// sender is the grid for the grid's event and the cell parameter for a parameter's.
// caption: the parameter's Caption, or for the grid's event the grid's own text
// (its objectName, as a control's text defaults to its name). text: what will be drawn. resetCanvas: left
// true, the canvas goes back to the saved drawing state; cleared, the handler's canvas is kept.
using TSCGOutCellTextEvent =
    std::function<void(QObject* sender, TStrColGrid* grid, const QRect& rect, int col, int row,
                       const QString& caption, QString& text, bool& resetCanvas)>;
using TSCGDrawTextOneLineEvent = std::function<void(
    QObject* sender, TStrColGrid* grid, const QRect& lineRect, int col, int row, int lineIndex,
    TGridDrawState state, QString& line, TAlignment& alignment, TTextLayout& layout, bool& innerLine)>;
using TSCGDrawCellEvent = std::function<void(QObject* sender, TStrColGrid* grid, int col, int row,
                                             const QRect& rect, TGridDrawState state)>;
// The platform grid's own draw-cell and select-cell events.
using TDrawCellEvent =
    std::function<void(TStrColGrid* sender, int col, int row, const QRect& rect, TGridDrawState state)>;
using TSelectCellEvent = std::function<void(TStrColGrid* sender, int col, int row, bool& canSelect)>;
using TNotifyEvent = std::function<void(TStrColGrid* sender)>;

// ---------------------------------------------------------------------------
// The canvas a cell is drawn on: a painter plus the brush, pen and font state
// the drawing steps save and restore. Rectangles follow the grid's convention:
// QRect with width() and height(), right edge at x() + width() (exclusive).
class SCGCanvas {
public:
    struct State {
        TColor brushColor = clWhite;
        Qt::BrushStyle brushStyle = Qt::SolidPattern; // Qt::NoBrush is the clear style
        TColor penColor = clBlack;
        int penWidth = 1;
        Qt::PenStyle penStyle = Qt::SolidLine;
        QFont font;
        TColor fontColor = clBlack;
    };

    State state;                 // the current brush, pen and font
    QPainter* painter = nullptr; // valid only while a cell is being drawn
    QRect cellRect;              // the cell being drawn, in the painter's coordinates

    // Fills r with the current brush (nothing with the clear style).
    void FillRect(const QRect& r);
    // Paints a brush over r without an outline.
    void FillRectWith(const QRect& r, const QBrush& brush);
    // Draws text with its top-left corner at (x, y), transparent background, clipped to clip.
    void TextOut(int x, int y, const QString& text, const QRect& clip);
    int TextWidth(const QString& text) const;
    int TextHeight(const QString& text) const;
    // A line from (x1, y) to (x2 - 1, y) in colour c, one pixel thick.
    void HorzLine(int x1, int x2, int y, TColor c);
    void VertLine(int x, int y1, int y2, TColor c);
};

// ---------------------------------------------------------------------------
// A named font that cell parameters refer to by FontName.
class TSCGCellFont : public QObject {
public:
    // The font, initially a copy of the grid's font and font colour.
    QFont Font() const { return m_font; }
    void SetFont(const QFont& font);
    TColor FontColor() const { return m_fontColor; }
    void SetFontColor(TColor c) { m_fontColor = c; }
    // Must not be empty nor another entry's name ("フォント名は空にできません",
    // "このフォント名はすでに使用されています"); renaming renames the FontName of
    // every cell parameter that used the old name.
    QString Name() const { return m_name; }
    void SetName(const QString& name);
    // "%s( %s, %d )" of Name, the font's family and its point size.
    QString DisplayName() const;
    int Index() const;

private:
    friend class TSCGCellFonts;
    explicit TSCGCellFont(TStrColGrid* grid);
    TStrColGrid* m_grid;
    QFont m_font;
    TColor m_fontColor = clBlack;
    QString m_name;
};

// The grid's named fonts.
class TSCGCellFonts {
public:
    explicit TSCGCellFonts(TStrColGrid* grid) : m_grid(grid) {}
    // A new entry named "フォント" followed by the number of entries after adding it
    // (or the next free number, so that names stay unique).
    TSCGCellFont* Add();
    int Count() const { return static_cast<int>(m_items.size()); }
    TSCGCellFont* Items(int index) const { return m_items.at(static_cast<size_t>(index)).get(); }
    TSCGCellFont* operator[](int index) const { return Items(index); }
    // Removes the entry; cell parameters that named it get an empty FontName.
    void Delete(int index);
    void Clear();
    // The entry with that name, or null.
    TSCGCellFont* Find(const QString& name) const;
    int IndexOf(const QString& name) const;

private:
    friend class TSCGCellFont;
    TStrColGrid* m_grid;
    std::vector<std::unique_ptr<TSCGCellFont>> m_items;
};

// ---------------------------------------------------------------------------
// The display parameters of one cell or of a rectangle of cells.
class TSCGCellParam : public QObject {
public:
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment a) { m_alignment = a; }
    // Below 0 raises DisplayName() + ".Col の値が 0 を下まわりました"; a value that
    // makes an enabled range invalid raises "範囲が不正です"; the old value stays.
    int Col() const { return m_col; }
    void SetCol(int col);
    int ColMax() const { return m_colMax; }
    void SetColMax(int colMax);
    // Extra text combined with the cell text according to CaptionType.
    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption) { m_caption = caption; }
    TSCGCellCaptionType CaptionType() const { return m_captionType; }
    void SetCaptionType(TSCGCellCaptionType t) { m_captionType = t; }
    // Background colour, used when CellColorEnabled.
    TColor CellColor() const { return m_cellColor; }
    void SetCellColor(TColor c) { m_cellColor = c; }
    bool CellColorEnabled() const { return m_cellColorEnabled; }
    void SetCellColorEnabled(bool on) { m_cellColorEnabled = on; }
    // A brush painted over the background, used when BrushEnabled.
    QBrush Brush() const { return m_brush; }
    void SetBrush(const QBrush& b) { m_brush = b; }
    bool BrushEnabled() const { return m_brushEnabled; }
    void SetBrushEnabled(bool on) { m_brushEnabled = on; }
    // Name of an entry of the grid's Fonts; empty means the grid's font. A name
    // that no entry has is cleared.
    QString FontName() const { return m_fontName; }
    void SetFontName(const QString& name);
    // Text colour, used when FontColorEnabled.
    TColor FontColor() const { return m_fontColor; }
    void SetFontColor(TColor c) { m_fontColor = c; }
    bool FontColorEnabled() const { return m_fontColorEnabled; }
    void SetFontColorEnabled(bool on) { m_fontColorEnabled = on; }
    // Repeat count: the text is drawn this many times, one pixel further right
    // each time. Below 0 raises DisplayName() + ".FontWidth の値が範囲を超えました".
    int FontWidth() const { return m_fontWidth; }
    void SetFontWidth(int n);
    // Input-method mode while this cell is current, used when ImeModeEnabled.
    TImeMode ImeMode() const { return m_imeMode; }
    void SetImeMode(TImeMode m) { m_imeMode = m; }
    bool ImeModeEnabled() const { return m_imeModeEnabled; }
    void SetImeModeEnabled(bool on) { m_imeModeEnabled = on; }
    TTextLayout Layout() const { return m_layout; }
    void SetLayout(TTextLayout l) { m_layout = l; }
    // Display name; a new item gets "パラメータ" followed by the item count.
    QString Name() const { return m_name; }
    void SetName(const QString& name) { m_name = name; }
    // Grid options while this cell is current and for drawing it, used when OptionsEnabled.
    TGridOptions Options() const { return m_options; }
    void SetOptions(TGridOptions o) { m_options = o; }
    bool OptionsEnabled() const { return m_optionsEnabled; }
    void SetOptionsEnabled(bool on) { m_optionsEnabled = on; }
    // Covers Col..ColMax x Row..RowMax instead of one cell. Setting it while
    // ColMax < Col or RowMax < Row raises "範囲が不正です".
    bool RangeEnabled() const { return m_rangeEnabled; }
    void SetRangeEnabled(bool on);
    // Below 0 raises DisplayName() + ".Row の値が 0 を下まわりました"; the old value stays.
    int Row() const { return m_row; }
    void SetRow(int row);
    int RowMax() const { return m_rowMax; }
    void SetRowMax(int rowMax);
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    // "%s (%3d,%3d)-(%3d,%3d)" of Name, Col, Row, ColMax, RowMax.
    QString DisplayName() const;
    int Index() const;
    bool Covers(int col, int row) const;
    TStrColGrid* Grid() const { return m_grid; }

    TSCGParamsCellChangedEvent OnEnterCell; // this cell becomes the current cell
    TSCGParamsCellChangedEvent OnExitCell;  // this cell stops being the current cell
    TSCGParamsColChangedEvent OnEnterCol;   // the same when the column changes
    TSCGParamsColChangedEvent OnExitCol;
    TSCGParamsRowChangedEvent OnEnterRow; // the same when the row changes
    TSCGParamsRowChangedEvent OnExitRow;
    TSCGOutCellTextEvent OnOutCellText;         // may change the text before it is drawn
    TSCGDrawTextOneLineEvent OnDrawTextOneLine; // may change one line before it is drawn
    TSCGDrawCellEvent OnDrawCell;               // after the cell has been drawn

private:
    friend class TSCGCellParams;
    friend class TSCGCellFont;
    friend class TSCGCellFonts;
    explicit TSCGCellParam(TStrColGrid* grid);
    void checkRange(int col, int colMax, int row, int rowMax) const;

    TStrColGrid* m_grid;
    TAlignment m_alignment = taLeftJustify;
    int m_col = 0;
    int m_colMax = 0;
    QString m_caption;
    TSCGCellCaptionType m_captionType = ctCellText;
    TColor m_cellColor;
    bool m_cellColorEnabled = false;
    QBrush m_brush{Qt::white, Qt::SolidPattern};
    bool m_brushEnabled = false;
    QString m_fontName;
    TColor m_fontColor;
    bool m_fontColorEnabled = false;
    int m_fontWidth = 1;
    TImeMode m_imeMode = imDontCare;
    bool m_imeModeEnabled = false;
    TTextLayout m_layout = tlTop;
    QString m_name;
    TGridOptions m_options;
    bool m_optionsEnabled = false;
    bool m_rangeEnabled = false;
    int m_row = 0;
    int m_rowMax = 0;
    int m_tag = 0;
};

// The grid's cell parameters, searched from the last to the first.
class TSCGCellParams {
public:
    explicit TSCGCellParams(TStrColGrid* grid) : m_grid(grid) {}
    // A new item with the defaults (the grid's options at this moment).
    TSCGCellParam* Add();
    int Count() const { return static_cast<int>(m_items.size()); }
    TSCGCellParam* Items(int index) const { return m_items.at(static_cast<size_t>(index)).get(); }
    TSCGCellParam* operator[](int index) const { return Items(index); }
    void Delete(int index);
    void Clear();

private:
    friend class TSCGCellParam;
    TStrColGrid* m_grid;
    std::vector<std::unique_ptr<TSCGCellParam>> m_items;
};

// ---------------------------------------------------------------------------
// The grid. Cells are addressed (column, row) from (0, 0); row 0 is the caption
// row: with FixedRows 1 or more it is shown in the header strip, stays in view
// while the rows scroll, and its cells can be dragged (goColMoving) and sized
// (goColSizing). Further fixed rows and the fixed columns are drawn as fixed
// cells and cannot become current, but they scroll with the others.
class TStrColGrid : public QTableView {
    Q_OBJECT
public:
    explicit TStrColGrid(QWidget* parent = nullptr);
    ~TStrColGrid() override;

    // --- the platform string grid -------------------------------------------
    QString Cells(int col, int row) const;
    // Setting a cell's text repaints that cell.
    void SetCells(int col, int row, const QString& text);
    int ColCount() const;
    void SetColCount(int n);
    int RowCount() const;
    void SetRowCount(int n);
    int FixedCols() const { return m_fixedCols; }
    void SetFixedCols(int n);
    int FixedRows() const { return m_fixedRows; }
    void SetFixedRows(int n);
    // Width of a column's cells, without the grid line.
    int ColWidths(int col) const;
    void SetColWidths(int col, int width);
    int RowHeights(int row) const;
    void SetRowHeights(int row, int height);
    int DefaultColWidth() const { return m_defaultColWidth; }
    void SetDefaultColWidth(int width);
    // Height of every row's cells (row 0 included), without the grid line.
    int DefaultRowHeight() const { return m_defaultRowHeight; }
    void SetDefaultRowHeight(int height);
    // 1 pixel when the matching line option is set, else 0.
    int GridLineWidth() const { return 1; }
    // The current cell; moving it goes through SelectCell.
    int Col() const { return m_curCol; }
    void SetCol(int col);
    int Row() const { return m_curRow; }
    void SetRow(int row);
    void SetCurrentCell(int col, int row);
    // The selected rectangle of cells (left, top, right, bottom inclusive).
    QRect Selection() const;
    int TopRow() const;
    // Width of the area the cells are drawn in (the viewport).
    int ClientWidth() const;
    // The cell rectangle in viewport coordinates, without the grid lines;
    // row 0 with FixedRows >= 1 is in the header strip's coordinates.
    QRect CellRect(int col, int row) const;
    // Background of ordinary cells (default clWindow) and of fixed cells (clBtnFace).
    TColor Color() const { return m_color; }
    void SetColor(TColor c);
    TColor FixedColor() const { return m_fixedColor; }
    void SetFixedColor(TColor c);
    // The grid font is QWidget::font(); its colour is kept here (default clWindowText).
    TColor FontColor() const { return m_fontColor; }
    void SetFontColor(TColor c);
    bool DefaultDrawing() const { return m_defaultDrawing; }
    void SetDefaultDrawing(bool on);
    // 3-D look: raised borders on fixed cells (default true).
    bool Ctl3D() const { return m_ctl3D; }
    void SetCtl3D(bool on);
    // Tooltips: the grid's tooltip (QWidget::toolTip) shows only while ShowHint is set.
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool on) { m_showHint = on; }
    // Moves column from to position to, with its texts and width (what a drag does).
    void MoveColumn(int from, int to);

    // --- this control's properties ------------------------------------------
    TSCGCellParams& CellParams() { return m_cellParams; }
    TSCGCellFonts& Fonts() { return m_fonts; }
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment a);
    TAlignment FixedAlignment() const { return m_fixedAlignment; }
    void SetFixedAlignment(TAlignment a);
    TTextLayout FixedLayout() const { return m_fixedLayout; }
    void SetFixedLayout(TTextLayout l);
    // Draw the selection in the focus colours even without the keyboard focus.
    bool FocusDraw() const { return m_focusDraw; }
    void SetFocusDraw(bool on);
    // Background of selected cells (default clHighlight); setting it repaints.
    TColor FocusCellColor() const { return m_focusCellColor; }
    void SetFocusCellColor(TColor c);
    // Text colour of selected cells when FocusCellFontColorEnabled (default clHighlightText).
    TColor FocusCellFontColor() const { return m_focusCellFontColor; }
    void SetFocusCellFontColor(TColor c);
    bool FocusCellFontColorEnabled() const { return m_focusCellFontColorEnabled; }
    void SetFocusCellFontColorEnabled(bool on);
    TImeMode ImeMode() const { return m_imeMode; }
    void SetImeMode(TImeMode m);
    TTextLayout Layout() const { return m_layout; }
    void SetLayout(TTextLayout l);
    // The grid's own copy of its options; a current cell's parameter with
    // OptionsEnabled replaces the options in force while it is current.
    TGridOptions Options() const { return m_options; }
    void SetOptions(TGridOptions o);
    // The options in force now (the grid's, or the current cell's parameter's).
    TGridOptions EffectiveOptions() const { return m_effectiveOptions; }

    TSCGCellChangedEvent OnCellChanged;         // the current cell has changed
    TSCGColChangedEvent OnColChanged;           // the current column has changed
    TSCGRowChangedEvent OnRowChanged;           // the current row has changed
    TSCGOutCellTextEvent OnOutCellText;         // may change a cell's text before it is drawn
    TSCGDrawTextOneLineEvent OnDrawTextOneLine; // may change one line before it is drawn
    TNotifyEvent BeforeDraw;                    // at the start of every paint
    TDrawCellEvent OnDrawCell;                  // the platform grid's cell-drawn event
    TSelectCellEvent OnSelectCell;              // the platform grid's may-the-cell-become-current event

    // Sets the FontColor of the cell's parameter, creating the parameter on
    // first use. Outside the grid raises "ｾﾙ位置がｸﾞﾘｯﾄﾞの範囲を超えました。".
    void SetCellFontColor(int col, int row, TColor color);
    // The parameter that covers the cell (the one added last), or null; with
    // create, a new one for the cell when none covers it.
    TSCGCellParam* FindCellParam(int col, int row, bool create = false);
    // Prepares Canvas() for one cell: font, background fill, text colour.
    virtual void PrepareCellCanvas(int col, int row, bool drawFocus, TSCGCellParam* param,
                                   TGridDrawState state);
    SCGCanvas& Canvas() { return m_canvas; }
    // Draws one cell into Canvas() (owner drawing; the painter must be set).
    virtual void DrawCell(int col, int row, const QRect& rect, TGridDrawState state);
    // Whether the current cell may move to (col, row); runs the change events.
    virtual bool SelectCell(int col, int row);
    // What the form's loading does: canvas font, previous cell, the selection
    // rule once, a repaint. Optional; the constructor already leaves the grid usable.
    void Loaded();
    // While loading, range checks of cell parameters are skipped.
    void BeginLoading() { m_loading = true; }
    bool IsLoading() const { return m_loading; }

    // The draw state of a cell as the painting sees it now.
    TGridDrawState CellDrawState(int col, int row) const;
    bool IsFixedCell(int col, int row) const { return col < m_fixedCols || row < m_fixedRows; }

    // Paints the cell whose grid-line-inclusive section rectangle is section.
    void paintSection(QPainter* painter, int col, int row, const QRect& section);

signals:
    void Click();                                 // a click in the grid, or the current cell moved
    void DblClick();                              // a double click on a cell
    void ColumnMoved(int fromIndex, int toIndex); // the user dragged a column to a new place

protected:
    // True when the focus colours apply to the cell; then sets them on the canvas.
    bool ApplyFocusColors(TSCGCellParam* param, TGridDrawState state);
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    bool viewportEvent(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    friend class SCGSelectionModel;
    friend class SCGHeader;
    friend class TSCGCellParam;
    friend class TSCGCellFont;
    friend class TSCGCellFonts;
    bool gridHasFocus() const;
    bool acceptCurrent(int col, int row);
    void syncViewCurrent();
    void applyImeMode(TImeMode mode);
    void applyOptions();
    void updateSectionSizes();
    void onSectionResized(int logical, int oldSize, int newSize);
    void onSectionMoved(int logical, int oldVisual, int newVisual);
    bool needsFocusFrame(int col, int row, TSCGCellParam* param) const;
    void drawFocusFrame(QImage& image, const QRect& rect, int col, int row, TSCGCellParam* param);
    void drawGridLines(QPainter* painter, int col, int row, const QRect& section, const QRect& cell);
    void draw3DBorder(const QRect& rect);
    void drawCellEvents(int col, int row, const QRect& rect, TGridDrawState state, TSCGCellParam* param);
    void defaultDrawCell(int col, int row, const QRect& rect, TGridDrawState state);
    void drawTextLines(int col, int row, const QRect& rect, TGridDrawState state, TSCGCellParam* param,
                       TGridOptions options, const QString& text, TAlignment alignment, TTextLayout layout,
                       int repeat);
    QString cellTextToDraw(int col, int row, const QRect& rect, TSCGCellParam* param);
    TSCGCellFont* fontOf(TSCGCellParam* param) const;
    void clampCurrent();
    void restartAtTopLeft();

    SCGModel* m_model;
    SCGHeader* m_header;
    TSCGCellParams m_cellParams{this};
    TSCGCellFonts m_fonts{this};
    SCGCanvas m_canvas;
    SCGCanvas::State m_drawState;
    TAlignment m_alignment = taLeftJustify;
    TAlignment m_fixedAlignment = taLeftJustify;
    TTextLayout m_fixedLayout = tlTop;
    bool m_focusDraw = true;
    TColor m_focusCellColor;
    TColor m_focusCellFontColor;
    bool m_focusCellFontColorEnabled = false;
    TImeMode m_imeMode = imDontCare;
    TImeMode m_activeIme = imDontCare; // the mode in force for the current cell
    TTextLayout m_layout = tlTop;
    TGridOptions m_options;
    TGridOptions m_effectiveOptions;
    TColor m_color;
    TColor m_fixedColor;
    TColor m_fontColor;
    bool m_defaultDrawing = false;
    bool m_ctl3D = true;
    bool m_showHint = true;
    bool m_loading = false;
    bool m_destroying = false;
    bool m_mouseSelecting = false;
    bool m_movedDuringPress = false;
    bool m_extendSelection = false; // shift held: a move extends the range from its anchor
    bool m_internal = false;        // the view's current index follows ours without the selection rule
    bool m_sizing = false;          // section sizes are being set from the widths kept here
    bool m_moving = false;          // a dragged section is being put back while its column moves
    int m_fixedCols = 1;
    int m_fixedRows = 1;
    int m_defaultColWidth = 64;
    int m_defaultRowHeight = 24;
    std::vector<int> m_colWidths;
    std::vector<int> m_rowHeights;
    int m_curCol = 1;
    int m_curRow = 1;
    int m_anchorCol = 1;
    int m_anchorRow = 1;
    int m_prevCol = 1;
    int m_prevRow = 1;
};
