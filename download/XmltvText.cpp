#include "download/XmltvText.h"

#include "data/qNString.h"
#include "platform/SjisText.h"

#include <QList>

namespace xmltvText {

namespace {

bool isGuideSymbol(char32_t c) {
    // The enclosed alphanumeric supplement (🅊 HV, 🅍 SS ...) and the enclosed ideographic
    // supplement (🈐 手 ... 🉑), where the broadcast symbols of ARIB STD-B24 sit.
    return c >= 0x1F100 && c <= 0x1F2FF;
}

// The site's own image markers, where a symbol's one character is not the marker's text.
struct Fixed {
    char32_t c;
    const char16_t* text;
};
constexpr Fixed kMarkers[] = {
    {0x1F210, u"[手話]"}, // 🈐 手: the site's sign-language image
    {0x1F211, u"[文字]"}, // 🈑 字: the site's teletext-subtitle image
};

QString fromUcs4(char32_t c) {
    return QString::fromUcs4(&c, 1);
}

} // namespace

QString symbolMarker(char32_t c) {
    if (!isGuideSymbol(c)) return {};
    for (const Fixed& m : kMarkers)
        if (m.c == c) return QString::fromUtf16(m.text);
    QString inner = fromUcs4(c).normalized(QString::NormalizationForm_KD);
    if (inner == fromUcs4(c) || inner.isEmpty() || !sjisEncodable(inner))
        return QLatin1Char('[') + QChar(kSjisUnknownStandIn) + QLatin1Char(']');
    // Squared Latin letters decompose with their own brackets or parentheses: keep the letters.
    inner.remove(QLatin1Char('(')).remove(QLatin1Char(')')).remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    return QLatin1Char('[') + inner + QLatin1Char(']');
}

std::string toListingSjis(const QString& text) {
    QString body;
    body.reserve(text.size());
    bool blank = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = text[i];
        const char16_t u = ch.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029) {
            // A line break inside a description is one blank, as the site's reflowed texts have it.
            if (!blank) body += QLatin1Char(' ');
            blank = true;
            continue;
        }
        blank = false;
        if (ch.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            const char32_t c = QChar::surrogateToUcs4(ch, text[i + 1]);
            if (const QString m = symbolMarker(c); !m.isEmpty()) {
                body += m;
            } else {
                body += ch;
                body += text[i + 1];
            }
            ++i;
            continue;
        }
        body += ch;
    }
    // The shared converter gives every character CP932 cannot hold its stand-in.
    return TrimBlanks(qStringToSjis(body));
}

} // namespace xmltvText
