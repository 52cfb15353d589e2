// The periodic-list editor: the conditions of the periodic list (deleted here,
// added from the search window, the programme card and the import) and the
// listing-shift keywords, written back only on "保存".
#pragma once

#include "search/PeriodicEditor.h"
#include "ui/WindowKit.h"

#include <QWidget>
#include <string>

struct AppContext;
class TqFormSet;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class TFormRule;

class TFormSchedule : public QWidget {
    Q_OBJECT
public:
    explicit TFormSchedule(AppContext& ctx, QWidget* parent = nullptr);
    ~TFormSchedule() override;

    // Appends a condition; it reaches the list file only with "保存".
    void AddCondition(int fieldIndex, const std::string& keyword);
    // Gives the last conditions added their rules (an import's), one per condition.
    void SetLastRules(const ConditionRules& rules);

    // Handlers, public so that tests can run them as the events do.
    void ButtonAddClick();
    void ButtonDelClick();
    // Opens the rule editor of the selected condition (null with nothing selected).
    TFormRule* ButtonRuleClick();
    void ButtonOKClick();
    void ButtonCancelClick();

    const PeriodicEditorModel& model() const { return m_model; }
    QListWidget* ListSchedule() const { return m_listSchedule; }
    QPlainTextEdit* Memo() const { return m_memo; }
    QPushButton* button(const QString& objectName) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void FormCreate();

    AppContext& m_ctx;
    OpenFlagHold m_flag;
    PeriodicEditorModel m_model;
    TqFormSet* m_qFormSet1 = nullptr;
    QListWidget* m_listSchedule = nullptr;
    QPlainTextEdit* m_memo = nullptr;
};
