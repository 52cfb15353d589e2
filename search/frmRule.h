// The rule editor of one periodic condition: more words (all, one of each
// group, none), or a regular expression, stations from those the day files
// hold, areas, weekdays, a time window, lengths and on/off, with a live count
// of what the rule finds in the stored days and a preview of those programmes.
#pragma once

#include "search/PeriodicRule.h"
#include "search/RulePreview.h"

#include <QDialog>
#include <array>
#include <optional>
#include <string>

struct AppContext;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QSpinBox;
class QTableWidget;
class QTimeEdit;
class QTimer;

class TFormRule : public QDialog {
    Q_OBJECT
public:
    // entry: the condition's line (code + keyword, Shift-JIS).
    TFormRule(AppContext& ctx, const std::string& entry, const std::optional<PeriodicRule>& rule,
              QWidget* parent = nullptr);
    ~TFormRule() override;

    // The rule as the controls hold it.
    PeriodicRule rule() const;
    // The search field the words are looked for in: 0 the title, 1 the title or the detail.
    int field() const;
    QComboBox* fieldBox() const { return m_field; }
    // Runs the count and the preview now (the controls run it shortly after each change).
    void refreshPreview();
    const RulePreview& preview() const { return m_preview; }

    // Controls, for tests.
    QLineEdit* allWords() const { return m_all; }
    QPlainTextEdit* anyGroups() const { return m_any; }
    QLineEdit* noneWords() const { return m_none; }
    QLineEdit* regex() const { return m_regex; }
    QListWidget* stations() const { return m_stations; }
    QListWidget* areaList() const { return m_areas; }
    QCheckBox* weekday(int d) const { return m_days[static_cast<size_t>(d - 1)]; } // Sunday 1 .. Saturday 7
    QCheckBox* useWindow() const { return m_useWindow; }
    QTimeEdit* windowFrom() const { return m_from; }
    QTimeEdit* windowTo() const { return m_to; }
    QSpinBox* minLength() const { return m_minLength; }
    QSpinBox* maxLength() const { return m_maxLength; }
    QCheckBox* onBox() const { return m_on; }
    QLabel* countLabel() const { return m_count; }
    QLabel* errorLabel() const { return m_error; }
    QTableWidget* previewGrid() const { return m_grid; }

    void accept() override;

private:
    void build();
    void showRule(const PeriodicRule& r);
    void changed();

    AppContext& m_ctx;
    std::string m_entry;
    SearchRequest m_request;
    RulePreview m_preview;
    QTimer* m_timer = nullptr;
    QCheckBox* m_on = nullptr;
    QComboBox* m_field = nullptr;
    QLineEdit* m_all = nullptr;
    QPlainTextEdit* m_any = nullptr;
    QLineEdit* m_none = nullptr;
    QLineEdit* m_regex = nullptr;
    QListWidget* m_stations = nullptr;
    QListWidget* m_areas = nullptr;
    std::array<QCheckBox*, 7> m_days{};
    QCheckBox* m_useWindow = nullptr;
    QTimeEdit* m_from = nullptr;
    QTimeEdit* m_to = nullptr;
    QSpinBox* m_minLength = nullptr;
    QSpinBox* m_maxLength = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_error = nullptr;
    QTableWidget* m_grid = nullptr;
};
