/*
 * Shows the manual beside a topic search. The constructor splits the manual into topics once;
 * after that, typing in the box runs setQuery, which puts the matches in m_hits and their titles
 * in the list. Both have the same order, so openFound can use a list row as an index into m_hits
 * and send the browser to that topic.
 */
#include "view/frmHelp.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QTextBrowser>
#include <QVBoxLayout>

// Qt::Window makes this a window of its own even with a parent, which still owns it.
TFormHelp::TFormHelp(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("FormHelp"));
    setWindowTitle(QStringLiteral("Plumora ヘルプ"));
    setAccessibleName(QStringLiteral("Plumora ヘルプ"));
    resize(900, 640);
    m_topics = helpmanual::topicsOf(helpmanual::pageHtml());

    // Widgets made here without a parent get one when they are added to a layout or the splitter.
    auto* side = new QWidget;
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("トピックの検索(&S):"));
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("EditTopic"));
    m_search->setAccessibleName(QStringLiteral("トピックの検索"));
    m_search->setPlaceholderText(QStringLiteral("探す言葉"));
    m_search->setClearButtonEnabled(true);
    label->setBuddy(m_search);
    m_found = new QListWidget;
    m_found->setObjectName(QStringLiteral("ListTopics"));
    m_found->setAccessibleName(QStringLiteral("見つかったトピック"));
    sideLayout->addWidget(label);
    sideLayout->addWidget(m_search);
    sideLayout->addWidget(m_found, 1);

    m_browser = new QTextBrowser;
    m_browser->setObjectName(QStringLiteral("BrowserManual"));
    m_browser->setAccessibleName(QStringLiteral("説明書"));
    // Links out of the manual go nowhere from inside it.
    m_browser->setOpenExternalLinks(false);

    auto* splitter = new QSplitter;
    splitter->addWidget(side);
    splitter->addWidget(m_browser);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({240, 660});
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(splitter);

    connect(m_search, &QLineEdit::textChanged, this, &TFormHelp::setQuery);
    connect(m_found, &QListWidget::currentRowChanged, this, &TFormHelp::openFound);
    // Activating the row that is already current changes no row, so the topic is opened here as
    // well, and the focus moves to the text.
    connect(m_found, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        openFound(m_found->row(item));
        m_browser->setFocus();
    });
    m_browser->setSource(helpmanual::pageUrl());
    if (m_browser->document()->isEmpty())
        m_browser->setPlainText(QStringLiteral("このプログラムには説明書が含まれていません。"));
}

void TFormHelp::showContents() {
    m_browser->setSource(helpmanual::topicUrl(QStringLiteral("contents")));
    m_browser->scrollToAnchor(QStringLiteral("contents"));
    m_browser->setFocus();
}

void TFormHelp::showSearch() {
    m_search->setFocus();
    m_search->selectAll();
}

// Serves both callers and the box's own signal. When the words differ from the box, setText leads
// to a second call with equal text, which does the search; the first call returns so that it runs
// once.
void TFormHelp::setQuery(const QString& words) {
    if (m_search->text() != words) {
        m_search->setText(words); // the box's change comes back here
        return;
    }
    m_hits = helpmanual::search(m_topics, words);
    // Without this, clearing and refilling the list would call openFound midway. That is why row 0
    // is opened by hand below; with no match the browser keeps its page.
    const QSignalBlocker quiet(m_found);
    m_found->clear();
    for (const helpmanual::Topic& t : m_hits)
        m_found->addItem(t.title);
    if (!m_hits.empty()) {
        m_found->setCurrentRow(0);
        openFound(0);
    }
}

QStringList TFormHelp::foundTitles() const {
    QStringList out;
    for (const helpmanual::Topic& t : m_hits)
        out << t.title;
    return out;
}

void TFormHelp::openFound(int row) {
    // The list reports row -1 when it has no current item.
    if (row < 0 || row >= static_cast<int>(m_hits.size())) return;
    const QString id = m_hits[static_cast<size_t>(row)].id;
    m_browser->setSource(helpmanual::topicUrl(id));
    m_browser->scrollToAnchor(id);
}
