// Drawing of the listing grid's cells: canvas preparation, focus colours, the
// text lines, the dotted focus frame, grid lines and 3-D borders.
#include "view/StrCGrid.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

namespace {

// One past the last pixel column, unlike QRect::right(): x 10 and width 5 give 15, while the last
// pixel is at 14. Loops and line ends here count on this exclusive edge.
int rightOf(const QRect& r) {
    return r.x() + r.width();
}
int bottomOf(const QRect& r) {
    return r.y() + r.height();
}

// The inverse of a pixel for the dotted frame; white or black where the
// inverse would hardly differ from the pixel (mid greys).
QRgb frameColor(QRgb px) {
    const int r = qRed(px), g = qGreen(px), b = qBlue(px);
    const int ir = 255 - r, ig = 255 - g, ib = 255 - b;
    // The sum measures how far the inverse lies from the pixel. Grey 100 becomes 155, a sum of
    // 165, and is inverted; grey 128 becomes 127, a sum of only 3, and falls through to the fixed
    // contrast colour.
    if (std::abs(r - ir) + std::abs(g - ig) + std::abs(b - ib) >= 24) return qRgb(ir, ig, ib);
    const TColor asNumber =
        static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
    return asNumber < 12632257u ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
}

// Lines of a cell text: breaks at CR, LF or CR LF; a break at the very end adds no line.
QStringList splitLines(const QString& text) {
    // The result holds at least one entry, even for an empty text, and drawTextLines divides the
    // cell height by its size. "a\r\nb" gives two lines, "a\n" gives one.
    QStringList lines;
    QString cur;
    const int n = static_cast<int>(text.size());
    for (int i = 0; i < n; ++i) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n')) {
            lines << cur;
            cur.clear();
            // Skips the LF of a CR LF pair, which would otherwise add an empty line.
            if (ch == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) ++i;
        } else {
            cur += ch;
        }
    }
    if (!cur.isEmpty() || lines.isEmpty()) lines << cur;
    return lines;
}

} // namespace

// --- drawing -------------------------------------------------------------------

bool TStrColGrid::gridHasFocus() const {
    const QWidget* fw = QApplication::focusWidget();
    // Focus in a child widget counts too, so the focus colours stay while a child of the grid
    // takes the keyboard.
    return fw && (fw == this || isAncestorOf(fw));
}

TGridDrawState TStrColGrid::CellDrawState(int col, int row) const {
    TGridDrawState s;
    // Fixed cells leave here, so they never carry the selected or focused flag, even when the
    // selection covers them.
    if (IsFixedCell(col, row)) return s | gdFixed;
    if (Selection().contains(col, row)) s |= gdSelected;
    if (col == m_curCol && row == m_curRow && gridHasFocus()) s |= gdFocused;
    return s;
}

// Only sets colours in the canvas state and paints nothing; the caller must fill the cell
// afterwards. On false the state is untouched. A parameter with its own options replaces the
// grid's options as a whole, they are not merged.
bool TStrColGrid::ApplyFocusColors(TSCGCellParam* param, TGridDrawState state) {
    const TGridOptions o = param && param->OptionsEnabled() ? param->Options() : m_effectiveOptions;
    // The focused cell keeps its normal colours unless goDrawFocusSelected or goRowSelect is set;
    // other selected cells get the focus colours. m_focusDraw shows them even when the grid has no
    // focus.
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

// Reads m_canvas.cellRect, so DrawCell must set that first. Sets font and colours, paints the
// background, and leaves the state ready for text.
void TStrColGrid::PrepareCellCanvas(int col, int row, bool drawFocus, TSCGCellParam* param,
                                    TGridDrawState state) {
    SCGCanvas::State& cs = m_canvas.state;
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
            cs.brushColor =
                param && param->CellColorEnabled() ? param->CellColor() : (fixed ? m_fixedColor : m_color);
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
    // Only the style is switched off. The brush colour stays, and DrawCell uses it again when it
    // refills a cell in focus colours.
    cs.brushStyle = Qt::NoBrush;
    cs.penStyle = Qt::SolidLine;
    cs.penWidth = 1;
    cs.penColor = cs.brushColor;
}

// Joins caption and cell text, then lets one handler change the result. The grid's own handler
// runs only for cells without a parameter; a parameter that has no handler does not fall back to
// it.
QString TStrColGrid::cellTextToDraw(int col, int row, const QRect& rect, TSCGCellParam* param) {
    const QString t = Cells(col, row);
    QString text = t;
    bool reset = true;
    if (param) {
        const QString c = param->Caption();
        const QString crlf = QStringLiteral("\r\n");
        switch (param->CaptionType()) {
        case ctCaption:
            text = c.isEmpty() ? t : c;
            break;
        case ctCellText:
            text = t.isEmpty() ? c : t;
            break;
        case ctHeader:
            // Header and footer stay on the same line: caption "No. " and cell text "7" give "No.
            // 7".
            text = c + t;
            break;
        case ctFooter:
            text = t + c;
            break;
        // An empty cell text still gets its own (empty) lower line, so the
        // caption keeps the upper half.
        case ctTop:
            // With caption "Sum" and an empty cell the text is "Sum\r\n\r\n", which splitLines
            // turns into "Sum" and an empty line. One break fewer would leave a single line.
            text = c + crlf + t + (t.isEmpty() ? crlf : QString());
            break;
        case ctBottom:
            text = t + crlf + c;
            break;
        }
        if (param->OnOutCellText) param->OnOutCellText(param, this, rect, col, row, c, text, reset);
    } else if (OnOutCellText) {
        OnOutCellText(this, this, rect, col, row, objectName(), text, reset);
    }
    // While reset stays true, canvas changes made by the handler are dropped. When it is cleared
    // they are kept and become the base state that the line handlers start from.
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
    // This snapshot must come after the focus colours and before cellTextToDraw, which restores
    // the canvas from it.
    m_drawState = m_canvas.state;
    const bool fixed = IsFixedCell(col, row);
    const int repeat = p ? p->FontWidth() : 1;
    const TAlignment al = p ? p->Alignment() : (fixed ? m_fixedAlignment : m_alignment);
    const TTextLayout lay = p ? p->Layout() : (fixed ? m_fixedLayout : m_layout);
    const QString text = cellTextToDraw(col, row, rect, p);
    // ApplyFocusColors ran after the background was painted, so the cell is filled again here.
    // This also covers the parameter's brush, and it must happen before the text is drawn.
    if (focus) {
        m_canvas.state.brushStyle = Qt::SolidPattern;
        m_canvas.FillRect(rect);
        m_canvas.state.brushStyle = Qt::NoBrush;
    }
    drawTextLines(col, row, rect, state, p, o, text, al, lay, repeat);
    drawCellEvents(col, row, rect, state, p);
    // Drawn last so that neither text nor handlers can cover the border.
    if (fixed && m_ctl3D) draw3DBorder(rect);
}

void TStrColGrid::drawTextLines(int col, int row, const QRect& rect, TGridDrawState state, TSCGCellParam* p,
                                TGridOptions options, const QString& text, TAlignment alignment,
                                TTextLayout layout, int repeat) {
    const QStringList lines = splitLines(text);
    const int n = static_cast<int>(lines.size());
    // The division drops the remainder and the last line takes it: height 20 with three lines
    // gives tops at 0, 6 and 12, and the last line is 8 high.
    const int h = rect.height() / n;
    const bool fixed = IsFixedCell(col, row);
    for (int i = 0; i < n; ++i) {
        const int top = rect.y() + h * i;
        const int bottom = i == n - 1 ? bottomOf(rect) : rect.y() + h * (i + 1);
        const QRect line(rect.x(), top, rect.width(), bottom - top);
        QString s = lines[i];
        // Fresh copies for each line, so what a handler changes for one line does not carry over
        // to the next.
        TAlignment al = alignment;
        TTextLayout lay = layout;
        bool inner = (options & goHorzLine) != 0;
        if (OnDrawTextOneLine) {
            m_canvas.state = m_drawState;
            OnDrawTextOneLine(this, this, line, col, row, i, state, s, al, lay, inner);
        }
        // Runs after the grid's handler and sees the text and alignment that one left. The canvas
        // state is reset in between, so font or colour changes from the grid's handler are lost
        // here.
        if (p && p->OnDrawTextOneLine) {
            m_canvas.state = m_drawState;
            p->OnDrawTextOneLine(p, this, line, col, row, i, state, s, al, lay, inner);
        }
        // Measured only now because the handlers may have changed the text or the font.
        const int tw = m_canvas.TextWidth(s);
        const int th = m_canvas.TextHeight(s);
        int x = rect.x() + 2;
        // Keeps 2 pixels free at the right: in a cell 50 wide at x 0, a text 20 wide starts at 28
        // and ends at 48. Centred it starts at 15.
        if (al == taRightJustify) x = rightOf(rect) - tw - 2;
        if (al == taCenter) x = rect.x() + (rect.width() - tw) / 2;
        int y = line.y() + 2;
        if (lay == tlCenter) y = line.y() + (line.height() - th) / 2 + 1;
        if (lay == tlBottom) y = bottomOf(line) - th - 1;
        // Each pass shifts the text one pixel to the right, which thickens the strokes; a repeat
        // of 3 draws at x, x + 1 and x + 2.
        for (int k = 0; k < repeat; ++k)
            m_canvas.TextOut(x + k, y, s, line);
        // Separators lie only between lines, never at the cell's outer edge. In a 3-D fixed cell
        // the dark last row of one line meets the light first row of the next and looks like a
        // groove.
        if (inner) {
            if (i > 0)
                m_canvas.HorzLine(line.x(), rightOf(line), line.y(),
                                  fixed && m_ctl3D ? systemColor(clBtnHighlight) : clSilver);
            if (fixed && i < n - 1)
                m_canvas.HorzLine(line.x(), rightOf(line), bottomOf(line) - 1, systemColor(clBtnShadow));
        }
    }
}

void TStrColGrid::drawCellEvents(int col, int row, const QRect& rect, TGridDrawState state,
                                 TSCGCellParam* p) {
    // The parameter's handler comes second, so it paints over what the grid's handler drew.
    if (OnDrawCell) OnDrawCell(this, col, row, rect, state);
    if (p && p->OnDrawCell) p->OnDrawCell(p, this, col, row, rect, state);
}

void TStrColGrid::draw3DBorder(const QRect& r) {
    const TColor light = systemColor(clBtnHighlight);
    m_canvas.HorzLine(r.x(), rightOf(r), r.y(), light);
    m_canvas.VertLine(r.x(), r.y(), bottomOf(r), light);
    // The grey edges follow the light ones and so own the two corners they share, top right and
    // bottom left.
    m_canvas.HorzLine(r.x(), rightOf(r), bottomOf(r) - 1, clGray);
    m_canvas.VertLine(rightOf(r) - 1, r.y(), bottomOf(r), clGray);
}

// What the platform grid draws by itself: background, highlighted selection,
// the text at 2 pixels from the left and the top.
void TStrColGrid::defaultDrawCell(int col, int row, const QRect& rect, TGridDrawState state) {
    SCGCanvas::State& cs = m_canvas.state;
    cs.font = font();
    cs.brushStyle = Qt::SolidPattern;
    const bool selected =
        (state & gdSelected) && (gridHasFocus() || (m_effectiveOptions & goDrawFocusSelected));
    if (state & gdFixed) {
        cs.brushColor = m_fixedColor;
        cs.fontColor = m_fontColor;
    } else if (selected &&
               !((state & gdFocused) && !(m_effectiveOptions & (goDrawFocusSelected | goRowSelect)))) {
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

// Fills the strips between the cell and its larger section. A section 80 wide with a cell 79 wide
// leaves one pixel column; if both are equal nothing is drawn. With the line option off, the strip
// gets the background colour.
void TStrColGrid::drawGridLines(QPainter* painter, int col, int row, const QRect& section,
                                const QRect& cell) {
    const bool fixed = IsFixedCell(col, row);
    const TGridOptions o = m_effectiveOptions;
    const bool vert = fixed ? (o & goFixedVertLine) : (o & goVertLine);
    const bool horz = fixed ? (o & goFixedHorzLine) : (o & goHorzLine);
    const QColor lineColor = colorToQColor(fixed ? clBlack : clSilver);
    const QColor gap = colorToQColor(fixed ? m_fixedColor : m_color);
    if (rightOf(section) > rightOf(cell))
        painter->fillRect(
            QRect(rightOf(cell), section.y(), rightOf(section) - rightOf(cell), section.height()),
            vert ? lineColor : gap);
    // Spans the full section width, so the horizontal strip wins in the corner where both meet.
    if (bottomOf(section) > bottomOf(cell))
        painter->fillRect(
            QRect(section.x(), bottomOf(cell), section.width(), bottomOf(section) - bottomOf(cell)),
            horz ? lineColor : gap);
}

bool TStrColGrid::needsFocusFrame(int col, int row, TSCGCellParam* p) const {
    if (!gridHasFocus() || IsFixedCell(col, row) || m_defaultDrawing) return false;
    const TGridOptions o = p && p->OptionsEnabled() ? p->Options() : m_effectiveOptions;
    // With row selection each non-fixed cell of the current row gets its part of the frame.
    if (o & goRowSelect) return row == m_curRow;
    return col == m_curCol && row == m_curRow;
}

void TStrColGrid::drawFocusFrame(QImage& image, const QRect& r, int col, int, TSCGCellParam* p) {
    const TGridOptions o = p && p->OptionsEnabled() ? p->Options() : m_effectiveOptions;
    bool left = true, right = true;
    // The cells of a row share one frame: only the first column draws the left side and only the
    // last the right. A parameter with its own options uses its own column range instead.
    if (o & goRowSelect) {
        left = col == (p && p->OptionsEnabled() ? p->Col() : m_fixedCols);
        right = col == (p && p->OptionsEnabled() ? p->ColMax() : ColCount() - 1);
    }
    const qreal dpr = image.devicePixelRatio();
    // One dot is a block of scale by scale device pixels, coloured from its top left pixel. A
    // ratio of 1.5 rounds to 2, one of 1.25 to 1.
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
    // The sides start at row 2 and stop before the bottom row, since inverting a corner dot twice
    // would undo it. Height 20 gives 9 dots, at rows 2 to 18, with the bottom at 19.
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
    // The frame inverts finished pixels and so has to read them back. Such a cell is drawn into an
    // image first, at the device's pixel ratio to stay sharp.
    if (frame) {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        image = QImage(cell.size() * dpr, QImage::Format_RGB32);
        image.setDevicePixelRatio(dpr);
        imagePainter.begin(&image);
        // Lets DrawCell and the handlers use the same grid coordinates as when they paint
        // directly.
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
    // The canvas must not keep this pointer, since imagePainter ends with this call.
    m_canvas.painter = nullptr;
    if (frame) {
        // The painter has to end before the image's pixels are changed directly.
        imagePainter.end();
        drawFocusFrame(image, QRect(QPoint(0, 0), cell.size()), col, row, p);
        painter->drawImage(cell.topLeft(), image);
    } else {
        painter->restore();
    }
    // Comes after restore() because the strips lie outside the cell's clip rectangle.
    drawGridLines(painter, col, row, section, cell);
}

void TStrColGrid::paintEvent(QPaintEvent* event) {
    // Runs on every paint event, before any cell is drawn. A handler that calls update() on the
    // viewport would keep the grid repainting.
    if (BeforeDraw) BeforeDraw(this);
    QTableView::paintEvent(event);
}
