// The listing grid set up as the main window uses it (caption row, six columns,
// per-cell colours, whole-row selection): mouse use, and a screenshot of the
// result written to the build folder for a person to look at.
#include "tests/support/TestPaths.h"
#include "view/StrCGrid.h"

#include <QDir>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// One listing row. The two colours apply to the title and status columns; the other columns use
// the grid's font colour. The members follow the order of the initialisers, not that of the
// columns.
struct Programme {
    const char* start;
    const char* station;
    const char* title;
    const char* status;
    TColor titleColor;
    TColor statusColor;
    const char* detail;
    const char* end;
};

// TColor holds blue, green and red from the high byte down, so 0x0000C0 is a dark red and not a
// blue.
const TColor kPeriodic = 0x0000C0;
const TColor kStarted = 0x008000;
const TColor kEnded = 0x808080;

void setUpListing(TStrColGrid& g) {
    // The settings' defaults: a 9-point Japanese font in rows 16 pixels high.
    QFont f(QStringLiteral("Noto Sans CJK JP"), 9);
    g.setFont(f);
    g.SetFixedCols(0);
    g.SetColCount(6);
    // Nine rows are the caption, the seven programmes below and one row that stays empty at the
    // end.
    g.SetRowCount(9);
    g.SetDefaultRowHeight(16);
    g.SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goRowSelect | goDrawFocusSelected |
                 goColSizing | goColMoving);
    g.SetFocusCellFontColorEnabled(true);
    g.SetColor(clWhite);
    g.SetFontColor(clBlack);
    const char* captions[] = {"開始時間", "テレビ局", "番組名", "状態", "内容・出演者", "終了時間"};
    // The widths add up to 660 pixels, so the six columns fit into the 740 pixel window without
    // scrolling sideways.
    const int widths[] = {70, 80, 170, 70, 200, 70};
    for (int c = 0; c < 6; ++c) {
        g.SetCells(c, 0, QString::fromUtf8(captions[c]));
        g.SetColWidths(c, widths[c]);
    }
    const Programme rows[] = {
        {"20時00分", "ＮＨＫ総合", "ニュース７", "終了15分", clBlack, kEnded, "キャスター・武田真一",
         "20時00分"},
        {"  　30分", "ＮＨＫ教育", "きょうの料理", "開始15分", clBlack, kStarted, "冬の鍋料理", "20時54分"},
        {"  　45分", "日本テレビ", "世界の果てまで", "開始0分", kPeriodic, kStarted, "出演・内村光良ほか",
         "21時54分"},
        {"21時00分", "ＴＢＳ", "日曜劇場「南極大陸」", "あと44分", kPeriodic, clBlack, "木村拓哉、綾瀬はるか",
         "21時54分"},
        {"  　00分", "フジテレビ", "ＦＮＮスピーク", "あと44分", clBlack, clBlack, "", "21時05分"},
        {"  　15分", "テレビ朝日", "日曜洋画劇場", "あと59分", clBlack, clBlack, "字幕スーパー版",
         "23時09分"},
        {"22時00分", "テレビ東京", "ガイアの夜明け", "あと104分", kPeriodic, clBlack, "経済ドキュメンタリー",
         "22時54分"},
    };
    int r = 1;
    for (const Programme& p : rows) {
        g.SetCells(0, r, QString::fromUtf8(p.start));
        g.SetCells(1, r, QString::fromUtf8(p.station));
        // The colour is set before the text on purpose: a colour alone does not repaint a cell,
        // setting its text does.
        g.SetCellFontColor(2, r, p.titleColor);
        g.SetCells(2, r, QString::fromUtf8(p.title));
        g.SetCellFontColor(3, r, p.statusColor);
        g.SetCells(3, r, QString::fromUtf8(p.status));
        g.SetCells(4, r, QString::fromUtf8(p.detail));
        g.SetCells(5, r, QString::fromUtf8(p.end));
        ++r;
    }
}

TEST(StrCGridListingTest, MouseSelectsRowsAndTheScreenshotShowsTheListing) {
    TStrColGrid g;
    setUpListing(g);
    g.resize(740, 190);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    g.activateWindow();
    g.setFocus();
    // The clicks and the focus colour are tested on an active window, so the test waits until the
    // window system has made it one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&g));

    QSignalSpy clicks(&g, &TStrColGrid::Click);
    QSignalSpy doubles(&g, &TStrColGrid::DblClick);
    // CellRect() is in viewport coordinates, which is also what the mouse events sent to the
    // viewport expect.
    const QRect target = g.CellRect(2, 4);
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, target.center());
    EXPECT_EQ(g.Row(), 4);
    EXPECT_EQ(g.Col(), 2);
    EXPECT_GE(clicks.count(), 1);
    QTest::mouseDClick(g.viewport(), Qt::LeftButton, {}, target.center());
    EXPECT_EQ(doubles.count(), 1);
    // The click went to column 2, yet the selection runs from column 0 to 5, since goRowSelect
    // widens it to the whole row.
    EXPECT_EQ(g.Selection(), QRect(QPoint(0, 4), QPoint(5, 4)));

    // A scrolled grid keeps the caption row in view.
    g.scrollToBottom();
    EXPECT_TRUE(g.horizontalHeader()->isVisible());
    g.scrollToTop();

    const QImage img = g.grab().toImage();
    const QString dir = binaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    ASSERT_TRUE(img.save(dir + QStringLiteral("/strcgrid.png")));

    // The selected row is in the focus colour throughout; the others on white.
    const TColor focus = g.FocusCellColor();
    // The image covers the whole widget, caption row included, so the cell's rectangle is shifted
    // by the viewport's position. The pixel is taken near the right edge of the wide contents
    // column, clear of the text.
    const QRect sel = g.CellRect(4, 4).translated(g.viewport()->pos());
    EXPECT_EQ(qColorToColor(img.pixelColor(sel.right() - 2, sel.center().y())), focus);
    // Row 2 is not selected and serves as the counter-check on the same column.
    const QRect plain = g.CellRect(4, 2).translated(g.viewport()->pos());
    EXPECT_EQ(qColorToColor(img.pixelColor(plain.right() - 2, plain.center().y())), clWhite);
}

} // namespace
