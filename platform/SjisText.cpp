#include "platform/SjisText.h"

#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {
// CP932 as Windows has it: 0x8160 is U+FF5E, 0x817C is U+FF0D, NEC and IBM rows decode.
constexpr const char* kCodec = "windows-31j";

struct Fixed {
    char32_t c;
    const char16_t* text;
};

// Look-alikes for common characters CP932 has no code for. The first seven are the
// JIS forms of CP932's own signs (what UTF-8 files, XMLTV guides and input methods
// give), so each lands on the very bytes CP932 decodes to the full-width form.
constexpr Fixed kStandIns[] = {
    {0x301C, u"～"},  {0x2212, u"－"},  {0x2016, u"∥"},   {0x2014, u"―"},   {0x00A2, u"￠"},  {0x00A3, u"￡"},
    {0x00AC, u"￢"},  {0x2013, u"－"},  {0x00A5, u"￥"},  {0x2015, u"―"},   {0x00A0, u" "},   {0x2665, u"♪"},
    {0x2661, u"♪"},   {0x2764, u"♪"},   {0x2026, u"…"},   {0x2022, u"・"},  {0x00B7, u"・"},  {0x30FB, u"・"},
    {0x2018, u"‘"},   {0x2019, u"’"},   {0x201C, u"“"},   {0x201D, u"”"},   {0x2103, u"℃"},   {0x2122, u"TM"},
    {0x00AE, u"(R)"}, {0x00A9, u"(C)"}, {0x00BD, u"1/2"}, {0x00BC, u"1/4"}, {0x00BE, u"3/4"},
};

QString fromUcs4(char32_t c) {
    return QString::fromUcs4(&c, 1);
}

QByteArray encode(const QString& text) {
    thread_local QStringEncoder encoder(kCodec, QStringConverter::Flag::Stateless);
    return encoder.encode(text);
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

} // namespace

QString sjisToQString(std::string_view sjis) {
    thread_local QStringDecoder decoder(kCodec, QStringConverter::Flag::Stateless);
    return decoder.decode(QByteArrayView(sjis.data(), static_cast<qsizetype>(sjis.size())));
}

bool sjisEncodable(const QString& text) {
    QStringEncoder e(kCodec, QStringConverter::Flag::Stateless);
    const QByteArray b = e.encode(text);
    return !e.hasError();
}

QString sjisStandIn(char32_t c) {
    for (const Fixed& s : kStandIns)
        if (s.c == c) return QString::fromUtf16(s.text);
    const QString own = fromUcs4(c);
    QString folded;
    for (QChar q : own.normalized(QString::NormalizationForm_KD))
        if (q.category() != QChar::Mark_NonSpacing && q.category() != QChar::Mark_Enclosing &&
            q.category() != QChar::Mark_SpacingCombining)
            folded += q;
    if (!folded.isEmpty() && folded != own && sjisEncodable(folded)) return folded;
    return QString(QChar(kSjisUnknownStandIn));
}

std::string qStringToSjis(const QString& text) {
    QByteArray b = encode(text);
    if (holdsSubstitute(b)) {
        // Rare: only then is the text taken character by character.
        QString safe;
        safe.reserve(text.size());
        for (uint u : text.toUcs4()) {
            const QString one = fromUcs4(u);
            safe += sjisEncodable(one) ? one : sjisStandIn(u);
        }
        b = encode(safe);
    }
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

std::string sjisFromUtf8(std::string_view utf8) {
    return qStringToSjis(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}
