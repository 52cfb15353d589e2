/*
 * Turns the built-in manual page into topics and ranks them against a query. topicsOf cuts the
 * HTML from pageHtml at its headings and strips each piece to plain words; search folds those
 * words and the query alike before comparing them. An id found this way goes to topicUrl, which
 * opens the page at that heading. A page that cannot be read gives empty text, hence no topics and
 * no results.
 */
#include "view/HelpManual.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace helpmanual {

QUrl pageUrl() {
    return QUrl(QStringLiteral("qrc:/manual/ja/plumora.html"));
}

QUrl topicUrl(const QString& id) {
    QUrl url = pageUrl();
    url.setFragment(id);
    return url;
}

QString pageHtml() {
    // The same resource as in pageUrl, in the spelling QFile takes; the two paths have to change
    // together.
    QFile f(QStringLiteral(":/manual/ja/plumora.html"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

namespace {

QString plainText(QString html) {
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Tags go before the entities are decoded, or a decoded "<" could start a false tag. The blank
    // keeps "a<br>b" from becoming "ab".
    html.replace(tag, QStringLiteral(" "));
    html.replace(QLatin1String("&lt;"), QLatin1String("<"));
    html.replace(QLatin1String("&gt;"), QLatin1String(">"));
    html.replace(QLatin1String("&quot;"), QLatin1String("\""));
    html.replace(QLatin1String("&#39;"), QLatin1String("'"));
    // Decoded last, so that "&amp;lt;" ends as the literal "&lt;" and not as "<".
    html.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return html.replace(blanks, QStringLiteral(" ")).trimmed();
}

} // namespace

std::vector<Topic> topicsOf(const QString& html) {
    static const QRegularExpression heading(QStringLiteral("<h2 id=\"([^\"]+)\">(.*?)</h2>"),
                                            QRegularExpression::DotMatchesEverythingOption);
    std::vector<Topic> topics;
    qsizetype previousEnd = -1;
    for (auto it = heading.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        // A topic's text is known only when the next heading turns up; the last topic is finished
        // after the loop.
        if (!topics.empty())
            topics.back().text = plainText(html.mid(previousEnd, m.capturedStart() - previousEnd));
        topics.push_back({m.captured(1), plainText(m.captured(2)), {}});
        previousEnd = m.capturedEnd();
    }
    if (!topics.empty()) {
        qsizetype end = html.indexOf(QLatin1String("</body>"), previousEnd);
        if (end < 0) end = html.size();
        topics.back().text = plainText(html.mid(previousEnd, end - previousEnd));
    }
    return topics;
}

QString folded(const QString& text) {
    return text.normalized(QString::NormalizationForm_KC).toCaseFolded();
}

std::vector<Topic> search(const std::vector<Topic>& topics, const QString& query) {
    // Folding comes first because it turns a full-width blank into a plain one, which then
    // separates words too.
    const QStringList words =
        folded(query).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // Without this, holds would be true of every topic, having no word to miss.
    if (words.isEmpty()) return {};
    const QString whole = words.join(QLatin1Char(' '));
    std::vector<Topic> named, inTitle, inText;
    for (const Topic& t : topics) {
        // The words may be spread over both: one in the title and another in the text still
        // counts.
        const QString title = folded(t.title), all = title + QLatin1Char(' ') + folded(t.text);
        const auto holds = [&words](const QString& s) {
            for (const QString& w : words)
                if (!s.contains(w)) return false;
            return true;
        };
        if (title == whole)
            named.push_back(t);
        else if (holds(title))
            inTitle.push_back(t);
        else if (holds(all))
            inText.push_back(t);
    }
    named.insert(named.end(), inTitle.begin(), inTitle.end());
    named.insert(named.end(), inText.begin(), inText.end());
    return named;
}

} // namespace helpmanual
