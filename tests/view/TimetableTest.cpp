// The timetable: what a screen reader walks compared with a reading of the
// day files of its own, the block geometry at every zoom step, the current-time
// line under a fake clock, the keyboard, hidden stations, the stored zoom and
// screenshots of a normal, a zoomed and an overlapping day.
#include "view/Timetable.h"
#include "tests/search/DemoDayFiles.h"
#include "tests/support/Screenshot.h"
#include "tests/view/MainTestHelpers.h"
#include "tests/view/TimetableTestData.h"
#include "view/StrCGrid.h"
#include "view/frmMain.h"
#include "view/frmTimetable.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

using namespace timetabletest;

namespace {

// Area numbers serve both as the key of the day files and as the index in the window's area
// picker, which is compared with kTokyo directly.
constexpr int kTokyo = 12;
constexpr int kOsaka = 26;
// Times are days with fractions. kDay + 20.0 / 24 is 20:00 on this day, and values from 24.0 / 24
// on run into the next morning, so kDay + 28.0 / 24 is 04:00 the day after.
const double kDay = at(2027, 1, 5);

void writeDay(TestProfile& profile, int area, double day, const DayOptions& o) {
    // DayLine holds pointers: written while the strings live.
    const std::vector<Line> keep = dayLines(area, day, o);
    std::vector<DayLine> stable;
    for (const Line& l : keep)
        stable.push_back(
            {l.station.c_str(), l.start.c_str(), l.end.c_str(), l.title.c_str(), l.detail.c_str()});
    profile.writeDayFile(area, day, stable);
}

// ---- The independent reading: the files split by hand, the day's rules applied afresh.

struct Read {
    QString station, title;
    QDateTime start, end; // end invalid when the line has none
};

// Only the text decoding is shared with the program; splitting and date parsing are done here, so
// a mistake in the timetable's own parsing shows as a difference. A file that cannot be opened
// gives the same empty result as an empty file, which lets callers ask for neighbouring days that
// have none.
std::vector<Read> readByHand(const QString& path) {
    std::vector<Read> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return out;
    // Lines are cut before quotes are looked at, so a quoted field cannot span two lines. The
    // trimming below also removes the carriage return of a CRLF ending.
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty()) continue;
        // Fields split at commas outside double quotes, quotes dropped, blanks trimmed.
        QList<QByteArray> parts{QByteArray()};
        bool quoted = false;
        for (int i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '"') {
                // Inside quotes a doubled quote stands for one: "a""b" reads as a"b. The extra
                // step skips the second quote, which would otherwise close the field.
                if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    parts.back() += '"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
            } else if (c == ',' && !quoted) {
                parts.back() = parts.back().trimmed();
                parts.append(QByteArray());
            } else {
                parts.back() += c;
            }
        }
        parts.back() = parts.back().trimmed();
        // value() gives an empty array for an index past the end, so a line with too few fields
        // yields empty texts. An empty start then fails to parse and the line is dropped below.
        const auto text = [&](int i) { return sjisToQString(parts.value(i).toStdString()); };
        const QString fmt = QStringLiteral("yyyy/MM/dd HH:mm");
        const QDateTime start = QDateTime::fromString(text(1), fmt);
        if (!start.isValid()) continue; // cannot be placed in time
        QDateTime end = QDateTime::fromString(text(2), fmt);
        if (end.isValid() && end <= start) end = QDateTime(); // no end after its start
        out.push_back({text(0), text(3), start, end});
    }
    return out;
}

QDateTime hourFloor(QDateTime t) {
    return QDateTime(t.date(), QTime(t.time().hour(), 0));
}
// Goes through addSecs so that the date carries over: 23:10 becomes 00:00 of the next day, while
// 05:00 stays as it is.
QDateTime hourCeil(QDateTime t) {
    return t.time().minute() == 0 ? t : hourFloor(t).addSecs(3600);
}

// Every programme the day should show, as the accessible names read.
std::multiset<QString> expectedNames(const QString& dataPath, int area, double day) {
    const std::vector<Read> own = readByHand(areas::dayFile(dataPath, area, day));
    const std::vector<Read> next = readByHand(areas::dayFile(dataPath, area, day + 1));
    const std::vector<Read> prev = readByHand(areas::dayFile(dataPath, area, day - 1));
    // The span comes from the day's own file alone, before any neighbour is read, so a long
    // programme of another day cannot stretch it. That file must hold at least one readable line,
    // because front() is taken unchecked.
    QDateTime first = own.front().start, last = own.front().start;
    for (const Read& r : own) {
        first = std::min(first, r.start);
        // A programme without an end counts as one minute here. One that starts last, at 05:00
        // sharp, then gives 05:01 and a span to 06:00; without the minute the span would stop at
        // its start and leave it no room.
        last = std::max(last, r.end.isValid() ? r.end : r.start.addSecs(60));
    }
    const QDateTime from = hourFloor(first), to = hourCeil(last);
    std::vector<Read> shown = own;
    // Holds the station and start of what is already shown. The day's own lines go in first, so
    // they win over the same programme repeated in a neighbouring file.
    std::set<std::pair<QString, QDateTime>> seen;
    for (const Read& r : own)
        seen.insert({r.station, r.start});
    // The insert stands last in the condition, so a programme is marked as seen only once it has
    // passed the time test.
    for (const Read& r : next)
        if (r.start < to && seen.insert({r.station, r.start}).second) shown.push_back(r);
    // From the day before, only programmes still running after the span begins are wanted. Without
    // a known end that cannot be told, so such lines are left out.
    for (const Read& r : prev)
        if (r.end.isValid() && r.end > from && r.start < to && seen.insert({r.station, r.start}).second)
            shown.push_back(r);
    std::multiset<QString> names;
    for (const Read& r : shown) {
        QDateTime end = r.end;
        if (!end.isValid()) { // runs to the station's next start
            // Starts from the end of the span and moves back to the nearest later start on the
            // same station. With 10:00 open and others at 10:30 and 11:00 the result is 10:30,
            // whatever order the lines are in.
            end = to;
            for (const Read& o : shown)
                if (o.station == r.station && o.start > r.start && o.start < end) end = o.start;
        }
        // Builds the form "station, 20:00–20:30, title", with an en dash between the times. The
        // date is not part of it, so equal names can occur, and the multiset keeps count of them.
        names.insert(r.station + QStringLiteral(", ") + r.start.toString(QStringLiteral("HH:mm")) +
                     QChar(0x2013) + end.toString(QStringLiteral("HH:mm")) + QStringLiteral(", ") + r.title);
    }
    return names;
}

// Reads the view through Qt's accessibility interface, as a screen reader would, and not through
// its blocks. List items are taken as programmes; the header and the ruler are recognised by their
// widget. The flag stays false if either of them is missing from the children or carries another
// name.
std::multiset<QString> accessibleNames(TimetableView& view, bool& headerAndRulerLabelled) {
    std::multiset<QString> names;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&view);
    headerAndRulerLabelled = false;
    if (!iface) return names;
    bool header = false, ruler = false;
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* c = iface->child(i);
        if (!c) continue;
        if (c->role() == QAccessible::ListItem)
            names.insert(c->text(QAccessible::Name));
        else if (c->object() == view.header())
            header = c->text(QAccessible::Name) == QStringLiteral("放送局");
        else if (c->object() == view.ruler())
            ruler = c->text(QAccessible::Name) == QStringLiteral("時刻");
    }
    headerAndRulerLabelled = header && ruler;
    return names;
}

// The names one side has and the other lacks, readable.
std::string difference(const std::multiset<QString>& got, const std::multiset<QString>& want) {
    // set_difference needs sorted input, which a multiset gives, and it respects counts: a name
    // shown twice but wanted once is listed once as extra. Equal sets give an empty string.
    std::vector<QString> extra, missing;
    std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
    QString out;
    for (const QString& e : extra)
        out += QStringLiteral("\n  shown, not in the files: ") + e;
    for (const QString& m : missing)
        out += QStringLiteral("\n  in the files, not shown: ") + m;
    return out.toStdString();
}

struct TimetableFixture : ::testing::Test {
    // The clock stands at 20:17:30 on kDay. The half minute matters to the test of the
    // current-time line, where it is worth one pixel at scale 2.
    TestProfile profile{kDay + 20.0 / 24 + 17.5 / 1440};
    void SetUp() override {
        // Files run from the day before kDay to two days after it. The tests that look for
        // overlaps and the missing end load kTokyo on kDay, the one file written with both flags
        // set.
        for (int area : {kTokyo, kOsaka})
            for (int d = -1; d <= 2; ++d)
                writeDay(profile, area, kDay + d, DayOptions{3, d == 0, d == 0 && area == kTokyo});
        // Stored before any window exists, because the window takes its first area from the
        // settings.
        profile.editSettings([](TTVGuide& s) { s.ShowTVArea = kTokyo; });
    }
};

} // namespace

TEST_F(TimetableFixture, ScreenReaderWalkMatchesTheDayFilesForTwoAreasOverThreeDays) {
    TFormTimetable window(profile.ctx);
    window.resize(900, 600);
    window.show();
    for (int area : {kTokyo, kOsaka})
        for (int d = -1; d <= 1; ++d) {
            SCOPED_TRACE(QStringLiteral("area %1 day %2").arg(area).arg(d).toStdString());
            // The same window goes through all six combinations, so blocks or accessible children
            // left over from the day shown before would turn up as extra names.
            window.showDay(area, kDay + d);
            bool labelled = false;
            const std::multiset<QString> got = accessibleNames(*window.view(), labelled);
            const std::multiset<QString> want = expectedNames(profile.dataPath, area, kDay + d);
            EXPECT_TRUE(labelled);
            EXPECT_EQ(std::vector<QString>(got.begin(), got.end()),
                      std::vector<QString>(want.begin(), want.end()));
            // None doubled: every (station, start) once.
            std::set<std::tuple<std::string, long long, std::string>> keys;
            // Starts are reduced to whole minutes, so rounding in the day fractions cannot make
            // one programme look like two. The title is part of the key, so different titles at
            // the same start are accepted.
            for (const auto& s : window.view()->day().stations())
                for (const auto& b : s.blocks)
                    EXPECT_TRUE(
                        keys.insert({s.name, dt::wholeMinutes(b.programme.StartTime), b.programme.Title})
                            .second);
        }
}

TEST_F(TimetableFixture, DayChangeSignOffOverlapsAndMissingEndAreAllShown) {
    // Loads the model directly, without a window, so a failure here points at the reading or the
    // layout of the day and not at the drawing.
    timetable::Day day;
    ASSERT_TRUE(day.load(profile.dataPath, kTokyo, kDay, {}));
    ASSERT_EQ(day.stations().size(), 3u);
    // The area's own order, not the file's sorted order.
    EXPECT_EQ(sjisToQString(day.stations()[0].name), QStringLiteral("NHK総合"));
    EXPECT_EQ(sjisToQString(day.stations()[2].name), QStringLiteral("日本テレビ"));
    // The span is 25 hours long, from 04:00 to 05:00 the next morning. Together with the next
    // day's span it covers the hour from four to five twice, which is why the programme at 28.0 /
    // 24 is looked for in both days below.
    EXPECT_DOUBLE_EQ(day.spanStart(), kDay + 4.0 / 24);
    EXPECT_DOUBLE_EQ(day.spanEnd(), kDay + 29.0 / 24);
    // The first station's next-day programme at four is in this day and the next.
    auto has = [](const timetable::Day& d, int s, double start) {
        for (const auto& b : d.stations()[static_cast<size_t>(s)].blocks)
            if (timetable::minutesBetween(b.programme.StartTime, start) == 0) return true;
        return false;
    };
    EXPECT_TRUE(has(day, 0, kDay + 28.0 / 24));
    timetable::Day next;
    ASSERT_TRUE(next.load(profile.dataPath, kTokyo, kDay + 1, {}));
    EXPECT_TRUE(has(next, 0, kDay + 28.0 / 24));
    // The sign-off: the third station's last block ends at two.
    EXPECT_DOUBLE_EQ(day.stations()[2].blocks.back().end, kDay + 26.0 / 24);
    // The overlaps sit side by side.
    int sideBySide = 0;
    // A block alone in its time has one lane. Where several overlap, each has a zero-based lane
    // below the common count. At least three such blocks are required, so a single overlapping
    // pair is not enough.
    for (const auto& b : day.stations()[1].blocks)
        if (b.lanes > 1) {
            ++sideBySide;
            EXPECT_LT(b.lane, b.lanes);
        }
    EXPECT_GE(sideBySide, 3);
    // The line without an end runs to the station's next start.
    const auto& a = day.stations()[0].blocks;
    // endKnown tells a computed end from one that was in the file. The assertion after the search
    // makes sure the day really contains such a block.
    auto it = std::find_if(a.begin(), a.end(), [](const auto& b) { return !b.endKnown; });
    ASSERT_NE(it, a.end());
    EXPECT_GT(it->end, it->programme.StartTime);
    // Finds the first block with a later start, which is the nearest one only because the blocks
    // are held in order of start. Its start has to be the computed end.
    auto following = std::find_if(
        a.begin(), a.end(), [&](const auto& b) { return b.programme.StartTime > it->programme.StartTime; });
    EXPECT_DOUBLE_EQ(it->end, following->programme.StartTime);
}

TEST(TimetableModel, LanesAndGroups) {
    // Two overlapping pairs separated by a gap: each pair needs two lanes, the lone one one.
    auto line = [](const char* s, const char* e) {
        // The columns follow the day file: station, start, end, title and detail, then one more
        // field. All lines share one station, since lanes are worked out within a station.
        return std::vector<std::string>{
            "X", std::string("2027/01/05 ") + s, std::string("2027/01/05 ") + e, "t", "", "000000"};
    };
    timetable::Day day;
    // 07:30 starts exactly when the second programme ends, which is no overlap, so it stands alone
    // with the full width. In the last group 09:00–09:30 takes lane 1, and 09:30–10:00 reuses that
    // lane while 09:00–10:00 still holds lane 0. Three programmes therefore need two lanes, not
    // three.
    day.build({line("06:00", "07:00"), line("06:30", "07:30"), line("07:30", "08:00"), line("09:00", "10:00"),
               line("09:00", "09:30"), line("09:30", "10:00")},
              {}, {}, kDay, {});
    const auto& b = day.stations()[0].blocks;
    ASSERT_EQ(b.size(), 6u);
    std::vector<std::pair<int, int>> lanes;
    for (const auto& x : b)
        lanes.emplace_back(x.lane, x.lanes);
    EXPECT_EQ(lanes, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {0, 1}, {0, 2}, {1, 2}, {1, 2}}));
}

TEST_F(TimetableFixture, ThirtyMinutesAreThirtyTimesTheScaleAtEveryZoomStep) {
    TFormTimetable window(profile.ctx);
    window.resize(900, 600);
    window.showDay(kTokyo, kDay);
    TimetableView& view = *window.view();
    const auto& stations = view.day().stations();
    for (int scale : TimetableView::scaleSteps()) {
        view.setScale(scale);
        ASSERT_EQ(view.scale(), scale);
        int checked = 0;
        for (size_t s = 0; s < stations.size(); ++s)
            for (size_t k = 0; k < stations[s].blocks.size(); ++k) {
                const auto& b = stations[s].blocks[k];
                const QRect r = view.blockRect(static_cast<int>(s), static_cast<int>(k));
                // A programme that began before the span has no start position inside the day, so
                // the formula below does not apply to it.
                if (b.programme.StartTime < view.day().spanStart()) continue;
                // With the span starting at 04:00, a programme at 06:00 lies 120 minutes down: at
                // 240 pixels with scale 2 and at 360 with scale 3.
                EXPECT_EQ(r.top(),
                          timetable::minutesBetween(view.day().spanStart(), b.programme.StartTime) * scale);
                if (timetable::minutesBetween(b.programme.StartTime, b.end) == 30) {
                    EXPECT_EQ(r.height(), 30 * scale);
                    ++checked;
                }
            }
        // Without this the height check would pass unnoticed if no programme of 30 minutes were
        // found at some zoom step.
        EXPECT_GT(checked, 0);
    }
}

TEST_F(TimetableFixture, CurrentTimeLineSitsAtTheClockAndMovesWithIt) {
    TFormTimetable window(profile.ctx);
    window.resize(900, 600);
    window.show();
    TimetableView& view = *window.view();
    // The scale is fixed first because the pixel figures below assume two pixels a minute.
    view.setScale(2);
    view.scrollToNow();
    const double now = profile.clock.peek();
    int y = view.nowLineY();
    // nowLineY counts from the top of the visible part and yOf from the top of the day, so the
    // scroll position is the difference between them. From 04:00 to 20:17:30 is 977.5 minutes,
    // which makes 1955 pixels.
    EXPECT_EQ(y, view.yOf(now) - view.verticalScrollBar()->value());
    // 20:17:30 from the span's 04:00 at two pixels a minute.
    EXPECT_EQ(view.yOf(now), (16 * 60 + 17) * 2 + 1);
    const QImage shot = view.viewport()->grab().toImage();
    // The line must lie inside the grabbed picture before its colour is read; a pixel outside it
    // would have no valid colour.
    ASSERT_GE(y, 0);
    ASSERT_LT(y, shot.height());
    const QColor c = shot.pixelColor(5, y);
    // Looks for a clearly red pixel and not for one exact colour, which leaves room for blending
    // with what lies beneath.
    EXPECT_GT(c.red(), 180);
    EXPECT_LT(c.green(), 80);
    profile.clock.advanceSeconds(600);
    window.tick();
    // 600 seconds are ten minutes, so 20 pixels at this scale. The sum also requires that the tick
    // leaves the scroll position alone. The tick is called by hand, so the test does not wait for
    // a real timer.
    EXPECT_EQ(view.nowLineY(), y + 20);
    const QImage moved = view.viewport()->grab().toImage();
    EXPECT_GT(moved.pixelColor(5, y + 20).red(), 180);
    EXPECT_LT(moved.pixelColor(5, y + 20).green(), 80);
}

TEST_F(TimetableFixture, OpensOnNowAndTheHoursAfterMidnightOpenTheDayBefore) {
    {
        TFormTimetable window(profile.ctx);
        EXPECT_DOUBLE_EQ(window.view()->day().day(), kDay);
        EXPECT_EQ(window.comboArea()->currentIndex(), kTokyo);
        // The picker: yesterday to the last stored file.
        EXPECT_EQ(window.days(), (std::vector<double>{kDay - 1, kDay, kDay + 1, kDay + 2}));
    }
    // Set after the first window is gone, so the second one meets the new time when it opens.
    profile.clock.set(kDay + 1 + 3.0 / 24); // 03:00 the next morning still belongs to this day
    TFormTimetable window(profile.ctx);
    EXPECT_DOUBLE_EQ(window.view()->day().day(), kDay);
    // A negative value would put the line above the visible part, meaning that the window opened
    // without scrolling to now.
    EXPECT_GE(window.view()->nowLineY(), 0);
}

TEST_F(TimetableFixture, DownWalksAStationInOrderAndRightReachesTheNeighbourAtThatTime) {
    TFormTimetable window(profile.ctx);
    window.resize(900, 600);
    window.show();
    TimetableView& view = *window.view();
    const auto& blocks = view.day().stations()[1].blocks;
    view.select(1, 0);
    std::vector<double> walked{view.selected()->programme.StartTime};
    // One key press fewer than there are blocks, since the first is already selected. Overlapping
    // blocks are visited too, one after the other in list order.
    for (size_t i = 1; i < blocks.size(); ++i) {
        QTest::keyClick(&view, Qt::Key_Down);
        walked.push_back(view.selected()->programme.StartTime);
    }
    std::vector<double> want;
    for (const auto& b : blocks)
        want.push_back(b.programme.StartTime);
    EXPECT_EQ(walked, want);
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
    QTest::keyClick(&view, Qt::Key_Down); // stays on the last
    EXPECT_EQ(view.selectedBlock(), static_cast<int>(blocks.size()) - 1);

    // From each programme of the first station, Right lands on what the second shows at its start.
    const auto& first = view.day().stations()[0].blocks;
    for (size_t k = 0; k < first.size(); ++k) {
        const double t = first[k].programme.StartTime;
        // Programmes that only reach into the span from outside are skipped as starting points.
        if (t < view.day().spanStart() || t >= view.day().spanEnd()) continue;
        view.select(0, static_cast<int>(k));
        QTest::keyClick(&view, Qt::Key_Right);
        ASSERT_EQ(view.selectedStation(), 1);
        const auto& b = *view.selected();
        // Within these hours the neighbour must have a programme running at t. For the first hour,
        // from 04:00 to 05:00, only the change of station is checked.
        if (t >= kDay + 5.0 / 24 && t < kDay + 29.0 / 24) {
            // The tolerance of 1e-9 of a day is under a tenth of a millisecond. It absorbs
            // rounding in the fractions without letting the programme before or after pass.
            EXPECT_LE(b.programme.StartTime, t + 1e-9) << timetable::accessibleName(b).toStdString();
            EXPECT_GT(b.end, t + 1e-9) << timetable::accessibleName(b).toStdString();
        }
    }
    // Left comes back; the third station after its sign-off gives its last programme.
    view.select(1, view.day().blockAt(1, kDay + 27.0 / 24));
    // The starting point is on air at 03:00, an hour after the third station signed off at 02:00.
    // Nothing runs there at that time, so the selection falls back to the last block.
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(view.selectedStation(), 2);
    EXPECT_EQ(view.selectedBlock(), static_cast<int>(view.day().stations()[2].blocks.size()) - 1);
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_EQ(view.selectedStation(), 1);
    // Page Down an hour later on the same station, Home back to now.
    view.select(1, view.day().blockAt(1, kDay + 10.0 / 24));
    QTest::keyClick(&view, Qt::Key_PageDown);
    // Compared through blockAt, so the check holds however many programmes lie between 10:00 and
    // 11:00.
    EXPECT_EQ(view.selectedBlock(), view.day().blockAt(1, kDay + 11.0 / 24));
    QTest::keyClick(&view, Qt::Key_Home);
    const auto& onNow = *view.selected();
    EXPECT_LE(onNow.programme.StartTime, profile.clock.peek());
    EXPECT_GT(onNow.end, profile.clock.peek());
}

TEST_F(TimetableFixture, HiddenStationsShowOnlyWithAllStations) {
    // The station is hidden in the stored settings before the window is built; the checkbox below
    // then overrides that for display.
    profile.editSettings([](TTVGuide& s) { s.DelChannel = QStringList{QStringLiteral("NHK教育")}; });
    TFormTimetable window(profile.ctx);
    // Asks the view anew at each call, because the list of stations changes when the checkbox is
    // switched.
    auto names = [&] {
        QStringList out;
        for (const auto& s : window.view()->day().stations())
            out << sjisToQString(s.name);
        return out;
    };
    EXPECT_EQ(names(), (QStringList{QStringLiteral("NHK総合"), QStringLiteral("日本テレビ")}));
    // Switching the box has to reload the day at once. The hidden station returns to its place
    // between the other two and is not added at the end.
    window.allStations()->setChecked(true);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("NHK総合"), QStringLiteral("NHK教育"),
                                    QStringLiteral("日本テレビ")}));
}

TEST_F(TimetableFixture, ZoomKeysStepAndTheScaleIsKeptAlone) {
    const TTVGuide before = profile.stored();
    {
        TFormTimetable window(profile.ctx);
        window.show();
        const int start = window.view()->scale();
        QTest::keyClick(window.view(), Qt::Key_Plus, Qt::ControlModifier);
        QTest::keyClick(window.view(), Qt::Key_Plus, Qt::ControlModifier);
        EXPECT_GT(window.view()->scale(), start);
        // Two steps up and one down: a view that ignored either key would not end at the expected
        // scale.
        QTest::keyClick(window.view(), Qt::Key_Minus, Qt::ControlModifier);
        EXPECT_EQ(window.view()->scale(), 3);
    }
    // The value is read from the registry itself, after the window is destroyed, so it must have
    // been written by then and under its own value name.
    quint32 stored = 0;
    auto key = profile.registry.openForReading(TTVGuide::settingsKey());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->readDword(TFormTimetable::scaleValueName(), stored), RegistryKey::Read::Ok);
    EXPECT_EQ(stored, 3u);
    EXPECT_EQ(profile.stored().ShowTVArea, before.ShowTVArea);
    // A new window has to start from the stored scale and not from its default.
    TFormTimetable again(profile.ctx);
    EXPECT_EQ(again.view()->scale(), 3);
}

TEST_F(TimetableFixture, AProgrammeOfTheListingOpensItsDaySelected) {
    TFormTimetable window(profile.ctx);
    // Only the station and the start are filled in, so the lookup cannot depend on the title or
    // the end.
    TPlumorale p;
    p.Station = sjisFromUtf8("NHK総合");
    p.StartTime = kDay + 1 + 4.0 / 24; // the next morning at four: in both days, opens the earlier one
    ASSERT_TRUE(window.showProgramme(p));
    ASSERT_NE(window.view()->selected(), nullptr);
    EXPECT_EQ(window.view()->selected()->programme.Station, p.Station);
    EXPECT_EQ(timetable::minutesBetween(window.view()->selected()->programme.StartTime, p.StartTime), 0);
}

// ---- Screenshots of a full area for a person to look at.

TEST(TimetableScreenshot, NormalZoomedAndOverlappingDays) {
    TestProfile profile(kDay + 20.0 / 24 + 12.0 / 1440);
    // The neighbouring days are written as well, because the day shown takes programmes from the
    // files on both sides of it.
    for (int d = -1; d <= 1; ++d)
        writeDay(profile, kTokyo, kDay + d, DayOptions{15, d == 0, false});
    profile.editSettings([](TTVGuide& s) { s.ShowTVArea = kTokyo; });
    TFormTimetable window(profile.ctx);
    // The font is named explicitly so that the Japanese texts in the pictures do not depend on the
    // default font of the machine.
    window.setFont(QFont(QStringLiteral("Noto Sans CJK JP"), 9));
    window.resize(1600, 1000);
    window.show();
    window.showNow();
    window.view()->drawTilesInSight(); // the frame as it settles, details and all
    const QImage day = saveScreenshot(window, QStringLiteral("timetable-day.png"));
    // A blank or half-drawn window has few colours. The threshold catches that without tying the
    // test to an exact picture.
    EXPECT_GT(distinctColours(day), 20);
    window.view()->setScale(6);
    window.view()->scrollToNow();
    window.view()->drawTilesInSight(); // the frame as it settles, details and all
    saveScreenshot(window, QStringLiteral("timetable-zoomed.png"));
    window.view()->setScale(4);
    window.view()->scrollToTime(kDay + 20.0 / 24);
    // Selects what the second station shows at 20:15, so this picture also contains a selected
    // block.
    window.view()->select(1, window.view()->day().blockAt(1, kDay + 20.0 / 24 + 15 / 1440.0));
    window.view()->drawTilesInSight(); // the frame as it settles, details and all
    const QImage overlaps = saveScreenshot(window, QStringLiteral("timetable-overlaps.png"));
    EXPECT_GT(distinctColours(overlaps), 20);
}

// ---- Day files the download makes from the demo site's pages.

TEST(TimetableDemoSite, ScreenReaderWalkMatchesTheDownloadedDays) {
    const double today = at(2027, 1, 5);
    TestProfile profile(today + 21.0 / 24);
    // Only three days are built, so the first and the last of them lack a neighbour on one side.
    // The reading by hand treats the absent file as one without lines.
    ASSERT_TRUE(buildDemoDayFiles(profile.dataPath, {kTokyo, kOsaka}, today - 1, today + 1));
    profile.editSettings([](TTVGuide& s) { s.ShowTVArea = kTokyo; });
    TFormTimetable window(profile.ctx);
    window.setFont(QFont(QStringLiteral("Noto Sans CJK JP"), 9));
    window.resize(1600, 1000);
    window.show();
    EXPECT_DOUBLE_EQ(window.view()->day().day(), today);
    EXPECT_GE(window.view()->nowLineY(), 0); // opens on now
    window.view()->drawTilesInSight();       // the frame as it settles, details and all
    saveScreenshot(window, QStringLiteral("timetable-demo.png"));
    int blocks = 0;
    for (int area : {kTokyo, kOsaka})
        for (int d = -1; d <= 1; ++d) {
            SCOPED_TRACE(QStringLiteral("area %1 day %2").arg(area).arg(d).toStdString());
            window.showDay(area, today + d);
            bool labelled = false;
            const std::multiset<QString> got = accessibleNames(*window.view(), labelled);
            const std::multiset<QString> want = expectedNames(profile.dataPath, area, today + d);
            // Compares through the difference and not as two long lists, so a failure prints only
            // the names that do not match.
            EXPECT_EQ(difference(got, want), "");
            blocks += static_cast<int>(got.size());
        }
    // Sums the programmes of all six walks, to make sure the comparisons above had real content
    // and were not passing on a few lines.
    EXPECT_GT(blocks, 100);
}

// ---- From the main window.

TEST_F(TimetableFixture, MainWindowOpensOneTimetableAndShowsTheRowInIt) {
    auto main = std::make_unique<TFormTVS>(profile.ctx);
    // Set before the commands are used, because the windows they open find their parent through
    // the context.
    profile.ctx.mainWindow = main.get();
    main->show();
    QApplication::processEvents();
    QAction* item = main->menuItem(QStringLiteral("mTimetable"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("タイムテーブル(&G)..."));
    item->trigger();
    // The second trigger must bring back the existing window; a second one would be counted below.
    item->trigger();
    auto windows = main->findChildren<TFormTimetable*>();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows.front()->windowTitle(), QStringLiteral("タイムテーブル"));
    // The row command: the grid's current row as the refresh leaves it, selected in the timetable,
    // in the main window's area even when the timetable shows another.
    windows.front()->ComboAreaChange(kOsaka);
    main->Grid()->SetRow(2);
    QAction* row = main->menuItem(QStringLiteral("mTimetableRow"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(), QStringLiteral("タイムテーブルで見る"));
    row->trigger();
    EXPECT_EQ(main->findChildren<TFormTimetable*>().size(), 1);
    // The timetable had been moved to kOsaka, so finding kTokyo here shows that the row command
    // switched the area back to that of the main window.
    EXPECT_EQ(windows.front()->area(), kTokyo);
    const timetable::Block* b = windows.front()->view()->selected();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->programme.Station, main->selectedProgramme().Station);
    EXPECT_EQ(timetable::minutesBetween(b->programme.StartTime, main->selectedProgramme().StartTime), 0);
    main->close();
    // The context holds a plain pointer, so it is cleared before the window it points to is
    // destroyed.
    profile.ctx.mainWindow = nullptr;
    main.reset();
    // Qt carries out deleteLater when control returns to an event loop, and none runs here.
    // Sending the deferred deletions by hand removes such windows while the profile they use still
    // exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(TimetableFixture, MenuRoutesSaveTheProgrammeAndAddItsTitleAsACondition) {
    const QString exportFile = profile.dataPath + QStringLiteral("export.csv");
    profile.editSettings([&](TTVGuide& s) {
        s.SaveType = 1; // the export file: the calendar's route without a calendar
        s.CsvFileName = exportFile;
    });
    auto main = std::make_unique<TFormTVS>(profile.ctx);
    profile.ctx.mainWindow = main.get();
    // A child of the main window, as every secondary window is.
    auto& window = *new TFormTimetable(profile.ctx);
    // The window is created with plain new, so its parent owns it: main.reset() below deletes it.
    // If it had no parent nothing here would free it.
    ASSERT_EQ(window.parentWidget(), main.get());
    window.view()->select(0, 3);
    // Taken as a copy, so it does not depend on the selection during the two commands below.
    const TPlumorale p = window.view()->selected()->programme;
    window.saveToCalendar(p);
    QFile f(exportFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Both sides are raw bytes: the title has to reach the file in the encoding it has in the
    // program, without conversion.
    EXPECT_TRUE(f.readAll().contains(QByteArray::fromStdString(p.Title)));
    window.addPeriodic(p);
    EXPECT_NE(main->periodicEditor(), nullptr);
    profile.ctx.mainWindow = nullptr;
    main.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(TimetableFixture, PlacementIsKeptUnderItsOwnNames) {
    {
        TFormTimetable window(profile.ctx);
        window.show();
        window.setGeometry(40, 50, 820, 610);
        // Lets the pending move and resize events arrive before the window closes and its
        // placement is stored.
        QApplication::processEvents();
    }
    auto key = profile.registry.openForReading(QStringLiteral("\\Software\\Korvane\\Plumora"));
    ASSERT_TRUE(key);
    quint32 width = 0, height = 0;
    EXPECT_EQ(key->readDword(QStringLiteral("WidthTT"), width), RegistryKey::Read::Ok);
    EXPECT_EQ(key->readDword(QStringLiteral("HeightTT"), height), RegistryKey::Read::Ok);
    EXPECT_EQ(width, 820u);
    EXPECT_EQ(height, 610u);
    // The main window's own values are not the timetable's.
    quint32 mainWidth = 0;
    // No main window is created in this test, so a value under this name could only have come from
    // the timetable.
    EXPECT_NE(key->readDword(QStringLiteral("Width1"), mainWidth), RegistryKey::Read::Ok);
}

TEST_F(TimetableFixture, DrawnTilesStayBoundedOverAWholeDayAtEveryZoom) {
    TFormTimetable window(profile.ctx);
    window.resize(1600, 1000);
    window.show();
    QApplication::processEvents();
    for (int scale : TimetableView::scaleSteps()) {
        window.view()->setScale(scale);
        QScrollBar* v = window.view()->verticalScrollBar();
        // Scrolls from top to bottom in steps of 200 pixels and repaints at each stop, so tiles
        // could pile up. The range is read anew for each scale, since a larger scale makes the day
        // taller.
        for (int y = 0; y <= v->maximum(); y += 200) {
            v->setValue(y);
            window.view()->viewport()->repaint();
            QApplication::processEvents();
            // The limit is the same at each zoom step and scroll position, so the number of kept
            // tiles must not grow with the distance scrolled.
            EXPECT_LE(window.view()->tileCount(), 160);
        }
    }
}

// A right-click opens the menu on the programme under the cursor, not on the one selected before.
TEST_F(TimetableFixture, ARightClickActsOnTheProgrammeUnderTheCursor) {
    TFormTimetable window(profile.ctx);
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TimetableView& view = *window.view();
    view.scrollToTime(kDay + 20.0 / 24);
    const int station = 1;
    const int target = view.day().blockAt(station, kDay + 21.0 / 24);
    // Selects a programme on another station first. A menu that acted on the old selection would
    // then report the wrong station.
    view.select(0, view.day().blockAt(0, kDay + 20.0 / 24), false);
    std::vector<TPlumorale> asked;
    QObject::connect(&view, &TimetableView::menuRequested,
                     [&](const TPlumorale& p, const QPoint&) { asked.push_back(p); });
    const QPoint at = view.viewportRect(station, target).center();
    QTest::mousePress(view.viewport(), Qt::RightButton, Qt::NoModifier, at);
    // The simulated mouse press does not bring a context menu event with it, so the event is built
    // by hand, with the same point in viewport and screen coordinates.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
    // The window's menu opens on the request; closed unchosen once it shows.
    QTimer::singleShot(0, [] {
        // Queued before the event is sent, because a menu that runs its own event loop holds
        // sendEvent until it is closed. If no popup is open, nothing happens.
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    QCoreApplication::sendEvent(view.viewport(), &menu);
    QTest::mouseRelease(view.viewport(), Qt::RightButton, Qt::NoModifier, at);
    EXPECT_EQ(view.selectedStation(), station);
    EXPECT_EQ(view.selectedBlock(), target);
    // The press and the context menu event belong to one click and must lead to one request, not
    // two.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().Station,
              view.day().stations()[station].blocks[static_cast<size_t>(target)].programme.Station);
    EXPECT_EQ(timetable::minutesBetween(asked.front().StartTime, view.selected()->programme.StartTime), 0);
}

// Regression: a block whose start was scrolled above the view showed no title at all.
TEST_F(TimetableFixture, ABlockScrolledPastItsStartKeepsItsTitleAtTheTopOfTheView) {
    TFormTimetable window(profile.ctx);
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TimetableView& view = *window.view();
    view.setScale(2);
    // A long programme still to come (its title in the text colour, black), scrolled so that
    // its first 50 minutes are above the view.
    int station = -1, block = -1;
    // The scroll bar stops at its maximum, so a block too close to the end of the day could not be
    // scrolled 100 pixels past its start. The search below leaves such blocks out.
    const int lowest = view.verticalScrollBar()->maximum();
    for (size_t s = 0; s < view.day().stations().size() && block < 0; ++s)
        for (size_t k = 0; k < view.day().stations()[s].blocks.size() && block < 0; ++k) {
            const auto& b = view.day().stations()[s].blocks[k];
            const QRect r = view.blockRect(static_cast<int>(s), static_cast<int>(k));
            // 90 minutes are 180 pixels at this scale. With 100 of them scrolled away, at least 80
            // remain in sight, enough for the heading.
            if (b.programme.StartTime > profile.clock.peek() && r.height() >= 90 * 2 &&
                r.top() + 100 <= lowest) {
                station = static_cast<int>(s);
                block = static_cast<int>(k);
            }
        }
    ASSERT_GE(block, 0);
    const QRect r = view.blockRect(station, block);
    // Counts pixels whose three channels are all below 0x30, within the block's width less three
    // pixels on either side, so that its border is not counted. The rows are cut to the picture,
    // and bottom itself is excluded, hence the + 1 where it is called.
    const auto darkInRows = [&](const QImage& shot, int top, int bottom) {
        int dark = 0;
        for (int y = std::max(0, top); y < std::min(bottom, shot.height()); ++y)
            for (int x = r.left() + 3; x < r.right() - 3; ++x) {
                const QColor c = shot.pixelColor(x, y);
                dark += c.red() < 0x30 && c.green() < 0x30 && c.blue() < 0x30;
            }
        return dark;
    };
    // The first pass grabs the picture straight after scrolling, the second after the tiles in
    // sight have been drawn. The title has to appear both ways.
    for (const bool settled : {false, true}) {
        SCOPED_TRACE(settled ? "drawn from tiles" : "drawn at once");
        view.verticalScrollBar()->setValue(r.top() + 100);
        if (settled) view.drawTilesInSight();
        const QRect at = view.headingRect(station, block);
        // The block itself starts 100 pixels above the view, so a top of 0 means that the heading
        // has moved down to the visible edge.
        EXPECT_EQ(at.top(), 0);
        EXPECT_GT(at.height(), 0);
        const QImage shot = view.viewport()->grab().toImage();
        // The title is drawn in the text colour (black); the detail below it is grey.
        EXPECT_GT(darkInRows(shot, 0, at.bottom() + 1), 20);
        if (settled) saveScreenshot(window, QStringLiteral("timetable-cut-heading.png"));
        // Its heading where the block starts in sight is where it always was.
        view.verticalScrollBar()->setValue(r.top() - 10);
        // The block's top edge is now 10 pixels below the top of the view, and its heading begins
        // one pixel further down.
        EXPECT_EQ(view.headingRect(station, block).top(), 11);
    }
}
