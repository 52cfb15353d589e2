// The widget edge: listing texts are Shift-JIS (CP932) bytes, widgets show QString.
// Convert only through these.
#pragma once

#include <QString>
#include <string>
#include <string_view>

QString sjisToQString(std::string_view sjis);
std::string qStringToSjis(const QString& text);
// A UTF-8 literal of the source as Shift-JIS bytes (for hour words, markers, messages).
std::string sjisFromUtf8(std::string_view utf8);

inline bool isLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
inline bool isLeadByte(char c) {
    return isLeadByte(static_cast<unsigned char>(c));
}
