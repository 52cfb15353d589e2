#include "download/XmltvReader.h"

#include <QIODevice>

namespace {

bool holdsJapaneseScript(const QString& s) {
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if ((u >= 0x3040 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xFF66 && u <= 0xFF9F))
            return true;
    }
    return false;
}

} // namespace

void XmltvLanguagePick::offer(const QString& lang, const QString& text) {
    int rank = 0;
    if (lang.compare(QLatin1String("ja"), Qt::CaseInsensitive) == 0 ||
        lang.startsWith(QLatin1String("ja-"), Qt::CaseInsensitive))
        rank = 3;
    else if (holdsJapaneseScript(text))
        rank = lang.isEmpty() ? 2 : 1;
    if (rank > m_rank) {
        m_rank = rank;
        m_text = text;
    }
}

void XmltvLanguagePick::clear() {
    m_text.clear();
    m_rank = -1;
}

XmltvReader::XmltvReader(QIODevice* device) : m_xml(device) {
    m_xml.setNamespaceProcessing(false);
}

XmltvReader::Item XmltvReader::fail(const QString& why) {
    m_failed = true;
    m_error = QStringLiteral("line %1: %2").arg(m_xml.lineNumber()).arg(why);
    return Item::Error;
}

QXmlStreamReader::TokenType XmltvReader::read() {
    const QXmlStreamReader::TokenType t = m_xml.readNext();
    if (t == QXmlStreamReader::StartElement && ++m_depth > kMaxDepth) {
        m_xml.raiseError(QStringLiteral("elements nested deeper than %1 levels").arg(kMaxDepth));
        return QXmlStreamReader::Invalid;
    }
    if (t == QXmlStreamReader::EndElement) --m_depth;
    return t;
}

XmltvReader::Item XmltvReader::next() {
    if (m_failed) return Item::Error;
    while (!m_xml.atEnd()) {
        const QXmlStreamReader::TokenType t = read();
        switch (t) {
        case QXmlStreamReader::DTD:
            if (!m_xml.entityDeclarations().isEmpty() || !m_xml.notationDeclarations().isEmpty())
                return fail(QStringLiteral("entity declarations are not accepted"));
            break;
        case QXmlStreamReader::EntityReference:
            return fail(QStringLiteral("undeclared entity &%1;").arg(m_xml.name()));
        case QXmlStreamReader::StartElement:
            if (!m_inTv) {
                if (m_xml.name() != QLatin1String("tv")) return fail(QStringLiteral("not an XMLTV document"));
                m_inTv = true;
                break;
            }
            if (m_xml.name() == QLatin1String("channel")) {
                if (!readChannel()) return fail(m_xml.errorString());
                return Item::Channel;
            }
            if (m_xml.name() == QLatin1String("programme")) {
                if (!readProgramme()) return fail(m_xml.errorString());
                return Item::Programme;
            }
            if (!skipElement()) return fail(m_xml.errorString());
            break;
        case QXmlStreamReader::Invalid:
            break;
        default:
            break;
        }
    }
    if (m_xml.hasError()) {
        if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            return fail(m_xml.characterOffset() == 0 ? QStringLiteral("the document is empty")
                                                     : QStringLiteral("the document ends early"));
        return fail(m_xml.errorString());
    }
    if (!m_inTv) return fail(QStringLiteral("not an XMLTV document"));
    return Item::End;
}

bool XmltvReader::skipElement() {
    return walkElement(nullptr);
}

bool XmltvReader::readText(QString& out) {
    out.clear();
    return walkElement(&out);
}

bool XmltvReader::walkElement(QString* text) {
    int depth = 1;
    while (depth > 0 && !m_xml.atEnd()) {
        switch (read()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (text && text->size() < kMaxText) *text += m_xml.text().left(kMaxText - text->size());
            break;
        case QXmlStreamReader::EntityReference:
            m_xml.raiseError(QStringLiteral("undeclared entity &%1;").arg(m_xml.name()));
            return false;
        default:
            break;
        }
    }
    return !m_xml.hasError();
}

bool XmltvReader::readChannel() {
    m_channel = {};
    m_channel.id = m_xml.attributes().value(QLatin1String("id")).left(kMaxText).toString();
    XmltvLanguagePick name;
    while (!m_xml.atEnd()) {
        const QXmlStreamReader::TokenType t = read();
        if (t == QXmlStreamReader::EndElement) break;
        if (t == QXmlStreamReader::EntityReference) {
            m_xml.raiseError(QStringLiteral("undeclared entity &%1;").arg(m_xml.name()));
            return false;
        }
        if (t != QXmlStreamReader::StartElement) continue;
        if (m_xml.name() == QLatin1String("display-name")) {
            const QString lang = m_xml.attributes().value(QLatin1String("lang")).toString();
            QString text;
            if (!readText(text)) return false;
            name.offer(lang, text);
        } else if (!skipElement()) {
            return false;
        }
    }
    m_channel.name = name.text();
    return !m_xml.hasError();
}

bool XmltvReader::readProgramme() {
    m_programme = {};
    const QXmlStreamAttributes a = m_xml.attributes();
    m_programme.channel = a.value(QLatin1String("channel")).left(kMaxText).toString();
    m_programme.start = a.value(QLatin1String("start")).left(64).toString();
    m_programme.stop = a.value(QLatin1String("stop")).left(64).toString();
    XmltvLanguagePick title, subTitle, desc;
    while (!m_xml.atEnd()) {
        const QXmlStreamReader::TokenType t = read();
        if (t == QXmlStreamReader::EndElement) break;
        if (t == QXmlStreamReader::EntityReference) {
            m_xml.raiseError(QStringLiteral("undeclared entity &%1;").arg(m_xml.name()));
            return false;
        }
        if (t != QXmlStreamReader::StartElement) continue;
        const QStringView n = m_xml.name();
        XmltvLanguagePick* pick = n == QLatin1String("title")       ? &title
                                  : n == QLatin1String("sub-title") ? &subTitle
                                  : n == QLatin1String("desc")      ? &desc
                                                                    : nullptr;
        if (pick) {
            const QString lang = m_xml.attributes().value(QLatin1String("lang")).toString();
            QString text;
            if (!readText(text)) return false;
            pick->offer(lang, text);
        } else if (n == QLatin1String("episode-num") &&
                   m_xml.attributes().value(QLatin1String("system")) == QLatin1String(kSeqNoSystem)) {
            QString tag;
            if (!readText(tag)) return false;
            if (m_programme.seqNo.isEmpty())
                m_programme.seqNo = tag;
            else if (m_programme.moreSeqNos.size() < 8)
                m_programme.moreSeqNos << tag;
        } else if (n == QLatin1String("episode-num") &&
                   m_xml.attributes().value(QLatin1String("system")) == QLatin1String(kLineSystem)) {
            QString text;
            if (!readText(text)) return false;
            if (m_programme.lines.size() < 8) m_programme.lines << text;
        } else if (!skipElement()) {
            return false;
        }
    }
    m_programme.title = title.text();
    m_programme.subTitle = subTitle.text();
    m_programme.desc = desc.text();
    return !m_xml.hasError();
}
