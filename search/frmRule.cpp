/*
 * Lets the user edit one periodic condition's rule and shows at once what it would find in the
 * stored days. The constructor fills the search request from the settings and the entry, builds
 * the controls, loads the rule into them and runs a first preview. From then on the controls hold
 * the state: rule() and field() read them afresh, both for the preview and for the caller once the
 * dialog is accepted. A change of a control restarts a short timer, and its timeout searches
 * again.
 */
#include "search/frmRule.h"

#include "data/Areas.h"
#include "platform/AppContext.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/SjisText.h"
#include "settings/UnitTVG.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTime>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Caps the rows of the grid only; the count label still gives the full number.
constexpr size_t kPreviewRows = 200;
// Position 0 is Sunday, the same numbering as the bits of PeriodicRule::weekdays.
const char* const kDayCaptions[] = {"日", "月", "火", "水", "木", "金", "土"};

// The list passed to the constructor appends the item and owns it. Rows therefore follow the order
// of the calls, which the area list depends on.
QListWidgetItem* checkItem(QListWidget* list, const QString& text, bool checked) {
    auto* item = new QListWidgetItem(text, list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

} // namespace

// The order matters: build() reads m_request for the field, the heading and the stations, and
// showRule() needs the controls and, through their change signals, the timer. Without a rule the
// controls show the values of a default PeriodicRule.
TFormRule::TFormRule(AppContext& ctx, const std::string& entry, const std::optional<PeriodicRule>& rule,
                     QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_entry(entry) {
    setWindowTitle(QStringLiteral("検索条件の詳細"));
    TTVGuide settings(ctx);
    try {
        settings.LoadSettings();
    } catch (...) {
        // The defaults stay.
    }
    // The days the periodic scan reads: yesterday to today + SearchDays.
    const double today = dt::dateOf(ctx.clock.now());
    m_request.dataPath = settings.DataPath;
    m_request.areas = settings.TVArea;
    // Both ends count: with SearchDays at 7, nine days are read.
    m_request.firstDay = today - 1;
    m_request.lastDay = today + settings.SearchDays;
    // The first two characters are the field code and the rest is the keyword: "01news" gives
    // field 1 and "news". A code other than "01" means field 0.
    m_request.field = entry.compare(0, 2, "01") == 0 ? 1 : 0;
    // The length check keeps substr(2) from throwing on an entry shorter than its code.
    m_request.keyword = entry.size() > 2 ? entry.substr(2) : std::string();
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    // Each further change starts the 250 ms anew, so a word typed quickly costs one search after
    // the last key and not one for each letter.
    m_timer->setInterval(250);
    connect(m_timer, &QTimer::timeout, this, &TFormRule::refreshPreview);
    build();
    showRule(rule.value_or(PeriodicRule{}));
    refreshPreview();
}

TFormRule::~TFormRule() = default;

// Creates the controls and connects them last, so that setting them up here starts no search.
void TFormRule::build() {
    auto* page = new QVBoxLayout(this);
    auto* headRow = new QHBoxLayout;
    m_field = new QComboBox(this);
    m_field->setObjectName(QStringLiteral("ComboField"));
    for (int f = 0; f < 2; ++f)
        m_field->addItem(areas::searchFieldCaption(f));
    m_field->setCurrentIndex(m_request.field);
    headRow->addWidget(m_field);
    auto* head = new QLabel(QStringLiteral(" が ") + sjisToQString(m_request.keyword), this);
    head->setObjectName(QStringLiteral("LabelCondition"));
    headRow->addWidget(head, 1);
    page->addLayout(headRow);
    m_on = new QCheckBox(QStringLiteral("この条件を使う"), this);
    m_on->setToolTip(QStringLiteral("外すと条件を消さずに使わないようにします"));
    page->addWidget(m_on);

    auto* words = new QGroupBox(QStringLiteral("語"), this);
    auto* wf = new QFormLayout(words);
    m_all = new QLineEdit(words);
    m_all->setToolTip(QStringLiteral("空白で区切った語がすべて含まれる番組"));
    wf->addRow(QStringLiteral("すべて含む"), m_all);
    m_any = new QPlainTextEdit(words);
    m_any->setToolTip(QStringLiteral("1 行に 1 組: 空白で区切った語のどれかが含まれる番組"));
    m_any->setFixedHeight(48);
    wf->addRow(QStringLiteral("どれかを含む"), m_any);
    m_none = new QLineEdit(words);
    m_none->setToolTip(QStringLiteral("空白で区切った語がどれも含まれない番組"));
    wf->addRow(QStringLiteral("含まない"), m_none);
    m_regex = new QLineEdit(words);
    m_regex->setToolTip(QStringLiteral("正規表現（全角・半角、大文字・小文字をそろえた文字に対して）"));
    wf->addRow(QStringLiteral("正規表現"), m_regex);
    m_error = new QLabel(words);
    m_error->setObjectName(QStringLiteral("LabelError"));
    m_error->setStyleSheet(QStringLiteral("color: #b00000"));
    wf->addRow(QString(), m_error);
    page->addWidget(words);

    auto* where = new QHBoxLayout;
    auto* st = new QGroupBox(QStringLiteral("放送局（選ばないとすべて）"), this);
    m_stations = new QListWidget(st);
    (new QVBoxLayout(st))->addWidget(m_stations);
    // Reads the day files of the whole range while the dialog is being built. The stations appear
    // unticked, in the order the files first name them.
    for (const QString& s :
         StationsInDayFiles(m_request.dataPath, m_request.areas, m_request.firstDay, m_request.lastDay))
        checkItem(m_stations, s, false);
    auto* ar = new QGroupBox(QStringLiteral("地域（選ばないとすべて）"), this);
    m_areas = new QListWidget(ar);
    (new QVBoxLayout(ar))->addWidget(m_areas);
    // The row is the area number. showRule() and rule() use it that way, so this list must not be
    // sorted or filtered.
    for (int a = 0; a < areas::kAreaCount; ++a)
        checkItem(m_areas, areas::areaName(a), false);
    where->addWidget(st);
    where->addWidget(ar);
    page->addLayout(where, 1);

    auto* when = new QGroupBox(QStringLiteral("曜日・時間帯・長さ"), this);
    auto* wl = new QVBoxLayout(when);
    auto* days = new QHBoxLayout;
    // Box d stands for bit d of the weekday mask.
    for (int d = 0; d < 7; ++d) {
        m_days[static_cast<size_t>(d)] = new QCheckBox(QString::fromUtf8(kDayCaptions[d]), when);
        days->addWidget(m_days[static_cast<size_t>(d)]);
    }
    days->addStretch(1);
    wl->addLayout(days);
    auto* times = new QHBoxLayout;
    m_useWindow = new QCheckBox(QStringLiteral("開始時刻"), when);
    m_useWindow->setToolTip(
        QStringLiteral("21:00～02:00 のように日付をまたげます。深夜はその前の日の曜日です"));
    m_from = new QTimeEdit(when);
    m_to = new QTimeEdit(when);
    m_from->setDisplayFormat(QStringLiteral("HH:mm"));
    m_to->setDisplayFormat(QStringLiteral("HH:mm"));
    times->addWidget(m_useWindow);
    times->addWidget(m_from);
    times->addWidget(new QLabel(QStringLiteral("～"), when));
    times->addWidget(m_to);
    times->addSpacing(16);
    m_minLength = new QSpinBox(when);
    m_maxLength = new QSpinBox(when);
    // 0 is the minimum, so the special text "なし" is shown in its place and means no limit. The
    // highest value is 1440 minutes, one day.
    for (QSpinBox* s : {m_minLength, m_maxLength}) {
        s->setRange(0, 24 * 60);
        s->setSpecialValueText(QStringLiteral("なし"));
        s->setSuffix(QStringLiteral(" 分"));
    }
    times->addWidget(new QLabel(QStringLiteral("長さ"), when));
    times->addWidget(m_minLength);
    times->addWidget(new QLabel(QStringLiteral("～"), when));
    times->addWidget(m_maxLength);
    times->addStretch(1);
    wl->addLayout(times);
    page->addWidget(when);

    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("LabelCount"));
    page->addWidget(m_count);
    m_grid = new QTableWidget(0, 5, this);
    m_grid->setHorizontalHeaderLabels({QStringLiteral("時間"), QStringLiteral("テレビ局"),
                                       QStringLiteral("番組名"), QStringLiteral("出演者・内容"),
                                       QStringLiteral("終了時間")});
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->verticalHeader()->setVisible(false);
    page->addWidget(m_grid, 2);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TFormRule::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TFormRule::reject);
    page->addWidget(buttons);
    resize(640, 720);

    // One handler serves all the inputs. A new control that takes part in the rule has to be
    // connected here too, or the preview will not follow it.
    const auto touch = [this] { changed(); };
    for (QLineEdit* e : {m_all, m_none, m_regex})
        connect(e, &QLineEdit::textChanged, this, touch);
    connect(m_any, &QPlainTextEdit::textChanged, this, touch);
    connect(m_stations, &QListWidget::itemChanged, this, touch);
    connect(m_areas, &QListWidget::itemChanged, this, touch);
    for (QCheckBox* c : m_days)
        connect(c, &QCheckBox::toggled, this, touch);
    connect(m_useWindow, &QCheckBox::toggled, this, touch);
    connect(m_on, &QCheckBox::toggled, this, touch);
    connect(m_field, &QComboBox::currentIndexChanged, this, touch);
    for (QTimeEdit* t : {m_from, m_to})
        connect(t, &QTimeEdit::timeChanged, this, touch);
    for (QSpinBox* s : {m_minLength, m_maxLength})
        connect(s, &QSpinBox::valueChanged, this, touch);
}

// Loads a rule into freshly built controls. Stations and areas are only ticked, never unticked, so
// the lists must still be as build() left them.
void TFormRule::showRule(const PeriodicRule& r) {
    m_on->setChecked(r.on);
    m_all->setText(RuleWordsText(r.all));
    // Each group of alternatives becomes one line of the box, and rule() splits it at the same
    // line breaks.
    QStringList groups;
    for (const auto& g : r.any)
        groups << RuleWordsText(g);
    m_any->setPlainText(groups.join(QLatin1Char('\n')));
    m_none->setText(RuleWordsText(r.none));
    m_regex->setText(r.regex);
    // A station the stored days no longer hold stays chosen.
    for (const QString& s : r.stations) {
        const auto found = m_stations->findItems(s, Qt::MatchExactly);
        if (found.isEmpty())
            checkItem(m_stations, s, true);
        else
            found.front()->setCheckState(Qt::Checked);
    }
    // Area numbers outside the list are passed over, since item() gives null for them.
    for (int a : r.areas)
        if (a >= 0 && a < m_areas->count()) m_areas->item(a)->setCheckState(Qt::Checked);
    for (int d = 0; d < 7; ++d)
        m_days[static_cast<size_t>(d)]->setChecked(r.weekdays & (1u << d));
    // A window counts only when both ends are set. Otherwise the box stays clear and the times
    // offer 21:00 to 00:00 as a starting point.
    const bool window = r.windowFrom >= 0 && r.windowTo >= 0;
    m_useWindow->setChecked(window);
    // The rule holds minutes since midnight: 1260 shows as 21:00. An end of 1440 has no QTime of
    // its own, so the remainder turns it into 00:00, and rule() turns that back into 1440.
    m_from->setTime(QTime(0, 0).addSecs(60 * (window ? r.windowFrom % (24 * 60) : 21 * 60)));
    m_to->setTime(QTime(0, 0).addSecs(60 * (window ? r.windowTo % (24 * 60) : 0)));
    m_minLength->setValue(r.minLength);
    m_maxLength->setValue(r.maxLength);
}

// The reverse of showRule(): builds a new rule from the controls alone. What a control leaves out
// keeps the default of PeriodicRule.
PeriodicRule TFormRule::rule() const {
    PeriodicRule r;
    r.on = m_on->isChecked();
    r.all = RuleWords(m_all->text());
    // Blank lines give no words and are dropped, so no empty group gets into the rule.
    for (const QString& line : m_any->toPlainText().split(QLatin1Char('\n'))) {
        std::vector<QString> g = RuleWords(line);
        if (!g.empty()) r.any.push_back(std::move(g));
    }
    r.none = RuleWords(m_none->text());
    // A box with nothing but blanks gives an empty expression, which counts as no regex and is not
    // checked.
    r.regex = m_regex->text().trimmed();
    // Stations are kept by name, areas by row number.
    for (int i = 0; i < m_stations->count(); ++i)
        if (m_stations->item(i)->checkState() == Qt::Checked)
            r.stations.push_back(m_stations->item(i)->text());
    for (int i = 0; i < m_areas->count(); ++i)
        if (m_areas->item(i)->checkState() == Qt::Checked) r.areas.push_back(i);
    // Ticking Monday and Friday sets bits 1 and 5, the values 2 and 32.
    for (int d = 0; d < 7; ++d)
        if (m_days[static_cast<size_t>(d)]->isChecked()) r.weekdays |= 1u << d;
    // 21:00 to 02:00 gives 1260 and 120; a start later than the end is how a window across
    // midnight is held.
    if (m_useWindow->isChecked()) {
        r.windowFrom = m_from->time().hour() * 60 + m_from->time().minute();
        r.windowTo = m_to->time().hour() * 60 + m_to->time().minute();
        // 00:00 as the end is the end of the day.
        if (r.windowTo == 0) r.windowTo = 24 * 60;
    }
    r.minLength = m_minLength->value();
    r.maxLength = m_maxLength->value();
    return r;
}

// No selection, index -1, counts as field 0.
int TFormRule::field() const {
    return m_field->currentIndex() == 1 ? 1 : 0;
}

void TFormRule::changed() {
    m_timer->start();
}

// Stopping the timer first drops a pending timeout, so a direct call is not followed by a second,
// equal search.
void TFormRule::refreshPreview() {
    m_timer->stop();
    m_request.field = field();
    // The request goes in by value, so m_request never keeps the pointer to the temporary rule.
    // The count is the same whether or not the condition is switched on.
    m_preview = PreviewRule(m_request, rule(), kPreviewRows);
    m_error->setText(m_preview.error);
    // With an unusable regex nothing was searched, so the count is left blank instead of showing
    // 0, and the grid below is emptied.
    m_count->setText(
        m_preview.error.isEmpty()
            ? QStringLiteral("保存されている番組表で %1 件の番組が見つかります").arg(m_preview.count)
            : QString());
    m_grid->setRowCount(static_cast<int>(m_preview.first.size()));
    for (int r = 0; r < m_grid->rowCount(); ++r) {
        const SearchHit& h = m_preview.first[static_cast<size_t>(r)];
        int c = 0;
        // The order of the fields must match the column headings set in build(). setItem() takes
        // ownership and deletes the cell's former item.
        for (const std::string* t : {&h.start, &h.station, &h.title, &h.detail, &h.end})
            m_grid->setItem(r, c++, new QTableWidgetItem(sjisToQString(*t)));
    }
}

// Checks the regex again, as OK may be pressed before the timer has run. On an error the dialog
// stays open and accepted is not emitted, so a caller waiting for that signal does not receive the
// rule.
void TFormRule::accept() {
    QString error;
    const PeriodicRule r = rule();
    if (!r.regex.isEmpty() && !CheckRuleRegex(r.regex, &error)) {
        m_error->setText(error);
        QMessageBox::warning(this, windowTitle(), error);
        return;
    }
    QDialog::accept();
}
