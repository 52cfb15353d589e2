#include "platform/SjisText.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {
// CP932 as Windows has it: 0x8160 is U+FF5E, 0x817C is U+FF0D, NEC and IBM rows decode.
constexpr const char* kCodec = "windows-31j";
} // namespace

QString sjisToQString(std::string_view sjis) {
    thread_local QStringDecoder decoder(kCodec, QStringConverter::Flag::Stateless);
    return decoder.decode(QByteArrayView(sjis.data(), static_cast<qsizetype>(sjis.size())));
}

std::string qStringToSjis(const QString& text) {
    thread_local QStringEncoder encoder(kCodec, QStringConverter::Flag::Stateless);
    QByteArray b = encoder.encode(text);
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

std::string sjisFromUtf8(std::string_view utf8) {
    return qStringToSjis(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}
