// The timetable window: the stations of an area side by side and the listing
// day running down, each programme a block as long as it lasts. The view draws
// only what is in sight from the day model of view/Timetable.h.
#pragma once

#include "view/Timetable.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QStaticText>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

struct AppContext;
class TTVGuide;
class TqFormSet;
class QCheckBox;
class QComboBox;
class QPainter;
class QPushButton;

class TimetableView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TimetableView(QWidget* parent = nullptr);
    ~TimetableView() override;

    // Pixels per minute the zoom steps through.
    static const std::vector<int>& scaleSteps();
    static int nearestStep(int scale);

    void setDay(timetable::Day day);
    const timetable::Day& day() const { return m_day; }
    void setColours(quint32 text, quint32 periodic, quint32 ended);
    void setNow(double now);
    double now() const { return m_now; }

    int scale() const { return m_scale; }
    void setScale(int pixelsPerMinute);
    void zoomIn();
    void zoomOut();

    // Geometry, in the content's coordinates (the top of the day's span is 0, the first
    // station's column starts at 0).
    int columnWidth() const;
    int headerHeight() const;
    int rulerWidth() const;
    int contentHeight() const;
    int yOf(double t) const;
    QRect blockRect(int station, int block) const;
    // The same on the viewport as it is scrolled.
    QRect viewportRect(int station, int block) const;
    int nowLineY() const; // on the viewport; -1 when now is outside the day
    // Where a block's heading is drawn on the viewport: at its top, or at the top of the view
    // when its top is scrolled out of sight; empty when no whole line of it fits.
    QRect headingRect(int station, int block) const;

    // The selection: a station's column and a block in it, -1 for none.
    int selectedStation() const { return m_selStation; }
    int selectedBlock() const { return m_selBlock; }
    const timetable::Block* selected() const;
    void select(int station, int block, bool scroll = true);
    bool selectProgramme(const std::string& station, double start);
    void scrollToTime(double t);
    void scrollToNow() { scrollToTime(m_now); }
    // The block under a viewport point, as (station, block); false on none.
    bool blockAtPoint(const QPoint& p, int& station, int& block) const;
    int flatIndex(int station, int block) const;
    bool fromFlatIndex(int index, int& station, int& block) const;

    QWidget* header() const { return m_header; }
    QWidget* ruler() const { return m_ruler; }
    // Draws now the tiles in sight that would otherwise follow between frames.
    void drawTilesInSight();
    // The drawn tiles kept: bounded whatever the day and the zoom.
    int tileCount() const { return static_cast<int>(m_tiles.size()); }

    // Accessible children of the blocks: made when asked for, dropped with the day.
    QAccessible::Id accessibleBlockId(int index);

signals:
    void activated(const TPlumorale& programme);
    void menuRequested(const TPlumorale& programme, const QPoint& globalPos);
    void scaleChanged(int scale);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class TimetableHeader;
    friend class TimetableRuler;
    void updateScrollBars();
    void layoutMargins();
    void dropAccessibleBlocks();
    void moveAcross(int direction);
    void moveInStation(int direction);
    void moveByTime(double delta);
    void ensureVisible(const QRect& contentRect);
    QColor textColour(const timetable::Block& b) const;
    QColor blockFill(const timetable::Block& b, bool selected) const;
    void paintCutHeadings(QPainter& p, int firstStation, int lastStation) const;
    struct BlockText {
        int width = -1;
        QFont font;
        QStaticText heading, detail;
    };
    const BlockText& blockText(int station, int block, int width) const;
    QPixmap renderTile(int station, int tile) const;
    void paintArea(QPainter& p, int station, const QRect& area, bool details) const;
    void invalidateTiles();
    void prefetchTiles();
    void dropFarTiles();

    timetable::Day m_day;
    double m_now = 0;
    int m_scale = 2;
    int m_selStation = -1;
    int m_selBlock = -1;
    quint32 m_text = 0, m_periodic = 0xFF0000, m_ended = 0x808080;
    QWidget* m_header = nullptr;
    QWidget* m_ruler = nullptr;
    std::vector<QAccessible::Id> m_accessibleIds;
    mutable std::vector<BlockText> m_texts;
    QHash<quint64, QPixmap> m_tiles;
    bool m_prefetchQueued = false;
    bool m_completeWhenTiled = false;
    QColor m_detailColour;
};

class TFormTimetable : public QWidget {
    Q_OBJECT
public:
    explicit TFormTimetable(AppContext& ctx, QWidget* parent = nullptr);
    ~TFormTimetable() override;

    // The registry value of the zoom under the settings key.
    static QString scaleValueName() { return QStringLiteral("TimetableScale"); }

    // Shows the day of a programme in the area (-1: the one shown) with it selected; false
    // when no day shows it.
    bool showProgramme(const TPlumorale& programme, int area = -1);
    void showNow();
    void showDay(int area, double day);
    // The clock's minute: the current-time line and the colours of ended programmes.
    void tick();

    // Handlers, public so that tests can run them as the events do.
    void ComboAreaChange(int index);
    void ComboDayChange(int index);
    void PreviousDay();
    void NextDay();
    void openCard(const TPlumorale& programme);
    void saveToCalendar(const TPlumorale& programme);
    void addPeriodic(const TPlumorale& programme);

    TimetableView* view() const { return m_view; }
    QComboBox* comboArea() const { return m_comboArea; }
    QComboBox* comboDay() const { return m_comboDay; }
    QCheckBox* allStations() const { return m_allStations; }
    int area() const { return m_area; }
    const std::vector<double>& days() const { return m_days; }

private:
    void buildControls();
    void fillDays();
    timetable::Options options() const;
    void storeScale(int scale);

    AppContext& m_ctx;
    std::unique_ptr<TTVGuide> m_settings;
    std::vector<std::string> m_conditions;
    listing::PeriodicMatchers m_matchers;
    TqFormSet* m_qFormSet1 = nullptr;
    TimetableView* m_view = nullptr;
    QComboBox* m_comboArea = nullptr;
    QComboBox* m_comboDay = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_nowButton = nullptr;
    QCheckBox* m_allStations = nullptr;
    QTimer m_timer;
    std::vector<double> m_days;
    int m_area = 0;
    double m_shownDay = 0;
    bool m_filling = false;
};
