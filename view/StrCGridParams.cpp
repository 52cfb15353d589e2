// Colours, the cell canvas, named fonts and cell parameters of the listing grid.
#include "view/StrCGrid.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <algorithm>

namespace {

const QString kBadRange = QStringLiteral("範囲が不正です");
const QString kColBelowZero = QStringLiteral(".Col の値が 0 を下まわりました");
const QString kRowBelowZero = QStringLiteral(".Row の値が 0 を下まわりました");
const QString kFontWidthRange = QStringLiteral(".FontWidth の値が範囲を超えました");
const QString kEmptyFontName = QStringLiteral("フォント名は空にできません");
const QString kFontNameUsed = QStringLiteral("このフォント名はすでに使用されています");

} // namespace

// ---------------------------------------------------------------------------

QColor colorToQColor(TColor c) {
    // The low byte of a TColor is red, the next green, the third blue, so 0x0000FF is pure red and
    // 0xFF0000 pure blue. Bits above the third byte are ignored.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

TColor qColorToColor(const QColor& c) {
    // The inverse of colorToQColor: QColor(16, 32, 48) gives 0x302010. Alpha has no place in a
    // TColor and is lost.
    return static_cast<TColor>(c.red()) | (static_cast<TColor>(c.green()) << 8) |
           (static_cast<TColor>(c.blue()) << 16);
}

TColor systemColor(TSystemColor which) {
    // The palette is read on each call, so a later call sees a changed theme, while a colour
    // already stored from here keeps its old value.
    const QPalette pal = QApplication::palette();
    switch (which) {
    case clWindow:
        return qColorToColor(pal.color(QPalette::Base));
    case clWindowText:
        return qColorToColor(pal.color(QPalette::Text));
    case clHighlight:
        return qColorToColor(pal.color(QPalette::Highlight));
    case clHighlightText:
        return qColorToColor(pal.color(QPalette::HighlightedText));
    case clBtnFace:
        return qColorToColor(pal.color(QPalette::Button));
    case clBtnHighlight:
        return qColorToColor(pal.color(QPalette::Light));
    case clBtnShadow:
        return qColorToColor(pal.color(QPalette::Dark));
    }
    // Reached only by a value without a case above.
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
    // QFontInfo gives the resolved pixel size, also for a font set in points, where
    // QFont::pixelSize() would return -1 and spoil the caps below.
    const int px = QFontInfo(font).pixelSize();
    // At 20 pixels the caps are 18 for the ascent and 5 for the descent, so the height is at most
    // 23. A font with smaller values keeps its own.
    const int ascent = std::min(fm.ascent(), qRound(px * 0.88));
    const int descent = std::min(fm.descent(), qRound(px * 0.24));
    return {ascent, ascent + descent};
}

} // namespace

void SCGCanvas::FillRect(const QRect& r) {
    // With no brush set the cell keeps what is already painted there.
    if (!painter || state.brushStyle == Qt::NoBrush) return;
    painter->fillRect(r, QBrush(colorToQColor(state.brushColor), state.brushStyle));
}

void SCGCanvas::FillRectWith(const QRect& r, const QBrush& brush) {
    if (painter) painter->fillRect(r, brush);
}

void SCGCanvas::TextOut(int x, int y, const QString& text, const QRect& clip) {
    if (!painter || text.isEmpty()) return;
    painter->save();
    // Intersecting narrows a clip the caller has already set instead of replacing it; save and
    // restore keep the clip, font and pen from leaking into later drawing.
    painter->setClipRect(clip, Qt::IntersectClip);
    painter->setFont(state.font);
    painter->setPen(colorToQColor(state.fontColor));
    painter->setBackgroundMode(Qt::TransparentMode);
    // The caller gives the top of the text, but drawText wants the baseline, so the ascent is
    // added. It must be the same capped ascent that TextHeight counts, or text placed by that
    // height would sit off.
    painter->drawText(QPoint(x, y + textMetrics(state.font).ascent), text);
    painter->restore();
}

int SCGCanvas::TextWidth(const QString& text) const {
    // Measures from the state's font alone, so widths can be asked for without a painter.
    return QFontMetrics(state.font).horizontalAdvance(text);
}

int SCGCanvas::TextHeight(const QString&) const {
    // The height depends on the font only, so rows of different text line up.
    return textMetrics(state.font).height;
}

void SCGCanvas::HorzLine(int x1, int x2, int y, TColor c) {
    // x2 is exclusive: from 10 to 15 the pixels 10 to 14 are painted. An empty or reversed span
    // draws nothing.
    if (painter && x2 > x1) painter->fillRect(QRect(x1, y, x2 - x1, 1), colorToQColor(c));
}

void SCGCanvas::VertLine(int x, int y1, int y2, TColor c) {
    // y2 is exclusive too, so lines that meet end to end do not overlap.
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
    // This test must come first: Find would otherwise meet this very font and report its own name
    // as used. Both errors are thrown before anything changes, so a refused name leaves the font
    // and the parameters as they were.
    if (name == m_name) return;
    if (name.isEmpty()) throw ESCGError(kEmptyFontName);
    if (m_grid->Fonts().Find(name)) throw ESCGError(kFontNameUsed);
    const QString old = m_name;
    m_name = name;
    // Cell parameters refer to a font by name, not by pointer, so a rename has to be carried over
    // to them. An empty old name is skipped, because a parameter without a font holds an empty
    // name as well and would wrongly be bound to this one.
    TSCGCellParams& params = m_grid->CellParams();
    for (int i = 0; i < params.Count(); ++i)
        if (!old.isEmpty() && params[i]->m_fontName == old) params[i]->m_fontName = name;
}

QString TSCGCellFont::DisplayName() const {
    // asprintf reads %s as UTF-8, hence the conversions. The point size is -1 for a font set in
    // pixels.
    return QString::asprintf("%s( %s, %d )", m_name.toUtf8().constData(),
                             m_font.family().toUtf8().constData(), m_font.pointSize());
}

int TSCGCellFont::Index() const {
    const TSCGCellFonts& fonts = m_grid->Fonts();
    // Compares addresses, not names; -1 means the font is not in the list, as before Add has
    // stored it.
    for (int i = 0; i < fonts.Count(); ++i)
        if (fonts[i] == this) return i;
    return -1;
}

TSCGCellFont* TSCGCellFonts::Add() {
    auto font = std::unique_ptr<TSCGCellFont>(new TSCGCellFont(m_grid));
    // The count after adding, as the name's number; moved on past a name
    // already taken (after deletions) so that names stay unique.
    int n = Count() + 1;
    // With フォント1 to フォント3 and the first deleted, the count plus one is 3, which is taken, so the
    // new font becomes フォント4.
    while (Find(QStringLiteral("フォント") + QString::number(n)))
        ++n;
    font->m_name = QStringLiteral("フォント") + QString::number(n);
    m_items.push_back(std::move(font));
    // The list owns the font. The pointer stays valid while the list grows, since only the owning
    // pointers move, and ends with Delete or Clear.
    return m_items.back().get();
}

void TSCGCellFonts::Delete(int index) {
    // The name is copied because the font is gone after the erase. Parameters using it fall back
    // to an empty name, so none is left naming a deleted font. The index must lie within the list.
    const QString name = Items(index)->Name();
    TSCGCellParams& params = m_grid->CellParams();
    for (int i = 0; i < params.Count(); ++i)
        if (params[i]->m_fontName == name) params[i]->m_fontName.clear();
    m_items.erase(m_items.begin() + index);
    m_grid->viewport()->update();
}

void TSCGCellFonts::Clear() {
    // Goes through Delete so that the parameters drop their font names too; taking the last one
    // each time shifts no other entry.
    while (Count() > 0)
        Delete(Count() - 1);
}

TSCGCellFont* TSCGCellFonts::Find(const QString& name) const {
    const int i = IndexOf(name);
    return i < 0 ? nullptr : Items(i);
}

int TSCGCellFonts::IndexOf(const QString& name) const {
    // The comparison is exact, case included.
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
    // While the grid loads, the bounds may arrive in any order, so a range that is reversed for
    // the moment must not throw.
    if (m_grid->IsLoading()) return;
    // Equal bounds are allowed and mean a single column or row.
    if (colMax < col || rowMax < row) throw ESCGError(kBadRange);
}

void TSCGCellParam::SetCol(int col) {
    if (col < 0) throw ESCGError(DisplayName() + kColBelowZero);
    // With the range on, the order of setters matters: to move columns 2-4 to 6-8, set ColMax
    // first, since Col 6 against the old maximum 4 throws.
    if (m_rangeEnabled) checkRange(col, m_colMax, m_row, m_rowMax);
    m_col = col;
}

void TSCGCellParam::SetColMax(int colMax) {
    if (m_rangeEnabled) checkRange(m_col, colMax, m_row, m_rowMax);
    m_colMax = colMax;
}

void TSCGCellParam::SetRow(int row) {
    // Unlike the range test, this one also applies while the grid loads.
    if (row < 0) throw ESCGError(DisplayName() + kRowBelowZero);
    if (m_rangeEnabled) checkRange(m_col, m_colMax, row, m_rowMax);
    m_row = row;
}

void TSCGCellParam::SetRowMax(int rowMax) {
    if (m_rangeEnabled) checkRange(m_col, m_colMax, m_row, rowMax);
    m_rowMax = rowMax;
}

void TSCGCellParam::SetRangeEnabled(bool on) {
    // The bounds go unchecked while the range is off, so they are tested here; on an error the
    // flag keeps its old value.
    if (on) checkRange(m_col, m_colMax, m_row, m_rowMax);
    m_rangeEnabled = on;
}

void TSCGCellParam::SetFontWidth(int n) {
    if (n < 0) throw ESCGError(DisplayName() + kFontWidthRange);
    m_fontWidth = n;
}

void TSCGCellParam::SetFontName(const QString& name) {
    // An unknown name is stored as empty and raises no error, so fonts have to exist before the
    // parameters that name them are set.
    m_fontName = (name.isEmpty() || m_grid->Fonts().Find(name)) ? name : QString();
}

QString TSCGCellParam::DisplayName() const {
    // Column comes before row, each padded to three places. The maximum is shown even when the
    // range is off.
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
    // Both ends belong to the range: Col 2 with ColMax 4 covers 2, 3 and 4. With the range off the
    // maximums are ignored and just the one cell counts.
    if (m_rangeEnabled) return m_col <= col && col <= m_colMax && m_row <= row && row <= m_rowMax;
    return m_col == col && m_row == row;
}

TSCGCellParam* TSCGCellParams::Add() {
    auto p = std::unique_ptr<TSCGCellParam>(new TSCGCellParam(m_grid));
    m_items.push_back(std::move(p));
    // Named after it is stored, so Count() includes it and the first parameter gets the number 1.
    m_items.back()->m_name = QStringLiteral("パラメータ") + QString::number(Count());
    return m_items.back().get();
}

void TSCGCellParams::Delete(int index) {
    // Destroys the parameter, so a pointer got from Add is no longer valid, and those behind it
    // move down one index.
    m_items.erase(m_items.begin() + index);
}

void TSCGCellParams::Clear() {
    m_items.clear();
}
