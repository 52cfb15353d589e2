// The user manual as the help window reads it: its page, built into the
// program, and its topics (one a section) with a search over them.
#pragma once

#include <QString>
#include <QUrl>
#include <vector>

namespace helpmanual {

// The manual's page inside the program.
QUrl pageUrl();
// The same page at one topic.
QUrl topicUrl(const QString& id);
// The page's text; empty when the program was built without it.
QString pageHtml();

struct Topic {
    QString id;    // the section's anchor
    QString title; // its heading
    QString text;  // its words without markup
};
// The sections of a page: every <h2 id="..."> up to the next one.
std::vector<Topic> topicsOf(const QString& html);

// Letter case and full or half width make no difference.
QString folded(const QString& text);
// The topics holding every word of query (split at blanks): the one titled so first, then
// those whose title holds them, then the rest; none for a blank query.
std::vector<Topic> search(const std::vector<Topic>& topics, const QString& query);

} // namespace helpmanual
