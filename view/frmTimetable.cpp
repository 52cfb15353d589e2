/*
 * Shows one day of an area's programmes as station columns against a vertical time scale, with
 * zoom, selection, keyboard movement and items for screen readers. The window loads a
 * timetable::Day and hands it to the view, which turns times into pixels by m_scale (pixels per
 * minute) and draws through a cache of pixmap tiles. A block is named by station and block number
 * or by one flat index over the day; its rectangle is in content coordinates until the scroll
 * values are subtracted. New data must go through setDay, which drops the tiles, laid-out texts
 * and accessible items made from the old day.
 */
#include "view/frmTimetable.h"

#include "data/Areas.h"
#include "data/qNString.h"
#include "export/QorOutlookAppointment.h"
#include "export/SaveProgramme.h"
#include "export/frmCard.h"
#include "platform/AppContext.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/ErrorSink.h"
#include "platform/Registry.h"
#include "platform/SjisText.h"
#include "search/PeriodicList.h"
#include "settings/UnitTVG.h"
#include "settings/qFormSet.h"
#include "ui/MainLink.h"
#include "ui/WindowKit.h"
#include "view/Listing.h"
#include "view/StrCGrid.h"

#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStaticText>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// Times are doubles counted in days, so an hour is 1/24 and a minute 1/1440; the factor 1440 below
// turns days into minutes.
constexpr double kHour = 1.0 / 24.0;
constexpr int kMinColumnWidth = 150;

// Gives null for numbers out of range, among them the -1 that stands for no selection, so callers
// test the pointer and not the numbers. The result points into the day's own vectors and must not
// be kept across setDay.
const timetable::Block* blockOf(const timetable::Day& day, int station, int block) {
    if (station < 0 || station >= static_cast<int>(day.stations().size())) return nullptr;
    const auto& blocks = day.stations()[static_cast<size_t>(station)].blocks;
    if (block < 0 || block >= static_cast<int>(blocks.size())) return nullptr;
    return &blocks[static_cast<size_t>(block)];
}

// One programme block as an accessible item of the view.
class BlockAccessible final : public QAccessibleInterface {
public:
    // Holds a flat index and a guarded pointer instead of the block itself, and looks the block up
    // at each call. An item that outlives the view or its place in the day then answers as invalid
    // instead of reading freed memory.
    BlockAccessible(TimetableView* view, int index) : m_view(view), m_index(index) {}
    bool isValid() const override { return block() != nullptr; }
    // A block is no QObject. TimetableAccessible::indexOfChild therefore has to recognise it by
    // its interface, while header and ruler are recognised by their objects.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        const timetable::Block* b = block();
        if (!b) return QString();
        if (t == QAccessible::Name) return timetable::accessibleName(*b);
        if (t == QAccessible::Description) return sjisToQString(b->programme.Detail);
        return QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        int s = 0, k = 0;
        if (!m_view || !m_view->fromFlatIndex(m_index, s, k)) return QRect();
        const QRect r = m_view->viewportRect(s, k);
        // Accessibility works in screen coordinates, so the viewport rectangle is moved by the
        // viewport's position on the screen. It may lie outside the visible part; state() then
        // reports the item as off-screen.
        return QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State st;
        int s = 0, k = 0;
        if (!m_view || !m_view->fromFlatIndex(m_index, s, k)) {
            st.invalid = true;
            return st;
        }
        st.focusable = true;
        st.selectable = true;
        st.readOnly = true;
        if (s == m_view->selectedStation() && k == m_view->selectedBlock()) {
            st.selected = true;
            st.focused = m_view->hasFocus();
        }
        if (!m_view->viewportRect(s, k).intersects(m_view->viewport()->rect())) st.offscreen = true;
        return st;
    }

private:
    const timetable::Block* block() const {
        int s = 0, k = 0;
        if (!m_view || !m_view->fromFlatIndex(m_index, s, k)) return nullptr;
        return blockOf(m_view->day(), s, k);
    }
    QPointer<TimetableView> m_view;
    int m_index;
};

// The view as a list of its blocks, followed by the labelled header and ruler.
class TimetableAccessible final : public QAccessibleWidget {
public:
    explicit TimetableAccessible(TimetableView* view) : QAccessibleWidget(view, QAccessible::List) {}
    TimetableView* view() const { return static_cast<TimetableView*>(widget()); }
    // The blocks take the children 0 to n-1, the header is n and the ruler n+1: with 40 blocks
    // these are 40 and 41. child() and indexOfChild() must keep to the same order, and select()
    // sends these numbers in its events.
    int childCount() const override { return view()->day().blockCount() + 2; }
    QAccessibleInterface* child(int index) const override {
        const int n = view()->day().blockCount();
        if (index >= 0 && index < n)
            return QAccessible::accessibleInterface(view()->accessibleBlockId(index));
        if (index == n) return QAccessible::queryAccessibleInterface(view()->header());
        if (index == n + 1) return QAccessible::queryAccessibleInterface(view()->ruler());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        if (child->object() == view()->header()) return view()->day().blockCount();
        if (child->object() == view()->ruler()) return view()->day().blockCount() + 1;
        // Asking for the ids registers the items that do not exist yet, up to the one that
        // matches.
        for (int i = 0; i < view()->day().blockCount(); ++i)
            if (QAccessible::accessibleInterface(view()->accessibleBlockId(i)) == child) return i;
        return -1;
    }
    QAccessibleInterface* focusChild() const override {
        const int i = view()->flatIndex(view()->selectedStation(), view()->selectedBlock());
        return i >= 0 ? child(i) : nullptr;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        int s = 0, k = 0;
        // The viewport test must come before blockAtPoint, which just adds the scroll values: a
        // point on the header or the ruler would otherwise hit a block scrolled out of sight
        // beneath it. Such points go to the base class.
        const QPoint p = view()->viewport()->mapFromGlobal(QPoint(x, y));
        if (view()->viewport()->rect().contains(p) && view()->blockAtPoint(p, s, k))
            return child(view()->flatIndex(s, k));
        return QAccessibleWidget::childAt(x, y);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return QStringLiteral("タイムテーブル");
        return QAccessibleWidget::text(t);
    }
};

// Qt offers a class name together with the object; a null result leaves the object to the other
// factories. The name test is what makes the cast to TimetableView valid.
QAccessibleInterface* timetableFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("TimetableView") && object && object->isWidgetType())
        return new TimetableAccessible(static_cast<TimetableView*>(object));
    return nullptr;
}

} // namespace

// The station names above the columns; stays in view while the day scrolls.
class TimetableHeader final : public QWidget {
public:
    explicit TimetableHeader(TimetableView* view) : QWidget(view), m_view(view) {
        setAccessibleName(QStringLiteral("放送局"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor face = colorToQColor(systemColor(clBtnFace));
        p.fillRect(rect(), face);
        const int w = m_view->columnWidth();
        const int x0 = m_view->horizontalScrollBar()->value();
        const auto& stations = m_view->day().stations();
        // Starts at the first column that reaches into view. With columns of 150 and a scroll
        // value of 320 that is station 2, drawn from x = 300 - 320 = -20. The inner max keeps the
        // division from ever being by zero.
        const int first = std::max(0, x0 / std::max(1, w));
        for (int s = first; s < static_cast<int>(stations.size()); ++s) {
            const QRect r(s * w - x0, 0, w, height());
            if (r.left() > width()) break;
            // The raised cell of the listing grid's fixed row.
            p.setPen(colorToQColor(systemColor(clBtnHighlight)));
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(colorToQColor(systemColor(clBtnShadow)));
            p.drawLine(r.topRight(), r.bottomRight());
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.setPen(palette().color(QPalette::ButtonText));
            const QString name = sjisToQString(stations[static_cast<size_t>(s)].name);
            p.drawText(r.adjusted(4, 0, -4, 0), Qt::AlignCenter,
                       fontMetrics().elidedText(name, Qt::ElideRight, r.width() - 8));
        }
    }

private:
    TimetableView* m_view;
};

// The hours beside the day; stays in view while the stations scroll.
class TimetableRuler final : public QWidget {
public:
    explicit TimetableRuler(TimetableView* view) : QWidget(view), m_view(view) {
        setAccessibleName(QStringLiteral("時刻"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), colorToQColor(systemColor(clBtnFace)));
        const timetable::Day& day = m_view->day();
        const int y0 = m_view->verticalScrollBar()->value();
        p.setPen(palette().color(QPalette::ButtonText));
        // Adding 1/24 again and again gathers rounding errors. The small margin keeps a sum that
        // lands just under spanEnd from drawing one more hour at the very end.
        for (double t = day.spanStart(); t < day.spanEnd() - 1e-9; t += kHour) {
            const int y = m_view->yOf(t) - y0;
            const int h = m_view->yOf(t + kHour) - m_view->yOf(t);
            // The hour's whole height is tested, not just its line, so that a label whose line is
            // already above the top can still be drawn in part.
            if (y + h < 0) continue;
            if (y > height()) break;
            p.drawLine(0, y, width(), y);
            p.drawText(QRect(0, y + 2, width() - 4, fontMetrics().height()), Qt::AlignRight | Qt::AlignTop,
                       QString::number(dt::hourOf(t)));
        }
        p.setPen(colorToQColor(systemColor(clBtnShadow)));
        p.drawLine(width() - 1, 0, width() - 1, height());
    }

private:
    TimetableView* m_view;
};

// ---------------------------------------------------------------------------
// The view

TimetableView::TimetableView(QWidget* parent) : QAbstractScrollArea(parent) {
    // The static runs this once per process, at the first view. It stands before setAccessibleName
    // below, which can already make Qt ask for the view's interface; without the factory Qt would
    // make and keep a plain one.
    static const bool installed = [] {
        QAccessible::installFactory(timetableFactory);
        return true;
    }();
    static_cast<void>(installed);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the viewport before painting, so paintEvent has to cover the whole
    // exposed area itself: the window colour outside the day, and tiles or a base fill inside it.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(false);
    m_header = new TimetableHeader(this);
    m_ruler = new TimetableRuler(this);
    setAccessibleName(QStringLiteral("タイムテーブル"));
    m_detailColour = QColor(0x55, 0x55, 0x55);
    // Needs m_header and m_ruler, which it places, so it comes after both are created.
    layoutMargins();
}

TimetableView::~TimetableView() {
    // The block items are registered with Qt and are not children of the view, so nothing else
    // here would delete them.
    dropAccessibleBlocks();
}

const std::vector<int>& TimetableView::scaleSteps() {
    static const std::vector<int> steps{1, 2, 3, 4, 6, 8, 12};
    return steps;
}

// Takes a stored or requested scale to one of the steps. The strict comparison lets the smaller
// step win a tie: 5 gives 4 and 10 gives 8, while 0 gives 1 and 100 gives 12.
int TimetableView::nearestStep(int scale) {
    int best = scaleSteps().front();
    for (int s : scaleSteps())
        if (std::abs(s - scale) < std::abs(best - scale)) best = s;
    return best;
}

void TimetableView::dropAccessibleBlocks() {
    for (QAccessible::Id id : m_accessibleIds)
        if (id) QAccessible::deleteAccessibleInterface(id);
    m_accessibleIds.clear();
}

// Creates the item for a flat index at its first request and returns the same id afterwards; 0
// means no such block, and within m_accessibleIds that the item was not made yet. Qt owns the
// registered interface until dropAccessibleBlocks deletes it by this id.
QAccessible::Id TimetableView::accessibleBlockId(int index) {
    if (index < 0 || index >= m_day.blockCount()) return 0;
    if (m_accessibleIds.size() != static_cast<size_t>(m_day.blockCount()))
        m_accessibleIds.resize(static_cast<size_t>(m_day.blockCount()), 0);
    QAccessible::Id& id = m_accessibleIds[static_cast<size_t>(index)];
    if (!id) id = QAccessible::registerAccessibleInterface(new BlockAccessible(this, index));
    return id;
}

void TimetableView::setDay(timetable::Day day) {
    // The items, the texts and the tiles are all tied to block numbers of the old day. They go
    // before m_day is replaced, so that nothing made from the old blocks is shown or read out for
    // the new ones.
    dropAccessibleBlocks();
    m_texts.clear();
    m_tiles.clear();
    m_day = std::move(day);
    // The old numbers mean nothing in the new day. A caller that wants to keep the selection must
    // note the programme before the call and look for it again afterwards with selectProgramme.
    m_selStation = m_selBlock = -1;
    // The scroll value is kept as far as the new range allows; callers that want another position
    // set it after setDay.
    updateScrollBars();
    viewport()->update();
    m_header->update();
    m_ruler->update();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

void TimetableView::setColours(quint32 text, quint32 periodic, quint32 ended) {
    m_text = text;
    m_periodic = periodic;
    m_ended = ended;
    // The laid-out texts can stay: they hold no colour, since the painter's pen gives it when they
    // are drawn.
    invalidateTiles();
}

void TimetableView::setNow(double now) {
    if (now == m_now) return;
    // Programmes end on whole minutes: the tiles change only when the minute does.
    const bool newMinute = dt::wholeMinutes(now) != dt::wholeMinutes(m_now);
    m_now = now;
    // The line for the present time is painted over the tiles, so within the same minute a repaint
    // from the cached tiles is enough to move it. Ten seconds at 12 pixels per minute move it by 2
    // pixels.
    if (newMinute)
        invalidateTiles();
    else
        viewport()->update();
}

void TimetableView::setScale(int pixelsPerMinute) {
    const int scale = nearestStep(pixelsPerMinute);
    if (scale == m_scale) return;
    // The time at the middle of the view stays where it is.
    const int half = viewport()->height() / 2;
    // Must be worked out with the old scale. With scale 2, scroll value 500 and half 300 the
    // middle is 800 / 2 = 400 minutes into the day; at scale 3 it lies at 1200, so the scroll
    // value becomes 900. Near the ends of the day the scroll range may not allow this, and the
    // middle then shifts.
    const double middle = m_day.spanStart() + (verticalScrollBar()->value() + half) / (1440.0 * m_scale);
    m_scale = scale;
    // The texts are kept: their layout depends on width and font, and zooming changes neither,
    // just the heights.
    m_tiles.clear();
    // The new range has to be set before the value; the old, shorter range would cut the position
    // when zooming in.
    updateScrollBars();
    verticalScrollBar()->setValue(yOf(middle) - half);
    viewport()->update();
    m_ruler->update();
    emit scaleChanged(m_scale);
}

void TimetableView::zoomIn() {
    const auto& steps = scaleSteps();
    // upper_bound finds the first step above the present one, while zoomOut takes the one before
    // lower_bound, which is the step below: from 4 these are 6 and 3. At 12 and at 1 nothing
    // happens.
    auto it = std::upper_bound(steps.begin(), steps.end(), m_scale);
    if (it != steps.end()) setScale(*it);
}

void TimetableView::zoomOut() {
    const auto& steps = scaleSteps();
    auto it = std::lower_bound(steps.begin(), steps.end(), m_scale);
    if (it != steps.begin()) setScale(*(it - 1));
}

// The result is at least 150, so the code that divides by it to find a station needs no test for
// zero. Three stations in a width of 1000 get 333 each; eight would get 125 and are given 150,
// which makes 1200 and a horizontal scroll.
int TimetableView::columnWidth() const {
    const int n = static_cast<int>(m_day.stations().size());
    if (n == 0) return kMinColumnWidth;
    // Few stations share the width; many scroll sideways.
    return std::max(kMinColumnWidth, viewport()->width() / n);
}

int TimetableView::headerHeight() const {
    return fontMetrics().height() + 10;
}

int TimetableView::rulerWidth() const {
    return fontMetrics().horizontalAdvance(QStringLiteral("00")) + 14;
}

int TimetableView::contentHeight() const {
    return static_cast<int>(m_day.spanMinutes()) * m_scale;
}

// Gives content coordinates: 0 is the day's start, whatever the scroll value. Times outside the
// span give values below 0 or beyond contentHeight(), which the scroll bars cut when they are set
// from it.
int TimetableView::yOf(double t) const {
    return static_cast<int>(std::lround((t - m_day.spanStart()) * 1440.0 * m_scale));
}

QRect TimetableView::blockRect(int station, int block) const {
    const timetable::Block* b = blockOf(m_day, station, block);
    if (!b) return QRect();
    // A programme that began before the day's span or runs beyond it is cut to the span. One
    // wholly outside would come out with a negative length, which the max below turns into an
    // empty rectangle.
    const double s = std::max(b->programme.StartTime, m_day.spanStart());
    const double e = std::min(b->end, m_day.spanEnd());
    // Whole minutes times the scale: a programme's height is its length at every zoom step.
    const int top = static_cast<int>(timetable::minutesBetween(m_day.spanStart(), s)) * m_scale;
    const int height = std::max(0, static_cast<int>(timetable::minutesBetween(s, e)) * m_scale);
    const int w = columnWidth();
    const int lanes = std::max(1, b->lanes);
    // Programmes that share a time stand side by side in lanes. Both edges are computed from the
    // lane number instead of adding a rounded lane width, so neighbours meet without a gap: width
    // 151 in three lanes gives edges at 0, 50, 100 and 151.
    const int left = station * w + w * b->lane / lanes;
    const int right = station * w + w * (b->lane + 1) / lanes;
    return QRect(left, top, right - left, height);
}

QRect TimetableView::viewportRect(int station, int block) const {
    return blockRect(station, block)
        .translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

int TimetableView::nowLineY() const {
    if (m_now < m_day.spanStart() || m_now > m_day.spanEnd()) return -1;
    return yOf(m_now) - verticalScrollBar()->value();
}

const timetable::Block* TimetableView::selected() const {
    return blockOf(m_day, m_selStation, m_selBlock);
}

// Counts the blocks of the stations before this one. If station 0 has 3 blocks, block 2 of station
// 1 has the flat index 5, and fromFlatIndex takes 3 off again to find station 1, block 2. Gives -1
// where there is no such block.
int TimetableView::flatIndex(int station, int block) const {
    if (!blockOf(m_day, station, block)) return -1;
    int n = 0;
    for (int s = 0; s < station; ++s)
        n += static_cast<int>(m_day.stations()[static_cast<size_t>(s)].blocks.size());
    return n + block;
}

// Leaves station and block as they were when the index lies outside the day.
bool TimetableView::fromFlatIndex(int index, int& station, int& block) const {
    if (index < 0) return false;
    for (size_t s = 0; s < m_day.stations().size(); ++s) {
        const int n = static_cast<int>(m_day.stations()[s].blocks.size());
        if (index < n) {
            station = static_cast<int>(s);
            block = index;
            return true;
        }
        index -= n;
    }
    return false;
}

// Numbers without a block are ignored and the old selection stays, so callers may pass on a -1;
// setDay is what clears a selection. Selecting changes a block's fill and frame, hence the new
// tiles.
void TimetableView::select(int station, int block, bool scroll) {
    if (!blockOf(m_day, station, block)) return;
    m_selStation = station;
    m_selBlock = block;
    if (scroll) ensureVisible(blockRect(station, block));
    invalidateTiles();
    if (QAccessible::isActive()) {
        // With the keyboard focus in the view the selected block is also the focused item, and a
        // screen reader is told so; otherwise it hears just of a selection. The child number is
        // the flat index, as in TimetableAccessible::child.
        QAccessibleEvent event(this, hasFocus() ? QAccessible::Focus : QAccessible::Selection);
        event.setChild(flatIndex(station, block));
        QAccessible::updateAccessibility(&event);
    }
}

// Looks for the exact station name, in the encoding of the data, and a start that agrees to the
// minute instead of comparing doubles for equality. The first match is selected and scrolled into
// view; without one the selection is left alone.
bool TimetableView::selectProgramme(const std::string& station, double start) {
    const auto& stations = m_day.stations();
    for (size_t s = 0; s < stations.size(); ++s) {
        if (stations[s].name != station) continue;
        for (size_t k = 0; k < stations[s].blocks.size(); ++k)
            if (timetable::minutesBetween(stations[s].blocks[k].programme.StartTime, start) == 0) {
                select(static_cast<int>(s), static_cast<int>(k));
                return true;
            }
    }
    return false;
}

// In a view 600 pixels high the time lands 100 pixels below the top, so at scale 2 the 50 minutes
// before it are visible too. The scroll bar cuts the value near the ends of the day.
void TimetableView::scrollToTime(double t) {
    // The time a little below the top, so that what just began shows with it.
    verticalScrollBar()->setValue(yOf(t) - viewport()->height() / 6);
}

void TimetableView::ensureVisible(const QRect& r) {
    QScrollBar* v = verticalScrollBar();
    QScrollBar* h = horizontalScrollBar();
    const int vh = viewport()->height(), vw = viewport()->width();
    // Scrolls no further than needed. For a block taller than the view the min keeps its top in
    // sight: with a view of 600 and a block from 1000 to 1899 the bottom would ask for 1300, but
    // 1000 is taken, where the heading stands.
    if (r.top() < v->value())
        v->setValue(r.top());
    else if (r.bottom() > v->value() + vh)
        v->setValue(std::min(r.top(), r.bottom() - vh + 1));
    if (r.left() < h->value())
        h->setValue(r.left());
    else if (r.right() > h->value() + vw)
        h->setValue(r.right() - vw + 1);
}

// Takes viewport coordinates, and the caller must make sure that the point lies in the viewport.
// It looks at one station's blocks and takes the first that contains the point; gaps and points
// outside the columns give false and leave the outputs untouched.
bool TimetableView::blockAtPoint(const QPoint& p, int& station, int& block) const {
    const int x = p.x() + horizontalScrollBar()->value();
    const int w = columnWidth();
    // Tested before the division, which rounds towards zero: x = -5 would otherwise count as
    // station 0.
    if (x < 0) return false;
    const int s = x / w;
    if (s >= static_cast<int>(m_day.stations().size())) return false;
    const QPoint c(x, p.y() + verticalScrollBar()->value());
    const auto& blocks = m_day.stations()[static_cast<size_t>(s)].blocks;
    for (size_t k = 0; k < blocks.size(); ++k)
        if (blockRect(s, static_cast<int>(k)).contains(c)) {
            station = s;
            block = static_cast<int>(k);
            return true;
        }
    return false;
}

void TimetableView::layoutMargins() {
    // Sets the margins first, because this moves the viewport and the next line reads its new
    // place. Header and ruler are then laid into the freed strips, outside the viewport, and
    // follow its width and height.
    setViewportMargins(rulerWidth(), headerHeight(), 0, 0);
    const QRect vp = viewport()->geometry();
    m_header->setGeometry(vp.left(), vp.top() - headerHeight(), vp.width(), headerHeight());
    m_ruler->setGeometry(vp.left() - rulerWidth(), vp.top(), rulerWidth(), vp.height());
}

void TimetableView::updateScrollBars() {
    const int n = static_cast<int>(m_day.stations().size());
    // The range ends where the last row of the day meets the bottom of the view, and is 0 when the
    // day fits. Setting it also pulls a scroll value that is now too large back inside.
    verticalScrollBar()->setRange(0, std::max(0, contentHeight() - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    // One step is a quarter of an hour at whatever zoom: 30 pixels at scale 2, 180 at scale 12.
    verticalScrollBar()->setSingleStep(15 * m_scale);
    horizontalScrollBar()->setRange(0, std::max(0, n * columnWidth() - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(columnWidth());
}

void TimetableView::resizeEvent(QResizeEvent* event) {
    const int width = columnWidth();
    QAbstractScrollArea::resizeEvent(event);
    layoutMargins();
    updateScrollBars();
    if (columnWidth() != width) m_tiles.clear();
}

// Repaints instead of shifting the pixels on screen, because the headings kept at the top of the
// view must not move with the rest. Header and ruler are separate widgets that read the scroll
// bars when they paint, so they need their own update.
void TimetableView::scrollContentsBy(int, int) {
    viewport()->update();
    m_header->update();
    m_ruler->update();
}

// Needs a block that exists, since the flat index is used without a test. The layouts are kept per
// flat index and hold for one width and font. The returned reference ends with the next clearing
// of m_texts, so it is for immediate drawing.
const TimetableView::BlockText& TimetableView::blockText(int station, int block, int width) const {
    const int i = flatIndex(station, block);
    if (m_texts.size() != static_cast<size_t>(m_day.blockCount())) {
        m_texts.clear();
        m_texts.resize(static_cast<size_t>(m_day.blockCount()));
    }
    BlockText& t = m_texts[static_cast<size_t>(i)];
    if (t.width == width && t.font == font()) return t;
    // Laid out once per block and width: scrolling only draws what is laid out.
    const timetable::Block& b = *blockOf(m_day, station, block);
    QFont bold = font();
    bold.setBold(true);
    t.width = width;
    t.font = font();
    t.heading.setTextFormat(Qt::PlainText);
    // The heading begins with the minute of the start in two digits, so 19:05 gives "05 " and the
    // title; the hour is read off the ruler.
    t.heading.setText(
        QStringLiteral("%1 ").arg(dt::minuteOf(b.programme.StartTime), 2, 10, QLatin1Char('0')) +
        sjisToQString(b.programme.Title));
    t.heading.setTextWidth(width);
    // Prepared with the bold font, which also decides the height that size() reports. Whoever
    // draws the heading must set the same bold font, or the text would be laid out anew and no
    // longer match that height.
    t.heading.prepare(QTransform(), bold);
    t.detail.setTextFormat(Qt::PlainText);
    t.detail.setText(sjisToQString(b.programme.Detail));
    t.detail.setTextWidth(width);
    t.detail.prepare(QTransform(), font());
    return t;
}

QColor TimetableView::textColour(const timetable::Block& b) const {
    // Ended is tested before Periodic, so a periodic programme that is over takes the colour of
    // the ended ones.
    const unsigned role = timetable::colourRole(b, m_now);
    if (role & timetable::Ended) return colorToQColor(m_ended);
    if (role & timetable::Periodic) return colorToQColor(m_periodic);
    return colorToQColor(m_text);
}

// The day is drawn in tiles, one station wide, that a scroll only copies: a tile is
// drawn again only when what it shows changes (day, zoom, width, selection, the minute).
constexpr int kTileHeight = 256;
// Enough for the view and the ring around it at any zoom; beyond it the far ones go.
constexpr int kMaxTiles = 160;

quint64 tileKey(int station, int tile) {
    // The station fills the upper 32 bits and the tile row the lower: station 2, row 3 gives
    // 0x200000003. prefetchTiles builds the same key by hand and dropFarTiles takes it apart, so
    // the three must change together.
    return (static_cast<quint64>(station) << 32) | static_cast<quint32>(tile);
}
// More missing tiles than this in sight: drawing them all would cost more than the view.
constexpr int kDirectPaintTiles = 6;

void TimetableView::invalidateTiles() {
    m_tiles.clear();
    viewport()->update();
}

QPixmap TimetableView::renderTile(int station, int tile) const {
    const int w = columnWidth();
    const qreal ratio = devicePixelRatioF();
    // The pixmap is made in device pixels and then told its ratio, so that drawing still counts in
    // logical ones: a column of 150 at ratio 2 gives 300 by 512 pixels and stays sharp.
    QPixmap pm(QSize(w, kTileHeight) * ratio);
    pm.setDevicePixelRatio(ratio);
    pm.fill(palette().color(QPalette::Base));
    QPainter p(&pm);
    const QRect area(station * w, tile * kTileHeight, w, kTileHeight); // in the content's coordinates
    // Lets paintArea draw in content coordinates: for station 2, row 3 and width 150 the area
    // starts at (300, 768), which becomes the pixmap's corner. A block that crosses into the next
    // tile is drawn for both, and each pixmap keeps its own part.
    p.translate(-area.left(), -area.top());
    paintArea(p, station, area, true);
    return pm;
}

QColor TimetableView::blockFill(const timetable::Block& b, bool selected) const {
    // Selection is tested first, so a selected programme shows as selected even when it has ended.
    if (selected) return palette().color(QPalette::Highlight).lighter(185);
    if (timetable::colourRole(b, m_now) & timetable::Ended) return QColor(0xf2, 0xf2, 0xf2);
    return palette().color(QPalette::Base);
}

QRect TimetableView::headingRect(int station, int block) const {
    const QRect r = viewportRect(station, block);
    if (r.isEmpty()) return QRect();
    // The same insets as in paintArea. The repeated heading then lines up with the one in the
    // tile, and both ask blockText for the same width; different widths would lay the text out
    // again at every change between them.
    const QRect inner = r.adjusted(3, 1, -3, -1);
    // Where the block's top is scrolled away, the heading starts at the top of the view instead.
    const int top = std::max(inner.top(), 0);
    const int lineH = fontMetrics().height();
    // Whole lines only: a heading cut in half reads as noise.
    if (inner.width() < 8 || inner.bottom() - top + 1 < lineH) return QRect();
    const int width = inner.width();
    const BlockText& text = blockText(station, block, width);
    // The heading may use as many whole lines as the visible rest of the block holds: with lines
    // of 16 and 40 pixels left, 32. A one-line title takes its own height of one line.
    const int h = std::min(static_cast<int>(std::ceil(text.heading.size().height())),
                           (inner.bottom() - top + 1) / lineH * lineH);
    return QRect(inner.left(), top, width, h);
}

// The tiles draw a heading at its block's top; a block whose top is scrolled out of sight
// has its heading drawn again at the top of the view, over what the tile shows there.
void TimetableView::paintCutHeadings(QPainter& p, int firstStation, int lastStation) const {
    const int y0 = verticalScrollBar()->value();
    QFont bold = font();
    bold.setBold(true);
    for (int s = firstStation; s <= lastStation; ++s) {
        const auto& blocks = m_day.stations()[static_cast<size_t>(s)].blocks;
        for (size_t k = 0; k < blocks.size(); ++k) {
            const QRect r = blockRect(s, static_cast<int>(k));
            // Relies on the blocks standing in order of their start: after the first that begins
            // below the view's top, no later one can be cut.
            if (r.top() > y0) break;
            // The heading is drawn one pixel below the block's top, so up to a scroll of that one
            // pixel the tile still shows it whole and nothing needs to be drawn over it.
            if (r.top() + 1 >= y0 || r.bottom() < y0) continue;
            const QRect at = headingRect(s, static_cast<int>(k));
            if (at.isEmpty()) continue;
            const timetable::Block& b = blocks[k];
            const bool sel = s == m_selStation && static_cast<int>(k) == m_selBlock;
            p.save();
            p.setClipRect(at);
            // Covers the part of the tile beneath, mostly detail text, in the block's own fill, so
            // that the repeated heading can be read and looks like part of the block.
            p.fillRect(at, blockFill(b, sel));
            p.setPen(textColour(b));
            p.setFont(bold);
            p.drawStaticText(at.topLeft(), blockText(s, static_cast<int>(k), at.width()).heading);
            p.restore();
        }
    }
}

// One station's part of the day within area (the content's coordinates), on a base
// already filled.
void TimetableView::paintArea(QPainter& p, int station, const QRect& area, bool details) const {
    // The hour lines are drawn before the blocks, which fill over them; they remain visible where
    // a station has no programme.
    p.setPen(QColor(0xdd, 0xdd, 0xdd));
    for (double t = m_day.spanStart(); t < m_day.spanEnd() - 1e-9; t += kHour) {
        const int y = yOf(t);
        if (y >= area.top() && y <= area.bottom()) p.drawLine(area.left(), y, area.right(), y);
    }
    const QColor border(0x99, 0x99, 0x99);
    p.setPen(border);
    const int right = (station + 1) * columnWidth() - 1;
    p.drawLine(right, area.top(), right, area.bottom());
    const QFontMetrics fm = fontMetrics();
    QFont bold = font();
    bold.setBold(true);
    const int lineH = fm.height();
    const auto& blocks = m_day.stations()[static_cast<size_t>(station)].blocks;
    for (size_t k = 0; k < blocks.size(); ++k) {
        const timetable::Block& b = blocks[k];
        const QRect r = blockRect(station, static_cast<int>(k));
        // Blocks without height or above the area are passed over. The break after it relies on
        // the blocks' order by start, as does paintCutHeadings; unsorted blocks would go missing
        // from the tiles.
        if (r.height() <= 0 || r.bottom() < area.top()) continue;
        if (r.top() > area.bottom()) break;
        const bool sel = station == m_selStation && static_cast<int>(k) == m_selBlock;
        const bool ended = timetable::colourRole(b, m_now) & timetable::Ended;
        p.fillRect(r, blockFill(b, sel));
        p.setPen(border);
        // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so it is
        // made smaller to stay inside the block and not touch its neighbour.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        if (sel) {
            p.setPen(QPen(palette().color(QPalette::Highlight), 2));
            p.drawRect(r.adjusted(1, 1, -2, -2));
        }
        const QRect inner = r.adjusted(3, 1, -3, -1);
        // Too small for text, the block stays a plain box. At scale 1 a programme of 5 minutes is
        // 5 pixels high and 3 inside the frame, so it gets no heading until the view is zoomed in.
        if (inner.height() < 4 || inner.width() < 8) continue;
        const BlockText& text = blockText(station, static_cast<int>(k), inner.width());
        // Whole lines only where more than one fits: a line cut in half reads as noise.
        const int room = inner.height() >= lineH ? inner.height() / lineH * lineH : inner.height();
        p.save();
        // Cut to the area as well, because the quick drawing in paintEvent works on the viewport
        // itself and must not write outside the part being repainted.
        p.setClipRect(QRect(inner.topLeft(), QSize(inner.width(), room)).intersected(area));
        const QColor colour = textColour(b);
        p.setPen(colour);
        p.setFont(bold);
        p.drawStaticText(inner.topLeft(), text.heading);
        const int headingH = static_cast<int>(std::ceil(text.heading.size().height()));
        // The detail text needs at least one whole line below the heading. With a room of 64 and a
        // heading of 32 it gets the remaining 32; with a heading of 64 it is left out.
        if (details && room - headingH >= lineH && !b.programme.Detail.empty()) {
            const int detailRoom = (room - headingH) / lineH * lineH;
            p.setClipRect(
                QRect(inner.left(), inner.top() + headingH, inner.width(), detailRoom).intersected(area));
            p.setFont(font());
            // In an ended programme the details take the ended colour too, so the whole block
            // looks past.
            p.setPen(ended ? colour : m_detailColour);
            p.drawStaticText(QPoint(inner.left(), inner.top() + headingH), text.detail);
        }
        p.restore();
    }
}

// Between frames, the tiles a scroll reaches next are drawn ahead (the rows above and
// below the view, the columns beside it) within a small budget, so that no single frame
// has to draw a whole row of new tiles.
void TimetableView::prefetchTiles() {
    // Cleared at the start, so that a paint during or after this run can ask for another. The flag
    // keeps a series of repaints from piling up timers.
    m_prefetchQueued = false;
    const int n = static_cast<int>(m_day.stations().size());
    if (n == 0 || !isVisible()) return;
    const int x0 = horizontalScrollBar()->value(), y0 = verticalScrollBar()->value();
    const int w = columnWidth();
    const int lastTileOfDay = std::max(0, (contentHeight() - 1) / kTileHeight);
    // One column and one row more than the view shows on each side, held inside the day.
    // dropFarTiles keeps the same ring; a smaller one there would throw away what is drawn here.
    const int firstStation = std::max(0, x0 / w - 1);
    const int lastStation = std::min(n - 1, (x0 + viewport()->width()) / w + 1);
    const int firstTile = std::max(0, y0 / kTileHeight - 1);
    const int lastTile = std::min(lastTileOfDay, (y0 + viewport()->height()) / kTileHeight + 1);
    QElapsedTimer budget;
    budget.start();
    for (int t = firstTile; t <= lastTile; ++t)
        for (int s = firstStation; s <= lastStation; ++s) {
            const quint64 key = (static_cast<quint64>(s) << 32) | static_cast<quint32>(t);
            if (m_tiles.contains(key)) continue;
            // Room is made before giving up: tiles left behind by scrolling go first, and the ring
            // around the view is kept.
            if (m_tiles.size() >= kMaxTiles) dropFarTiles();
            // The time is looked at before each tile, so one slow tile can still go over the 4
            // milliseconds. The zero timer then continues after waiting events, which keeps
            // scrolling and typing responsive; tiles already made are skipped in the next run.
            if (budget.elapsed() >= 4 || m_tiles.size() >= kMaxTiles) {
                m_prefetchQueued = true;
                QTimer::singleShot(0, this, &TimetableView::prefetchTiles);
                return;
            }
            m_tiles.insert(key, renderTile(s, t));
        }
    // Reached once the whole ring is drawn. The repaint replaces the picture without details by
    // the finished tiles. It queues another run of this method, which finds nothing missing and
    // the flag cleared, and so ends the chain.
    if (m_completeWhenTiled) {
        m_completeWhenTiled = false;
        viewport()->update();
    }
}

// Draws the missing tiles of the whole view in one go, without the time budget of prefetchTiles,
// so that the next paint finds them and has no need of the picture without details.
void TimetableView::drawTilesInSight() {
    const int n = static_cast<int>(m_day.stations().size());
    if (n == 0) return;
    const int x0 = horizontalScrollBar()->value(), y0 = verticalScrollBar()->value();
    const int w = columnWidth();
    const int lastTileOfDay = std::max(0, (contentHeight() - 1) / kTileHeight);
    for (int s = x0 / w; s <= std::min(n - 1, (x0 + viewport()->width()) / w); ++s)
        for (int t = y0 / kTileHeight;
             t <= std::min(lastTileOfDay, (y0 + viewport()->height()) / kTileHeight); ++t)
            if (!m_tiles.contains(tileKey(s, t))) m_tiles.insert(tileKey(s, t), renderTile(s, t));
    viewport()->update();
}

// Removes what lies outside the view and the ring of one tile around it. The bounds may go below 0
// or past the day, which does no harm since no tile has such a key.
void TimetableView::dropFarTiles() {
    const int x0 = horizontalScrollBar()->value(), y0 = verticalScrollBar()->value();
    const int w = columnWidth();
    const int firstStation = x0 / w - 1, lastStation = (x0 + viewport()->width()) / w + 1;
    const int firstTile = y0 / kTileHeight - 1, lastTile = (y0 + viewport()->height()) / kTileHeight + 1;
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        const int s = static_cast<int>(it.key() >> 32), t = static_cast<int>(it.key() & 0xffffffffu);
        if (s < firstStation || s > lastStation || t < firstTile || t > lastTile)
            it = m_tiles.erase(it);
        else
            ++it;
    }
}

// Paints in layers: the window colour outside the day, the tiles or the quick drawing, the
// headings of cut blocks, and the line for the present time on top. The last two depend on the
// scroll value or the second, so they are kept out of the tiles.
void TimetableView::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    const QRect clip = event->rect();
    const int x0 = horizontalScrollBar()->value(), y0 = verticalScrollBar()->value();
    const int w = columnWidth();
    const int n = static_cast<int>(m_day.stations().size());
    const QRect content = QRect(-x0, -y0, n * w, contentHeight());
    // Outside the day's span: the window's own colour.
    const QRegion outside = QRegion(clip).subtracted(QRegion(content));
    for (const QRect& r : outside)
        p.fillRect(r, palette().color(QPalette::Window));
    if (m_tiles.size() > kMaxTiles) dropFarTiles();
    const QRect shown = clip.intersected(content);
    if (!shown.isEmpty()) {
        // A non-empty shown means that there is at least one station and that its corners lie
        // inside the content, so the divisions give valid, non-negative station and row numbers.
        const int firstStation = (shown.left() + x0) / w;
        const int lastStation = std::min(n - 1, (shown.right() + x0) / w);
        const int firstTile = (shown.top() + y0) / kTileHeight;
        const int lastTile = (shown.bottom() + y0) / kTileHeight;
        int missing = 0;
        for (int s = firstStation; s <= lastStation; ++s)
            for (int t = firstTile; t <= lastTile; ++t)
                missing += !m_tiles.contains(tileKey(s, t));
        // Six columns in sight and one new row while scrolling make 6 missing tiles, which are
        // drawn here in full. After a zoom the same view of 600 pixels lacks three or more rows,
        // at least 18, and takes the quick way.
        if (missing > kDirectPaintTiles) {
            // After a zoom or a jump the view is drawn at once without the details, and
            // the tiles, details and all, follow between frames.
            p.fillRect(shown, palette().color(QPalette::Base));
            p.save();
            // From here the painter counts in content coordinates, as paintArea expects; the
            // exposed part is moved the same way to limit the drawing to it.
            p.translate(-x0, -y0);
            for (int s = firstStation; s <= lastStation; ++s)
                paintArea(p, s, QRect(s * w, 0, w, contentHeight()).intersected(shown.translated(x0, y0)),
                          false);
            p.restore();
            // Asks prefetchTiles for one more repaint when the tiles are ready; otherwise the view
            // would stay without details until something else repainted it.
            m_completeWhenTiled = true;
        } else {
            for (int s = firstStation; s <= lastStation; ++s)
                for (int t = firstTile; t <= lastTile; ++t) {
                    auto it = m_tiles.find(tileKey(s, t));
                    if (it == m_tiles.end()) it = m_tiles.insert(tileKey(s, t), renderTile(s, t));
                    p.drawPixmap(s * w - x0, t * kTileHeight - y0, *it);
                }
        }
    }
    if (!shown.isEmpty())
        paintCutHeadings(p, (shown.left() + x0) / w, std::min(n - 1, (shown.right() + x0) / w));
    // Queued after each paint, also when nothing was missing, because a scroll may have moved the
    // ring around the view. When the ring is complete the run ends at once.
    if (!m_prefetchQueued) {
        m_prefetchQueued = true;
        QTimer::singleShot(0, this, &TimetableView::prefetchTiles);
    }
    const int ny = nowLineY();
    if (ny >= clip.top() - 1 && ny <= clip.bottom() + 1) {
        p.setPen(QPen(QColor(0xe0, 0x20, 0x20), 2));
        p.drawLine(clip.left(), ny, std::min(clip.right(), n * w - x0), ny);
    }
    if (m_day.stations().empty()) {
        p.setPen(palette().color(QPalette::Text));
        p.drawText(viewport()->rect(), Qt::AlignCenter, QStringLiteral("この日の番組表はありません"));
    }
}

void TimetableView::moveInStation(int direction) {
    const auto& stations = m_day.stations();
    // Without a selection the first key press takes the programme on now in the first station that
    // has programmes, whatever the direction. If none is on, select() ignores the -1.
    if (m_selStation < 0) {
        for (size_t s = 0; s < stations.size(); ++s)
            if (!stations[s].blocks.empty())
                return select(static_cast<int>(s), m_day.blockAt(static_cast<int>(s), m_now));
        return;
    }
    const int n = static_cast<int>(stations[static_cast<size_t>(m_selStation)].blocks.size());
    // Stops at the first and last programme instead of wrapping. The clamp needs n to be at least
    // 1, which holds because a selected station has the selected block.
    const int k = std::clamp(m_selBlock + direction, 0, n - 1);
    select(m_selStation, k);
}

void TimetableView::moveAcross(int direction) {
    const timetable::Block* cur = selected();
    if (!cur) return moveInStation(0);
    // The programme on at the selected one's start, or the start shown when it began earlier.
    const double t = std::max(cur->programme.StartTime, m_day.spanStart());
    const int n = static_cast<int>(m_day.stations().size());
    // Stations with nothing on at that time are passed over, and at the edge the selection stays
    // where it is. The time is taken from the newly selected programme at the next press, so it
    // can drift to earlier starts.
    for (int s = m_selStation + direction; s >= 0 && s < n; s += direction) {
        const int k = m_day.blockAt(s, t);
        if (k >= 0) return select(s, k);
    }
}

void TimetableView::moveByTime(double delta) {
    const timetable::Block* cur = selected();
    double t = m_day.spanStart() + (verticalScrollBar()->value()) / (1440.0 * m_scale);
    if (cur) t = std::max(cur->programme.StartTime, m_day.spanStart());
    // The upper limit lies a minute before spanEnd, so that the time looked up stays inside the
    // day.
    t = std::clamp(t + delta, m_day.spanStart(), m_day.spanEnd() - 1.0 / 1440.0);
    verticalScrollBar()->setValue(verticalScrollBar()->value() +
                                  static_cast<int>(std::lround(delta * 1440.0 * m_scale)));
    const int station = m_selStation >= 0 ? m_selStation : 0;
    const int k = m_day.blockAt(station, t);
    if (k >= 0) select(station, k);
}

void TimetableView::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // Ctrl with the equals key counts as zooming in as well, since on many keyboards plus is the
    // shifted form of that key.
    if (event->matches(QKeySequence::ZoomIn) ||
        (ctrl && (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal))) {
        zoomIn();
        return;
    }
    if (event->matches(QKeySequence::ZoomOut) || (ctrl && event->key() == Qt::Key_Minus)) {
        zoomOut();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Down:
        moveInStation(1);
        return;
    case Qt::Key_Up:
        moveInStation(-1);
        return;
    case Qt::Key_Right:
        moveAcross(1);
        return;
    case Qt::Key_Left:
        moveAcross(-1);
        return;
    case Qt::Key_PageDown:
        moveByTime(kHour);
        return;
    case Qt::Key_PageUp:
        moveByTime(-kHour);
        return;
    // Home leads to the present time, not to the start of the day. The selection follows in the
    // selected station, or in the first one, if a programme is on there; select() may scroll once
    // more to show its top.
    case Qt::Key_Home: {
        scrollToNow();
        const int station = m_selStation >= 0 ? m_selStation : 0;
        const int k = m_day.blockAt(station, m_now);
        if (k >= 0) select(station, k);
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (const timetable::Block* b = selected()) emit activated(b->programme);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void TimetableView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->angleDelta().y() > 0) zoomIn();
        if (event->angleDelta().y() < 0) zoomOut();
        // One wheel event is one zoom step, however large its turn. Accepting it keeps a parent
        // from scrolling as well.
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void TimetableView::mousePressEvent(QMouseEvent* event) {
    int s = 0, k = 0;
    // Selects without scrolling: the block under the pointer must not move away during a click, or
    // a double click could end on another one.
    if (blockAtPoint(event->position().toPoint(), s, k)) select(s, k, false);
    QAbstractScrollArea::mousePressEvent(event);
}

void TimetableView::mouseDoubleClickEvent(QMouseEvent* event) {
    int s = 0, k = 0;
    if (blockAtPoint(event->position().toPoint(), s, k)) {
        select(s, k, false);
        emit activated(selected()->programme);
    }
}

void TimetableView::contextMenuEvent(QContextMenuEvent* event) {
    int s = 0, k = 0;
    // With the mouse the menu belongs to the block under the pointer, and a click beside the
    // blocks opens none. From the keyboard it belongs to the selected block and opens at that
    // block's centre.
    if (event->reason() == QContextMenuEvent::Mouse) {
        if (!blockAtPoint(viewport()->mapFromGlobal(event->globalPos()), s, k)) return;
        select(s, k, false);
    }
    const timetable::Block* b = selected();
    if (!b) return;
    const QPoint at = event->reason() == QContextMenuEvent::Mouse
                          ? event->globalPos()
                          : viewport()->mapToGlobal(viewportRect(m_selStation, m_selBlock).center());
    emit menuRequested(b->programme, at);
}

void TimetableView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::StyleChange) {
        // Text layouts hold the font and tiles hold font and palette colours, so both are stale.
        // The header height and ruler width come from the font as well, and new margins change the
        // viewport, hence the order of the calls below.
        m_texts.clear();
        m_tiles.clear();
        layoutMargins();
        updateScrollBars();
    }
}

bool TimetableView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        int s = 0, k = 0;
        if (blockAtPoint(help->pos(), s, k)) {
            const timetable::Block& b = *blockOf(m_day, s, k);
            const QString tip =
                timetable::accessibleName(b) + QStringLiteral("\n") + sjisToQString(b.programme.Detail);
            // The block's rectangle goes along so that Qt hides the tip when the pointer leaves
            // the block; without it the tip of one programme could stay up over its neighbour.
            QToolTip::showText(help->globalPos(), tip, viewport(), viewportRect(s, k));
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// ---------------------------------------------------------------------------
// The window

TFormTimetable::TFormTimetable(AppContext& ctx, QWidget* parent)
    : QWidget(parent ? parent : mainWindowWidget(ctx), Qt::Window), m_ctx(ctx) {
    setWindowTitle(QStringLiteral("タイムテーブル"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_settings = std::make_unique<TTVGuide>(ctx);
    // A failure is reported and the window still opens, with what was read up to then. If the
    // periodic list cannot be read, the programmes may lack their periodic marks.
    try {
        m_settings->LoadSettings();
        std::vector<std::string> keywords;
        LoadPeriodicList(ctx.periodicListPath, m_conditions, keywords);
        m_matchers = listing::periodicMatchers(ctx.periodicListPath, m_conditions);
    } catch (const std::exception& e) {
        m_ctx.errors.report(QString::fromUtf8(e.what()));
    }
    buildControls();
    m_view->setColours(m_settings->FontColor, m_settings->FontColor2, m_settings->FontColor4);
    // Stays at 2 when the settings key cannot be opened.
    quint32 scale = 2;
    if (auto key = m_ctx.registry.openForReading(TTVGuide::settingsKey()))
        key->readDword(scaleValueName(), scale);
    // Limited before the cast, because a very large stored number would turn negative as an int
    // and end at the smallest step; so it ends at 12, the largest.
    m_view->setScale(static_cast<int>(std::min<quint32>(scale, 100)));
    // Connected after the stored scale was set, so that opening the window does not write the
    // value straight back.
    connect(m_view, &TimetableView::scaleChanged, this, &TFormTimetable::storeScale);

    m_qFormSet1 = new TqFormSet(this, m_ctx.registry);
    m_qFormSet1->setFormName(QStringLiteral("Plumora"));
    m_qFormSet1->setTopName(QStringLiteral("TopTT"));
    m_qFormSet1->setLeftName(QStringLiteral("LeftTT"));
    m_qFormSet1->setWidthName(QStringLiteral("WidthTT"));
    m_qFormSet1->setHeightName(QStringLiteral("HeightTT"));
    m_qFormSet1->setWindowStateName(QStringLiteral("WindowStateTT"));
    m_qFormSet1->setEnabled(true);

    // The stored area is checked because it becomes the index of the area box and picks the data
    // to load.
    m_area = areas::isValidArea(m_settings->ShowTVArea) ? m_settings->ShowTVArea : areas::kDefaultArea;
    m_comboArea->setCurrentIndex(m_area);
    connect(&m_timer, &QTimer::timeout, this, &TFormTimetable::tick);
    m_timer.start(10000);
    // Comes last: it loads the day, for which the settings, the area and the controls must be
    // ready.
    showNow();
}

TFormTimetable::~TFormTimetable() = default;

void TFormTimetable::buildControls() {
    resize(1000, 700);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    m_comboArea = new QComboBox(this);
    m_comboArea->setAccessibleName(QStringLiteral("地域"));
    m_comboArea->addItems(areas::areaNames());
    m_comboDay = new QComboBox(this);
    m_comboDay->setAccessibleName(QStringLiteral("日付"));
    m_comboDay->setMinimumContentsLength(12);
    m_previous = new QPushButton(QStringLiteral("前の日(&P)"), this);
    m_next = new QPushButton(QStringLiteral("次の日(&N)"), this);
    m_nowButton = new QPushButton(QStringLiteral("現在(&T)"), this);
    m_allStations = new QCheckBox(QStringLiteral("すべての放送局を表示"), this);
    bar->addWidget(m_comboArea);
    bar->addWidget(m_previous);
    bar->addWidget(m_comboDay);
    bar->addWidget(m_next);
    bar->addWidget(m_nowButton);
    bar->addSpacing(12);
    bar->addWidget(m_allStations);
    bar->addStretch(1);
    layout->addLayout(bar);
    m_view = new TimetableView(this);
    layout->addWidget(m_view, 1);

    // activated is sent for a choice by the user and not for setCurrentIndex, so showDay and
    // fillDays can set both boxes without starting another load.
    connect(m_comboArea, &QComboBox::activated, this, &TFormTimetable::ComboAreaChange);
    connect(m_comboDay, &QComboBox::activated, this, &TFormTimetable::ComboDayChange);
    connect(m_previous, &QPushButton::clicked, this, &TFormTimetable::PreviousDay);
    connect(m_next, &QPushButton::clicked, this, &TFormTimetable::NextDay);
    connect(m_nowButton, &QPushButton::clicked, this, &TFormTimetable::showNow);
    // The day is loaded again with other stations, which clears the selection and may shift the
    // scroll value. Both are noted first, the station as a copy, since the selected block goes
    // with the old day. If its station is now hidden, nothing is selected afterwards.
    connect(m_allStations, &QCheckBox::toggled, this, [this] {
        const double t = m_view->selected() ? m_view->selected()->programme.StartTime : -1;
        const std::string station =
            m_view->selected() ? m_view->selected()->programme.Station : std::string();
        const int scroll = m_view->verticalScrollBar()->value();
        showDay(m_area, m_shownDay);
        m_view->verticalScrollBar()->setValue(scroll);
        if (t >= 0) m_view->selectProgramme(station, t);
    });
    connect(m_view, &TimetableView::activated, this, &TFormTimetable::openCard);
    connect(m_view, &TimetableView::menuRequested, this, [this](const TPlumorale& p, const QPoint& at) {
        QMenu menu(this);
        QAction* save = menu.addAction(QStringLiteral("予定表へ保存"));
        QAction* periodic = menu.addAction(QStringLiteral("定期的な番組へ追加"));
        // A dismissed menu gives null, which equals neither action, so nothing is done.
        QAction* chosen = menu.exec(at);
        if (chosen == save) saveToCalendar(p);
        if (chosen == periodic) addPeriodic(p);
    });
}

timetable::Options TFormTimetable::options() const {
    timetable::Options o;
    // The ticked box leaves the hidden list empty, and so shows the stations switched off in the
    // settings too. Names are converted to Shift-JIS because the programme data holds them in that
    // encoding.
    if (!m_allStations->isChecked())
        for (const QString& s : m_settings->DelChannel)
            o.hidden.push_back(qStringToSjis(s));
    o.conditions = m_conditions;
    o.matchers = m_matchers;
    o.area = m_area;
    return o;
}

void TFormTimetable::fillDays() {
    // While this is set ComboDayChange returns at once, so filling the box cannot start a load.
    m_filling = true;
    const double today = listing::listingDay(m_ctx.clock.now());
    m_days = timetable::storedDays(m_settings->DataPath, m_area, today);
    // A day shown without being among the stored ones is added, so that the box can name it.
    // Sorting puts it in its place by date, on which the previous and next buttons rely.
    if (std::find(m_days.begin(), m_days.end(), m_shownDay) == m_days.end() && m_shownDay > 0) {
        m_days.push_back(m_shownDay);
        std::sort(m_days.begin(), m_days.end());
    }
    m_comboDay->clear();
    for (double d : m_days)
        m_comboDay->addItem(dt::longDateJa(d) + QLatin1Char('(') + dt::weekdayShortJa(d) + QLatin1Char(')'));
    const auto it = std::find(m_days.begin(), m_days.end(), m_shownDay);
    m_comboDay->setCurrentIndex(it == m_days.end() ? -1 : static_cast<int>(it - m_days.begin()));
    // Both buttons are off when the day is not in the list; otherwise the first day has no
    // previous and the last no next.
    m_previous->setEnabled(it != m_days.end() && it != m_days.begin());
    m_next->setEnabled(it != m_days.end() && it + 1 != m_days.end());
    m_filling = false;
}

void TFormTimetable::showDay(int area, double day) {
    m_area = area;
    // Cut to the whole day, since fillDays looks for it among the stored days by equality.
    m_shownDay = dt::dateOf(day);
    if (m_comboArea->currentIndex() != area) m_comboArea->setCurrentIndex(area);
    timetable::Day model;
    model.load(m_settings->DataPath, area, m_shownDay, options());
    m_view->setNow(m_ctx.clock.now());
    m_view->setDay(std::move(model));
    // Runs after m_area and m_shownDay are set, because it builds the list for that area and marks
    // that day.
    fillDays();
}

void TFormTimetable::showNow() {
    const double now = m_ctx.clock.now();
    double day = listing::listingDay(now);
    // Where the day's programmes begin is known once it is loaded, so the day is loaded before the
    // test below can tell whether the one before is needed.
    showDay(m_area, day);
    // The hours before the day's first programme belong to the day before.
    if (now < m_view->day().spanStart()) showDay(m_area, day - 1);
    m_view->setNow(now);
    // Scrolls after the final load, when the scroll range fits the day that is shown.
    m_view->scrollToNow();
}

bool TFormTimetable::showProgramme(const TPlumorale& programme, int area) {
    if (areas::isValidArea(area)) m_area = area;
    const double day = listing::listingDay(programme.StartTime);
    // A programme near the change of day may be filed under a neighbouring day, so the day before
    // and the day after are tried as well. Each try loads and shows that day; when all three fail,
    // its own day is shown again and scrolled to the time.
    for (double d : {day, day - 1, day + 1}) {
        showDay(m_area, d);
        if (m_view->selectProgramme(programme.Station, programme.StartTime)) {
            m_view->scrollToTime(programme.StartTime);
            // scrollToTime may have moved part of the block out of view again, so it is selected
            // once more, this time for the scrolling.
            m_view->select(m_view->selectedStation(), m_view->selectedBlock());
            return true;
        }
    }
    showDay(m_area, day);
    m_view->scrollToTime(programme.StartTime);
    return false;
}

void TFormTimetable::tick() {
    // Moves the time line and the marks of ended programmes; the day itself stays, even after
    // midnight.
    m_view->setNow(m_ctx.clock.now());
}

void TFormTimetable::ComboAreaChange(int index) {
    if (!areas::isValidArea(index)) return;
    // Kept over the reload, so that the new area shows the same distance from its day's start as
    // the old one.
    const int scroll = m_view->verticalScrollBar()->value();
    showDay(index, m_shownDay);
    m_view->verticalScrollBar()->setValue(scroll);
}

void TFormTimetable::ComboDayChange(int index) {
    // PreviousDay and NextDay rely on this test: a step before the first day or after the last
    // gives a number outside m_days and is dropped here.
    if (m_filling || index < 0 || index >= static_cast<int>(m_days.size())) return;
    const int scroll = m_view->verticalScrollBar()->value();
    showDay(m_area, m_days[static_cast<size_t>(index)]);
    m_view->verticalScrollBar()->setValue(scroll);
}

void TFormTimetable::PreviousDay() {
    ComboDayChange(m_comboDay->currentIndex() - 1);
}

void TFormTimetable::NextDay() {
    ComboDayChange(m_comboDay->currentIndex() + 1);
}

void TFormTimetable::openCard(const TPlumorale& programme) {
    // One card at a time: while the main window says one is open, the request is dropped. Without
    // a main window there is nobody to ask and a card is opened.
    if (m_ctx.mainWindow && m_ctx.mainWindow->openFlag(OpenFlag::Card)) return;
    auto* card = new TFormCard(m_ctx);
    card->show();
    card->ShowProgramme(programme);
}

void TFormTimetable::saveToCalendar(const TPlumorale& programme) {
    // Read afresh instead of taking m_settings, which dates from the opening of this window, so
    // that settings saved since then count.
    TTVGuide settings(m_ctx);
    settings.LoadSettings();
    TQorOutlookAppointment appointment(m_ctx);
    applyAppointmentPreset(appointment, AppointmentPreset::Card);
    // Repeats until the saving succeeds or the user gives up; the error is reported in the second
    // case, since until then the question has shown it. Settings and appointment are made once and
    // used again for each try.
    for (;;) {
        try {
            SaveProgramme(appointment, settings, programme);
            return;
        } catch (const std::exception& e) {
            if (!askRetry(this, QString::fromUtf8(e.what()))) {
                m_ctx.errors.report(QString::fromUtf8(e.what()));
                return;
            }
        }
    }
}

void TFormTimetable::addPeriodic(const TPlumorale& programme) {
    // Goes through the main window and does nothing without one. This window's m_conditions are
    // not changed, so the marks in the timetable shown stay as they are.
    if (m_ctx.mainWindow) m_ctx.mainWindow->AddCondition(0, ToUniCase(TrimBlanks(programme.Title)));
}

void TFormTimetable::storeScale(int scale) {
    // Only this value: the rest of the settings stay as they stand in the registry.
    try {
        // Runs inside the signal that setScale sends, so exceptions are caught here and not let
        // out through Qt's call. close() stands inside the try as well, so that an error thrown
        // there is reported too.
        if (auto key = m_ctx.registry.open(TTVGuide::settingsKey(), true)) {
            key->writeDword(scaleValueName(), static_cast<quint32>(scale));
            key->close();
        }
    } catch (const std::exception& e) {
        m_ctx.errors.report(QString::fromUtf8(e.what()));
    }
}
