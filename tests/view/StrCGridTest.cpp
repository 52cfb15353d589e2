// The listing grid control: cell parameters, the drawing rules checked on
// rendered pixels, the focus frame, the errors, the cell-change events,
// column moves and what assistive technology sees.
#include "view/StrCGrid.h"
#include "tests/support/TestPaths.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Adds up the differences of the three channels, so the tolerance is for the sum and not for a
// single channel: (240,240,240) is 45 away from white and fails the default of 40. A tolerance of
// 0 demands the exact colour.
bool near(QRgb px, TColor c, int tolerance = 40) {
    const QColor q = colorToQColor(c);
    return std::abs(qRed(px) - q.red()) + std::abs(qGreen(px) - q.green()) + std::abs(qBlue(px) - q.blue()) <=
           tolerance;
}

// Used for text, where smoothing leaves few pixels in the pure colour: tests ask for "more than a
// few" or for none. Both loops include the last row and column, since QRect's bottom() and right()
// lie inside the rectangle.
int countNear(const QImage& img, const QRect& r, TColor c, int tolerance = 40) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (near(img.pixel(x, y), c, tolerance)) ++n;
    return n;
}

// Bounding box of the pixels that differ from the background colour.
QRect inkBox(const QImage& img, const QRect& r, TColor background) {
    // Grows from an empty rectangle by one pixel at a time, so an area without ink gives back an
    // empty one. The tolerance of 60 ignores faint smoothing at the edges of letters, which would
    // otherwise shift the box.
    QRect box;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (!near(img.pixel(x, y), background, 60)) box |= QRect(x, y, 1, 1);
    return box;
}

// What the drawing event reported for one line of a cell. The rectangle is in the coordinates of
// CellRect(), not in those of the whole widget.
struct DrawnLine {
    int index;
    QRect rect;
    QString text;
};

// Four columns of 60 and eight rows of 20 pixels, each followed by a line one pixel wide. That
// makes 244 by 168, which fits into 320 by 240, so no test has to reckon with scrolling. Row 0 is
// the caption row, because the default of one fixed row is kept.
class StrCGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        grid = std::make_unique<TStrColGrid>();
        QFont f(QStringLiteral("DejaVu Sans"));
        // A size in pixels keeps the text metrics independent of the screen's resolution, which
        // the pixel checks depend on.
        f.setPixelSize(12);
        grid->setFont(f);
        grid->SetColor(clWhite);
        grid->SetFontColor(clBlack);
        grid->SetFixedColor(0xE0E0E0);
        grid->SetColCount(4);
        grid->SetRowCount(8);
        grid->SetFixedCols(0);
        grid->SetDefaultColWidth(60);
        grid->SetDefaultRowHeight(20);
        grid->resize(320, 240);
        grid->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    }

    // A widget has the focus only while its window is the active one, so the window is activated
    // and waited for before hasFocus() is checked.
    void focusGrid() {
        grid->activateWindow();
        grid->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(grid.get()));
        ASSERT_TRUE(grid->hasFocus());
    }

    void unfocusGrid() {
        grid->clearFocus();
        ASSERT_FALSE(grid->hasFocus());
    }

    // grab() paints the widget at once, header included, without waiting for a paint event. The
    // conversion gives each pixel a plain RGB value for the comparisons.
    QImage shot() { return grid->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // The cell rectangle (without grid lines) in the grid widget's coordinates.
    QRect cellInWidget(int col, int row) {
        // With fixed rows, row 0 is drawn by the horizontal header and not in the cell area, so
        // its rectangle has to be mapped from the header's viewport. The result can be used
        // directly on an image from shot().
        const QRect r = grid->CellRect(col, row);
        QWidget* vp =
            (row == 0 && grid->FixedRows() > 0) ? grid->horizontalHeader()->viewport() : grid->viewport();
        return QRect(vp->mapTo(grid.get(), r.topLeft()), r.size());
    }

    // Hooks the per-line drawing event, paints once and returns the lines of one cell in drawing
    // order. The handler refers to local variables, so it has to be removed before the function
    // returns. The arguments passed by reference are left alone, so recording does not alter the
    // drawing.
    std::vector<DrawnLine> recordLines(int col, int row) {
        std::vector<DrawnLine> lines;
        grid->OnDrawTextOneLine = [&](QObject*, TStrColGrid*, const QRect& rect, int c, int r, int index,
                                      TGridDrawState, QString& line, TAlignment&, TTextLayout&, bool&) {
            if (c == col && r == row) lines.push_back({index, rect, line});
        };
        shot();
        grid->OnDrawTextOneLine = nullptr;
        return lines;
    }

    std::unique_ptr<TStrColGrid> grid;
};

TEST_F(StrCGridTest, WithoutParametersOrdinaryCellsUseBackgroundAndFontColourTwoPixelsIn) {
    grid->SetCells(1, 2, QStringLiteral("H"));
    const QImage img = shot();
    const QRect cell = cellInWidget(1, 2);
    ASSERT_EQ(cell.size(), QSize(60, 20));
    EXPECT_TRUE(near(img.pixel(cell.right() - 2, cell.bottom() - 1), clWhite, 0));
    const QRect ink = inkBox(img, cell, clWhite);
    ASSERT_FALSE(ink.isEmpty());
    // "H" has no left bearing to speak of: its stem starts at the text origin.
    EXPECT_GE(ink.left() - cell.left(), 2);
    EXPECT_LE(ink.left() - cell.left(), 3);
    const QFontMetrics fm(grid->font());
    // The letter's top lies below the text origin by the space between ascent and capital height,
    // so that difference is added to the two pixels of margin. One pixel is allowed for rounding.
    EXPECT_NEAR(ink.top() - cell.top(), 2 + fm.ascent() - fm.capHeight(), 1);
    EXPECT_GT(countNear(img, cell, clBlack, 60), 4);
    // Column and row lines of ordinary cells are silver, one pixel wide.
    EXPECT_TRUE(near(img.pixel(cell.right() + 1, cell.top() + 5), clSilver, 0));
    EXPECT_TRUE(near(img.pixel(cell.left() + 5, cell.bottom() + 1), clSilver, 0));
}

TEST_F(StrCGridTest, SetCellFontColorCreatesOneItemPerCellWithTheBackgroundOfThatMoment) {
    // The grid's colour at the time of the first SetCellFontColor() call is copied into the new
    // item. Turning the grid white afterwards must not reach this cell, and a second colour call
    // changes the existing item and adds none.
    grid->SetColor(0xF0FFF0);
    grid->SetCells(2, 5, QStringLiteral("HHH"));
    grid->SetCellFontColor(2, 5, clRed);
    ASSERT_EQ(grid->CellParams().Count(), 1);
    TSCGCellParam* p = grid->FindCellParam(2, 5);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->CellColor(), 0xF0FFF0u);
    EXPECT_TRUE(p->CellColorEnabled());
    EXPECT_TRUE(p->FontColorEnabled());
    EXPECT_EQ(p->Col(), 2);
    EXPECT_EQ(p->Row(), 5);

    grid->SetColor(clWhite);
    grid->SetCellFontColor(2, 5, clBlue);
    EXPECT_EQ(grid->CellParams().Count(), 1);
    EXPECT_EQ(p->FontColor(), clBlue);

    const QImage img = shot();
    const QRect cell = cellInWidget(2, 5);
    EXPECT_TRUE(near(img.pixel(cell.right() - 1, cell.bottom() - 1), 0xF0FFF0, 0));
    EXPECT_GT(countNear(img, cell, clBlue, 60), 4);
    // Blue has fully replaced the red, and the grid's own black does not show through under it.
    EXPECT_EQ(countNear(img, cell, clBlack, 60), 0);
    // Neighbours keep the grid's colours.
    EXPECT_TRUE(near(img.pixel(cellInWidget(1, 5).center().x(), cellInWidget(1, 5).bottom()), clWhite, 0));
}

// Callers that recolour a cell depend on this: to make a new colour visible they have to set the
// text again, even an unchanged one. The first processEvents() uses up the paint still pending
// from the setup, so the counter starts clean.
TEST_F(StrCGridTest, SettingTheSameTextRepaintsTheCellButAColourAloneDoesNot) {
    grid->SetCells(2, 3, QStringLiteral("HH"));
    QCoreApplication::processEvents();
    int draws = 0;
    grid->OnDrawCell = [&](TStrColGrid*, int c, int r, const QRect&, TGridDrawState) {
        if (c == 2 && r == 3) ++draws;
    };
    grid->SetCellFontColor(2, 3, clRed);
    QCoreApplication::processEvents();
    EXPECT_EQ(draws, 0);
    grid->SetCells(2, 3, QStringLiteral("HH"));
    QCoreApplication::processEvents();
    // Exactly one draw: the unchanged text still asks for a repaint, and no further one follows.
    EXPECT_EQ(draws, 1);
}

TEST_F(StrCGridTest, SetCellFontColorOutsideTheGridRaises) {
    // Valid columns are 0 to 3 and valid rows 0 to 7, so the first two pairs lie one past the end
    // and the others one before the start. The last cell, (3,7), is tried afterwards and must be
    // accepted.
    const struct { int col, row; } cases[] = {{4, 1}, {0, 8}, {-1, 1}, {1, -1}};
    for (const auto& c : cases) {
        try {
            grid->SetCellFontColor(c.col, c.row, clRed);
            ADD_FAILURE() << c.col << "," << c.row;
        } catch (const ESCGError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("ｾﾙ位置がｸﾞﾘｯﾄﾞの範囲を超えました。"));
        }
    }
    // A refused call must not leave an item behind, so the range check has to come before the item
    // is created.
    EXPECT_EQ(grid->CellParams().Count(), 0);
    EXPECT_NO_THROW(grid->SetCellFontColor(3, 7, clRed));
}

// With focus drawing on, the selected row has navy cells and white text whether or not the grid
// has the focus. The red set for one cell must vanish there completely; otherwise the text could
// become unreadable on the selection colour.
TEST_F(StrCGridTest, RowSelectionInFocusColoursHidesCellFontColoursWithOrWithoutFocus) {
    grid->SetOptions(grid->Options() | goRowSelect | goDrawFocusSelected);
    grid->SetFocusDraw(true);
    grid->SetFocusCellFontColorEnabled(true);
    grid->SetFocusCellColor(clNavy);
    grid->SetFocusCellFontColor(clWhite);
    for (int c = 0; c < 4; ++c)
        grid->SetCells(c, 3, QStringLiteral("HH"));
    grid->SetCellFontColor(2, 3, clRed);
    grid->SetCurrentCell(1, 3);
    ASSERT_EQ(grid->Row(), 3);

    for (bool focused : {false, true}) {
        if (focused)
            focusGrid();
        else
            unfocusGrid();
        const QImage img = shot();
        for (int c = 0; c < 4; ++c) {
            const QRect cell = cellInWidget(c, 3);
            // Taken three pixels in from the right edge, where the short text does not reach.
            EXPECT_TRUE(near(img.pixel(cell.right() - 3, cell.center().y()), clNavy, 0)) << c << focused;
            // The rectangle is drawn in by one pixel so that a focus frame on the border cannot be
            // counted as text.
            EXPECT_GT(countNear(img, cell.adjusted(1, 1, -1, -1), clWhite, 60), 4) << c << focused;
            EXPECT_EQ(countNear(img, cell, clRed, 60), 0) << c << focused;
        }
        // Other rows are untouched.
        const QRect other = cellInWidget(2, 4);
        EXPECT_TRUE(near(img.pixel(other.center()), clWhite, 0));
    }
}

// The opposite setting to the test before: without focus drawing the selected row looks like the
// rest until the grid gets the focus. Column 1 is sampled, so this also covers a cell of the row
// other than the current one.
TEST_F(StrCGridTest, WithoutFocusDrawTheSelectionIsPlainUntilTheGridHasFocus) {
    grid->SetOptions(grid->Options() | goRowSelect);
    grid->SetFocusDraw(false);
    grid->SetFocusCellColor(clNavy);
    grid->SetCurrentCell(0, 2);
    unfocusGrid();
    QImage img = shot();
    EXPECT_TRUE(near(img.pixel(cellInWidget(1, 2).center()), clWhite, 0));
    focusGrid();
    img = shot();
    EXPECT_TRUE(near(img.pixel(cellInWidget(1, 2).center()), clNavy, 0));
}

TEST_F(StrCGridTest, ShiftExtendsARangeSelectionFromItsAnchor) {
    focusGrid();
    grid->SetCurrentCell(1, 2);
    // From the anchor (1,2), down leads to (1,3) and right to (2,3). The selection is the
    // rectangle between the anchor and the new current cell.
    QTest::keyClick(grid.get(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(grid.get(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(grid->Selection(), QRect(QPoint(1, 2), QPoint(2, 3)));
    grid->SetFocusCellColor(clNavy);
    const QImage img = shot();
    EXPECT_TRUE(near(img.pixel(cellInWidget(1, 3).center()), clNavy, 0));
    EXPECT_TRUE(near(img.pixel(cellInWidget(2, 2).center()), clNavy, 0));
    EXPECT_TRUE(near(img.pixel(cellInWidget(2, 3).center()), clWhite, 0)); // the focused cell itself
    EXPECT_TRUE(near(img.pixel(cellInWidget(3, 3).center()), clWhite, 0));
    // A move without Shift drops the range and starts a new anchor: (2,3) goes to (2,4), which
    // alone is selected.
    QTest::keyClick(grid.get(), Qt::Key_Down);
    EXPECT_EQ(grid->Selection(), QRect(QPoint(2, 4), QPoint(2, 4)));
    // Once goRangeSelect is taken away, Shift+Down is an ordinary move and the selection stays a
    // single cell.
    grid->SetOptions(grid->Options() & ~TGridOptions(goRangeSelect));
    QTest::keyClick(grid.get(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(grid->Selection(), QRect(QPoint(2, 5), QPoint(2, 5)));
}

// Uses a fresh grid and not the fixture's, because the defaults themselves are tested. The current
// cell starts at (1,1), the first one outside the fixed column and row.
TEST(StrCGridFixedTest, FixedColumnsAndRowsAreDrawnFixedAndNeverCurrent) {
    TStrColGrid g; // the platform grid's defaults: one fixed column, one fixed row
    EXPECT_EQ(g.FixedCols(), 1);
    EXPECT_EQ(g.FixedRows(), 1);
    EXPECT_EQ(g.Col(), 1);
    EXPECT_EQ(g.Row(), 1);
    g.SetFixedColor(0xE0E0E0);
    g.SetColor(clWhite);
    g.resize(300, 200);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    // Column 0 is fixed, so the whole move is refused and the row does not change to 2 either.
    g.SetCurrentCell(0, 2);
    EXPECT_EQ(g.Col(), 1);
    EXPECT_EQ(g.Row(), 1);
    const QImage img = g.grab().toImage();
    const QRect fixed = g.CellRect(0, 2).translated(g.viewport()->pos());
    EXPECT_EQ(qColorToColor(img.pixelColor(fixed.center())), 0xE0E0E0u);
    EXPECT_TRUE(g.horizontalHeader()->isVisible());

    // The same number again keeps the current cell; a new one starts at the top left.
    g.SetCurrentCell(2, 3);
    // Setting the count that is already in force must not disturb the current cell.
    // SetFixedCols(0) is a real change and moves it to the first free cell, (0,1), since row 0 is
    // still fixed.
    g.SetFixedRows(1);
    EXPECT_EQ(g.Row(), 3);
    g.SetFixedCols(0);
    EXPECT_EQ(g.Col(), 0);
    EXPECT_EQ(g.Row(), 1);

    // Without fixed rows, row 0 is an ordinary row in the cell area.
    g.SetFixedRows(0);
    EXPECT_FALSE(g.horizontalHeader()->isVisible());
    g.SetCurrentCell(2, 0);
    EXPECT_EQ(g.Row(), 0);
    const QImage flat = g.grab().toImage();
    const QRect top = g.CellRect(2, 0).translated(g.viewport()->pos());
    // The header is hidden now, so row 0 has to start at the very top of the cell area.
    EXPECT_EQ(top.top(), g.viewport()->pos().y());
    // The neighbour is checked because (2,0) is the current cell and may be drawn in other
    // colours.
    const QRect next = g.CellRect(3, 0).translated(g.viewport()->pos());
    EXPECT_EQ(qColorToColor(flat.pixelColor(next.center() + QPoint(20, 0))), clWhite);
}

// Cell (1,2) is covered by both the range item and the single one. Items are searched from the
// last added to the first, so order of adding, and not how closely an item fits, decides which
// applies.
TEST_F(StrCGridTest, TheItemAddedLaterWins) {
    TSCGCellParam* range = grid->CellParams().Add();
    // Col and Row are left at their start values, so the range runs from (0,0) to (3,7) and covers
    // the whole grid, caption row included.
    range->SetColMax(3);
    range->SetRowMax(7);
    range->SetRangeEnabled(true);
    range->SetCellColor(clLime);
    range->SetCellColorEnabled(true);
    TSCGCellParam* single = grid->CellParams().Add();
    single->SetCol(1);
    single->SetRow(2);
    single->SetCellColor(clRed);
    single->SetCellColorEnabled(true);
    EXPECT_EQ(grid->FindCellParam(1, 2), single);
    EXPECT_EQ(grid->FindCellParam(2, 2), range);
    // With true as the third argument a missing item is created. One exists here, so it is
    // returned and the count stays at 2.
    EXPECT_EQ(grid->FindCellParam(1, 2, true), single);
    EXPECT_EQ(grid->CellParams().Count(), 2);

    TSCGCellParam* later = grid->CellParams().Add();
    later->SetCol(1);
    later->SetRow(2);
    later->SetCellColor(clBlue);
    later->SetCellColorEnabled(true);
    const QImage img = shot();
    EXPECT_TRUE(near(img.pixel(cellInWidget(1, 2).center()), clBlue, 0));
    EXPECT_TRUE(near(img.pixel(cellInWidget(2, 2).center()), clLime, 0));
    EXPECT_TRUE(near(img.pixel(cellInWidget(2, 0).center()), clLime, 0)); // a fixed cell covered by the range
}

// An empty side falls back to the other one for ctCaption and ctCellText. ctHeader and ctFooter
// join both into one line, caption first or last. ctTop and ctBottom make two lines even when one
// is empty, so the division of the cell does not depend on its content.
TEST_F(StrCGridTest, CaptionTypesCombineCaptionAndCellText) {
    const QString crlf = QStringLiteral("\r\n");
    const struct {
        TSCGCellCaptionType type;
        QString caption, text;
        QStringList lines;
    } cases[] = {
        {ctCaption, "A", "B", {"A"}},   {ctCaption, "", "B", {"B"}},  {ctCellText, "A", "B", {"B"}},
        {ctCellText, "A", "", {"A"}},   {ctHeader, "A", "B", {"AB"}}, {ctFooter, "A", "B", {"BA"}},
        {ctTop, "A", "B", {"A", "B"}},  {ctTop, "A", "", {"A", ""}},  {ctBottom, "A", "B", {"B", "A"}},
        {ctBottom, "A", "", {"", "A"}},
    };
    for (const auto& c : cases) {
        // Items of earlier cases would still cover the cell, so the list is emptied before each
        // one.
        grid->CellParams().Clear();
        TSCGCellParam* p = grid->CellParams().Add();
        p->SetCol(1);
        p->SetRow(2);
        p->SetCaption(c.caption);
        p->SetCaptionType(c.type);
        grid->SetCells(1, 2, c.text);
        QStringList got;
        for (const auto& l : recordLines(1, 2))
            got << l.text;
        EXPECT_EQ(got, c.lines) << c.type << c.caption.toStdString() << c.text.toStdString();
    }
}

TEST_F(StrCGridTest, CtTopDrawsCaptionInTheUpperAndTextInTheLowerHalf) {
    // A height of 32 splits evenly into two halves of 16. The rectangles reported must match that
    // exactly and cover the full width of 60.
    grid->SetRowHeights(2, 32);
    TSCGCellParam* p = grid->CellParams().Add();
    p->SetCol(1);
    p->SetRow(2);
    p->SetCaption(QStringLiteral("A"));
    p->SetCaptionType(ctTop);
    p->SetFontColor(clRed);
    p->SetFontColorEnabled(true);
    grid->SetCells(1, 2, QStringLiteral("B"));
    const auto lines = recordLines(1, 2);
    const QRect cell = grid->CellRect(1, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rect, QRect(cell.x(), cell.y(), 60, 16));
    EXPECT_EQ(lines[1].rect, QRect(cell.x(), cell.y() + 16, 60, 16));

    const QImage img = shot();
    const QRect w = cellInWidget(1, 2);
    const QRect upper(w.x(), w.y(), w.width(), 16), lower(w.x(), w.y() + 16, w.width(), 16);
    // The item's font colour applies to both halves, to the cell's own text as well as to the
    // caption.
    EXPECT_GT(countNear(img, upper, clRed, 80), 3);
    EXPECT_GT(countNear(img, lower, clRed, 80), 3);
    // Each line is clipped to its own rectangle: the caption starts 2 pixels into the upper half.
    EXPECT_GE(inkBox(img, upper, clWhite).top() - upper.top(), 2);
}

TEST_F(StrCGridTest, TextSplitsIntoLinesAtEachKindOfBreak) {
    grid->SetRowHeights(3, 30);
    const struct {
        QString text;
        QStringList lines;
    } cases[] = {
        {"", {""}},     {"a", {"a"}},         {"a\r\nb", {"a", "b"}}, {"a\rb\nc", {"a", "b", "c"}},
        {"a\n", {"a"}}, {"a\n\n", {"a", ""}}, {"\n", {""}},
    };
    for (const auto& c : cases) {
        grid->SetCells(0, 3, c.text);
        grid->SetCells(0, 3, c.text);
        const auto lines = recordLines(0, 3);
        QStringList got;
        for (const auto& l : lines)
            got << l.text;
        EXPECT_EQ(got, c.lines) << c.text.toStdString();
        // Integer division of the height; the last line reaches the bottom.
        const int h = 30 / static_cast<int>(c.lines.size());
        const QRect cell = grid->CellRect(0, 3);
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rect.top(), cell.top() + h * static_cast<int>(i));
            if (i + 1 == lines.size()) {
                EXPECT_EQ(lines[i].rect.bottom(), cell.bottom());
            }
        }
    }
}

// The font width says how often the text is drawn, each time one pixel further right. Twice makes
// the ink one pixel wider with the left edge in place; zero leaves the text out but still fills
// the background.
TEST_F(StrCGridTest, RepeatCountThickensTheTextAndZeroDrawsNone) {
    grid->SetCells(1, 2, QStringLiteral("l"));
    TSCGCellParam* p = grid->FindCellParam(1, 2, true);
    // An item created through FindCellParam() is expected to show its cell colour without
    // SetCellColorEnabled() being called.
    p->SetCellColor(clLime);
    const QRect cell = cellInWidget(1, 2);
    const QRect one = inkBox(shot(), cell, clLime);
    p->SetFontWidth(2);
    grid->viewport()->update();
    const QRect two = inkBox(shot(), cell, clLime);
    ASSERT_FALSE(one.isEmpty());
    EXPECT_EQ(two.left(), one.left());
    EXPECT_EQ(two.width(), one.width() + 1);
    p->SetFontWidth(0);
    grid->viewport()->update();
    const QImage img = shot();
    EXPECT_TRUE(inkBox(img, cell, clLime).isEmpty());
    EXPECT_TRUE(near(img.pixel(cell.center()), clLime, 0));
}

TEST_F(StrCGridTest, AlignmentAndLayoutPlaceTheText) {
    grid->SetRowHeights(2, 40);
    grid->SetCells(1, 2, QStringLiteral("H"));
    TSCGCellParam* p = grid->FindCellParam(1, 2, true);
    const QRect cell = cellInWidget(1, 2);
    const QFontMetrics fm(grid->font());
    const int tw = fm.horizontalAdvance(QStringLiteral("H"));
    const int th = fm.height();
    // The expected origins leave two pixels at the left, top and right, and one at the bottom.
    // Vertical centring adds one pixel: (40 - th) / 2 + 1.
    const struct {
        TAlignment al;
        TTextLayout lay;
        int x, y; // text origin relative to the cell
    } cases[] = {
        {taLeftJustify, tlTop, 2, 2},
        {taRightJustify, tlBottom, 60 - tw - 2, 40 - th - 1},
        {taCenter, tlCenter, (60 - tw) / 2, (40 - th) / 2 + 1},
    };
    // The ink of a letter does not start at its text origin. The text is therefore drawn once at
    // the known origin (2,2) and the rest of the offset is kept; adding it to an expected origin
    // tells where the ink must begin, whatever the font.
    const QRect base = [&] {
        p->SetAlignment(taLeftJustify);
        p->SetLayout(tlTop);
        grid->viewport()->update();
        return inkBox(shot(), cell, clWhite).translated(-cell.topLeft() - QPoint(2, 2));
    }();
    for (const auto& c : cases) {
        p->SetAlignment(c.al);
        p->SetLayout(c.lay);
        grid->viewport()->update();
        const QRect ink = inkBox(shot(), cell, clWhite).translated(-cell.topLeft());
        EXPECT_EQ(ink.topLeft(), base.topLeft() + QPoint(c.x, c.y)) << c.al << c.lay;
    }
}

// A light line at the top and left and a grey one at the bottom and right make a caption cell look
// raised. They lie inside the 60 by 20 cell, while the black separating line comes after it.
TEST_F(StrCGridTest, FixedCellsGetTheFixedColourAndRaisedBorders) {
    grid->SetCells(1, 0, QStringLiteral("H"));
    const QImage img = shot();
    const QRect cell = cellInWidget(1, 0);
    ASSERT_EQ(cell.size(), QSize(60, 20));
    const TColor light = systemColor(clBtnHighlight);
    EXPECT_TRUE(near(img.pixel(cell.right() - 4, cell.bottom() - 4), 0xE0E0E0, 0));
    EXPECT_TRUE(near(img.pixel(cell.left() + 20, cell.top()), light, 0));
    EXPECT_TRUE(near(img.pixel(cell.left(), cell.top() + 10), light, 0));
    EXPECT_TRUE(near(img.pixel(cell.left() + 20, cell.bottom()), clGray, 0));
    EXPECT_TRUE(near(img.pixel(cell.right(), cell.top() + 10), clGray, 0));
    // Lines between fixed cells are black.
    EXPECT_TRUE(near(img.pixel(cell.right() + 1, cell.top() + 10), clBlack, 0));
    EXPECT_GT(countNear(img, cell, clBlack, 60), 4);
    // Without the three-dimensional look the border pixel has the plain fixed colour.
    grid->SetCtl3D(false);
    const QImage flat = shot();
    EXPECT_TRUE(near(flat.pixel(cell.left() + 20, cell.top()), 0xE0E0E0, 0));
}

TEST_F(StrCGridTest, InnerLinesSeparateTheLinesOfAMultiLineCell) {
    grid->SetRowHeights(2, 40);
    grid->SetRowHeights(0, 40);
    grid->SetCells(1, 2, QStringLiteral("a\nb"));
    grid->SetCells(1, 0, QStringLiteral("a\nb"));
    const QImage img = shot();
    // A cell of 40 pixels with two lines is divided at 20, and the inner line takes the first
    // pixel row of the lower part. The row above, at 19, stays background in an ordinary cell.
    const QRect cell = cellInWidget(1, 2);
    EXPECT_TRUE(near(img.pixel(cell.right() - 2, cell.top() + 20), clSilver, 0));
    EXPECT_TRUE(near(img.pixel(cell.right() - 2, cell.top() + 19), clWhite, 0));
    const QRect fixed = cellInWidget(1, 0);
    // In a fixed cell the divider is two pixels high, shadow at 19 and highlight at 20, which
    // carries the raised look on to each part.
    EXPECT_TRUE(near(img.pixel(fixed.right() - 2, fixed.top() + 20), systemColor(clBtnHighlight), 0));
    EXPECT_TRUE(near(img.pixel(fixed.right() - 2, fixed.top() + 19), systemColor(clBtnShadow), 0));
    // The inner lines follow goHorzLine just as the lines between rows do.
    grid->SetOptions(grid->Options() & ~TGridOptions(goHorzLine));
    const QImage none = shot();
    const QRect cell2 = cellInWidget(1, 2);
    EXPECT_TRUE(near(none.pixel(cell2.right() - 2, cell2.top() + 20), clWhite, 0));
}

TEST_F(StrCGridTest, TheDottedFocusFrameInvertsThePixelsUnderIt) {
    const struct {
        TColor background;
        TColor frame;
    } cases[] = {
        {clWhite, clBlack},   {0x808080, clWhite}, // the inverse (127,127,127) is too close
        {0x80827D, clWhite},                       // (125,130,128) is close to its inverse as well
        {0xC0C0C0, 0x3F3F3F}, {clNavy, 0x7FFFFF},
    };
    focusGrid();
    grid->SetCurrentCell(2, 3);
    for (const auto& c : cases) {
        TSCGCellParam* p = grid->FindCellParam(2, 3, true);
        p->SetCellColor(c.background);
        grid->viewport()->update();
        const QImage img = shot();
        const QRect r = cellInWidget(2, 3);
        // The dots lie at even distances, counted from the left along the top and bottom and from
        // the top along the sides. Hence 58 on the bottom edge and 16 on the right one are dots,
        // while 17 on the right is a gap.
        const QPoint on[] = {r.topLeft(),
                             {r.left() + 2, r.top()},
                             {r.left() + 58, r.bottom()},
                             {r.left(), r.top() + 2},
                             {r.right(), r.top() + 16}};
        const QPoint off[] = {{r.left() + 1, r.top()},
                              {r.left(), r.top() + 1},
                              {r.right(), r.top() + 17},
                              {r.left() + 5, r.top() + 5}};
        for (const QPoint& pt : on)
            EXPECT_TRUE(near(img.pixel(pt), c.frame, 0)) << c.background << pt.x() << "," << pt.y();
        for (const QPoint& pt : off)
            EXPECT_TRUE(near(img.pixel(pt), c.background, 0)) << c.background;
    }
    // The other cells of the row have no frame without row selection.
    const QImage img = shot();
    EXPECT_TRUE(near(img.pixel(cellInWidget(1, 3).topLeft()), clWhite, 0));
}

TEST_F(StrCGridTest, WithRowSelectTheFrameRunsAlongTheWholeRowAndOnlyWithFocus) {
    grid->SetOptions(grid->Options() | goRowSelect);
    // A white selection colour makes the black frame the one thing that sets the selected row
    // apart in this picture.
    grid->SetFocusCellColor(clWhite);
    grid->SetCurrentCell(1, 3);
    unfocusGrid();
    QImage img = shot();
    EXPECT_TRUE(near(img.pixel(cellInWidget(0, 3).topLeft()), clWhite, 0)); // no focus, no frame
    focusGrid();
    img = shot();
    // The frame is one rectangle around the whole row: its left side is in the first cell and its
    // right side in the last, and a middle cell has just the top and bottom dots.
    const QRect first = cellInWidget(0, 3), middle = cellInWidget(1, 3), last = cellInWidget(3, 3);
    EXPECT_TRUE(near(img.pixel(first.left(), first.top() + 2), clBlack, 0));
    EXPECT_TRUE(near(img.pixel(middle.left() + 2, middle.top()), clBlack, 0));
    EXPECT_TRUE(near(img.pixel(middle.left() + 2, middle.bottom()), clBlack, 0));
    EXPECT_TRUE(near(img.pixel(middle.left(), middle.top() + 2), clWhite, 0)); // no side lines inside the row
    EXPECT_TRUE(near(img.pixel(middle.right(), middle.top() + 2), clWhite, 0));
    EXPECT_TRUE(near(img.pixel(last.right(), last.top() + 2), clBlack, 0));
}

// The handler changes both the text and the canvas font colour. The reset argument decides whether
// the canvas is set back before drawing: if so, the new text appears in the cell's own black,
// otherwise in the handler's red. The text is replaced in both cases.
TEST_F(StrCGridTest, OutCellTextMayChangeTheTextAndKeepItsCanvas) {
    grid->SetCells(1, 2, QStringLiteral("x"));
    for (bool keep : {false, true}) {
        grid->OnOutCellText = [&](QObject* sender, TStrColGrid* g, const QRect&, int c, int r, const QString&,
                                  QString& text, bool& reset) {
            EXPECT_EQ(sender, g);
            // The event comes for every cell that is drawn, so the others have to be passed over
            // unchanged.
            if (c != 1 || r != 2) return;
            text = QStringLiteral("HHH");
            g->Canvas().state.fontColor = clRed;
            reset = !keep;
        };
        const QImage img = shot();
        const QRect cell = cellInWidget(1, 2);
        EXPECT_GT(countNear(img, cell, keep ? clRed : clBlack, 60), 6) << keep;
        EXPECT_EQ(countNear(img, cell, keep ? clBlack : clRed, 60), 0) << keep;
    }
}

TEST_F(StrCGridTest, NamedFontsAndBrushesApplyToTheirCells) {
    TSCGCellFont* big = grid->Fonts().Add();
    QFont f = grid->font();
    f.setPixelSize(24);
    big->SetFont(f);
    big->SetFontColor(clMaroon);
    grid->SetRowHeights(2, 32);
    grid->SetCells(1, 2, QStringLiteral("H"));
    grid->SetCells(2, 2, QStringLiteral("H"));
    TSCGCellParam* p = grid->CellParams().Add();
    p->SetCol(1);
    p->SetRow(2);
    // An item refers to its font by name and not by pointer, which is why renaming and deleting
    // fonts has rules of its own, tested below.
    p->SetFontName(big->Name());
    EXPECT_EQ(p->FontName(), QStringLiteral("フォント1"));
    TSCGCellParam* b = grid->CellParams().Add();
    b->SetCol(3);
    b->SetRow(2);
    b->SetBrush(QBrush(colorToQColor(clBlue)));
    b->SetBrushEnabled(true);
    const QImage img = shot();
    const QRect named = inkBox(img, cellInWidget(1, 2), clWhite);
    const QRect plain = inkBox(img, cellInWidget(2, 2), clWhite);
    EXPECT_GT(named.height(), plain.height() + 5);
    EXPECT_GT(countNear(img, cellInWidget(1, 2), clMaroon, 60), 4);
    // Two opposite corners are sampled to show that the brush fills the cell right to its edges.
    EXPECT_TRUE(near(img.pixel(cellInWidget(3, 2).topLeft()), clBlue, 0));
    EXPECT_TRUE(near(img.pixel(cellInWidget(3, 2).bottomRight()), clBlue, 0));
}

TEST_F(StrCGridTest, NamedFontRulesKeepNamesValidAndParametersInStep) {
    TSCGCellFont* a = grid->Fonts().Add();
    TSCGCellFont* b = grid->Fonts().Add();
    EXPECT_EQ(a->Name(), QStringLiteral("フォント1"));
    EXPECT_EQ(b->Name(), QStringLiteral("フォント2"));
    TSCGCellParam* p = grid->CellParams().Add();
    p->SetFontName(a->Name());
    const struct {
        // An empty name and one already used by another font are refused, each with its own
        // message. The name before the attempt stays in force, which the check after the catch
        // confirms.
        QString name, message;
    } bad[] = {{"", "フォント名は空にできません"}, {"フォント2", "このフォント名はすでに使用されています"}};
    for (const auto& c : bad) {
        try {
            a->SetName(c.name);
            ADD_FAILURE() << c.name.toStdString();
        } catch (const ESCGError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_EQ(a->Name(), QStringLiteral("フォント1"));
    }
    // A rename is passed on to the items that use the font, so they do not lose it.
    a->SetName(QStringLiteral("見出し"));
    EXPECT_EQ(p->FontName(), QStringLiteral("見出し"));
    // A name that no font has is stored as empty, without an error. Deleting a font in use
    // likewise empties the name in its items, so an item cannot point at a font that is gone.
    p->SetFontName(QStringLiteral("ない名前"));
    EXPECT_EQ(p->FontName(), QString());
    p->SetFontName(QStringLiteral("見出し"));
    grid->Fonts().Delete(a->Index());
    EXPECT_EQ(p->FontName(), QString());
    EXPECT_EQ(grid->Fonts().Count(), 1);
    // A new entry never takes a name that is already there.
    EXPECT_EQ(grid->Fonts().Add()->Name(), QStringLiteral("フォント3"));
    QFont f(QStringLiteral("DejaVu Sans"), 9);
    b->SetFont(f);
    EXPECT_EQ(b->DisplayName(), QStringLiteral("フォント2( DejaVu Sans, 9 )"));
}

TEST_F(StrCGridTest, CellParameterValuesAreCheckedWithTheirMessages) {
    TSCGCellParam* p = grid->CellParams().Add();
    grid->CellParams().Add();
    EXPECT_EQ(p->Name(), QStringLiteral("パラメータ1"));
    EXPECT_EQ(grid->CellParams()[1]->Name(), QStringLiteral("パラメータ2"));
    p->SetCol(3);
    p->SetRow(2);
    p->SetColMax(5);
    p->SetRowMax(4);
    // Numbers are padded to three places, and this display name also opens the error messages. It
    // is copied here, before the failing calls, because the expected texts are built from it.
    EXPECT_EQ(p->DisplayName(), QStringLiteral("パラメータ1 (  3,  2)-(  5,  4)"));
    const QString prefix = p->DisplayName();
    const struct {
        std::function<void()> set;
        QString message;
    } cases[] = {
        {[&] { p->SetCol(-1); }, prefix + ".Col の値が 0 を下まわりました"},
        {[&] { p->SetRow(-1); }, prefix + ".Row の値が 0 を下まわりました"},
        {[&] { p->SetFontWidth(-1); }, prefix + ".FontWidth の値が範囲を超えました"},
    };
    for (const auto& c : cases) {
        try {
            c.set();
            ADD_FAILURE() << c.message.toStdString();
        } catch (const ESCGError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    // The refused values have left the item as it was, the font width at its start value of 1.
    EXPECT_EQ(p->Col(), 3);
    EXPECT_EQ(p->Row(), 2);
    EXPECT_EQ(p->FontWidth(), 1);

    p->SetRangeEnabled(true);
    // With the range on, columns 3 to 5 and rows 2 to 4 are in force. Each call would put a start
    // beyond its end: column 6 after 5, end column 2 before 3, row 5 after 4, end row 1 before 2.
    const std::function<void()> breaking[] = {[&] { p->SetCol(6); }, [&] { p->SetColMax(2); },
                                              [&] { p->SetRow(5); }, [&] { p->SetRowMax(1); }};
    for (const auto& set : breaking) {
        try {
            set();
            ADD_FAILURE();
        } catch (const ESCGError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("範囲が不正です"));
        }
    }
    EXPECT_EQ(p->DisplayName(), prefix);
    TSCGCellParam* q = grid->CellParams().Add();
    // The start column is 2 while the end column was not set and lies below it. As long as the
    // range is off this is allowed; switching it on is what triggers the check, and the switch
    // must stay off after the error.
    q->SetCol(2);
    EXPECT_THROW(q->SetRangeEnabled(true), ESCGError);
    EXPECT_FALSE(q->RangeEnabled());
    // During loading the check is suspended, because properties come in one at a time and a range
    // may be incomplete in between. Loaded() ends this state, and the next bad value raises again.
    grid->BeginLoading();
    EXPECT_NO_THROW(q->SetRangeEnabled(true));
    grid->Loaded();
    EXPECT_FALSE(grid->IsLoading());
    EXPECT_THROW(q->SetColMax(1), ESCGError);
}

// An item added for the cell that is already current has no effect on the options by itself, since
// they are taken over when a cell is entered. Loaded() makes up for this once, without an enter
// event.
TEST_F(StrCGridTest, LoadingAppliesTheCurrentCellsParameterOnce) {
    grid->SetCurrentCell(2, 2);
    TSCGCellParam* p = grid->CellParams().Add();
    p->SetCol(2);
    p->SetRow(2);
    p->SetOptions(goRowSelect);
    p->SetOptionsEnabled(true);
    int entered = 0;
    p->OnEnterCell = [&](TSCGCellParam*, TStrColGrid*, int, int, int, int) { ++entered; };
    EXPECT_EQ(grid->EffectiveOptions(), grid->Options());
    grid->Loaded();
    // The item's options replace the grid's set as a whole and are not added to it.
    EXPECT_EQ(grid->EffectiveOptions(), TGridOptions(goRowSelect));
    EXPECT_EQ(entered, 0); // the cell did not change
}

TEST_F(StrCGridTest, TheTooltipShowsOverTheCellsOnlyWhileShowHintIsSet) {
    grid->setToolTip(QStringLiteral("出演・内村光良ほか"));
    const QPoint at = grid->CellRect(1, 2).center();
    for (bool show : {false, true}) {
        grid->SetShowHint(show);
        // The help event is sent straight to the cell area, which spares the test the waiting time
        // of a real mouse hover.
        QHelpEvent help(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &help);
        EXPECT_EQ(QToolTip::isVisible(), show);
        EXPECT_EQ(QToolTip::text(), show ? QStringLiteral("出演・内村光良ほか") : QString());
    }
    QToolTip::hideText();
}

// SetDefaultDrawing(true) bypasses the items completely: neither their colours nor their drawing
// events take effect, while the grid's own OnDrawCell still runs. Switching back must restore both
// without setting anything again.
TEST_F(StrCGridTest, DefaultDrawingIgnoresTheCellParameters) {
    grid->SetCells(1, 2, QStringLiteral("HH"));
    grid->SetCellFontColor(1, 2, clRed);
    grid->FindCellParam(1, 2)->SetCellColor(clLime);
    int paramDraws = 0, gridDraws = 0;
    grid->FindCellParam(1, 2)->OnDrawCell = [&](QObject*, TStrColGrid*, int, int, const QRect&,
                                                TGridDrawState) { ++paramDraws; };
    grid->OnDrawCell = [&](TStrColGrid*, int c, int r, const QRect&, TGridDrawState) {
        gridDraws += c == 1 && r == 2;
    };
    grid->SetDefaultDrawing(true);
    const QImage img = shot();
    const QRect cell = cellInWidget(1, 2);
    EXPECT_TRUE(near(img.pixel(cell.right() - 2, cell.bottom() - 1), clWhite, 0));
    EXPECT_EQ(countNear(img, cell, clRed, 60), 0);
    EXPECT_GT(countNear(img, cell, clBlack, 60), 4);
    EXPECT_EQ(paramDraws, 0);
    // One picture paints the cell once, so a count of 1 shows that the event is not sent twice.
    EXPECT_EQ(gridDraws, 1);
    grid->SetDefaultDrawing(false);
    const QImage own = shot();
    EXPECT_TRUE(near(own.pixel(cell.right() - 2, cell.bottom() - 1), clLime, 0));
    EXPECT_EQ(paramDraws, 1);
}

// Writes the events of several items and of the grid into one list, so their order across the
// different senders can be compared. The handlers hold a pointer to the recorder, which therefore
// has to exist as long as the grid can still send events.
struct Recorder {
    QStringList calls;
    void param(TSCGCellParam* p, const QString& tag) {
        // The tag is copied into each handler and tells later which item reported. An entry reads
        // old position, ">", new position, with the column before the row.
        p->OnExitCell = [this, tag](TSCGCellParam*, TStrColGrid*, int oc, int orow, int nc, int nr) {
            calls << QStringLiteral("%1.ExitCell %2,%3>%4,%5").arg(tag).arg(oc).arg(orow).arg(nc).arg(nr);
        };
        p->OnExitCol = [this, tag](TSCGCellParam*, TStrColGrid*, int o, int n) {
            calls << QStringLiteral("%1.ExitCol %2>%3").arg(tag).arg(o).arg(n);
        };
        p->OnExitRow = [this, tag](TSCGCellParam*, TStrColGrid*, int o, int n) {
            calls << QStringLiteral("%1.ExitRow %2>%3").arg(tag).arg(o).arg(n);
        };
        p->OnEnterCell = [this, tag](TSCGCellParam*, TStrColGrid*, int oc, int orow, int nc, int nr) {
            calls << QStringLiteral("%1.EnterCell %2,%3>%4,%5").arg(tag).arg(oc).arg(orow).arg(nc).arg(nr);
        };
        p->OnEnterCol = [this, tag](TSCGCellParam*, TStrColGrid*, int o, int n) {
            calls << QStringLiteral("%1.EnterCol %2>%3").arg(tag).arg(o).arg(n);
        };
        p->OnEnterRow = [this, tag](TSCGCellParam*, TStrColGrid*, int o, int n) {
            calls << QStringLiteral("%1.EnterRow %2>%3").arg(tag).arg(o).arg(n);
        };
    }
    void grid(TStrColGrid* g) {
        g->OnCellChanged = [this](TStrColGrid*, int oc, int orow, int nc, int nr) {
            calls << QStringLiteral("CellChanged %1,%2>%3,%4").arg(oc).arg(orow).arg(nc).arg(nr);
        };
        g->OnColChanged = [this](TStrColGrid*, int o, int n) {
            calls << QStringLiteral("ColChanged %1>%2").arg(o).arg(n);
        };
        g->OnRowChanged = [this](TStrColGrid*, int o, int n) {
            calls << QStringLiteral("RowChanged %1>%2").arg(o).arg(n);
        };
    }
};

TEST_F(StrCGridTest, MovingTheCurrentCellRunsTheExitEnterAndChangeEventsInOrder) {
    grid->SetCurrentCell(1, 1);
    Recorder rec;
    TSCGCellParam* o = grid->CellParams().Add();
    o->SetCol(1);
    o->SetRow(1);
    TSCGCellParam* n = grid->CellParams().Add();
    n->SetCol(2);
    n->SetRow(2);
    rec.param(o, "o");
    rec.param(n, "n");
    rec.grid(grid.get());
    grid->SetCurrentCell(2, 2);
    // The item of the old cell is left first, then the new one's is entered, and the grid's own
    // events come last. Within each group the order is cell, column, row.
    EXPECT_EQ(rec.calls, (QStringList{"o.ExitCell 1,1>2,2", "o.ExitCol 1>2", "o.ExitRow 1>2",
                                      "n.EnterCell 1,1>2,2", "n.EnterCol 1>2", "n.EnterRow 1>2",
                                      "CellChanged 1,1>2,2", "ColChanged 1>2", "RowChanged 1>2"}));
    rec.calls.clear();
    grid->SetCurrentCell(3, 2); // same row: no row events
    // Cell (3,2) has no item, so nothing is reported for entering it.
    EXPECT_EQ(rec.calls,
              (QStringList{"n.ExitCell 2,2>3,2", "n.ExitCol 2>3", "CellChanged 2,2>3,2", "ColChanged 2>3"}));

    // Keyboard moves go through the same rule; the caption row never becomes current.
    rec.calls.clear();
    QSignalSpy clicks(grid.get(), &TStrColGrid::Click);
    focusGrid();
    // The first key goes from row 2 to 1 and reports a change and a click. The second would reach
    // the caption row, so it is refused and leaves no trace in the list or in the click count.
    QTest::keyClick(grid.get(), Qt::Key_Up);
    EXPECT_EQ(grid->Row(), 1);
    QTest::keyClick(grid.get(), Qt::Key_Up);
    EXPECT_EQ(grid->Row(), 1);
    EXPECT_EQ(rec.calls, (QStringList{"CellChanged 3,2>3,1", "RowChanged 2>1"}));
    EXPECT_EQ(clicks.count(), 1);
}

// OnRowChanged is the last event of a move, yet an exception thrown there still undoes the move
// and reaches the caller. A handler can thus refuse a cell after the other events have run.
TEST_F(StrCGridTest, AnErrorInAChangeEventRefusesTheMove) {
    grid->SetCurrentCell(1, 1);
    grid->OnRowChanged = [](TStrColGrid*, int, int n) {
        if (n == 4) throw std::runtime_error("no");
    };
    EXPECT_THROW(grid->SetCurrentCell(1, 4), std::runtime_error);
    EXPECT_EQ(grid->Row(), 1);
    QStringList calls;
    grid->OnCellChanged = [&](TStrColGrid*, int oc, int orow, int nc, int nr) {
        calls << QStringLiteral("%1,%2>%3,%4").arg(oc).arg(orow).arg(nc).arg(nr);
    };
    grid->SetCurrentCell(1, 3);
    // The old position is given as (1,1) and not as (1,4): the position remembered for the events
    // was not touched by the failed attempt.
    EXPECT_EQ(calls, QStringList{"1,1>1,3"}); // the refused cell was not recorded
    EXPECT_EQ(grid->Row(), 3);

    // The platform's own select-cell answer refuses before any event.
    calls.clear();
    // This refusal works without an exception: the handler clears its last argument, and no change
    // event is sent for row 5.
    grid->OnSelectCell = [](TStrColGrid*, int, int r, bool& can) { can = r != 5; };
    grid->SetCurrentCell(1, 5);
    EXPECT_EQ(grid->Row(), 3);
    EXPECT_TRUE(calls.isEmpty());
}

// The options and the input method setting of an item hold while its cell is current and are taken
// back on leaving. The grid's own Options() are not overwritten, which is how the old state can
// return.
TEST_F(StrCGridTest, ACurrentCellsParameterReplacesTheOptionsWhileItIsCurrent) {
    grid->SetOptions(grid->Options() | goEditing);
    TSCGCellParam* p = grid->CellParams().Add();
    p->SetCol(2);
    p->SetRow(3);
    p->SetOptions(goRowSelect | goEditing);
    p->SetOptionsEnabled(true);
    p->SetImeMode(imDisable);
    p->SetImeModeEnabled(true);
    grid->SetCurrentCell(2, 3);
    EXPECT_EQ(grid->EffectiveOptions(), TGridOptions(goRowSelect | goEditing));
    // The replaced options contain goRowSelect, so the selection widens from one cell to columns 0
    // to 3 on entering and shrinks again on leaving.
    EXPECT_EQ(grid->Selection(), QRect(QPoint(0, 3), QPoint(3, 3)));
    EXPECT_FALSE(grid->testAttribute(Qt::WA_InputMethodEnabled));
    grid->SetCurrentCell(1, 3);
    EXPECT_EQ(grid->EffectiveOptions(), grid->Options());
    EXPECT_EQ(grid->Selection(), QRect(QPoint(1, 3), QPoint(1, 3)));
    EXPECT_TRUE(grid->testAttribute(Qt::WA_InputMethodEnabled));
}

TEST_F(StrCGridTest, DraggingAColumnMovesItsTextsAndWidth) {
    grid->SetOptions(grid->Options() | goColMoving | goColSizing);
    for (int c = 0; c < 4; ++c) {
        grid->SetCells(c, 0, QStringLiteral("C%1").arg(c));
        grid->SetCells(c, 1, QStringLiteral("v%1").arg(c));
        grid->SetColWidths(c, 40 + 10 * c);
    }
    QSignalSpy moved(grid.get(), &TStrColGrid::ColumnMoved);
    // Moves the header section as a drag by the user would. Column 0 goes to position 2 and the
    // ones between move up, so the captions become C1, C2, C0, C3 with the widths 50, 60, 40 and
    // 70.
    grid->horizontalHeader()->moveSection(0, 2);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved[0][0].toInt(), 0);
    EXPECT_EQ(moved[0][1].toInt(), 2);
    EXPECT_EQ(grid->Cells(0, 0), QStringLiteral("C1"));
    EXPECT_EQ(grid->Cells(2, 0), QStringLiteral("C0"));
    EXPECT_EQ(grid->Cells(2, 1), QStringLiteral("v0"));
    EXPECT_EQ(grid->ColWidths(2), 40);
    EXPECT_EQ(grid->ColWidths(0), 50);
    // The texts and widths are moved between the columns and the header's own order is put back,
    // so code that addresses a column by number finds what is shown at that place.
    EXPECT_EQ(grid->horizontalHeader()->visualIndex(2), 2); // positions stay column numbers
    // By mouse: press on a caption cell, drag it past the next one, release.
    QWidget* strip = grid->horizontalHeader()->viewport();
    const QRect c0 = grid->CellRect(0, 0);
    const QRect c1 = grid->CellRect(1, 0);
    QTest::mousePress(strip, Qt::LeftButton, {}, c0.center());
    // The mouse is moved in two steps: the first gets past the distance at which a drag begins,
    // the second carries the column beyond the middle of its neighbour.
    QTest::mouseMove(strip, QPoint(c1.center().x(), c0.center().y()));
    QTest::mouseMove(strip, QPoint(c1.right() - 2, c0.center().y()));
    QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(c1.right() - 2, c0.center().y()));
    ASSERT_EQ(moved.count(), 2);
    EXPECT_EQ(grid->Cells(0, 0), QStringLiteral("C2"));
    EXPECT_EQ(grid->Cells(1, 0), QStringLiteral("C1"));
    // A resize by the user is kept as the column's width, without the grid line.
    grid->horizontalHeader()->resizeSection(1, 81);
    EXPECT_EQ(grid->ColWidths(1), 80);
}

TEST_F(StrCGridTest, ScreenReadersSeeEveryCellWithItsCaption) {
    grid->SetCells(0, 0, QStringLiteral("開始時間"));
    grid->SetCells(2, 0, QStringLiteral("番組名"));
    grid->SetCells(0, 1, QStringLiteral("20時00分"));
    grid->SetCells(2, 1, QStringLiteral("ニュース"));
    grid->SetCells(2, 2, QStringLiteral("天気予報"));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(grid.get());
    ASSERT_NE(iface, nullptr);
    QAccessibleTableInterface* table = iface->tableInterface();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->columnCount(), 4);
    // The caption row is row 0 there too, and also each column's header.
    EXPECT_EQ(table->rowCount(), 8);
    // The accessibility interface takes the row first and then the column, the other way round
    // from Cells().
    EXPECT_EQ(table->cellAt(0, 2)->text(QAccessible::Name), QStringLiteral("番組名"));
    EXPECT_EQ(table->columnDescription(2), QStringLiteral("番組名"));
    QAccessibleInterface* cell = table->cellAt(1, 2);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("ニュース"));
    EXPECT_EQ(table->cellAt(2, 2)->text(QAccessible::Name), QStringLiteral("天気予報"));
    EXPECT_EQ(table->cellAt(1, 0)->text(QAccessible::Name), QStringLiteral("20時00分"));
    QAccessibleTableCellInterface* tc = cell->tableCellInterface();
    ASSERT_NE(tc, nullptr);
    // The header cell reported for a data cell is the caption of its column, so a screen reader
    // can announce 番組名 along with ニュース.
    const QList<QAccessibleInterface*> headers = tc->columnHeaderCells();
    ASSERT_EQ(headers.size(), 1);
    EXPECT_EQ(headers[0]->text(QAccessible::Name), QStringLiteral("番組名"));
    // A changed text is what the reader gets next.
    grid->SetCells(2, 1, QStringLiteral("映画"));
    // The cell is asked for again after the change, to show that the accessible text comes from
    // the grid's present content and not from an earlier copy.
    EXPECT_EQ(table->cellAt(1, 2)->text(QAccessible::Name), QStringLiteral("映画"));
}

} // namespace
