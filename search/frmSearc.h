// The listing search window: a keyword over the stored day files of a range
// of days, the programmes found in a grid, and from there the browser, the
// periodic list, the calendar and programme cards.
#pragma once

#include "search/ListingSearch.h"
#include "settings/UnitTVG.h"
#include "ui/WindowKit.h"

#include <QElapsedTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

struct AppContext;
class TqFormSet;
class TqJpEdit;
class TQorOutlookAppointment;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

class TFormSearch : public QWidget {
    Q_OBJECT
public:
    explicit TFormSearch(AppContext& ctx, QWidget* parent = nullptr);
    ~TFormSearch() override;

    // Handlers, public so that tests can run them as the events do.
    void ButtonSearchClick();
    void ButtonOpenClick();
    void ButtonSceduleClick();
    void ButtonOutlookClick();
    void ButtonCloseClick();
    void ComboAreaChange(int index);
    void FetchGridClick();
    void FetchGridDblClick();
    // The extended search: opens the rule editor for the words and filters of the search.
    void ButtonRuleClick();
    // The rule of the extended search (none: the plain search); checking the box uses it.
    void setExtendedRule(const std::optional<PeriodicRule>& rule);
    QCheckBox* CheckExtended() const { return m_checkExtended; }

    // The stored page "開く" hands to the shell.
    QString pageFileToOpen() const;
    // The grid as the behaviour counts it: row 0 the captions, then the results and one
    // empty row.
    int gridRowCount() const;
    QString gridCell(int col, int row) const;
    // The programme of a result row; nothing for the empty row or times that do not read.
    std::optional<TPlumorale> programmeOfRow(int row) const;
    bool searching() const { return m_searching; }
    int searchesRun() const { return m_searchesRun; }

    TTVGuide& settings() { return *m_settings; }
    TQorOutlookAppointment& appointment() { return *m_qorOutlookA; }
    QComboBox* ComboArea() const { return m_comboArea; }
    QComboBox* ComboBoxTime() const { return m_comboBoxTime; }
    QComboBox* ComboSearch() const { return m_comboSearch; }
    QDateEdit* DateTimeSearch() const { return m_dateTimeSearch; }
    QDateEdit* DateTimeStart() const { return m_dateTimeStart; }
    QDateEdit* DateTimeEnd() const { return m_dateTimeEnd; }
    TqJpEdit* EditSearch() const { return m_editSearch; }
    QTableWidget* FetchGrid() const { return m_fetchGrid; }
    QProgressBar* ProgressBar1() const { return m_progressBar1; }
    QPushButton* button(const QString& objectName) const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class Busy;
    void buildControls();
    void FormCreate();
    void resetGrid();
    void appendResult(const SearchHit& hit);
    void flushResults();
    void fitColumns();
    void runSearch();
    void pumpEvents();
    void selectRow(int row);

    AppContext& m_ctx;
    OpenFlagHold m_flag;
    std::unique_ptr<TTVGuide> m_settings;
    std::unique_ptr<TQorOutlookAppointment> m_qorOutlookA;
    TqFormSet* m_qFormSet1 = nullptr;
    bool m_cancel = false;
    bool m_searching = false;
    bool m_restart = false;
    int m_searchesRun = 0;
    int m_busy = 0;
    bool m_deleteWhenIdle = false;
    QElapsedTimer m_pumpClock;
    TPlumorale m_selected;
    std::vector<SearchHit> m_pending; // found since the grid was last brought up to date

    QComboBox* m_comboArea = nullptr;
    QDateEdit* m_dateTimeSearch = nullptr;
    QComboBox* m_comboBoxTime = nullptr;
    QDateEdit* m_dateTimeStart = nullptr;
    QDateEdit* m_dateTimeEnd = nullptr;
    QComboBox* m_comboSearch = nullptr;
    TqJpEdit* m_editSearch = nullptr;
    QCheckBox* m_checkExtended = nullptr;
    std::optional<PeriodicRule> m_extendedRule;
    QTableWidget* m_fetchGrid = nullptr;
    QProgressBar* m_progressBar1 = nullptr;
};
