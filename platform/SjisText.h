// The widget edge: listing texts are Shift-JIS (CP932) bytes, widgets show QString.
// Convert only through these.
#pragma once

#include <QString>
#include <string>
#include <string_view>

QString sjisToQString(std::string_view sjis);
// Unicode to CP932. The forms that UTF-8 text and input methods give for CP932's
// own signs (〜 − ‖ — ¢ £ ¬) become those signs (81 60, 81 7C, 81 61, 81 5C,
// 81 91, 81 92, 81 CA), so a search for 〜 finds ～; every other character
// CP932 cannot hold becomes its stand-in (sjisStandIn), never a broken byte pair.
std::string qStringToSjis(const QString& text);
// A UTF-8 literal of the source as Shift-JIS bytes (for hour words, markers, messages).
std::string sjisFromUtf8(std::string_view utf8);

// True when CP932 has a code for every character of the text.
bool sjisEncodable(const QString& text);

// The Shift-JIS-able form of one character CP932 cannot encode: a fixed
// look-alike (〜 → ～, ♥ → ♪, ™ → TM), else its compatibility decomposition
// without combining marks (é → e), else kSjisUnknownStandIn.
QString sjisStandIn(char32_t c);

// What stands for a character nothing else reads for (an emoji): □, 81 A0.
inline constexpr char16_t kSjisUnknownStandIn = u'□';

inline bool isLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
inline bool isLeadByte(char c) {
    return isLeadByte(static_cast<unsigned char>(c));
}
