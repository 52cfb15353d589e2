// The main window: the listing of the chosen area, date and hour with a live
// status for every programme, its menus, and the state the other windows share
// with it (open flags, live settings).
#pragma once

#include "settings/UnitTVG.h"
#include "ui/MainLink.h"
#include "view/Listing.h"
#include "view/ListingExport.h"
#include "view/Reminders.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <array>
#include <memory>
#include <string>
#include <vector>

struct AppContext;
class TCsvFile;
class TListingReadThread;
class TFormSchedule;
class TFormTimetable;
class TStrColGrid;
class TqFormSet;
class OpenedListing;
class QPrinter;
class QAction;
class QComboBox;
class QDateEdit;
class QEventLoop;
class QLabel;
class QMenu;
class QStatusBar;

class TFormTVS : public QMainWindow, public MainLink {
    Q_OBJECT
public:
    explicit TFormTVS(AppContext& ctx, QWidget* parent = nullptr);
    ~TFormTVS() override;

    bool openFlag(OpenFlag flag) const override;
    void setOpenFlag(OpenFlag flag, bool open) override;
    TTVGuide& liveSettings() override;
    void ApplySettings() override;
    void dayFilesRebuilt() override;
    QWidget* widget() override { return this; }
    QWidget* periodicEditor() override;
    void AddCondition(int fieldIndex, const std::string& keyword) override;
    void PeriodicListSaved() override;
    // Opens the periodic-list editor unless it is open; the open one or null.
    TFormSchedule* openPeriodicEditor();
    // Opens the search window unless it is open.
    void openSearch();
    // OpenCard: a new programme card for the programme of the current row.
    void GridDblClick();
    // The timetable window, one at a time: raised when open, else opened on now.
    TFormTimetable* openTimetable();
    // The timetable scrolled to the programme of the current row.
    void showRowInTimetable();

    void RefreshListing();
    void StoreColumns();
    void ApplyColumnWidths(bool pumpFirst = true);
    // The programme placed in the grid's current row by the last refresh.
    const TPlumorale& selectedProgramme() const { return m_selected; }

    // Handlers, public so that the commands and tests can run them as the events do.
    void Timer1Timer();
    void ComboAreaChange(int index);
    void ComboTimeChange(int index);
    void DateTime1Change();
    void GridColumnMoved();
    void Grid1Click();
    void FormActivate();
    void OpenPageFile();
    void ExportPeriodicList();
    void ImportPeriodicList();
    // The import without its file chooser: the conditions of the file go to the periodic
    // editor, opened first when none is. The number added; -1 when the file was refused.
    int importPeriodicListFrom(const QString& path);
    // The stored page of the shown area and hour that "番組表を開く..." hands to the shell.
    QString pageFileToOpen();
    // Writes the periodic list in its own file format to path; false when it cannot.
    bool exportPeriodicListTo(const QString& path);
    // The listing as shown: its heading, the grid's captions and filled rows with their colours.
    listingexport::Shown shownListing() const;
    // Saves the shown listing as HTML or as CSV to path; a failure is shown as the window's
    // errors are, and false returned.
    bool saveShownListing(const QString& path, bool asHtml);
    // Shows the listing of an XMLTV document or a day file read-only in place of the live
    // one, the data folder untouched; a file that cannot be shown is said as errors are.
    bool openListingFile(const QString& path);
    // Back from an opened file to the listing of the data folder, at the current time.
    void showLiveListing();
    bool showsOpenedFile() const { return m_opened != nullptr; }
    // Sets a reminder AlarmTime minutes before the selected programme's start.
    bool setReminderForSelected();
    // Shows the reminders that are due (also those that fell due while the program was closed).
    void showDueReminders();
    ReminderStore reminderStore() const;
    DesktopNotifier* notifier() const { return m_notifier; }
    // Prints the shown listing on printer, set up with the stored page.
    void printShownListing(QPrinter& printer);

    // Controls, for the commands and for tests.
    TStrColGrid* Grid() const { return m_grid; }
    QComboBox* ComboArea() const { return m_comboArea; }
    QComboBox* ComboTime() const { return m_comboTime; }
    QDateEdit* DateTime1() const { return m_dateTime1; }
    QLabel* statusPanel(int index) const { return index == 0 ? m_panel0 : m_panel1; }
    QStatusBar* statusBarWidget() const;
    QAction* menuItem(const QString& objectName) const;
    const QTimer& Timer1() const { return m_timer1; }
    bool isReading() const { return m_reading; }
    bool isPainted() const { return m_painted; }
    // What the column percentages are of: the grid's inner width less a vertical scroll bar.
    int columnSpace() const { return gridWidth(); }
    bool autoDownloadStarted() const { return m_autoDownloadStarted; }
    // Every line of the listing day, the next day merged in (waits for their read).
    int loadedLineCount();
    // The unexpected-error receiver: the status bar's tooltip and its simple-mode text.
    void ShowAppError(const QString& message);
    QString simpleText() const { return m_simpleText; }

signals:
    // The first paint of the listing grid (start-up timing).
    void firstPaint();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class GridTarget;

    void FormCreate();
    void buildControls();
    void buildMenus();
    QAction* addItem(QMenu* menu, const char* objectName, const QString& caption, bool enabled = true);
    void FormClose();
    void FormResize();
    void markPainted();
    void setProgramIcon();

    void refreshOnce();
    void pumpEvents();
    void loadListingDay(double day, const listing::FillOptions& options);
    // Runs events until the read worker has announced the phase; false when closing ended
    // the wait.
    enum class ReadPhase { Lines, Next, Rows };
    bool waitForReader(ReadPhase phase);
    QString dayFilePath(double day) const;
    // Starts the read of a listing day's file and the next day's; none when the day has no file.
    void startListingRead(double day);
    // Takes every row from the read worker in place of the rows of the first fill.
    void takeAllRows();
    bool firstRowsServe(const listing::FillOptions& options) const;
    listing::FillOptions fillOptions(double reference) const;
    void clearRowsFrom(int row);
    void UpdateGridHint();
    void loadPeriodicList();
    void applyGridSettings();
    void startTimer1();
    int shownArea() const;
    int gridWidth() const;

    void toggleViewOption(QAction* item, bool TTVGuide::*field, unsigned part);
    // Saves the given parts of the live settings, a failure reported as an unexpected error.
    void saveOwnSettings(unsigned parts);
    void mDLLClick();
    void mTVGuideClick();
    void mAboutClick();
    void mOutLookClick();
    void checkAutoDownload(double now);

    AppContext& m_ctx;
    std::array<bool, 9> m_openFlags{};
    int m_errorSink = 0;

    // Window state.
    bool m_painted = false;
    bool m_iconSet = false;
    bool m_closing = false;
    bool m_reloadPending = false;
    bool m_autoDownloadStarted = false;
    double m_loadedDay = 0;
    int m_lastMinute = 0;
    std::vector<std::string> m_conditions;
    std::vector<std::string> m_keywords;
    listing::PeriodicMatchers m_matchers;
    TPlumorale m_selected;
    QPointer<TFormSchedule> m_editor;
    QPointer<TFormTimetable> m_timetable;
    bool m_reading = false;
    std::unique_ptr<TTVGuide> m_settings;

    std::unique_ptr<TListingReadThread> m_reader;
    QEventLoop* m_readLoop = nullptr;
    // The listing day's lines with the next day merged in; until the worker has read them
    // all, only the rows a fill with m_firstOptions and m_firstRowCount reaches.
    std::vector<TPlumorale> m_rows;
    bool m_firstRowsOnly = false;
    bool m_readerPrefetched = false; // m_reader was started ahead and nothing has used it yet
    listing::FillOptions m_firstOptions;
    int m_firstRowCount = 0;
    bool m_inRefresh = false;
    bool m_refreshAgain = false;
    bool m_resizePending = false;
    QElapsedTimer m_pumpClock;

    QTimer m_timer1;
    int m_timerInterval = 1000;
    QString m_simpleText;
    TqFormSet* m_qFormSet1 = nullptr;
    bool m_shownOnce = false;

    TStrColGrid* m_grid = nullptr;
    QComboBox* m_comboArea = nullptr;
    QComboBox* m_comboTime = nullptr;
    QDateEdit* m_dateTime1 = nullptr;
    QLabel* m_panel0 = nullptr;
    QLabel* m_panel1 = nullptr;
    QAction* m_overTime = nullptr;
    QAction* m_endTime = nullptr;
    QAction* m_defaultTV = nullptr;
    QAction* m_allChannel = nullptr;
    std::unique_ptr<OpenedListing> m_opened; // a file from disk shown in place of the live listing
    int m_openedArea = 0;
    QAction* m_live = nullptr;
    DesktopNotifier* m_notifier = nullptr;
    QAction* m_alarm = nullptr;
};
