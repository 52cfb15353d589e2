// The help window: the user manual in a browser pane, with a search over its
// topics beside it.
#pragma once

#include "view/HelpManual.h"

#include <QWidget>
#include <vector>

class QLineEdit;
class QListWidget;
class QTextBrowser;

class TFormHelp final : public QWidget {
    Q_OBJECT
public:
    explicit TFormHelp(QWidget* parent = nullptr);

    // The manual at its contents.
    void showContents();
    // The search, with the cursor in its box.
    void showSearch();
    // Lists the topics that hold the words; the first one is shown.
    void setQuery(const QString& words);
    // The titles of the topics found by the last search.
    QStringList foundTitles() const;
    // Shows the topic found at the list's row.
    void openFound(int row);

    QTextBrowser* browser() const { return m_browser; }
    QLineEdit* searchBox() const { return m_search; }
    QListWidget* foundList() const { return m_found; }

private:
    std::vector<helpmanual::Topic> m_topics;
    std::vector<helpmanual::Topic> m_hits;
    QLineEdit* m_search = nullptr;
    QListWidget* m_found = nullptr;
    QTextBrowser* m_browser = nullptr;
};
