#include "download/XmltvText.h"

#include "data/qNString.h"
#include "platform/SjisText.h"

#include <QList>
#include <QStringEncoder>

namespace xmltvText {

namespace {

constexpr const char* kCodec = "windows-31j";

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

// Stand-ins for common characters CP932 has no code for, by their look.
constexpr Fixed kStandIns[] = {
    {0x301C, u"～"},  {0x2212, u"－"},  {0x2014, u"―"},   {0x2013, u"－"},  {0x2016, u"∥"},   {0x00A2, u"￠"},
    {0x00A3, u"￡"},  {0x00AC, u"￢"},  {0x00A5, u"￥"},  {0x2015, u"―"},   {0x00A0, u" "},   {0x2665, u"♪"},
    {0x2661, u"♪"},   {0x2764, u"♪"},   {0x2026, u"…"},   {0x2022, u"・"},  {0x00B7, u"・"},  {0x30FB, u"・"},
    {0x2018, u"‘"},   {0x2019, u"’"},   {0x201C, u"“"},   {0x201D, u"”"},   {0x2103, u"℃"},   {0x2122, u"TM"},
    {0x00AE, u"(R)"}, {0x00A9, u"(C)"}, {0x00BD, u"1/2"}, {0x00BC, u"1/4"}, {0x00BE, u"3/4"},
};

QString fromUcs4(char32_t c) {
    return QString::fromUcs4(&c, 1);
}

// The converter writes 0xFC 0xFC for a character CP932 has no code for; no CP932 character is
// that pair (0xFC leads only 0x40 to 0x4B). Its error flag, once set, stays set, so it tells
// nothing about the next text.
bool holdsSubstitute(const QByteArray& b) {
    for (qsizetype i = 0; i < b.size(); ++i) {
        const auto c = static_cast<unsigned char>(b[i]);
        if (!isLeadByte(c) || i + 1 >= b.size()) continue;
        if (c == 0xFC && static_cast<unsigned char>(b[i + 1]) == 0xFC) return true;
        ++i;
    }
    return false;
}

bool encodable(const QString& s) {
    QStringEncoder e(kCodec, QStringConverter::Flag::Stateless);
    const QByteArray b = e.encode(s);
    return !e.hasError();
}

} // namespace

QString symbolMarker(char32_t c) {
    if (!isGuideSymbol(c)) return {};
    for (const Fixed& m : kMarkers)
        if (m.c == c) return QString::fromUtf16(m.text);
    QString inner = fromUcs4(c).normalized(QString::NormalizationForm_KD);
    if (inner == fromUcs4(c) || inner.isEmpty() || !encodable(inner))
        return QLatin1Char('[') + QChar(kUnknownStandIn) + QLatin1Char(']');
    // Squared Latin letters decompose with their own brackets or parentheses: keep the letters.
    inner.remove(QLatin1Char('(')).remove(QLatin1Char(')')).remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    return QLatin1Char('[') + inner + QLatin1Char(']');
}

QString standIn(char32_t c) {
    for (const Fixed& s : kStandIns)
        if (s.c == c) return QString::fromUtf16(s.text);
    const QString own = fromUcs4(c);
    QString folded;
    for (QChar q : own.normalized(QString::NormalizationForm_KD))
        if (q.category() != QChar::Mark_NonSpacing && q.category() != QChar::Mark_Enclosing &&
            q.category() != QChar::Mark_SpacingCombining)
            folded += q;
    if (!folded.isEmpty() && folded != own && encodable(folded)) return folded;
    return QString(QChar(kUnknownStandIn));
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
    const QString& all = body;
    thread_local QStringEncoder encoder(kCodec, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder.encode(all);
    if (holdsSubstitute(bytes)) {
        // Rare: only then is the text taken character by character.
        QString safe;
        for (uint u : all.toUcs4()) {
            const QString one = fromUcs4(u);
            safe += encodable(one) ? one : standIn(u);
        }
        QStringEncoder again(kCodec, QStringConverter::Flag::Stateless);
        bytes = again.encode(safe);
    }
    return TrimBlanks(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
}

} // namespace xmltvText
