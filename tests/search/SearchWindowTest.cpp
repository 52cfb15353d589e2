// The search window driven offscreen: its presets, a search over day files
// that a download run built from the demo site against an independent count,
// the grid and its accessible cells, a second search while one runs, closing
// during a search, saving every result with the retry box, the periodic
// condition through the editor, cards, and the stored page it opens.
#include "DemoDayFiles.h"
#include "MessageBoxAnswers.h"
#include "SearchTestHelpers.h"

#include "data/qJpEdit.h"
#include "export/frmCard.h"
#include "platform/Tones.h"
#include "search/frmSched.h"
#include "search/frmSearc.h"
#include "tests/support/DesktopHandlers.h"
#include "tests/support/RecordingAutomation.h"
#include "view/StrCGrid.h"
#include "view/frmMain.h"

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace {

// Drives the real search window through its controls and reads the results back from its grid.
// SetUp fixes the clock, the areas and the recorders; open() shows the window, setDays() and
// search() fill it in and start the search, and column() collects what was found. A search handles
// events while it runs but returns only when it is over, so results can be checked right after the
// call, and a zero timer set beforehand acts in the middle of it. Tests that need the main window
// call openMain() before open(), because the search window finds it through the shared context.
constexpr int kTokyo = 12;
// Areas are searched in the order of their numbers, so for the same day the rows of Tokyo come
// before those of this area.
constexpr int kKanagawa = 13;

std::string sj(const char* utf8) {
    return sjisFromUtf8(utf8);
}

// The search window deletes itself after closing, which is why it is held by a QPointer that turns
// null by itself, while the main window belongs to the fixture.
class SearchWindowTest : public testing::Test {
protected:
    void SetUp() override {
        // Date and hour both matter: the weekday decides the preset end day and 20:15 decides the
        // preset time band.
        profile = std::make_unique<TestProfile>(at(2026, 4, 15, 20, 15, 40)); // a Wednesday
        profile->ctx.tones = &tones;
        profile->ctx.automation = &rec;
        profile->editSettings([](TTVGuide& s) {
            // Other areas are switched off so that only the day files a test writes for Tokyo
            // count; a test that wants a second area adds it.
            s.TVArea.fill(false);
            s.TVArea[kTokyo] = true;
            s.OverWrite = false;
            s.SaveType = 0;
        });
        sink = profile->errors.push([this](const QString& m) { errors << m; });
    }
    // The search window goes first, while the main window and the context it works with still
    // exist. Closing only posts its deletion, so the posted deletions are delivered by hand, and
    // once more for those the main window leaves behind. The error handler is removed last, since
    // it writes to this fixture and should still catch what the closing reports.
    void TearDown() override {
        if (window) window->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        main.reset();
        profile->ctx.mainWindow = nullptr;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        profile->errors.remove(sink);
    }
    // An earlier window must be closed before this is called again, because the pointer to it is
    // overwritten and TearDown would no longer reach it.
    TFormSearch* open() {
        window = new TFormSearch(profile->ctx);
        window->show();
        QApplication::processEvents();
        return window;
    }
    // Field 0 looks in the titles, field 1 in the titles and the details. The click handler is
    // called directly and has finished the search when it returns, unless the window was closed or
    // searched again meanwhile.
    void search(const QString& text, int field = 0) {
        window->EditSearch()->setText(text);
        window->ComboSearch()->setCurrentIndex(field);
        window->ButtonSearchClick();
    }
    // Both days belong to the search, so the same day given twice searches one day file for each
    // area.
    void setDays(double first, double last) {
        window->DateTimeStart()->setDate(dt::toQDateTime(first).date());
        window->DateTimeEnd()->setDate(dt::toQDateTime(last).date());
    }
    // Row 0 holds the captions and the last row is an empty one, so both are left out. With three
    // results the grid counts five rows and rows 1 to 3 are read.
    QStringList column(int c) const {
        QStringList out;
        for (int r = 1; r < window->gridRowCount() - 1; ++r)
            out << window->gridCell(c, r);
        return out;
    }
    // The context must point to the main window before the search window opens, or its open flag
    // and the periodic editor could not be reached through it.
    void openMain() {
        main = std::make_unique<TFormTVS>(profile->ctx);
        profile->ctx.mainWindow = main.get();
        main->show();
        QApplication::processEvents();
    }

    std::unique_ptr<TestProfile> profile;
    RecordingTones tones;
    RecordingAutomation rec;
    std::unique_ptr<TFormTVS> main;
    QPointer<TFormSearch> window;
    QStringList errors;
    int sink = 0;
};

TEST_F(SearchWindowTest, PresetsFromTheSettingsAndTheWeekday) {
    profile->editSettings([](TTVGuide& s) { s.ShowTVArea = 27; });
    open();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("TVガイド検索"));
    EXPECT_EQ(window->ComboArea()->count(), 47);
    EXPECT_EQ(window->ComboArea()->currentIndex(), 27);
    // The nine bands are named by their first hour, from 01 to 23; the clock's 20:15 lies in the
    // band that bandIndexOfHour finds for hour 20.
    EXPECT_EQ(window->ComboBoxTime()->count(), 9);
    EXPECT_EQ(window->ComboBoxTime()->itemText(0), QStringLiteral("01時"));
    EXPECT_EQ(window->ComboBoxTime()->itemText(8), QStringLiteral("23時"));
    EXPECT_EQ(window->ComboBoxTime()->currentIndex(), areas::bandIndexOfHour(20));
    EXPECT_EQ(window->DateTimeSearch()->date(), QDate(2026, 4, 15));
    EXPECT_EQ(window->DateTimeStart()->date(), QDate(2026, 4, 15));
    EXPECT_EQ(window->DateTimeEnd()->date(), QDate(2026, 4, 24))
        << "a Wednesday: today + 9, the Friday after";
    EXPECT_EQ(window->ComboSearch()->currentIndex(), 0);
    EXPECT_EQ(window->ComboSearch()->itemText(1), QStringLiteral("出演者・内容"));
    EXPECT_EQ(window->gridRowCount(), 2) << "the caption row and one empty row";
    EXPECT_EQ(window->gridCell(0, 0), QStringLiteral("時間"));
    EXPECT_EQ(window->gridCell(4, 0), QStringLiteral("終了時間"));
    window->close();
    QApplication::processEvents();

    // The presets are taken when the window opens, so the clock is moved before a new one is made.
    profile->clock.set(at(2026, 4, 19, 9)); // a Sunday
    open();
    // The end is again the Friday of the following week: from Sunday 19 April the nearest Friday
    // is the 24th, five days on, and the one after it is 1 May, twelve days on.
    EXPECT_EQ(window->DateTimeEnd()->date(), QDate(2026, 5, 1));
}

TEST_F(SearchWindowTest, PlacementIsStoredUnderItsOwnNames) {
    open();
    window->resize(700, 480);
    QApplication::processEvents();
    // The placement is read from the registry only after the window has closed, as closing is what
    // ends the session whose size should be kept.
    window->close();
    QApplication::processEvents();
    auto k = profile->registry.openForReading(QStringLiteral("\\Software\\Korvane\\Plumora"));
    ASSERT_TRUE(k);
    // Starts at 0 so that a read which leaves it untouched cannot pass for the 700 pixels set
    // above.
    quint32 width = 0;
    EXPECT_EQ(k->readDword(QStringLiteral("WidthSE"), width), RegistryKey::Read::Ok);
    EXPECT_EQ(width, 700u);
    // For these values only the presence is checked, which shows that each has a name of its own
    // ending in SE.
    for (const char* name : {"TopSE", "LeftSE", "HeightSE", "WindowStateSE"})
        EXPECT_TRUE(k->valueExists(QString::fromLatin1(name))) << name;
}

TEST_F(SearchWindowTest, OpensTheStoredPageOfTheChosenAreaDayAndBand) {
    open();
    window->ComboArea()->setCurrentIndex(kTokyo);
    window->ComboAreaChange(kTokyo);
    window->DateTimeSearch()->setDate(QDate(2026, 4, 15));
    window->ComboBoxTime()->setCurrentIndex(areas::bandIndexOfText(QStringLiteral("07")));
    // The name is put together from the choices: the folder of the area, then month and day 0415,
    // then the band 07.
    EXPECT_EQ(window->pageFileToOpen(), profile->dataPath + QStringLiteral("tokyo/table/041507tb.htm"));
    EXPECT_EQ(profile->stored().ShowTVArea, 12) << "the area chosen here is not saved";
}

// Regression: 開く did nothing at all on a desktop without a handler for the page.
TEST_F(SearchWindowTest, OpenWithoutAHandlerSaysSo) {
    open();
    window->DateTimeSearch()->setDate(QDate(2026, 4, 15));
    window->ComboBoxTime()->setCurrentIndex(areas::bandIndexOfText(QStringLiteral("07")));
    // Asked for before the click, so the message and the opened address can be compared with the
    // page the window itself would choose.
    const QString page = window->pageFileToOpen();
    {
        // Lives only in this block, so that the second click below meets the catcher and not the
        // missing handler.
        NoDesktopHandler none;
        MessageBoxAnswers answers({QMessageBox::Ok});
        window->button(QStringLiteral("ButtonOpen"))->click();
        ASSERT_EQ(answers.texts().size(), 1);
        EXPECT_EQ(answers.texts()[0], QStringLiteral("番組表を開くプログラムがありません（%1）").arg(page));
    }
    // With a handler the page goes to it and nothing is said.
    OpenedUrls catcher(QStringLiteral("file"));
    // With no answers prepared, this one is there to show that no box comes up at all.
    MessageBoxAnswers answers(QList<QMessageBox::StandardButton>{});
    window->button(QStringLiteral("ButtonOpen"))->click();
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].toLocalFile(), page);
    EXPECT_TRUE(answers.texts().isEmpty());
}

// The lines of a day file that hold the keyword, found without the program's routines: the
// decoded text split at its line ends and quoted fields, compared as Unicode.
struct Expected {
    // Start time and station joined, such as "2026/04/15 20:00A局". Keys and titles grow together,
    // one of each for every programme counted.
    QStringList keys;
    QStringList titles;
};
// Adds to what earlier calls have found, so a programme is counted once over several days and
// areas and the order of the calls becomes the order of the titles. A missing day file adds
// nothing.
void countIndependently(const QString& path, const QString& keyword, int field, Expected& e) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = f.readAll();
    // Decoding comes before searching, because in the raw Shift-JIS bytes a match could begin at
    // the second byte of a character.
    const QString text = sjisToQString(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
    // An empty pair of quotes still gives a field, so a line without details keeps its five fields
    // and the positions stay right: 0 station, 1 start, 2 end, 3 title, 4 details.
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        QStringList fields;
        for (auto it = quoted.globalMatch(line); it.hasNext();)
            fields << it.next().captured(1).trimmed();
        if (fields.size() < 5) continue;
        // The title counts in both modes, the details just in mode 1. The comparison is exact, so
        // the caller has to pass the keyword in its stored form.
        if (!fields[3].contains(keyword) && !(field == 1 && fields[4].contains(keyword))) continue;
        const QString key = fields[1] + fields[0];
        // The first line with a key wins. Kanagawa's copy of a programme already counted for Tokyo
        // is dropped, as the window drops it.
        if (e.keys.contains(key)) continue;
        e.keys << key;
        e.titles << fields[3];
    }
}

TEST_F(SearchWindowTest, FindsWhatAnIndependentCountFindsOnDemoDayFiles) {
    const double first = at(2026, 4, 15);
    // Three days for two areas, so up to six day files are searched and both the order and the
    // removal of duplicates across areas come into play.
    ASSERT_TRUE(buildDemoDayFiles(profile->dataPath, {kTokyo, kKanagawa}, first, first + 2));
    profile->editSettings([](TTVGuide& s) { s.TVArea[kKanagawa] = true; });
    open();
    setDays(first, first + 2);
    // The window receives the typed form and has to normalise it; the independent count does no
    // such thing and is given the stored form.
    struct Case {
        const char* typed;
        const char* stored;
        int field;
    } cases[] = {
        {"ニュース", "ニュース", 0},
        {"nhk", "NHK", 0}, // the pages show ＮＨＫ; both sides are normalised
        {"司会", "司会", 1},
        {"司会", "司会", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Expected e;
        // Days outside, areas inside: the titles are compared as ordered lists, so this nesting
        // has to match the way the window walks the files.
        for (int d = 0; d < 3; ++d)
            for (int area : {kTokyo, kKanagawa})
                countIndependently(areas::dayFile(profile->dataPath, area, first + d),
                                   QString::fromUtf8(c.stored), c.field, e);
        // The recorder keeps the sounds of the earlier cases, so only the difference tells whether
        // this search played one.
        const size_t played = tones.played().size();
        search(QString::fromUtf8(c.typed), c.field);
        EXPECT_EQ(column(2), e.titles) << "the same programmes in day / area / line order";
        EXPECT_EQ(window->gridRowCount(), e.titles.size() + 2);
        EXPECT_EQ(tones.played().size(), played + 1) << "the completion sound";
        EXPECT_EQ(window->ProgressBar1()->value(), 0);
        // Two empty lists would agree as well, so the number of hits is checked too. Three of the
        // cases must find more than three programmes; 司会 in titles alone must find fewer, which
        // shows that the field makes a difference.
        if (c.field == 1 || QString::fromUtf8(c.stored) != QStringLiteral("司会"))
            EXPECT_GT(e.titles.size(), 3) << "the demo pages hold the word";
        else
            EXPECT_LT(e.titles.size(), 3) << "a word of the details hardly in titles";
    }
}

TEST_F(SearchWindowTest, TitlesStoredAsAbcAndDetailOnlyWords) {
    const double day = at(2026, 4, 15);
    profile->writeDayFile(kTokyo, day,
                          {{"A局", "2026/04/15 20:00", "2026/04/15 21:00", "ABCニュース", ""},
                           {"B局", "2026/04/15 20:00", "2026/04/15 21:00", "天気", "ABCの話"},
                           {"C局", "2026/04/15 21:00", "2026/04/15 22:00", "ドラマ", ""}});
    // The first line repeats station and start of a Tokyo line and must vanish from the results;
    // the second is new and must stay.
    profile->writeDayFile(kKanagawa, day,
                          {{"A局", "2026/04/15 20:00", "2026/04/15 21:00", "ABCニュース", ""},
                           {"D局", "2026/04/15 22:00", "2026/04/15 23:00", "映画ABC", ""}});
    profile->editSettings([](TTVGuide& s) { s.TVArea[kKanagawa] = true; });
    open();
    setDays(day, day);
    // Typed in small letters, and further down in full-width ones, while the file holds ABC: both
    // spellings have to find it.
    search(QStringLiteral("abc"));
    EXPECT_EQ(column(2), (QStringList{"ABCニュース", "映画ABC"}))
        << "the same station and start in two areas listed once; the detail-only one left out";
    EXPECT_EQ(window->gridRowCount(), 4);
    search(QStringLiteral("ａｂｃ"), 1);
    // Mode 1 adds the weather programme for its details and still keeps the two found by title, in
    // file order.
    EXPECT_EQ(column(2), (QStringList{"ABCニュース", "天気", "映画ABC"}));
    EXPECT_EQ(column(0).first(), QStringLiteral("2026/04/15 20:00"));
    EXPECT_EQ(column(3)[1], QStringLiteral("ABCの話"));
    EXPECT_EQ(column(4)[1], QStringLiteral("2026/04/15 21:00"));

    // The table widget does not count the caption row, so its row 1 is grid row 2, the weather
    // programme whose details become the tooltip.
    window->FetchGrid()->selectRow(1);
    window->FetchGridClick();
    EXPECT_EQ(window->FetchGrid()->toolTip(), QStringLiteral("ABCの話")) << "the hint shows the detail";

    search(QString());
    EXPECT_EQ(window->gridRowCount(), 2) << "an empty text finds nothing";
    // The range holds no day, yet the search counts as completed and plays its sound.
    setDays(day, day - 1);
    const size_t played = tones.played().size();
    search(QStringLiteral("ABC"));
    EXPECT_EQ(window->gridRowCount(), 2) << "an end day before the start day";
    EXPECT_EQ(tones.played().size(), played + 1);
}

// Regression: with the real font the described 73 pixels cut "2027/01/01 23:00" to
// "2027/01/…" in both time columns, even maximised.
TEST_F(SearchWindowTest, TimeAndStationColumnsShowTheirWholeTextWithTheRealFont) {
    const double day = at(2027, 1, 1);
    profile->writeDayFile(
        kTokyo, day,
        {{"ＢＳ日本テレビジョン放送", "2027/01/01 23:00", "2027/01/02 00:30", "ニュース年越し", "特集"},
         {"ＮＨＫ総合", "2027/01/01 22:00", "2027/01/01 23:00", "ニュース", ""}});
    profile->clock.set(at(2027, 1, 1, 20, 0, 0));
    open();
    QTableWidget* grid = window->FetchGrid();
    // The widths are lower limits: a column may grow to fit its text but must not become narrower
    // than this.
    const int described[] = {73, 89, 134, 246, 73};
    const QString longest = QStringLiteral("2027/01/01 23:00");
    // A check on the test itself: if the date fitted into 73 pixels with this font, the
    // comparisons below would prove nothing.
    EXPECT_GT(grid->fontMetrics().horizontalAdvance(longest), 73 - 6) << "the font is the one that cut it";
    // At its first size the window shows every column, the end time too.
    EXPECT_LE(grid->columnViewportPosition(4) + grid->columnWidth(4), grid->viewport()->width());
    setDays(day, day);
    search(QStringLiteral("ニュース"));
    ASSERT_EQ(window->gridRowCount(), 4);
    for (int c = 0; c < 5; ++c)
        EXPECT_GE(grid->columnWidth(c), described[c]) << "column " << c;
    // The space Qt's default item drawing leaves free at each side of a text: the focus margin of
    // the style and one pixel.
    const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    // Only the time and station columns must show their whole text; title and details may still be
    // cut.
    for (int r = 0; r < 2; ++r)
        for (int c : {0, 1, 4}) {
            const QString text = grid->item(r, c)->text();
            const int room = grid->visualRect(grid->model()->index(r, c)).width() - 2 * margin;
            // elidedText hands the text back unchanged when it fits, so equality means that
            // nothing is cut.
            EXPECT_EQ(grid->fontMetrics().elidedText(text, Qt::ElideRight, room), text) << r << "," << c;
        }
    // A column the user widened stays as wide after the next search.
    grid->setColumnWidth(2, 300);
    search(QStringLiteral("ニュース"));
    EXPECT_EQ(grid->columnWidth(2), 300);
    window->resize(900, 440);
    QApplication::processEvents();
    saveScreenshot(*window, QStringLiteral("search-times.png"));
}

TEST_F(SearchWindowTest, GridScreenshotAndAccessibleCells) {
    const double day = at(2026, 4, 15);
    profile->writeDayFile(
        kTokyo, day,
        {{"ＮＨＫ総合", "2026/04/15 19:00", "2026/04/15 19:30", "NHKニュース7", "今日の出来事"},
         {"日本テレビ", "2026/04/15 20:00", "2026/04/15 20:54", "ニュース特集", "司会：山田"},
         {"ＴＢＳ", "2026/04/15 23:00", "2026/04/15 23:30", "ニュース23", "キャスター：佐藤"}});
    open();
    // The second day has no file. It is passed over without a result, so the three programmes give
    // five grid rows.
    setDays(day, day + 1);
    search(QStringLiteral("ニュース"));
    ASSERT_EQ(window->gridRowCount(), 5);
    const QImage shot = saveScreenshot(*window, QStringLiteral("search-results.png"));
    EXPECT_GT(distinctColours(shot), 16);

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window->FetchGrid());
    ASSERT_TRUE(iface);
    QAccessibleTableInterface* table = iface->tableInterface();
    ASSERT_TRUE(table);
    // One less than the grid's own count, as the caption row is the table's header: three results
    // and the empty row.
    EXPECT_EQ(table->rowCount(), 4);
    // Grid row r is accessible row r - 1. The empty last row is included, so its cells must have
    // an accessible counterpart too.
    for (int r = 1; r < window->gridRowCount(); ++r)
        for (int c = 0; c < 5; ++c) {
            QAccessibleInterface* cell = table->cellAt(r - 1, c);
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->text(QAccessible::Name), window->gridCell(c, r)) << r << "," << c;
        }
    // The captions are reached through a cell, the way a screen reader asks which column it is in.
    QAccessibleInterface* header = table->cellAt(0, 2);
    ASSERT_TRUE(header && header->tableCellInterface());
    const QList<QAccessibleInterface*> heads = header->tableCellInterface()->columnHeaderCells();
    ASSERT_EQ(heads.size(), 1);
    EXPECT_EQ(heads[0]->text(QAccessible::Name), QStringLiteral("番組名"));
}

TEST_F(SearchWindowTest, ClosingDuringASearchStopsAfterTheCurrentDayFile) {
    const double first = at(2026, 4, 15);
    for (int d = 0; d < 5; ++d)
        profile->writeDayFile(kTokyo, first + d,
                              {{"A局", "2026/04/15 20:00", "2026/04/15 21:00", "ニュース1", ""},
                               {"B局", "2026/04/15 20:00", "2026/04/15 21:00", "ニュース2", ""}});
    // Each day's lines with their own start text, so that every day adds two results.
    for (int d = 0; d < 5; ++d) {
        // Keeps the first ten characters, the date alone, from "yyyy/mm/dd hh:nn".
        const std::string date = dt::formatYmdHn(first + d).substr(0, 10);
        // writeRaw stores the lines as they are given, so quotes, commas and the line ends have to
        // be written out here.
        profile->writeRaw(kTokyo, first + d,
                          "\"A\",\"" + date + " 20:00\",\"" + date +
                              " 21:00\",\"X1\",\"\",\"1\"\r\n\"B\",\"" + date + " 20:00\",\"" + date +
                              " 21:00\",\"X2\",\"\",\"2\"\r\n");
    }
    // Opened before the search window so that its flag can be watched and something visible
    // remains after the close.
    openMain();
    open();
    setDays(first, first + 4);
    window->EditSearch()->setText(QStringLiteral("X"));
    // Must be set before the click, which does not return until the search is over. The timer
    // fires when the search first handles events, and with the window as its context it could not
    // fire on a deleted one.
    QTimer::singleShot(0, window.data(), [this] { window->close(); });
    window->ButtonSearchClick();
    EXPECT_FALSE(main->openFlag(OpenFlag::Search)) << "closed";
    ASSERT_FALSE(window.isNull()) << "the window stays until its search has returned";
    // Five days with two programmes each would give ten results; only the two of the first day are
    // there.
    EXPECT_EQ(column(2), (QStringList{"X1", "X2"}))
        << "the file being read is finished, then the search stops";
    EXPECT_EQ(tones.played().size(), 1u) << "the completion sound still plays";
    QApplication::processEvents();
    // The deletion was only posted, since the search was still running in the window; it is
    // delivered here, after the search has returned.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << "and goes once it has returned";
    EXPECT_TRUE(main->isVisible()) << "the program lives on";
}

TEST_F(SearchWindowTest, ASecondSearchWhileOneRunsReplacesIt) {
    const double first = at(2026, 4, 15);
    // Every day holds one programme for each of the two words, so leftovers of the first search
    // would show up as ニュース among the titles.
    for (int d = 0; d < 4; ++d) {
        const std::string date = dt::formatYmdHn(first + d).substr(0, 10);
        profile->writeRaw(kTokyo, first + d,
                          "\"A\",\"" + date + " 20:00\",\"" + date + " 21:00\",\"" + sj("ニュース") +
                              "\",\"\",\"1\"\r\n\"B\",\"" + date + " 20:00\",\"" + date + " 21:00\",\"" +
                              sj("天気") + "\",\"\",\"2\"\r\n");
    }
    open();
    setDays(first, first + 3);
    window->EditSearch()->setText(QStringLiteral("ニュース"));
    bool asked = false;
    // Runs inside the first search, whose click below has not yet returned; for that reason the
    // local flag can be captured by reference.
    QTimer::singleShot(0, window.data(), [&] {
        window->EditSearch()->setText(QStringLiteral("天気"));
        window->ButtonSearchClick(); // while the first runs
        asked = true;
    });
    window->ButtonSearchClick();
    // Without this, a timer that never fired would leave a single ordinary search and the checks
    // below would mislead.
    ASSERT_TRUE(asked);
    EXPECT_FALSE(window->searching());
    EXPECT_EQ(window->searchesRun(), 2);
    // One hit for each of the four days, and none of what the replaced search had already found.
    EXPECT_EQ(column(2), (QStringList{"天気", "天気", "天気", "天気"})) << "only the second search's results";
    EXPECT_EQ(tones.played().size(), 1u) << "one completion sound for the search that finished";
}

TEST_F(SearchWindowTest, SaveAllWithCancelOnTheSecondSavesTheFirstAndTheThird) {
    profile->writeDayFile(kTokyo, at(2026, 4, 15),
                          {{"A局", "2026/04/15 20:00", "2026/04/15 21:00", "ニュース1", ""},
                           {"B局", "2026/04/15 20:00", "2026/04/15 21:00", "ニュース2", ""},
                           {"C局", "2026/04/15 21:00", "2026/04/15 22:00", "ニュース3", ""}});
    open();
    setDays(at(2026, 4, 15), at(2026, 4, 15));
    search(QStringLiteral("ニュース"));
    ASSERT_EQ(window->gridRowCount(), 5);
    // The second Save call belongs to the second row, as nothing has been saved before in this
    // test.
    rec.failOn(QStringLiteral("Save"), 2, QStringLiteral("予定表に保存できません"));
    // Cancel gives up just this one programme: the third is saved without a further question.
    MessageBoxAnswers answers({QMessageBox::Cancel});
    window->button(QStringLiteral("ButtonOutlook"))->click();
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("予定表に保存できません")});
    EXPECT_EQ(rec.savedSubjects(), (QStringList{"ニュース1", "ニュース3"}));
    // A failed save is dealt with by the box and is not reported as an unexpected error as well.
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SearchWindowTest, AnUnreadableTimeEndsTheSaveThereAndTheEarlierOnesStaySaved) {
    // The second line ends at 25:70, which is no time. Searching treats times as text and lists
    // the line all the same; it is the saving that has to read it.
    profile->writeRaw(kTokyo, at(2026, 4, 15),
                      sj("\"A局\",\"2026/04/15 20:00\",\"2026/04/15 21:00\",\"ニュース1\",\"\",\"1\"\r\n"
                         "\"B局\",\"2026/04/15 20:00\",\"2026/04/15 25:70\",\"ニュース2\",\"\",\"2\"\r\n"
                         "\"C局\",\"2026/04/15 21:00\",\"2026/04/15 22:00\",\"ニュース3\",\"\",\"3\"\r\n"));
    open();
    setDays(at(2026, 4, 15), at(2026, 4, 15));
    search(QStringLiteral("ニュース"));
    ASSERT_EQ(window->gridRowCount(), 5);
    window->ButtonOutlookClick();
    // Unlike a failed save, which can be skipped, the unreadable time ends the whole run: the
    // first programme is saved and the third, though valid, is not.
    EXPECT_EQ(rec.savedSubjects(), QStringList{QStringLiteral("ニュース1")});
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("2026/04/15 25:70")));
}

TEST_F(SearchWindowTest, ConditionReachesTheListOnlyWhenTheEditorSaves) {
    profile->writeDayFile(kTokyo, at(2026, 4, 15),
                          {{"A局", "2026/04/15 20:30", "2026/04/15 21:00", "天気", "XYZ出演"},
                           {"B局", "2026/04/15 21:00", "2026/04/15 22:00", "ドラマ", ""}});
    profile->editSettings([](TTVGuide& s) { s.FontColor2 = 0x0000FF; });
    // The main window must be there first, because it holds the periodic editor and its grid is
    // where the new condition shows.
    openMain();
    open();
    // Typed small and full-width, it reaches the editor and the file as XYZ, so it is normalised
    // on the way.
    window->EditSearch()->setText(QStringLiteral("ｘｙｚ"));
    window->ComboSearch()->setCurrentIndex(1);
    window->button(QStringLiteral("ButtonScedule"))->click();
    QApplication::processEvents();
    EXPECT_TRUE(window.isNull()) << "the search window closes";
    // The cast gives null when there is no editor or it is of another type, and the assertion
    // stops the test before it is used.
    auto* editor = qobject_cast<TFormSchedule*>(main->periodicEditor());
    ASSERT_TRUE(editor);
    EXPECT_EQ(listItems(editor->ListSchedule()), QStringList{QStringLiteral("出演者・内容 が XYZ")});
    // The condition is in the editor's list but not yet on disk; leaving the editor without saving
    // would lose it.
    EXPECT_FALSE(QFile::exists(profile->ctx.periodicListPath));
    editor->button(QStringLiteral("ButtonOK"))->click();
    QApplication::processEvents();
    // The entry begins with 01 for field 1, followed by the word. The 99 keyword is written too,
    // although no list file existed before.
    EXPECT_EQ(listFileLines(profile->ctx.periodicListPath),
              (QStringList{"Plumora Data File", "01XYZ", "99プロ野球"}));
    // Cell (2, 1) is the weather programme, which matches through its details XYZ出演 and not
    // through its title.
    TSCGCellParam* p = main->Grid()->FindCellParam(2, 1);
    ASSERT_EQ(main->Grid()->Cells(2, 1), QStringLiteral("天気"));
    // A cell without parameters counts as colour 0, so a missing colour fails the comparison
    // instead of reading through a null pointer.
    EXPECT_EQ(p ? p->FontColor() : 0u, 0x0000FFu) << "drawn in FontColor2";
}

TEST_F(SearchWindowTest, DoubleClickOpensACardForTheRowOnly) {
    profile->writeDayFile(kTokyo, at(2026, 4, 15),
                          {{"A局", "2026/04/15 20:30", "2026/04/15 21:00", "天気", "予報"}});
    open();
    setDays(at(2026, 4, 15), at(2026, 4, 15));
    search(QStringLiteral("天気"));
    // One result gives two rows in the widget, the programme at 0 and the empty one at 1.
    window->FetchGrid()->selectRow(1); // the empty row
    window->FetchGridDblClick();
    QApplication::processEvents();
    // Nothing here hands out the cards, so they are looked for among the application's windows;
    // visibility leaves out closed ones not yet deleted.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<TFormCard*>(w) && w->isVisible()) << "nothing for the empty row";
    window->FetchGrid()->selectRow(0);
    window->FetchGridDblClick();
    window->FetchGridDblClick();
    QApplication::processEvents();
    QList<TFormCard*> cards;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = qobject_cast<TFormCard*>(w); c && c->isVisible()) cards << c;
    ASSERT_EQ(cards.size(), 2) << "every double click a further card";
    // Qt promises no order for its top-level windows, but both cards were opened from the same
    // row, so either may come first.
    EXPECT_EQ(cards[0]->LabelTime()->text(), QStringLiteral("2026年4月15日(水) 20時30分 ～ 21時00分"));
    EXPECT_EQ(cards[0]->LabelChannel()->text(), QStringLiteral("A局"));
    // TearDown knows nothing of the cards, so they are closed here and cannot be counted by a
    // later test.
    for (TFormCard* c : cards)
        c->close();
}

} // namespace
