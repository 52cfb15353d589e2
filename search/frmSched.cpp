/*
 * Edits the list of periodic search conditions, their detailed rules and the keyword text, and
 * writes them to the list file on OK. Edits go into m_model, and the list widget mirrors it row by
 * row, so each change has to reach both. Opening the window copies the stored list in through
 * AddCondition and SetLastRules; the rule dialog changes a row only when it is accepted. The open
 * flag is held from construction until the window closes.
 */
#include "search/frmSched.h"

#include "platform/AppContext.h"
#include "search/frmRule.h"
#include "search/frmSearc.h"
#include "settings/qFormSet.h"
#include "ui/WindowKit.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

// The controls have to exist before FormCreate() fills them. The window deletes itself on close,
// so whoever opens it must not keep using the pointer afterwards.
TFormSchedule::TFormSchedule(AppContext& ctx, QWidget* parent)
    : QWidget(parent ? parent : mainWindowWidget(ctx), Qt::Window), m_ctx(ctx),
      m_flag(ctx.mainWindow, OpenFlag::PeriodicEditor) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("定期的な番組の編集"));
    buildControls();
    FormCreate();
}

TFormSchedule::~TFormSchedule() = default;

// Looks the button up by object name and gives null when there is none.
QPushButton* TFormSchedule::button(const QString& objectName) const {
    return findChild<QPushButton*>(objectName);
}

void TFormSchedule::buildControls() {
    auto* conditions = new QGroupBox(QStringLiteral("検索条件"), this);
    m_listSchedule = new QListWidget(conditions);
    m_listSchedule->setObjectName(QStringLiteral("ListSchedule"));
    m_listSchedule->setAccessibleName(QStringLiteral("検索条件"));
    QPushButton* add =
        addButton("ButtonAdd", QStringLiteral("追加"), QStringLiteral("検索画面を表示します"), conditions);
    // Drawn as the default; Enter reaches it through keyPressEvent, since only a dialog
    // hands Enter to its default button.
    add->setDefault(true);
    QPushButton* del = addButton("ButtonDel", QStringLiteral("削除"),
                                 QStringLiteral("選択した検索条件を削除します"), conditions);
    add->setAccessibleName(QStringLiteral("検索条件を追加"));
    del->setAccessibleName(QStringLiteral("検索条件を削除"));
    QPushButton* rule =
        addButton("ButtonRule", QStringLiteral("詳細..."),
                  QStringLiteral("選択した検索条件に語・放送局・曜日・時間帯などを加えます"), conditions);
    auto* conditionButtons = new QVBoxLayout;
    conditionButtons->addWidget(add);
    conditionButtons->addWidget(del);
    conditionButtons->addWidget(rule);
    connect(rule, &QPushButton::clicked, this, &TFormSchedule::ButtonRuleClick);
    conditionButtons->addStretch(1);
    auto* conditionBox = new QHBoxLayout(conditions);
    conditionBox->addWidget(m_listSchedule, 1);
    conditionBox->addLayout(conditionButtons);

    auto* keywords = new QGroupBox(QStringLiteral("番組繰り上げキーワード"), this);
    keywords->setObjectName(QStringLiteral("GroupKeywords"));
    m_memo = new QPlainTextEdit(keywords);
    m_memo->setObjectName(QStringLiteral("Memo"));
    m_memo->setAccessibleName(QStringLiteral("番組繰り上げキーワード"));
    m_memo->setToolTip(QStringLiteral("繰り上げになる番組を検索するためのキーワードを設定します"));
    // The default text stands until FormCreate() finds keywords in the list file.
    m_memo->setPlainText(PeriodicEditorModel::defaultKeywordText());
    m_memo->setFixedHeight(72);
    QPushButton* add2 =
        addButton("ButtonAdd2", QStringLiteral("追加"), QStringLiteral("キーワードを追加します"), keywords);
    QPushButton* del2 = addButton("ButtonDel2", QStringLiteral("削除"),
                                  QStringLiteral("選択したキーワードを削除します"), keywords);
    add2->setAccessibleName(QStringLiteral("キーワードを追加"));
    del2->setAccessibleName(QStringLiteral("キーワードを削除"));
    // Keywords are edited in the box itself.
    add2->setEnabled(false);
    del2->setEnabled(false);
    auto* keywordButtons = new QVBoxLayout;
    keywordButtons->addWidget(add2);
    keywordButtons->addWidget(del2);
    keywordButtons->addStretch(1);
    auto* keywordBox = new QHBoxLayout(keywords);
    keywordBox->addWidget(m_memo, 1);
    keywordBox->addLayout(keywordButtons);

    QPushButton* ok =
        addButton("ButtonOK", QStringLiteral("保存"), QStringLiteral("検索条件を保存します"), this);
    QPushButton* cancel = addButton("ButtonCancel", QStringLiteral("キャンセル"),
                                    QStringLiteral("検索条件を保存しません"), this);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(ok);
    bottom->addWidget(cancel);

    // The conditions take every change of size; the keywords and the buttons keep their
    // height at the bottom and widen with the window.
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(8, 8, 8, 8);
    page->addWidget(conditions, 1);
    page->addWidget(keywords, 0);
    page->addLayout(bottom, 0);
    resize(360, 330);

    connect(add, &QPushButton::clicked, this, &TFormSchedule::ButtonAddClick);
    connect(del, &QPushButton::clicked, this, &TFormSchedule::ButtonDelClick);
    connect(ok, &QPushButton::clicked, this, &TFormSchedule::ButtonOKClick);
    connect(cancel, &QPushButton::clicked, this, &TFormSchedule::ButtonCancelClick);
    // A plain QWidget, unlike a QDialog, does not close on Escape by itself.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &TFormSchedule::ButtonCancelClick);

    m_qFormSet1 = new TqFormSet(this, m_ctx.registry);
    m_qFormSet1->setFormName(QStringLiteral("Plumora"));
    m_qFormSet1->setTopName(QStringLiteral("TopSC"));
    m_qFormSet1->setLeftName(QStringLiteral("LeftSC"));
    m_qFormSet1->setWidthName(QStringLiteral("WidthSC"));
    m_qFormSet1->setHeightName(QStringLiteral("HeightSC"));
    m_qFormSet1->setWindowStateName(QStringLiteral("WindowStateSC"));
    m_qFormSet1->setEnabled(true);
}

// Reads the file into a model of its own and replays it through AddCondition(), so that model and
// list widget grow together. If loading fails, the list stays empty and the default keywords
// remain.
void TFormSchedule::FormCreate() {
    PeriodicEditorModel loaded;
    if (!loaded.load(m_ctx.periodicListPath)) return;
    for (int i = 0; i < loaded.count(); ++i)
        AddCondition(loaded.at(i).field, loaded.at(i).keyword);
    // The rules follow after all the conditions, because SetLastRules() counts its rows back from
    // the end of the list.
    ConditionRules rules;
    for (int i = 0; i < loaded.count(); ++i)
        rules.push_back(loaded.rule(i));
    SetLastRules(rules);
    if (!loaded.loadedKeywords().empty())
        m_memo->setPlainText(PeriodicEditorModel::keywordText(loaded.loadedKeywords()));
}

// Appends to the model first, then shows the line the model makes of it. Both gain one row at the
// end, which keeps row n of the list the same as condition n.
void TFormSchedule::AddCondition(int fieldIndex, const std::string& keyword) {
    m_model.addCondition(fieldIndex, keyword);
    m_listSchedule->addItem(m_model.lineText(m_model.count() - 1));
}

// Gives the rules to the conditions added last, in order: with five conditions and two rules,
// first is 3 and rows 3 and 4 get them. The conditions must have been added before, and there must
// be no more rules than conditions.
void TFormSchedule::SetLastRules(const ConditionRules& rules) {
    const int first = m_model.count() - static_cast<int>(rules.size());
    for (size_t i = 0; i < rules.size(); ++i) {
        m_model.setRule(first + static_cast<int>(i), rules[i]);
        // The tooltip follows what the model holds after the call, the same test the rule dialog's
        // handler makes.
        if (m_model.rule(first + static_cast<int>(i)))
            m_listSchedule->item(first + static_cast<int>(i))
                ->setToolTip(QStringLiteral("詳細な条件があります"));
    }
}

// Opens the rule dialog for the selected row and returns at once, or gives null when no row is
// selected. The dialog deletes itself on closing, so the returned pointer holds only until then.
TFormRule* TFormSchedule::ButtonRuleClick() {
    const int row = m_listSchedule->currentRow();
    // A row can be current without being selected, so both are checked.
    if (row < 0 || row >= m_model.count() || !m_listSchedule->item(row)->isSelected()) return nullptr;
    auto* dialog =
        new TFormRule(m_ctx, m_model.conditionEntries()[static_cast<size_t>(row)], m_model.rule(row), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The row is found again on acceptance: the list may have changed meanwhile only through this
    // window, which the dialog keeps modal.
    QListWidgetItem* item = m_listSchedule->item(row);
    // Runs only on OK; a cancelled dialog leaves model and list as they were. With this as the
    // context, the connection ends with the window.
    connect(dialog, &QDialog::accepted, this, [this, dialog, item] {
        // Gives -1 when the item is no longer in the list.
        const int at = m_listSchedule->row(item);
        if (at < 0) return;
        m_model.setField(at, dialog->field());
        m_model.setRule(at, dialog->rule());
        // The line is taken from the model after the field is stored, since the dialog can change
        // the field as well as the rule.
        item->setText(m_model.lineText(at));
        item->setToolTip(m_model.rule(at) ? QStringLiteral("詳細な条件があります") : QString());
    });
    // Unlike exec(), open() does not wait, so the result arrives through the accepted signal.
    dialog->open();
    return dialog;
}

void TFormSchedule::ButtonDelClick() {
    const int row = m_listSchedule->currentRow();
    if (row < 0 || !m_listSchedule->item(row)->isSelected()) return;
    // The model goes first: if it refuses, the list keeps its row and the two stay in step.
    if (!m_model.remove(row)) return;
    // takeItem() hands the item over to the caller, so it has to be deleted here.
    delete m_listSchedule->takeItem(row);
}

void TFormSchedule::ButtonAddClick() {
    // While a search window is open, no second one is made. Without a main window there is no flag
    // to ask, and the window opens.
    if (m_ctx.mainWindow && m_ctx.mainWindow->openFlag(OpenFlag::Search)) return;
    auto* search = new TFormSearch(m_ctx);
    search->show();
}

// Nothing is written to the list file before this point; conditions and rules come from the model,
// the keywords straight from the box. The main window is told after the save, so that it does not
// act on the earlier file.
void TFormSchedule::ButtonOKClick() {
    // A list file that cannot be written is passed over without a message.
    m_model.save(m_ctx.periodicListPath, m_memo->toPlainText());
    if (m_ctx.mainWindow) m_ctx.mainWindow->PeriodicListSaved();
    close();
}

// Closes without asking and without saving; the edits are lost with the window.
void TFormSchedule::ButtonCancelClick() {
    close();
}

void TFormSchedule::keyPressEvent(QKeyEvent* event) {
    // Enter that no control took (the list, a field, a button without focus handling)
    // presses the default button; the keyword box keeps its Enter for new lines.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // An enabled button with the focus is clicked itself, so Enter on the delete button
        // deletes. In the other cases Enter acts as the add button.
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        if (focused && focused->isEnabled() && isAncestorOf(focused))
            focused->click();
        else
            ButtonAddClick();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Releases the flag at once, as Qt deletes the window only later, when control is back in the
// event loop.
void TFormSchedule::closeEvent(QCloseEvent* event) {
    m_flag.release();
    QWidget::closeEvent(event);
}
